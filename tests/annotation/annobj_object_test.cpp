// The annotation object: creation, its faces and their identity, the getters' size protocol and
// refusals, models and their metadata references, outline data and CGM files, the data object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "annotation/valuealloc.h"
#include "module/classtable.h"
#include "platform/tempfolder.h"
#include "support/qelcom.h"
#include "tests/annotation/annobj_fixture.h"

namespace annobjtest {
namespace {

namespace fs = std::filesystem;

// Not the zero GUID, so filling an output with it beforehand shows that a getter really wrote the
// zero default.
constexpr GUID kSomeId = MakeGuid("{0BADC0DE-1111-4222-8333-444455556666}");

// The annotation's memory form: a compact way to prove that a refused call changed nothing.
std::vector<BYTE> FormOf(IAnnObj* annotation) {
  auto persist = Face<IPersistMemory>(annotation);
  ULONG size = 0;
  EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
  std::vector<BYTE> form(size);
  // FALSE asks Save to leave the dirty state alone, so taking a form for comparison does not
  // itself alter the annotation.
  EXPECT_EQ(persist->Save(form.data(), FALSE, size), S_OK);
  return form;
}

// Lets a test write dir / "name" for a path inside a temporary folder that this object holds.
class TempDir {
 public:
  fs::path operator/(const char* name) const { return folder_.Path() / name; }

