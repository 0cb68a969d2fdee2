// The module manager object through the built module: its faces, binding to the broker and the
// bind and unbind messages, module-wide state shared by two objects, general-message listeners.
#include <gtest/gtest.h>

#include "resources/resourceids.h"
#include "support/kx.h"
#include "tests/module/modulemanager_testhost.h"

namespace mmtest {
namespace {

TEST_F(ModuleManagerTest, ServesItsFacesWithOneIdentity) {
  qel::ComPtr<IUnknown> unknown;
  ASSERT_EQ(qel::QueryFace(site, &unknown), S_OK);
  const IID faces[] = {IID_ILorimarkModuleManager, IID_IXRUIExchange, IID_IXRObjectBrokerSite,
                       IID_ILoader, IID_IDropTarget, IID_IMetaDataReconcile, IID_INQAnnotation2DChangedSink,
                       IID_ILayerPipeSink, IID_IGeneralMessage, IID_IPersistMemory};
  for (const IID& iid : faces) {
    SCOPED_TRACE(qel::GuidToString(iid));
    qel::ComPtr<IUnknown> face;
    ASSERT_EQ(site->QueryInterface(iid, face.ReleaseAndGetVoidAddress()), S_OK);
    qel::ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, back.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(back.Get(), unknown.Get());
  }
  // IUnknown is the launch-control face.
  qel::ComPtr<ILorimarkModuleManager> launch = Face<ILorimarkModuleManager>();
  EXPECT_EQ(static_cast<IUnknown*>(launch.Get()), unknown.Get());

  UI2 code = 0;
  EXPECT_EQ(site->GetSiteCode(&code), S_OK);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(site->SiteQueryA(0), 1);
  EXPECT_EQ(site->SiteQueryB(0, 0), 1);

  qel::ComPtr<IPersistMemory> persist = Face<IPersistMemory>();
  CLSID classId = GUID_NULL;
  EXPECT_EQ(persist->GetClassID(&classId), S_OK);
  EXPECT_EQ(classId, CLSID_LorimarkModuleManager);
  EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(persist->InitNew(), S_OK);
  ULONG size = 0;
  EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr, FALSE, 0), E_POINTER);
  EXPECT_EQ(persist->Load(nullptr, 0), E_POINTER);
  EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
}

TEST_F(ModuleManagerTest, FullBindAndUnbindLeaveNothingHeld) {
  LONG oleBefore = qel::OleInitializeCount();
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(host.broker.Refs(), 1);  // the bind's one reference
  EXPECT_EQ(host.log.Count("RegisterInterest 77 2 ok"), 1);
  EXPECT_EQ(host.markup.Refs(), 1);
  EXPECT_EQ(host.guidGenerator.Refs(), 1);
  EXPECT_EQ(host.cgmWriter.Refs(), 1);
  EXPECT_EQ(host.palette.Refs(), 1);
  EXPECT_EQ(qel::OleInitializeCount(), oleBefore + 1);

  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(host.log.Count("UnregisterInterest 77 2"), 1);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(host.app.Refs(), 0);
  EXPECT_EQ(host.markup.Refs(), 0);
  EXPECT_EQ(qel::OleInitializeCount(), oleBefore);
  // The palette and the components stay with the object until it goes.
  EXPECT_EQ(host.palette.Refs(), 1);
  EXPECT_EQ(host.guidGenerator.Refs(), 1);
}

// Each case stops the bind at one step; the steps before it stay in force until unbind.
struct BindFailure {
  const char* name;
  std::function<void(TestHost&)> arrange;
  HRESULT expected;
  bool interestRegistered;
  bool brokerReferenced;
  bool paletteBound;
  int menusMerged;
};

class BindFailureTest : public ModuleManagerTest, public ::testing::WithParamInterface<BindFailure> {};

TEST_P(BindFailureTest, EndsTheBindAndUnbindReleasesEverything) {
  const BindFailure& c = GetParam();
  c.arrange(host);
  EXPECT_EQ(Bind(), c.expected);
  EXPECT_EQ(host.log.CountPrefix("RegisterInterest"), c.interestRegistered ? 1 : 0);
  EXPECT_EQ(host.broker.Refs(), c.brokerReferenced ? 1 : 0);
  EXPECT_EQ(host.palette.Refs(), c.paletteBound ? 1 : 0);
  // The menus were merged before the failing step (they need the toolbar service too).
  EXPECT_EQ(host.log.CountPrefix("AddMenu"), c.menusMerged);

  EXPECT_EQ(Unbind(), S_OK);
  EXPECT_EQ(host.log.CountPrefix("RemoveMenu"), c.menusMerged);
  EXPECT_EQ(host.log.CountPrefix("UnregisterInterest"), 1);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(host.app.Refs(), 0);
  // TearDown: releasing the object leaves no reference anywhere and the module can go.
}

