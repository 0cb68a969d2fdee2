// The model-metadata object: its models, its stream form against fixtures written from the
// layout alone, hostile streams, and the class served by the built module.
#include "annotation/kgtannobj.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "platform/registry.h"
#include "platform/tempfolder.h"
#include "tests/annotation/annobj_testhost.h"
#include "tests/annotation/kgtannobj_testhost.h"
#include "tests/module/moduleloader.h"

namespace kgttest {
namespace {

// A file that cannot be opened is recorded as a failure but does not stop the test; the result is
// then empty, so the comparison that follows fails too. Binary mode matters because the bytes are
// compared exactly.
std::vector<BYTE> Fixture(const std::string& name) {
  std::ifstream in(std::string(QEL_TEST_DATA) + "/kgtannobj/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hands out a StreamMetaData "meta:<name>" for each model an annotation adds.
class StreamManager : public qel::ComObjectRoot, public INQReconcileModuleMgr, public IReconcileModuleMgrEx {
 public:
  QEL_BEGIN_COM_MAP(StreamManager)
    QEL_COM_INTERFACE_ENTRY(INQReconcileModuleMgr)
    QEL_COM_INTERFACE_ENTRY(IReconcileModuleMgrEx)
  QEL_END_COM_MAP()
  STDMETHOD(GetModelMetaData)(LPCWSTR name, BOOL, LONG, IReconcileMetaData** out) override {
    // Detach gives the caller the reference that the temporary pointer holds; otherwise the
    // temporary would release the object at the end of the statement, leaving *out dangling.
    if (!out) return E_POINTER;
    *out = StreamMetaData::Make("meta:" + qel::Utf16ToUtf8(name)).Detach();
    return S_OK;
  }

 protected:
  // Protected, so an instance has to come from the derived qel::ComObject, as in
  // FillFromAnnotation.
  StreamManager() = default;
  ~StreamManager() = default;
};

class KGTAnnObjTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, so it has to cope with
  // pointers that were not set.
  void SetUp() override {
    ASSERT_EQ(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IKGTAnnObj, object_.ReleaseAndGetVoidAddress()),
              S_OK);
    // Both pointers refer to the same object: object_ drives the models and persist_ the stream
    // form, so a change through one is seen through the other.
    ASSERT_EQ(qel::QueryFace(object_.Get(), &persist_), S_OK);
  }
  void TearDown() override {
    // Both members must let go before the counts are read, as either would keep the object alive.
    // Pointers local to a test body are already gone here, so any count above zero is a leaked
    // reference.
    persist_.Reset();
    object_.Reset();
    EXPECT_EQ(qel::LiveObjectCount<lorimark::KGTAnnObj>(), 0);
    EXPECT_EQ(qel::LiveObjectCount<StreamMetaData>(), 0);
    EXPECT_EQ(qel::LiveObjectCount<lorimark::AnnObj>(), 0);
  }

  // An object holding models with these contents, taken from an annotation.
  void FillFromAnnotation(const std::vector<std::u16string>& names) {
    // The annotation and the manager are released on return, so the models read afterwards live on
    // references that object_ holds itself. An ASSERT in this helper ends the helper but not the
    // test that called it.
    qel::ComPtr<IAnnObj> annotation;
    ASSERT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, annotation.ReleaseAndGetVoidAddress()), S_OK);
    qel::ComObject<StreamManager>* manager = nullptr;
    ASSERT_EQ(qel::ComObject<StreamManager>::CreateWithReference(&manager), S_OK);
    qel::ComPtr<INQReconcileModuleMgr> held;
    // Attach takes over the reference made by CreateWithReference without adding one, so the
    // manager dies with this pointer.
    held.Attach(manager);
    for (const auto& name : names) ASSERT_EQ(annotation->AddModelData(FALSE, name.c_str(), held.Get()), S_OK);
    ASSERT_EQ(object_->InitFromAnnObj(annotation.Get()), S_OK);
  }

  // Reads the models back through the public interface in index order. A null model shows up as
  // "(null)" in the comparison instead of crashing the test. The cast in AsMeta is unchecked, so
  // the models must be StreamMetaData objects.
  std::vector<std::string> Contents() {
    std::vector<std::string> out;
    INT count = 0;
    EXPECT_EQ(object_->GetModelCount(&count), S_OK);
    for (INT i = 0; i < count; ++i) {
      qel::ComPtr<IReconcileMetaData> model;
      EXPECT_EQ(object_->GetModelData(i, model.GetAddressOf()), S_OK);
      out.push_back(model ? AsMeta(model.Get())->content : "(null)");
    }
    return out;
  }

  // The default leaves the dirty flags alone, so a test can look at the bytes without changing the
  // state it is examining.
  std::vector<BYTE> Saved(BOOL clearDirty = FALSE) {
    auto stream = TestStream::Make();
    EXPECT_EQ(persist_->Save(stream.Get(), clearDirty), S_OK);
    return stream->bytes;
  }