 private:
  qel::TempFolder folder_{"qel-annobj"};
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read once the function returns.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// --- creation -------------------------------------------------------------------------------

TEST_F(AnnObjTest, NewAnnotationHoldsTheDefaults) {
  auto persist = Face<IPersistMemory>(annotation_);
  // S_OK from IsDirty means there are unsaved changes: a new annotation counts as dirty before any
  // setter has run.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Each start value differs from the expected default (0 against 1, -1 against 0, TRUE against
  // FALSE), so a getter that returns S_OK without writing its output is caught.
  INT version = 0, count = -1, thickness = 0;
  BOOL preserve = TRUE;
  EXPECT_EQ(annotation_->GetSWVersion(&version), S_OK);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(annotation_->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  BYTE r = 0, g = 0, b = 0;
  EXPECT_EQ(annotation_->GetBGColor(&r, &g, &b), S_OK);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(annotation_->GetOutlinePrefs(&preserve, &thickness), S_OK);
  EXPECT_EQ(preserve, FALSE);
  EXPECT_EQ(thickness, 1);
  GUID id = kSomeId;
  EXPECT_EQ(annotation_->GetAnnID(&id), S_OK);
  EXPECT_EQ(id, GUID{});
  CLSID launch = kSomeId;
  EXPECT_EQ(Face<ILaunchObj>(annotation_)->GetLaunchClass(&launch), S_OK);
  EXPECT_EQ(launch, GUID{});
  CLSID classId{};
  EXPECT_EQ(persist->GetClassID(&classId), S_OK);
  EXPECT_EQ(classId, CLSID_AnnObj);
  EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(persist->InitNew(), S_OK);
  ULONG length = 7;
  EXPECT_EQ(annotation_->GetSessionDataLen(&length), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(annotation_->GetBitmapLen(&length), S_OK);
  EXPECT_EQ(length, 0u);
}

// Takes the class object from the module's class table, creates through it directly, then
// registers the same object in process and creates through the library.
TEST_F(AnnObjTest, ClassTableServesTheClassAndRefusesAggregation) {
  qel::ComPtr<IClassFactory> factory;
  ASSERT_EQ(lorimark::LorimarkClassTable().GetClassObject(CLSID_AnnObj, IID_IClassFactory,
                                                          factory.ReleaseAndGetVoidAddress()),
            S_OK);
  // A non-null start value makes the later null check mean something: the refused call must clear
  // the output itself.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(annotation_, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  qel::ComPtr<IAnnObj> made;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAnnObj, made.ReleaseAndGetVoidAddress()), S_OK);
  INT version = 0;
  EXPECT_EQ(made->GetSWVersion(&version), S_OK);
  EXPECT_EQ(version, 1);

  // The component-creation library reaches the same class object.
  ASSERT_EQ(qel::RegisterInProcessClass(CLSID_AnnObj, factory.Get()), S_OK);
  qel::ComPtr<ILaunchObj> viaLibrary;
  EXPECT_EQ(QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_ILaunchObj,
                                viaLibrary.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_NE(viaLibrary.Get(), nullptr);
  // The in-process registration holds a reference to the class object until it is revoked, and the
  // class table holds its own until ReleaseClassObjects. Both outlast the test body, so they are
  // emptied here instead of carrying over into the next test.
  qel::RevokeInProcessClass(CLSID_AnnObj);
  viaLibrary.Reset();
  made.Reset();
  factory.Reset();
  lorimark::LorimarkClassTable().ReleaseClassObjects();
}

// Replaces the creator of the palette entry, which the annotation makes while it is being created,
// with two that give no object. In both cases the annotation's own creation has to fail and leave
// nothing behind.
TEST_F(AnnObjTest, FailedPaletteCreationFailsTheAnnotation) {
  qel::RegisterInProcessClass(CLSID_PaletteObj, [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return E_OUTOFMEMORY;
  });
  void* out = reinterpret_cast<void*>(1);
  // The creator's own error code comes through unchanged.
  EXPECT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // A creator that reports success without an object is no palette entry either.
  qel::RegisterInProcessClass(CLSID_PaletteObj, [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return S_OK;
  });
  // With no error code to pass on, the annotation reports one of its own. Registering the class a
  // second time has replaced the first creator.
  EXPECT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, &out), CO_E_NOT_SUPPORTED);
  // SetUp made one annotation before the creators were replaced; a count of 2 or more would mean a
  // half-built one survived.
  EXPECT_EQ(qel::LiveObjectCount<lorimark::AnnObj>(), 1);  // only the fixture's
}

// --- faces and aggregation ------------------------------------------------------------------

TEST_F(AnnObjTest, EveryFaceIsOneObjectAndThePaletteFaceIsTheAggregatedEntry) {
  // The IUnknown pointer is what COM defines as an object's identity; the loop below compares
  // every face against this one.
  auto self = Face<IUnknown>(annotation_);
  EXPECT_EQ(static_cast<void*>(self.Get()), static_cast<void*>(annotation_.Get()));  // IAnnObj serves as IUnknown
  const IID faces[] = {IID_IAnnObj,     IID_IAnnObjOutline, IID_ILaunchObj,
                       IID_IPaletteObj, IID_IPersistMemory, IID_IDataObject};
  // Each face has to lead back to the same IUnknown and to IAnnObj. For IPaletteObj this shows
  // that the aggregated entry passes QueryInterface on to the annotation around it instead of
  // answering with its own identity.
  for (const IID& iid : faces) {
    qel::ComPtr<IUnknown> face;
    ASSERT_EQ(annotation_->QueryInterface(iid, face.ReleaseAndGetVoidAddress()), S_OK);
    qel::ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, back.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(back.Get(), self.Get());
    qel::ComPtr<IAnnObj> again;
    EXPECT_EQ(face->QueryInterface(IID_IAnnObj, again.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(again.Get(), annotation_.Get());
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(annotation_->QueryInterface(IID_IKGTAnnObj, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // The entry's own state is reached through the annotation, and the face alone keeps it alive.
  auto palette = Face<IPaletteObj>(annotation_);
  ASSERT_EQ(palette->SetName(u"Front view"), S_OK);
  // After these two resets the palette face holds the last reference. References on it must count
  // for the whole annotation, or the entry would be destroyed while still in use.
  annotation_.Reset();
  self.Reset();
  EXPECT_EQ(qel::LiveObjectCount<lorimark::AnnObj>(), 1);
  char16_t name[32] = {};
  ULONG length = 32;
  EXPECT_EQ(palette->GetName(&length, name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Front view");
  // Asking the entry for its own interface goes out to the annotation and comes back to the same
  // pointer. This second reference is dropped before the last one, so the counts below can reach
  // 0.
  auto ownFace = Face<IPaletteObj>(palette);
  EXPECT_EQ(ownFace.Get(), palette.Get());
  ownFace.Reset();
  palette.Reset();
  EXPECT_EQ(qel::LiveObjectCount<lorimark::AnnObj>(), 0);
  EXPECT_EQ(qel::LiveObjectCount<vhost::PaletteObj>(), 0);
}

// --- copy-out protocol and refusals -----------------------------------------------------------

TEST_F(AnnObjTest, GettersFollowTheSizeQueryProtocol) {
  const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Brings getters with different signatures to one shape, so the same steps run against each of
  // them.
  struct Getter {
    const char* name;
    std::function<HRESULT()> set;
    std::function<HRESULT(BYTE*, uint32_t*)> get;  // capacity in, size out
  };
  const Getter getters[] = {
      {"session", [&] { return annotation_->SetSessionData(data, 10); },
       [&](BYTE* out, uint32_t* size) { return annotation_->GetSessionData(out, size); }},
      {"bitmap", [&] { return annotation_->SetBitmap(data, 10, 4, 3); },
       [&](BYTE* out, uint32_t* size) {
         // The bitmap getter refuses null width and height pointers, so real ones are passed
         // although their values are not looked at until the end of the test.
         INT x = -1, y = -1;
         return annotation_->GetBitmap(out, size, &x, &y);
       }},
      {"annos", [&] { return annotation_->SetOutlineAnnoData(data, 10); },
       [&](BYTE* out, uint32_t* size) {
         // This getter counts in INT, so the size is converted on the way in and back again on the
         // way out.
         INT n = static_cast<INT>(*size);
         HRESULT hr = annotation_->GetOutlineAnnoData(out, &n);
         *size = static_cast<uint32_t>(n);
         return hr;
       }},
  };
  for (const Getter& g : getters) {
    SCOPED_TRACE(g.name);
    BYTE buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t size = 10;
    EXPECT_EQ(g.get(buffer, &size), S_OK);  // nothing held: size 0
    EXPECT_EQ(size, 0u);
    // A capacity of 0 is an invalid argument even while nothing is held; asking for the size needs
    // a positive capacity or the separate length getters.
    size = 0;
    EXPECT_EQ(g.get(buffer, &size), E_INVALIDARG);

    ASSERT_EQ(g.set(), S_OK);
    // Room for 4 of 10 bytes: the call fails but reports 10, so a caller can allocate that much
    // and try again.
    size = 4;
    EXPECT_EQ(g.get(buffer, &size), E_FAIL);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], 0xEE);  // nothing copied
    size = 16;
    EXPECT_EQ(g.get(buffer, &size), S_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 10), std::vector<BYTE>(data, data + 10));
    // Byte 10 is the first one past the data. It still holds the fill value, so the copy stops at
    // the data's size and not at the capacity of 16.
    EXPECT_EQ(buffer[10], 0xEE);
  }
  // The bitmap's size comes with the bytes.
  BYTE buffer[10];
  // An exact fit is enough.
  ULONG size = 10;
  INT x = 0, y = 0;
  ASSERT_EQ(annotation_->GetBitmap(buffer, &size, &x, &y), S_OK);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 3);
}

TEST_F(AnnObjTest, RefusedCallsReportInvalidArgumentsAndChangeNothing) {
  const BYTE data[4] = {1, 2, 3, 4};
  // The annotation gets some content first, so that a refused call which cleared or replaced
  // something would show up in the form.
  ASSERT_EQ(annotation_->SetSessionData(data, 4), S_OK);
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"base.prt", nullptr), S_OK);
  const std::vector<BYTE> before = FormOf(annotation_);
  BYTE out[8];
  ULONG size = 8;
  // The capacities of 8 are valid, so in the table below each call has just one bad argument and
  // its refusal can be put down to that one.
  INT n = 8, v = 8, m = 8, a = 8, negative = -1, zero = 0;
  BOOL flag = FALSE;
  BYTE byte = 0;
  IReconcileMetaData* meta = nullptr;
  char16_t name[8];
  IAnnObj* p = annotation_.Get();
  const std::pair<const char*, std::function<HRESULT()>> refused[] = {
      {"GetSessionData null buffer", [&] { return p->GetSessionData(nullptr, &size); }},
      {"GetSessionData null size", [&] { return p->GetSessionData(out, nullptr); }},
      {"SetSessionData null", [&] { return p->SetSessionData(nullptr, 4); }},
      {"SetSessionData 0", [&] { return p->SetSessionData(data, 0); }},
      {"GetSessionDataLen", [&] { return p->GetSessionDataLen(nullptr); }},
      {"GetModelCount", [&] { return p->GetModelCount(nullptr); }},
      {"GetModelData null", [&] { return p->GetModelData(0, nullptr); }},
      {"GetModelData past end", [&] { return p->GetModelData(1, &meta); }},
      {"AddModelData null name", [&] { return p->AddModelData(FALSE, nullptr, nullptr); }},
      {"GetBitmap null width", [&] { return p->GetBitmap(out, &size, nullptr, &n); }},
      {"SetBitmap null", [&] { return p->SetBitmap(nullptr, 4, 1, 1); }},
      {"SetBitmap 0", [&] { return p->SetBitmap(data, 0, 1, 1); }},
      {"GetBitmapLen", [&] { return p->GetBitmapLen(nullptr); }},
      {"GetOutlineDataInit", [&] { return p->GetOutlineDataInit(&flag, &v, &m, &a, nullptr); }},
      {"GetOutlineData null", [&] { return p->GetOutlineData(out, &v, nullptr, &m, out, &a); }},
      {"GetOutlineData 0 size", [&] { return p->GetOutlineData(out, &v, out, &zero, out, &a); }},
      {"GetOutlineData negative size", [&] { return p->GetOutlineData(out, &negative, out, &m, out, &a); }},
      {"SetOutlineData null", [&] { return p->SetOutlineData(data, 4, nullptr, 4, data, 4, u"f"); }},
      {"SetOutlineData null form", [&] { return p->SetOutlineData(data, 4, data, 4, data, 4, nullptr); }},
      {"SetOutlineData 0", [&] { return p->SetOutlineData(data, 4, data, 0, data, 4, u"f"); }},
      {"SetOutlineData negative", [&] { return p->SetOutlineData(data, 4, data, 4, data, -4, u"f"); }},
      {"GetOutlinePrefs", [&] { return p->GetOutlinePrefs(&flag, nullptr); }},
      {"GetSWVersion", [&] { return p->GetSWVersion(nullptr); }},
      {"GetAnnID", [&] { return p->GetAnnID(nullptr); }},
      {"GetBaseModelName null", [&] { return p->GetBaseModelName(nullptr, name); }},
      {"GetOutlineAnnoData negative", [&] { return p->GetOutlineAnnoData(out, &negative); }},
      {"SetOutlineAnnoData null", [&] { return p->SetOutlineAnnoData(nullptr, 4); }},
      {"SetOutlineAnnoData negative", [&] { return p->SetOutlineAnnoData(data, -1); }},
      {"GetBGColor", [&] { return p->GetBGColor(&byte, nullptr, &byte); }},
  };
  for (const auto& [what, call] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), E_INVALIDARG);
  }
  // The negative capacity was passed by pointer to two getters; neither wrote a size back into it.
  EXPECT_EQ(negative, -1);
  EXPECT_EQ(FormOf(annotation_), before);

  auto launch = Face<ILaunchObj>(annotation_);
  // A null output on these two faces gives E_POINTER, not the E_INVALIDARG that the calls in the
  // table give.
  EXPECT_EQ(launch->GetLaunchClass(nullptr), E_POINTER);
  EXPECT_EQ(Face<IAnnObjOutline>(annotation_)->GetOutlineCGMData(nullptr, out), E_POINTER);
}

TEST_F(AnnObjTest, EverySetterMakesTheAnnotationDirty) {
  auto persist = Face<IPersistMemory>(annotation_);
  const BYTE data[3] = {7, 8, 9};
  auto manager = qel::ComPtr<qel::ComObject<TestReconcileManager>>();
  ASSERT_EQ(MakeManager(manager), S_OK);
  // S_FALSE is the manager's way of declining a model. The last row relies on it: nothing is
  // added, yet the annotation still becomes dirty.
  manager->result = S_FALSE;
  const std::pair<const char*, std::function<HRESULT()>> setters[] = {
      {"session", [&] { return annotation_->SetSessionData(data, 3); }},
      {"bitmap", [&] { return annotation_->SetBitmap(data, 3, 1, 1); }},
      {"outline", [&] { return annotation_->SetOutlineData(data, 3, data, 3, data, 3, u"form"); }},
      {"prefs", [&] { return annotation_->SetOutlinePrefs(TRUE, 4); }},
      {"id", [&] { return annotation_->SetAnnID(kSomeId); }},
      {"annos", [&] { return annotation_->SetOutlineAnnoData(data, 3); }},
      {"colour", [&] { return annotation_->SetBGColor(1, 2, 3); }},
      {"launch", [&] { return Face<ILaunchObj>(annotation_)->SetLaunchClass(CLSID_View3DLauncher); }},
      {"model", [&] { return annotation_->AddModelData(FALSE, u"m", nullptr); }},
      {"model the manager declines", [&] { return annotation_->AddModelData(FALSE, u"m", manager.Get()); }},
  };
  for (const auto& [what, call] : setters) {
    SCOPED_TRACE(what);
    // Saving with TRUE clears the dirty flag, so each setter starts from a clean state and the
    // flag can only come from its own call. The form grows from row to row, and 4096 bytes leave
    // room for it.
    std::vector<BYTE> form(4096);
    ASSERT_EQ(persist->Save(form.data(), TRUE, 4096), S_OK);
    ASSERT_EQ(persist->IsDirty(), S_FALSE);
    EXPECT_EQ(call(), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
  }
  BYTE r, g, b;
  ASSERT_EQ(annotation_->GetBGColor(&r, &g, &b), S_OK);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));
}

// A failed allocation leaves the value that was there; the three outline blobs go together.
TEST_F(AnnObjTest, FailedAllocationKeepsTheOldValue) {
  // The two values differ in both length and content, so a mix of old and new would be visible.
  const BYTE first[3] = {1, 1, 1}, second[5] = {2, 2, 2, 2, 2};
  ASSERT_EQ(annotation_->SetSessionData(first, 3), S_OK);
  // Makes the next element allocation fail. It is used up by that one failure: the SetOutlineData
  // call further down succeeds without a reset.
  qel::FailElementAllocationAt(1);
  EXPECT_EQ(annotation_->SetSessionData(second, 5), E_OUTOFMEMORY);
  BYTE out[8];
  ULONG size = 8;
  ASSERT_EQ(annotation_->GetSessionData(out, &size), S_OK);
  EXPECT_EQ(std::vector<BYTE>(out, out + size), std::vector<BYTE>(first, first + 3));

  ASSERT_EQ(annotation_->SetOutlineData(first, 3, first, 3, first, 3, u"old"), S_OK);
  // One round for each blob. With failing = 2 the first copy succeeds and the second fails, and
  // the old three must still be there. A setter that replaced each blob as soon as it was copied
  // would fail this round.
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    qel::FailElementAllocationAt(failing);
    EXPECT_EQ(annotation_->SetOutlineData(second, 5, second, 5, second, 5, u"new"), E_OUTOFMEMORY);
    INT v = 8, m = 8, a = 8;
    BYTE vo[8], mo[8], ao[8];
    ASSERT_EQ(annotation_->GetOutlineData(vo, &v, mo, &m, ao, &a), S_OK);
    EXPECT_EQ((std::vector<INT>{v, m, a}), (std::vector<INT>{3, 3, 3}));
    // Three old bytes of 1 add up to 3; a single new byte would already make it 4.
    EXPECT_EQ(vo[0] + mo[0] + ao[0], 3);
  }
}

// --- models ---------------------------------------------------------------------------------

TEST_F(AnnObjTest, AddModelDataFollowsTheManagersAnswer) {
  qel::ComPtr<qel::ComObject<TestReconcileManager>> manager;
  ASSERT_EQ(MakeManager(manager), S_OK);
  INT count = 0;

  ASSERT_EQ(annotation_->AddModelData(TRUE, u"base.prt", manager.Get()), S_OK);
  // TRUE in the first argument reaches the manager as flag value 1.
  EXPECT_EQ(manager->lastFlags, 1);
  qel::ComPtr<IReconcileMetaData> meta;
  ASSERT_EQ(annotation_->GetModelData(0, &meta), S_OK);
  EXPECT_EQ(ContentOf(meta), "meta:base.prt:part");
  // Gives up the test's own reference, so the count below shows that the annotation alone keeps
  // the object alive.
  meta.Reset();
  EXPECT_EQ(qel::LiveObjectCount<vhost::ReconcileMetaData>(), 1);  // the entry's one reference

  // Result 1: nothing added, and the object the manager handed out anyway is not kept.
  manager->result = S_FALSE;
  EXPECT_EQ(annotation_->AddModelData(FALSE, u"skip.prt", manager.Get()), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<vhost::ReconcileMetaData>(), 1);
  // A failure passes back unchanged, and its object is released too.
  manager->result = STG_E_ACCESSDENIED;
  EXPECT_EQ(annotation_->AddModelData(FALSE, u"fail.prt", manager.Get()), STG_E_ACCESSDENIED);
  EXPECT_EQ(qel::LiveObjectCount<vhost::ReconcileMetaData>(), 1);
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 1);