INSTANTIATE_TEST_SUITE_P(
    BindSteps, BindFailureTest,
    ::testing::Values(
        BindFailure{"NoToolbars", [](TestHost& h) { h.app.refused.push_back(IID_IHostToolbars); }, E_NOINTERFACE,
                    false, false, false, 0},
        BindFailure{"NoMarkupService", [](TestHost& h) { h.StopRunning(h.markupHandle); }, E_FAIL, true, true,
                    false, 4},
        BindFailure{"GuidGeneratorCreationFails", [](TestHost& h) { h.guidGeneratorResult = E_OUTOFMEMORY; },
                    E_OUTOFMEMORY, true, true, false, 4},
        BindFailure{"NoPalette", [](TestHost& h) { h.StopRunning(h.paletteHandle); }, E_FAIL, true, true, false, 4}),
    [](const ::testing::TestParamInfo<BindFailure>& info) { return std::string(info.param.name); });

TEST_F(ModuleManagerTest, HostWithoutApplicationFailsInsteadOfCrashing) {
  host.StopRunning(host.appHandle);
  EXPECT_EQ(Bind(), E_FAIL);
  EXPECT_EQ(host.log.CountPrefix("AddMenu"), 0);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, RefusesBadArgumentsWithoutChangingAnything) {
  EXPECT_EQ(site->BindObjectBroker(nullptr), E_POINTER);
  // A message shorter than the word it reads.
  UI1 two[2] = {77, 0};
  EXPECT_EQ(site->Notify(XRNOTIFY_BIND, 2, two), E_INVALIDARG);
  EXPECT_EQ(site->Notify(XRNOTIFY_COMMAND, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(site->Notify(XRNOTIFY_OBJECT_ACTIVATED, 0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(host.log.lines.empty());

  // Without a broker, or after unbind, every use of it fails instead of crashing.
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {5}), E_FAIL);
  ASSERT_EQ(Bind(), S_OK);
  ULONG doc = host.AddDocument();
  ASSERT_EQ(Unbind(), S_OK);
  for (UI2 code : {XRNOTIFY_OBJECT_ACTIVATED, XRNOTIFY_OBJECT_OPENED, XRNOTIFY_OBJECT_CLOSED, XRNOTIFY_SESSION_SAVE})
    EXPECT_EQ(Notify(code, {doc}), E_FAIL) << code;
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_EVENT), S_OK);
  EXPECT_EQ(Notify(99), S_OK);
}

TEST_F(ModuleManagerTest, RepeatedBindTakesTheBrokerOnceAndReplacesTheApplication) {
  ASSERT_EQ(Bind(), S_OK);
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(host.broker.Refs(), 1);
  EXPECT_EQ(host.app.Refs(), 1);
  EXPECT_EQ(host.palette.Refs(), 1);
  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(host.app.Refs(), 0);

  // A second broker replaces the first: the first loses the reference the bind took.
  ASSERT_EQ(Bind(), S_OK);
  TestHost other;
  EXPECT_EQ(site->BindObjectBroker(&other.broker), S_OK);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(host.app.Refs(), 0);
  EXPECT_EQ(other.app.Refs(), 1);
  EXPECT_EQ(Notify(XRNOTIFY_BIND, {kOwnHandle}), S_OK);
  EXPECT_EQ(other.broker.Refs(), 1);
  EXPECT_EQ(Unbind(), S_OK);
  Release();
  EXPECT_EQ(other.HeldReferences(), 0);
}

TEST_F(ModuleManagerTest, WebModeBindsOnlyThePalette) {
  qeltest::ScopedEnv web("ORLNET", "yes");
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(host.log.CountPrefix("AddMenu"), 0);
  EXPECT_EQ(host.log.CountPrefix("AddToolbarBitmap"), 0);
  EXPECT_EQ(host.log.Count("EnumRunning " + qel::GuidToString(CLSID_MarkupService)), 0);
  EXPECT_EQ(host.markup.Refs(), 0);
  EXPECT_EQ(host.guidGenerator.Refs(), 0);
  EXPECT_EQ(host.cgmWriter.Refs(), 0);
  EXPECT_EQ(host.palette.Refs(), 1);
  host.palette.SetEntries(1);
  EXPECT_TRUE(Enabled(ID_SAVE_ALL_PALETTE_VIEWS));

  // No drop target on an activated document, and paste stays disabled without a markup service.
  ULONG doc = host.AddDocument();
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  host.palette.selection = 0;
  EXPECT_FALSE(Enabled(ID_PASTE_3D_ANNOTATION));
  EXPECT_EQ(Unbind(), S_OK);
  EXPECT_EQ(host.log.CountPrefix("RemoveMenu"), 0);
}