  // Declaration order matters. The host classes, which include a metadata class, are registered
  // first, and metaClass_ then registers StreamMetaData under the same class id, which Contents
  // relies on for loaded models. Both registrations outlive the object pointers below, as members
  // are destroyed in reverse order.
  annobjtest::ScopedHostClasses annotationClasses_;  // the palette entry an annotation aggregates
  ScopedMetaClass metaClass_;
  qel::ComPtr<IKGTAnnObj> object_;
  qel::ComPtr<IPersistStreamInit> persist_;
};

TEST_F(KGTAnnObjTest, NewObjectSavesTheBareHeaderAndCount) {
  std::vector<BYTE> form = Saved();
  EXPECT_EQ(form, Fixture("empty.bin"));
  // The 99 makes an output that was left unwritten visible. The expected 16 bytes are the header
  // and the model count, with no model forms after them.
  ULARGE_INTEGER size = MakeULargeInteger(99);
  ASSERT_EQ(persist_->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 16u);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
  CLSID id = GUID_NULL;
  EXPECT_EQ(persist_->GetClassID(&id), S_OK);
  EXPECT_EQ(id, CLSID_KGTAnnObj);
  EXPECT_EQ(persist_->InitNew(), S_OK);
}

TEST_F(KGTAnnObjTest, TakesTheAnnotationsOwnModelObjectsInOrder) {
  qel::ComPtr<IAnnObj> annotation;
  ASSERT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, annotation.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(object_->InitFromAnnObj(annotation.Get()), S_OK);  // no models: the count call's result
  EXPECT_EQ(Contents().size(), 0u);
  annotation.Reset();

  // The earlier fill from an empty annotation must have left nothing behind, or these two names
  // would not be the whole list. The second name checks that non-ASCII text survives the
  // conversion to UTF-8.
  FillFromAnnotation({u"base.prt", u"Grüße 日本.asm"});
  EXPECT_EQ(Contents(), (std::vector<std::string>{"meta:base.prt", "meta:Grüße 日本.asm"}));
  // Same identity as the annotation's: a second fill appends the same objects again.
  qel::ComPtr<IReconcileMetaData> first;
  ASSERT_EQ(object_->GetModelData(0, first.GetAddressOf()), S_OK);
  EXPECT_EQ(AsMeta(first.Get())->content, "meta:base.prt");
}

TEST_F(KGTAnnObjTest, StreamFormMatchesTheIndependentLayoutAndReloadsEqual) {
  FillFromAnnotation({u"base.prt", u"Grüße 日本.asm"});
  std::vector<BYTE> form = Saved();
  EXPECT_EQ(form, Fixture("two-models.bin"));
  ULARGE_INTEGER size = MakeULargeInteger(0);
  // GetSizeMax may in general give an upper bound, but here it must be exact.
  ASSERT_EQ(persist_->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, form.size());

  // A second object is loaded and saved again, so equal bytes show that the load lost nothing,
  // without inspecting the models.
  qel::ComPtr<IPersistStreamInit> again;
  ASSERT_EQ(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IPersistStreamInit, again.ReleaseAndGetVoidAddress()),
            S_OK);
  auto stream = TestStream::Make(form);
  ASSERT_EQ(again->Load(stream.Get()), S_OK);
  // The load must stop exactly at the end of the form, as a container may have its own data next
  // in the same stream.
  EXPECT_EQ(stream->position, form.size());
  auto resaved = TestStream::Make();
  ASSERT_EQ(again->Save(resaved.Get(), TRUE), S_OK);
  EXPECT_EQ(resaved->bytes, form);
}

TEST_F(KGTAnnObjTest, LoadSkipsALongerBodyAndKeepsModelsAlreadyHeld) {
  FillFromAnnotation({u"held.prt"});
  // The text "after" comes out right only if the loader passes over the extra body bytes before it
  // reads the first model; otherwise it would take them for that model's byte count. The held
  // model stays in front because a load appends.
  auto stream = TestStream::Make(Fixture("long-body.bin"));
  ASSERT_EQ(persist_->Load(stream.Get()), S_OK);
  EXPECT_EQ(Contents(), (std::vector<std::string>{"meta:held.prt", "meta:after"}));
}