  // Without a manager the model has no metadata object.
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"plain.prt", nullptr), S_OK);
  ASSERT_EQ(annotation_->GetModelData(1, &meta), S_OK);
  // A model without metadata is no error: the call returns S_OK with a null object, so callers
  // must test the pointer as well as the result.
  EXPECT_EQ(meta.Get(), nullptr);

  // A manager without the extended face is refused before anything changes.
  qel::ComPtr<IPaletteObj> palette = Face<IPaletteObj>(annotation_);
  // The cast is workable only because QueryInterface sits in the first slot of every COM
  // interface. The refusal has to come from that query; any manager method called on this pointer
  // would land in an unrelated function.
  EXPECT_EQ(annotation_->AddModelData(FALSE, u"x", reinterpret_cast<INQReconcileModuleMgr*>(palette.Get())),
            E_NOINTERFACE);
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  // Only base.prt and plain.prt count; the declined, the failed and the refused model left no
  // entry.
  EXPECT_EQ(count, 2);

  // A negative index reads model 0; reading never grows the list.
  ASSERT_EQ(annotation_->GetModelData(-5, &meta), S_OK);
  EXPECT_EQ(ContentOf(meta), "meta:base.prt:part");
  meta.Reset();
  // A plain pointer is used because a smart pointer would try to release the made-up address. The
  // call must replace it with null.
  IReconcileMetaData* raw = reinterpret_cast<IReconcileMetaData*>(1);
  // With two models the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(annotation_->GetModelData(2, &raw), E_INVALIDARG);
  EXPECT_EQ(raw, nullptr);
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(AnnObjTest, BaseModelNameNeedsRoomForItsNul) {
  char16_t name[32];
  // One unit is just enough for the terminator of an empty name. The length handed back leaves the
  // terminator out, hence 0.
  ULONG length = 1;
  ASSERT_EQ(annotation_->GetBaseModelName(&length, name), S_OK);  // no models: the empty name
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(name[0], u'\0');
  INT count = -1;
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  const std::u16string base = u"Gr\u00fc\u00dfe \U0001F600.prt";  // 11 UTF-16 units
  ASSERT_EQ(annotation_->AddModelData(FALSE, base.c_str(), nullptr), S_OK);
  // A second model shows that the base name is taken from the first one and not from the latest.
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"second", nullptr), S_OK);
  // The capacity counts the terminator, so room for the characters alone is one unit short. The
  // call is refused and the buffer keeps its fill.
  length = static_cast<ULONG>(base.size());
  std::fill(std::begin(name), std::end(name), u'#');
  EXPECT_EQ(annotation_->GetBaseModelName(&length, name), E_INVALIDARG);
  EXPECT_EQ(name[0], u'#');
  length = static_cast<ULONG>(base.size() + 1);
  ASSERT_EQ(annotation_->GetBaseModelName(&length, name), S_OK);
  EXPECT_EQ(length, base.size());
  EXPECT_EQ(std::u16string(name), base);
}