TEST_F(ModuleManagerTest, UnbindRemovesTheMenusSoTheNextBindMergesThemAgain) {
  ASSERT_EQ(Bind(), S_OK);
  const std::string doc = std::to_string(host.docManagerHandle);
  const std::string view = std::to_string(host.viewManagerHandle);
  EXPECT_EQ(host.log.Count("AddToolbarBitmap 77 144 0 Lorimark"), 1);
  EXPECT_EQ(host.log.Count("AddMenu " + doc + " 77 163"), 1);
  EXPECT_EQ(host.log.Count("AddMenu " + doc + " 77 114"), 1);
  EXPECT_EQ(host.log.Count("AddMenu " + view + " 77 110"), 1);
  EXPECT_EQ(host.log.Count("AddMenu " + view + " 77 163"), 1);
  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(host.log.Count("RemoveMenu " + doc + " 77 163"), 1);
  EXPECT_EQ(host.log.Count("RemoveMenu " + doc + " 77 114"), 1);
  EXPECT_EQ(host.log.Count("RemoveMenu " + view + " 77 110"), 1);
  EXPECT_EQ(host.log.Count("RemoveMenu " + view + " 77 163"), 1);
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(host.log.CountPrefix("AddMenu"), 8);
  ASSERT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, WithoutDocumentManagerOnlyThe3DMenusAreMerged) {
  host.StopRunning(host.docManagerHandle);
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(host.log.CountPrefix("AddToolbarBitmap"), 0);
  EXPECT_EQ(host.log.CountPrefix("AddMenu " + std::to_string(host.viewManagerHandle)), 2);
  EXPECT_EQ(host.log.CountPrefix("AddMenu"), 2);
  ASSERT_EQ(Unbind(), S_OK);
}

// The second object shares the first one's binding and the toolkit; only the last one to go
// stops the toolkit and lets the module-wide references go.
TEST_F(ModuleManagerTest, TwoObjectsShareTheModuleWideState) {
  // The fixture's object started the toolkit.
  int kxBefore = Kx::initCount();
  ASSERT_GE(kxBefore, 1);
  ASSERT_EQ(Bind(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(module_.getClassObject(CLSID_LorimarkModuleManager, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
            S_OK);
  IXRObjectBrokerSite* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IXRObjectBrokerSite, reinterpret_cast<void**>(&second)), S_OK);
  factory->Release();
  EXPECT_EQ(Kx::initCount(), kxBefore);

  // The first object's binding is still there: activation reaches the broker.
  ULONG view = host.AddView(u"engine.prt");
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  second->Release();
  EXPECT_EQ(Kx::initCount(), kxBefore);
  EXPECT_EQ(host.broker.Refs(), 1);
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_CLOSED, {view}), S_OK);

  // The last object going releases what the module-wide state held, even without unbind.
  Release();
  EXPECT_EQ(Kx::initCount(), kxBefore - 1);
  EXPECT_EQ(host.broker.Refs(), 0);
  EXPECT_EQ(host.app.Refs(), 0);
}

// --- general-message listeners --------------------------------------------------------------------

class Listener : public Fake<IGeneralMessage> {
 public:
  explicit Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  STDMETHOD(MessageNotify)(ULONG msg, IGeneralMessage*, ULONG, LPVOID, ULONG* result) override {
    log_->push_back(name_ + " " + std::to_string(msg) + (result ? (*result == 0 ? " zero" : " set") : ""));
    if (onNotify) onNotify();
    return S_OK;
  }
  MM_NOTIMPL(Register, IGeneralMessage*)
  MM_NOTIMPL(UnRegister, IGeneralMessage*)
  MM_NOTIMPL(PostAllInterested, ULONG, IGeneralMessage*, ULONG, LPVOID, ULONG*)
  std::function<void()> onNotify;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(ModuleManagerTest, ListenersRegisterOnceAndHearMessagesInOrder) {
  std::vector<std::string> heard;
  Listener a(&heard, "a"), b(&heard, "b"), c(&heard, "c");
  qel::ComPtr<IGeneralMessage> gm = Face<IGeneralMessage>();
  EXPECT_EQ(gm->Register(nullptr), E_INVALIDARG);
  EXPECT_EQ(gm->UnRegister(&a), E_FAIL);
  EXPECT_EQ(gm->Register(&a), S_OK);
  EXPECT_EQ(heard, (std::vector<std::string>{"a 9 zero", "a 0"}));
  heard.clear();
  EXPECT_EQ(gm->Register(&a), E_FAIL);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(gm->Register(&b), S_OK);
  EXPECT_EQ(gm->Register(&c), S_OK);
  EXPECT_EQ(a.Refs(), 1);

  EXPECT_EQ(gm->UnRegister(&b), S_OK);
  EXPECT_EQ(b.Refs(), 0);
  heard.clear();
  EXPECT_EQ(gm->PostAllInterested(42, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(heard, (std::vector<std::string>{"a 42", "c 42"}));
  EXPECT_EQ(gm->MessageNotify(1, nullptr, 0, nullptr, nullptr), E_NOTIMPL);

  // A listener that changes the list while it is walked: the walk goes on over what was there.
  bool once = true;
  a.onNotify = [&] {
    if (!once) return;
    once = false;
    gm->UnRegister(&a);
    gm->UnRegister(&c);
    gm->Register(&b);
  };
  heard.clear();
  EXPECT_EQ(gm->PostAllInterested(43, nullptr, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(heard, (std::vector<std::string>{"a 43", "b 9 zero", "b 0", "c 43"}));
  EXPECT_EQ(a.Refs(), 0);
  EXPECT_EQ(c.Refs(), 0);

  // Listeners still registered are released with the object.
  gm.Reset();
  Release();
  EXPECT_EQ(b.Refs(), 0);
}

}  // namespace
}  // namespace mmtest