TEST_F(KGTAnnObjTest, HostileStreamsAreRefusedWithoutReadingTheirClaims) {
  const struct {
    const char* fixture;
    HRESULT expected;
    size_t models;  // created before the refusal (they stay)
  } cases[] = {
      {"version-2.bin", STG_E_OLDFORMAT, 0},  {"bomb-body-4g.bin", STG_E_OLDFORMAT, 0},
      {"short-body.bin", STG_E_OLDFORMAT, 0}, {"wrong-tag.bin", STG_E_DOCFILECORRUPT, 0},
      {"bomb-count.bin", STG_E_READFAULT, 2},  // the second model's form is missing
  };
  // Models created before a refusal stay, so each case needs an object of its own for its count to
  // mean anything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    qel::ComPtr<IKGTAnnObj> fresh;
    ASSERT_EQ(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IKGTAnnObj, fresh.ReleaseAndGetVoidAddress()),
              S_OK);
    qel::ComPtr<IPersistStreamInit> face;
    ASSERT_EQ(qel::QueryFace(fresh.Get(), &face), S_OK);
    auto stream = TestStream::Make(Fixture(c.fixture));
    EXPECT_EQ(face->Load(stream.Get()), c.expected);
    // The stream records the size asked for, not the size delivered, so a huge read request would
    // show up here even though the stream has few bytes to give.
    EXPECT_LE(stream->largestRead, 4096u);
    // Starting from -1 means an unwritten count matches no expected value. For bomb-count.bin the
    // answer is 2 because the second model is already in the list when its own Load gets 0 of 4
    // bytes and returns STG_E_READFAULT.
    INT count = -1;
    EXPECT_EQ(fresh->GetModelCount(&count), S_OK);
    EXPECT_EQ(static_cast<size_t>(count), c.models);
  }
}