// --- outline data ---------------------------------------------------------------------------

TEST_F(AnnObjTest, OutlineBlobsAreKeptAndHandedOutTogether) {
  BOOL present = TRUE;
  // Four different values, so the check below also notices an output that was overwritten with
  // another one's value.
  INT v = 11, m = 12, a = 13, t = 14;
  ASSERT_EQ(annotation_->GetOutlineDataInit(&present, &v, &m, &a, &t), S_OK);
  EXPECT_EQ(present, FALSE);
  EXPECT_EQ((std::vector<INT>{v, m, a, t}), (std::vector<INT>{11, 12, 13, 14}));  // left as they were

  const BYTE annos[2] = {0xA, 0xB};
  ASSERT_EQ(annotation_->SetOutlineAnnoData(annos, 2), S_OK);
  ASSERT_EQ(annotation_->GetOutlineDataInit(&present, &v, &m, &a, &t), S_OK);
  EXPECT_EQ(present, FALSE);  // annotations alone are no outline
  BYTE vo[8], mo[8], ao[8];
  // Room for 8 bytes each, yet with no outline set the call succeeds and reports three sizes of 0.
  v = m = a = 8;
  ASSERT_EQ(annotation_->GetOutlineData(vo, &v, mo, &m, ao, &a), S_OK);
  EXPECT_EQ((std::vector<INT>{v, m, a}), (std::vector<INT>{0, 0, 0}));

  // Lengths 5, 3 and 1 all differ, so sizes returned in the wrong order would fail the check.
  const BYTE vecs[5] = {1, 2, 3, 4, 5}, margs[3] = {6, 7, 8}, attr[1] = {9};
  ASSERT_EQ(annotation_->SetOutlineData(vecs, 5, margs, 3, attr, 1, u"Hidden \u00e9dges"), S_OK);
  ASSERT_EQ(annotation_->GetOutlineDataInit(&present, &v, &m, &a, &t), S_OK);
  EXPECT_EQ(present, TRUE);
  // The last value is the 2 bytes from SetOutlineAnnoData: setting the three blobs leaves the
  // annotations in place.
  EXPECT_EQ((std::vector<INT>{v, m, a, t}), (std::vector<INT>{5, 3, 1, 2}));

  // One short buffer fails the call before anything is copied.
  std::memset(vo, 0xEE, 8);
  std::memset(ao, 0xEE, 8);
  // Only the middle buffer is too small, 2 for 3 bytes. All three sizes are still reported, so one
  // retry with the right buffers is enough.
  v = 8, m = 2, a = 8;
  EXPECT_EQ(annotation_->GetOutlineData(vo, &v, mo, &m, ao, &a), E_FAIL);
  EXPECT_EQ((std::vector<INT>{v, m, a}), (std::vector<INT>{5, 3, 1}));
  EXPECT_EQ(vo[0], 0xEE);
  EXPECT_EQ(ao[0], 0xEE);
  v = m = a = 8;
  ASSERT_EQ(annotation_->GetOutlineData(vo, &v, mo, &m, ao, &a), S_OK);
  EXPECT_EQ(std::vector<BYTE>(vo, vo + 5), std::vector<BYTE>(vecs, vecs + 5));
  EXPECT_EQ(std::vector<BYTE>(mo, mo + 3), std::vector<BYTE>(margs, margs + 3));
  EXPECT_EQ(ao[0], 9);
}

TEST_F(AnnObjTest, CgmFileIsLoadedWholeOrNotAtAll) {
  TempDir dir;
  auto outline = Face<IAnnObjOutline>(annotation_);
  // The literal is split because a hex escape takes every hex digit that follows: joined up, \x20
  // would swallow the B and E of BEGMF. The length of 10 (2 + 5 + 3) is given because the text
  // begins with a zero byte.
  const std::string cgm(
      "\x00\x20"
      "BEGMF\x01\x02\x03",
      10);
  WriteFile(dir / "outline.cgm", cgm);
  ASSERT_EQ(outline->SetOutlineCGMFile((dir / "outline.cgm").c_str()), S_OK);
  BOOL present = FALSE;
  INT v = 0, m = 0, a = 0, t = 0;
  ASSERT_EQ(annotation_->GetOutlineDataInit(&present, &v, &m, &a, &t), S_OK);
  // A CGM file alone makes the outline present; SetOutlineData was not called in this test.
  EXPECT_EQ(present, TRUE);

  ULONG size = 0;
  // A null buffer turns the call into a size query, whatever capacity is passed in.
  EXPECT_EQ(outline->GetOutlineCGMData(&size, nullptr), S_OK);  // a size query
  EXPECT_EQ(size, 10u);
  BYTE out[16];
  std::memset(out, 0xEE, sizeof out);
  size = 9;
  EXPECT_EQ(outline->GetOutlineCGMData(&size, out), E_FAIL);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(out[0], 0xEE);
  size = 10;
  ASSERT_EQ(outline->GetOutlineCGMData(&size, out), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), cgm);

  // Anything that is not a whole regular file leaves no CGM bytes (and never blocks).
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const std::pair<const char*, std::string> refused[] = {
      {"missing", (dir / "missing.cgm").string()},
      {"folder", (dir / "folder").string()},
      {"fifo", (dir / "fifo").string()},
  };
  for (const auto& [what, path] : refused) {
    SCOPED_TRACE(what);
    // The good file is loaded again in each round, so the size of 0 afterwards proves that the
    // refused load dropped the earlier bytes and did not just leave an empty state empty.
    ASSERT_EQ(outline->SetOutlineCGMFile((dir / "outline.cgm").c_str()), S_OK);
    EXPECT_EQ(outline->SetOutlineCGMFile(path.c_str()), E_FAIL);
    EXPECT_EQ(outline->GetOutlineCGMData(&size, nullptr), S_OK);
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(outline->SetOutlineCGMFile(nullptr), E_FAIL);

  WriteFile(dir / "empty.cgm", "");
  // An empty regular file is accepted, in contrast to the paths refused above, though both end
  // with 0 bytes held.
  EXPECT_EQ(outline->SetOutlineCGMFile((dir / "empty.cgm").c_str()), S_OK);
  // The capacity is still 0 from the last round and the buffer is not null. This getter accepts
  // that when there is nothing to copy, while the session, bitmap and annotation getters refuse a
  // capacity of 0.
  EXPECT_EQ(outline->GetOutlineCGMData(&size, out), S_OK);
  EXPECT_EQ(size, 0u);
}