TEST_F(KGTAnnObjTest, StreamFailuresPassBackAndShortWritesAreMediumFull) {
  FillFromAnnotation({u"a.prt"});
  // Saving one model takes three writes: the header, the count and the model's form. A room of 11
  // cuts the first write short, while 14 lets it through and cuts the second. The stream still
  // answers S_OK for a short write, so STG_E_MEDIUMFULL has to come from comparing the number of
  // bytes written.
  const struct {
    const char* what;
    int failWriteAt;
    size_t writeRoom;
    HRESULT expected;
  } cases[] = {
      {"header write fails", 1, SIZE_MAX, STG_E_ACCESSDENIED}, {"count write fails", 2, SIZE_MAX, STG_E_ACCESSDENIED},
      {"header cut short", 0, 11, STG_E_MEDIUMFULL},           {"count cut short", 0, 14, STG_E_MEDIUMFULL},
      {"model's form fails", 3, SIZE_MAX, STG_E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The write counter and the room used up belong to the stream, so each case starts with a new
    // one. The object is the same throughout and must still save after a failed attempt.
    auto stream = TestStream::Make();
    stream->failWriteAt = c.failWriteAt;
    stream->writeRoom = c.writeRoom;
    EXPECT_EQ(persist_->Save(stream.Get(), TRUE), c.expected);
  }
  auto broken = TestStream::Make(Fixture("two-models.bin"));
  broken->failReadAt = 2;  // the count
  EXPECT_EQ(persist_->Load(broken.Get()), STG_E_ACCESSDENIED);
}

TEST_F(KGTAnnObjTest, DirtyStateFollowsTheModels) {
  // Three models through a stream of three forms.
  std::vector<BYTE> three = {0x56, 0x96, 0xBE, 0x02, 1,   0, 0, 0, 4, 0,   0, 0, 3, 0, 0,  0,
                             1,    0,    0,    0,    'a', 1, 0, 0, 0, 'b', 1, 0, 0, 0, 'c'};
  auto stream = TestStream::Make(three);
  ASSERT_EQ(persist_->Load(stream.Get()), S_OK);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
  qel::ComPtr<IReconcileMetaData> second;
  ASSERT_EQ(object_->GetModelData(1, second.GetAddressOf()), S_OK);
  // The middle model is marked, so a check that looked at just the first or the last would miss
  // it.
  AsMeta(second.Get())->dirty = TRUE;
  EXPECT_EQ(persist_->IsDirty(), S_OK);
  Saved(FALSE);
  EXPECT_EQ(persist_->IsDirty(), S_OK);  // a save that keeps the flags
  Saved(TRUE);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
}

TEST_F(KGTAnnObjTest, ArgumentChecks) {
  qel::ComPtr<IReconcileMetaData> model;
  EXPECT_EQ(object_->GetModelCount(nullptr), E_INVALIDARG);
  // Both arguments are bad here, and the result shows which check comes first.
  EXPECT_EQ(object_->GetModelData(-1, nullptr), E_POINTER);  // the pointer is checked first
  EXPECT_EQ(object_->GetModelData(-1, model.GetAddressOf()), E_INVALIDARG);
  // Index 0 is out of range too, as the object holds no models yet.
  EXPECT_EQ(object_->GetModelData(0, model.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(object_->InitFromAnnObj(nullptr), E_POINTER);
  EXPECT_EQ(persist_->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(persist_->Load(nullptr), E_POINTER);
  EXPECT_EQ(persist_->Save(nullptr, TRUE), E_POINTER);
  EXPECT_EQ(persist_->GetSizeMax(nullptr), E_POINTER);
}

// A metadata object with no persistence face at all, and a manager that hands it out.
class FacelessMetaData : public qel::ComObjectRoot, public IReconcileMetaData {
 public:
  // The map lists no IPersistStreamInit, so a query for it fails with E_NOINTERFACE, which the
  // test below expects to come back unchanged.
  QEL_BEGIN_COM_MAP(FacelessMetaData)
    QEL_COM_INTERFACE_ENTRY(IReconcileMetaData)
  QEL_END_COM_MAP()

 protected:
  FacelessMetaData() = default;
  ~FacelessMetaData() = default;
};

class FacelessManager : public qel::ComObjectRoot, public INQReconcileModuleMgr, public IReconcileModuleMgrEx {
 public:
  QEL_BEGIN_COM_MAP(FacelessManager)
    QEL_COM_INTERFACE_ENTRY(INQReconcileModuleMgr)
    QEL_COM_INTERFACE_ENTRY(IReconcileModuleMgrEx)
  QEL_END_COM_MAP()
  STDMETHOD(GetModelMetaData)(LPCWSTR, BOOL, LONG, IReconcileMetaData** out) override {
    if (!out) return E_POINTER;
    // The reference made here goes straight to the caller, so nothing in this method releases it.
    qel::ComObject<FacelessMetaData>* p = nullptr;
    HRESULT hr = qel::ComObject<FacelessMetaData>::CreateWithReference(&p);
    *out = p;
    return hr;
  }

 protected:
  FacelessManager() = default;
  ~FacelessManager() = default;
};

TEST_F(KGTAnnObjTest, ModelsWithoutAStreamFaceAreRefusedBySaveAndSize) {
  qel::ComPtr<IAnnObj> annotation;
  ASSERT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, annotation.ReleaseAndGetVoidAddress()), S_OK);
  qel::ComObject<FacelessManager>* made = nullptr;
  ASSERT_EQ(qel::ComObject<FacelessManager>::CreateWithReference(&made), S_OK);
  qel::ComPtr<INQReconcileModuleMgr> manager;
  manager.Attach(made);
  // Adding and taking over the model both succeed; the missing face matters first when the object
  // is asked to save, to give its size or to report its dirty state.
  ASSERT_EQ(annotation->AddModelData(FALSE, u"m.prt", manager.Get()), S_OK);
  ASSERT_EQ(object_->InitFromAnnObj(annotation.Get()), S_OK);
  auto stream = TestStream::Make();
  EXPECT_EQ(persist_->Save(stream.Get(), TRUE), E_NOINTERFACE);
  ULARGE_INTEGER size;
  EXPECT_EQ(persist_->GetSizeMax(&size), E_NOINTERFACE);
  EXPECT_EQ(persist_->IsDirty(), E_NOINTERFACE);
  // TearDown does not count FacelessMetaData, so the check is made here, after every holder of the
  // model has let go, the annotation included.
  object_.Reset();
  persist_.Reset();
  annotation.Reset();
  manager.Reset();
  EXPECT_EQ(qel::LiveObjectCount<FacelessMetaData>(), 0);
}

TEST(KGTAnnObjModule, BuiltModuleServesTheClassAndRefusesAggregation) {
  ScopedMetaClass metaClass;
  // Declared before the interface pointers, so that an early return from a failed ASSERT releases
  // them while the module object still exists.
  qeltest::ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  qel::ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(CLSID_KGTAnnObj, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
  qel::ComPtr<IUnknown> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.ReleaseAndGetVoidAddress()), S_OK);
  // A non-null start value proves that the refused call resets the output to null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  qel::ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, persist.ReleaseAndGetVoidAddress()), S_OK);
  // With the factory gone, the two live objects alone must keep the module from reporting that it
  // can unload; the S_OK at the end needs both released.
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  auto stream = TestStream::Make();
  EXPECT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(stream->bytes, Fixture("empty.bin"));
  persist.Reset();
  outer.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(KGTAnnObjModule, ComponentCreationLibraryCreatesItAfterRegistration) {
  qeltest::RegisteredModule registered("QEL KGT Test Classes");
  ASSERT_TRUE(registered.Ok());
  {
    qel::ComPtr<IKGTAnnObj> object;
    EXPECT_EQ(QELCoCreateInstance(CLSID_KGTAnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IKGTAnnObj,
                                  object.ReleaseAndGetVoidAddress()),
              S_OK);
    // Creation is checked with EXPECT, so the test goes on after a failure; the pointer is
    // therefore tested before use, and the -1 makes the last check fail as well.
    INT count = -1;
    if (object) {
      EXPECT_EQ(object->GetModelCount(&count), S_OK);
    }
    EXPECT_EQ(count, 0);
    object.Reset();
  }
}

}  // namespace
}  // namespace kgttest