// --- launch class and data object -------------------------------------------------------------

TEST_F(AnnObjTest, LaunchClassIsKept) {
  auto launch = Face<ILaunchObj>(annotation_);
  ASSERT_EQ(launch->SetLaunchClass(CLSID_View3DLauncher), S_OK);
  // Starts as the zero GUID, which is also the default, so a setter that kept nothing would fail
  // the comparison.
  CLSID out{};
  ASSERT_EQ(launch->GetLaunchClass(&out), S_OK);
  EXPECT_EQ(out, CLSID_View3DLauncher);
}

TEST_F(AnnObjTest, DataObjectOffersOnlyAnEmptyFileDrop) {
  auto data = Face<IDataObject>(annotation_);
  // Aspect and medium are bit masks, and the request offers two of each. Sharing the content
  // aspect and the global-memory medium is enough, so the extra icon and file bits do no harm.
  FORMATETC drop{CF_HDROP, nullptr, DVASPECT_CONTENT | DVASPECT_ICON, -1, TYMED_HGLOBAL | TYMED_FILE};
  STGMEDIUM medium;
  // The fill makes the null handle and the null release object below proof that GetData wrote
  // them.
  std::memset(&medium, 0xAB, sizeof medium);
  ASSERT_EQ(data->GetData(&drop, &medium), S_OK);
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(medium.hGlobal, 0u);
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  // QueryGetData turns down the very request that GetData has just served, so it cannot be used to
  // predict what GetData will do.
  EXPECT_EQ(data->QueryGetData(&drop), DV_E_FORMATETC);

  // Each entry departs from an acceptable request in one field: the format, the aspect, then the
  // medium.
  const FORMATETC refused[] = {
      {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
      {CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL},
      {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
  };
  // The loop copies each entry because GetData takes a pointer to a non-const FORMATETC.
  for (FORMATETC format : refused) EXPECT_EQ(data->GetData(&format, &medium), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(nullptr, &medium), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(&drop, nullptr), DV_E_FORMATETC);
  FORMATETC other{};
  EXPECT_EQ(data->GetDataHere(&drop, &medium), E_NOTIMPL);
  EXPECT_EQ(data->GetCanonicalFormatEtc(&drop, &other), E_NOTIMPL);
  EXPECT_EQ(data->SetData(&drop, &medium, FALSE), E_NOTIMPL);
  DWORD connection = 0;
  EXPECT_EQ(data->DAdvise(&drop, 0, nullptr, &connection), E_NOTIMPL);
  EXPECT_EQ(data->DUnadvise(1), E_NOTIMPL);
  EXPECT_EQ(data->EnumDAdvise(nullptr), E_NOTIMPL);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);

  // The fixture's objects are already counted, so the checks below compare against this value and
  // not against 0.
  const LONG objectsBefore = lorimark::Module().GetObjectCount();
  for (DWORD direction : {DATADIR_GET, DATADIR_SET}) {
    qel::ComPtr<IEnumFORMATETC> list;
    ASSERT_EQ(data->EnumFormatEtc(direction, &list), S_OK);
    ASSERT_NE(list.Get(), nullptr);
    EXPECT_EQ(lorimark::Module().GetObjectCount(), objectsBefore + 1);  // keeps the module loaded
    FORMATETC item{};
    ULONG fetched = 99;
    // S_FALSE means fewer items than asked for were returned; with 0 fetched, the list is empty in
    // both directions.
    EXPECT_EQ(list->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // COM allows a null count pointer when a single item is asked for.
    EXPECT_EQ(list->Next(1, &item, nullptr), S_FALSE);
    EXPECT_EQ(list->Reset(), S_OK);
    EXPECT_EQ(list->Skip(1), E_NOTIMPL);
    IEnumFORMATETC* clone = nullptr;
    EXPECT_EQ(list->Clone(&clone), E_NOTIMPL);
    auto unknown = Face<IUnknown>(list);
    // The enumerator has an identity of its own, apart from the annotation's, and it refuses the
    // IDataObject face just below.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(list.Get()));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(list->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
  // Each round's list and its IUnknown are released at the end of the loop body, so the count is
  // back where it started and the module could unload again as far as they are concerned.
  EXPECT_EQ(lorimark::Module().GetObjectCount(), objectsBefore);
}

}  // namespace
}  // namespace annobjtest
