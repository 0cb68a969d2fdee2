// The module manager object through the built module: its faces, binding to the broker and the
// bind and unbind messages, module-wide state shared by two objects, general-message listeners.
#include <gtest/gtest.h>

#include <functional>

#include "platform/guid.h"
#include "platform/module.h"
#include "platform/ole.h"
#include "resources/resourceids.h"
#include "support/kx.h"
#include "tests/module/modulemanager_fixture.h"

namespace mmtest {
namespace {

TEST_F(ModuleManagerTest, ServesItsFacesWithOneIdentity) {
  qel::ComPtr<IUnknown> unknown;
  // COM takes the IUnknown pointer as an object's identity, so this one is the measure for the
  // faces below.
  ASSERT_EQ(qel::QueryFace(site.Get(), &unknown), S_OK);
  const IID faces[] = {IID_ILorimarkModuleManager,
                       IID_IXRUIExchange,
                       IID_IXRObjectBrokerSite,
                       IID_ILoader,
                       IID_IDropTarget,
                       IID_IMetaDataReconcile,
                       IID_INQAnnotation2DChangedSink,
                       IID_ILayerPipeSink,
                       IID_IGeneralMessage,
                       IID_IPersistMemory};
  for (const IID& iid : faces) {
    SCOPED_TRACE(qel::GuidToString(iid));
    qel::ComPtr<IUnknown> face;
    // Going from each face back to IUnknown must give the same pointer; a face that answered with
    // its own base pointer would look like a different object to a caller comparing identities.
    ASSERT_EQ(site->QueryInterface(iid, face.ReleaseAndGetVoidAddress()), S_OK);
    qel::ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, back.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(back.Get(), unknown.Get());
  }
  // IUnknown is the launch-control face.
  qel::ComPtr<ILorimarkModuleManager> launch = Face<ILorimarkModuleManager>();
  // No query is made here: the cast alone must already give the identity pointer, so the order in
  // which the class lists its bases matters.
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
  // S_FALSE means unchanged since the last save. It is a success code, so a caller must compare it
  // and not just test for failure.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(persist->InitNew(), S_OK);
  ULONG size = 0;
  EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr, FALSE, 0), E_POINTER);
  EXPECT_EQ(persist->Load(nullptr, 0), E_POINTER);
  EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
}

TEST_F(ModuleManagerTest, FullBindAndUnbindLeaveNothingHeld) {
  // The count is taken first and compared as a difference, because the process may already have
  // initialised OLE for other reasons.
  LONG oleBefore = qel::OleInitializeCount();
  ASSERT_EQ(Bind(), S_OK);
  const vhost::HostContext& c = Context();
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 1);  // the bind's one reference (the host holds the other)
  // One site registers twice, once for each category, and the order of the two is checked too.
  ASSERT_EQ(c.interests.size(), 2u);
  EXPECT_EQ(c.interests[0].site, Site());
  EXPECT_EQ(c.interests[0].category, GUID_XRInterestCategory1);
  EXPECT_EQ(c.interests[1].site, Site());
  EXPECT_EQ(c.interests[1].category, GUID_XRInterestCategory2);
  EXPECT_EQ(ModuleRefs(c.markupService), 1);
  EXPECT_EQ(ModuleRefsOfKind("GuidGenerator"), 1);
  EXPECT_EQ(ModuleRefsOfKind("CGMWriter"), 1);
  EXPECT_EQ(ModuleRefs(c.palette), 1);
  EXPECT_EQ(qel::OleInitializeCount(), oleBefore + 1);

  ASSERT_EQ(Unbind(), S_OK);
  // Both interests go in one call; the next check shows that none is left behind.
  EXPECT_EQ(Calls("IXRObjectBroker::UnregisterInterest", std::to_string(Site()) + " n=2"), 1u);
  EXPECT_TRUE(c.interests.empty());
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
  EXPECT_EQ(ModuleRefs(c.hostApplication), 0);
  EXPECT_EQ(ModuleRefs(c.markupService), 0);
  EXPECT_EQ(qel::OleInitializeCount(), oleBefore);
  // The palette and the components stay with the object until it goes.
  EXPECT_EQ(ModuleRefs(c.palette), 1);
  EXPECT_EQ(ModuleRefsOfKind("GuidGenerator"), 1);
}

// Each case stops the bind at one step; the steps before it stay in force until unbind.
struct BindFailure {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  // Runs on the test object just before the bind, when the host is already up, and takes away or
  // breaks the one thing the case is about.
  std::function<void(ModuleManagerTest&)> arrange;
  HRESULT expected;
  // This and the next three fields describe what is in force right after the failed bind, before
  // unbind has undone it.
  bool interestRegistered;
  bool brokerReferenced;
  bool paletteBound;
  size_t menusMerged;
};

// Being derived from the fixture, each case gets a fresh host and module manager, and the
// fixture's own teardown checks apply to it as well.
class BindFailureTest : public ModuleManagerTest, public ::testing::WithParamInterface<BindFailure> {};

TEST_P(BindFailureTest, EndsTheBindAndUnbindReleasesEverything) {
  const BindFailure& c = GetParam();
  c.arrange(*this);
  EXPECT_EQ(Bind(), c.expected);
  EXPECT_EQ(Calls("IXRObjectBroker::RegisterInterest"), c.interestRegistered ? 1u : 0u);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, c.brokerReferenced ? 1 : 0);
  EXPECT_EQ(ModuleRefs(Context().palette), c.paletteBound ? 1 : 0);
  // The menus were merged before the failing step (they need the toolbar service too).
  EXPECT_EQ(Calls("IHostMenus::AddMenu"), c.menusMerged);

  EXPECT_EQ(Unbind(), S_OK);
  // The number of removals must match the menus merged, so a bind that stopped before the menus
  // must not remove any.
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu"), c.menusMerged);
  // Expected once in every case, including "NoToolbars", where no interest had been registered:
  // unbind makes this call regardless of how far the bind came.
  EXPECT_EQ(Calls("IXRObjectBroker::UnregisterInterest"), 1u);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
  EXPECT_EQ(ModuleRefs(Context().hostApplication), 0);
  // TearDown: releasing the object leaves no reference anywhere and the module can go.
}

// The rows follow the order of the bind. Refused toolbars stop it before menus, interests and the
// broker reference; the other three come after those. The palette is the last of these steps, so
// paletteBound is false in all four rows.
INSTANTIATE_TEST_SUITE_P(
    BindSteps, BindFailureTest,
    ::testing::Values(
        BindFailure{"NoToolbars", [](ModuleManagerTest& t) { t.App()->refusedFaces.push_back(IID_IHostToolbars); },
                    E_NOINTERFACE, false, false, false, 0},
        BindFailure{"NoMarkupService", [](ModuleManagerTest& t) { t.StopRunning(t.Context().markupService); }, E_FAIL,
                    true, true, false, 4},
        BindFailure{"GuidGeneratorCreationFails",
                    [](ModuleManagerTest& t) { t.Diagnostics().FailOn("Create::GuidGenerator", E_OUTOFMEMORY); },
                    E_OUTOFMEMORY, true, true, false, 4},
        BindFailure{"NoPalette", [](ModuleManagerTest& t) { t.StopRunning(t.Context().palette); }, E_FAIL, true, true,
                    false, 4}),
    [](const ::testing::TestParamInfo<BindFailure>& info) { return std::string(info.param.name); });

TEST_F(ModuleManagerTest, HostWithoutApplicationFailsInsteadOfCrashing) {
  // With no application there is nowhere to get the menus from, so the bind must end before
  // merging any and before keeping a reference to the broker.
  StopRunning(Context().hostApplication);
  EXPECT_EQ(Bind(), E_FAIL);
  EXPECT_EQ(Calls("IHostMenus::AddMenu"), 0u);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
  EXPECT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, RefusesBadArgumentsWithoutChangingAnything) {
  EXPECT_EQ(site->BindObjectBroker(nullptr), E_POINTER);
  // A message shorter than the word it reads.
  UI1 two[2] = {77, 0};
  EXPECT_EQ(site->Notify(XRNOTIFY_BIND, 2, two), E_INVALIDARG);
  // A length of 4 with no data behind it must be refused as well; the length alone is not enough
  // to go by.
  EXPECT_EQ(site->Notify(XRNOTIFY_COMMAND, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(site->Notify(XRNOTIFY_OBJECT_ACTIVATED, 0, nullptr), E_INVALIDARG);
  // No host call was recorded, so the arguments are refused before anything is done with them.
  EXPECT_TRUE(Diagnostics().Calls().empty());

  // Without a broker, or after unbind, every use of it fails instead of crashing.
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {5}), E_FAIL);
  ASSERT_EQ(Bind(), S_OK);
  // The document really exists in the host, so the failures after unbind come from the missing
  // broker and not from an unknown object.
  ULONG doc = AddDocument();
  ASSERT_EQ(Unbind(), S_OK);
  for (UI2 code : {XRNOTIFY_OBJECT_ACTIVATED, XRNOTIFY_OBJECT_OPENED, XRNOTIFY_OBJECT_CLOSED, XRNOTIFY_SESSION_SAVE})
    EXPECT_EQ(Notify(code, {doc}), E_FAIL) << code;
  // This code and the unknown 99 succeed even without a broker, unlike the four above.
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_EVENT), S_OK);
  EXPECT_EQ(Notify(99), S_OK);
}

TEST_F(ModuleManagerTest, RepeatedBindTakesTheBrokerOnceAndReplacesTheApplication) {
  ASSERT_EQ(Bind(), S_OK);
  ASSERT_EQ(Bind(), S_OK);
  // Two binds must still leave one reference to be given back, since a single unbind follows.
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 1);
  EXPECT_EQ(ModuleRefs(Context().hostApplication), 1);
  EXPECT_EQ(ModuleRefs(Context().palette), 1);
  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
  EXPECT_EQ(ModuleRefs(Context().hostApplication), 0);

  // A second host's broker replaces the first: the first loses the reference the bind took.
  ASSERT_EQ(Bind(), S_OK);
  {
    vhost::ViewerHost other;
    // The host holds references of its own, so the count before the hand-over is the base for the
    // comparison.
    LONG otherApp = RefCount(other.Context().Find(other.Context().hostApplication)->object.Get());
    // The application is exchanged in this call already, before any bind message: the old host's
    // is released and the new one's gains one reference.
    EXPECT_EQ(site->BindObjectBroker(other.Broker()), S_OK);
    EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
    EXPECT_EQ(ModuleRefs(Context().hostApplication), 0);
    EXPECT_EQ(RefCount(other.Context().Find(other.Context().hostApplication)->object.Get()), otherApp + 1);
    EXPECT_EQ(Notify(XRNOTIFY_BIND, {Site()}), S_OK);
    EXPECT_EQ(RefCount(other.Broker()) - 1, 1);
    EXPECT_EQ(Notify(XRNOTIFY_UNBIND), S_OK);
    // The object keeps the palette and its components beyond unbind, so it has to go before the
    // second host shuts down; otherwise the leak check would find those references.
    Release();
    other.Shutdown();
    EXPECT_EQ(other.LeakCheck(), "");
  }
}

TEST_F(ModuleManagerTest, WebModeBindsOnlyThePalette) {
  // Set before the bind, which is where its effect is checked, and put back when the test ends.
  qeltest::ScopedEnv web("ORLNET", "yes");
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(Calls("IHostMenus::AddMenu"), 0u);
  EXPECT_EQ(Calls("IHostToolbars::AddToolbarBitmap"), 0u);
  EXPECT_EQ(Calls("IXRObjectBroker::EnumRunningObjectsByClass", vhost::GuidText(CLSID_MarkupService)), 0u);
  EXPECT_EQ(ModuleRefs(Context().markupService), 0);
  EXPECT_EQ(ModuleRefsOfKind("GuidGenerator"), 0);
  EXPECT_EQ(ModuleRefsOfKind("CGMWriter"), 0);
  EXPECT_EQ(ModuleRefs(Context().palette), 1);
  SetPaletteEntries(1);
  // The palette command works in this mode too, as it needs the palette alone.
  EXPECT_TRUE(Enabled(ID_SAVE_ALL_PALETTE_VIEWS));

  // No drop target on an activated document, and paste stays disabled without a markup service.
  ULONG doc = AddDocument();
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  // An entry is selected first, so that the missing markup service, and not an empty selection, is
  // what leaves paste disabled.
  Host().Palette()->Select(0);
  EXPECT_FALSE(Enabled(ID_PASTE_3D_ANNOTATION));
  EXPECT_EQ(Unbind(), S_OK);
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu"), 0u);
}

TEST_F(ModuleManagerTest, UnbindRemovesTheMenusSoTheNextBindMergesThemAgain) {
  ASSERT_EQ(Bind(), S_OK);
  // The recorded detail reads manager, site, menu, separated by spaces. If the document manager
  // were 3 and the site 7, menu 163 would be "3 7 163". Menu 163 goes to both managers, so only
  // the first number tells the two calls apart.
  const std::string own = " " + std::to_string(Site()) + " ";
  const std::string doc = std::to_string(Context().document2DManager) + own;
  const std::string view = std::to_string(Context().view3DManager) + own;
  EXPECT_EQ(Calls("IHostToolbars::AddToolbarBitmap", std::to_string(Site()) + " 144 Lorimark"), 1u);
  EXPECT_EQ(Calls("IHostMenus::AddMenu", doc + "163"), 1u);
  EXPECT_EQ(Calls("IHostMenus::AddMenu", doc + "114"), 1u);
  EXPECT_EQ(Calls("IHostMenus::AddMenu", view + "110"), 1u);
  EXPECT_EQ(Calls("IHostMenus::AddMenu", view + "163"), 1u);
  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu", doc + "163"), 1u);
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu", doc + "114"), 1u);
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu", view + "110"), 1u);
  EXPECT_EQ(Calls("IHostMenus::RemoveMenu", view + "163"), 1u);
  ASSERT_EQ(Bind(), S_OK);
  // The record is not cleared between the binds: four menus from the first and four from the
  // second. A total of 4 would mean that the second bind took the menus for still merged.
  EXPECT_EQ(Calls("IHostMenus::AddMenu"), 8u);
  ASSERT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, WithoutDocumentManagerOnlyThe3DMenusAreMerged) {
  StopRunning(Context().document2DManager);
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(Calls("IHostToolbars::AddToolbarBitmap"), 0u);
  size_t viewMenus = 0;
  for (const vhost::CallRecord& c : Diagnostics().CallsOf("IHostMenus::AddMenu"))
    viewMenus += c.detail.rfind(std::to_string(Context().view3DManager) + " ", 0) == 0;
  EXPECT_EQ(viewMenus, 2u);
  // The total equals the number found for the 3D manager, so no menu was added for any other one.
  EXPECT_EQ(Calls("IHostMenus::AddMenu"), 2u);
  ASSERT_EQ(Unbind(), S_OK);
}

// The second object shares the first one's binding and the toolkit; only the last one to go
// stops the toolkit and lets the module-wide references go.
TEST_F(ModuleManagerTest, TwoObjectsShareTheModuleWideState) {
  // The fixture's object started the toolkit.
  int kxBefore = Kx::initCount();
  ASSERT_GE(kxBefore, 1);
  ASSERT_EQ(Bind(), S_OK);

  // The state is shared only if this is the library the fixture's object came from; a copy at
  // another path would have its own. The loader is declared before the factory and the second
  // object, so on an early return both are released before the library is let go.
  qeltest::ModuleLoader module(vhost::DefaultModulePath());
  ASSERT_TRUE(module.Ok());
  qel::ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(CLSID_LorimarkModuleManager, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::ComPtr<IXRObjectBrokerSite> second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IXRObjectBrokerSite, second.ReleaseAndGetVoidAddress()), S_OK);
  // Without the factory, the second object is the only thing this part of the test still holds in
  // the module.
  factory.Reset();
  EXPECT_EQ(Kx::initCount(), kxBefore);

  // The first object's binding is still there: activation reaches the broker.
  ULONG view = AddView("engine.prt");
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  // The second object goes first; neither the toolkit nor the broker reference may go with it,
  // since the first still uses both.
  second.Reset();
  EXPECT_EQ(Kx::initCount(), kxBefore);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 1);
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_CLOSED, {view}), S_OK);

  // The last object going releases what the module-wide state held, even without unbind.
  Release();
  EXPECT_EQ(Kx::initCount(), kxBefore - 1);
  EXPECT_EQ(RefCount(Host().Broker()) - 1, 0);
  EXPECT_EQ(ModuleRefs(Context().hostApplication), 0);
}

// --- general-message listeners --------------------------------------------------------------------

// A listener of the test's own: it records what it hears and counts the references it is given.
class Listener : public IGeneralMessage {
 public:
  Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Only these two faces are offered; the out pointer has been cleared already, so a refused
    // query leaves null behind.
    if (iid != IID_IUnknown && iid != IID_IGeneralMessage) return E_NOINTERFACE;
    *ppv = static_cast<IGeneralMessage*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs_); }
  // Reaching zero deletes nothing, as the test owns the object and reads the count afterwards.
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs_); }
  STDMETHOD(MessageNotify)(ULONG msg, IGeneralMessage*, ULONG, LPVOID, ULONG* result) override {
    // Message 9 with a result that holds 0 is logged by listener a as "a 9 zero"; message 42
    // without a result pointer as "a 42".
    log_->push_back(name_ + " " + std::to_string(msg) + (result ? (*result == 0 ? " zero" : " set") : ""));
    // Called after the entry is logged, so whatever the callback sets off appears later in the log
    // than the message that caused it.
    if (onNotify) onNotify();
    return S_OK;
  }
  STDMETHOD(Register)(IGeneralMessage*) override { return E_NOTIMPL; }
  STDMETHOD(UnRegister)(IGeneralMessage*) override { return E_NOTIMPL; }
  STDMETHOD(PostAllInterested)(ULONG, IGeneralMessage*, ULONG, LPVOID, ULONG*) override { return E_NOTIMPL; }
  LONG Refs() const { return refs_; }
  std::function<void()> onNotify;

 private:
  std::vector<std::string>* log_;
  std::string name_;
  LONG refs_ = 0;
};

TEST_F(ModuleManagerTest, ListenersRegisterOnceAndHearMessagesInOrder) {
  std::vector<std::string> heard;
  Listener a(&heard, "a"), b(&heard, "b"), c(&heard, "c");
  qel::ComPtr<IGeneralMessage> gm = Face<IGeneralMessage>();
  EXPECT_EQ(gm->Register(nullptr), E_INVALIDARG);
  EXPECT_EQ(gm->UnRegister(&a), E_FAIL);
  EXPECT_EQ(gm->Register(&a), S_OK);
  // Registering greets the new listener at once with two messages: 9 with a zeroed result, then 0
  // without a result pointer.
  EXPECT_EQ(heard, (std::vector<std::string>{"a 9 zero", "a 0"}));
  heard.clear();
  // A listener already on the list is refused and not greeted again; its count of 1 further down
  // shows that no extra reference was taken.
  EXPECT_EQ(gm->Register(&a), E_FAIL);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(gm->Register(&b), S_OK);
  EXPECT_EQ(gm->Register(&c), S_OK);
  EXPECT_EQ(a.Refs(), 1);

  EXPECT_EQ(gm->UnRegister(&b), S_OK);
  EXPECT_EQ(b.Refs(), 0);
  heard.clear();
  EXPECT_EQ(gm->PostAllInterested(42, nullptr, 0, nullptr, nullptr), S_OK);
  // Taking b out of the middle leaves the other two in their order of registration.
  EXPECT_EQ(heard, (std::vector<std::string>{"a 42", "c 42"}));
  EXPECT_EQ(gm->MessageNotify(1, nullptr, 0, nullptr, nullptr), E_NOTIMPL);

  // A listener that changes the list while it is walked: the walk goes on over what was there.
  bool once = true;
  a.onNotify = [&] {
    // Makes the changes to the list happen a single time, however often a is called.
    if (!once) return;
    once = false;
    gm->UnRegister(&a);
    gm->UnRegister(&c);
    gm->Register(&b);
  };
  heard.clear();
  EXPECT_EQ(gm->PostAllInterested(43, nullptr, 0, nullptr, nullptr), S_OK);
  // While a handles 43 it removes itself and c and registers b, whose two greetings are logged
  // within that call. The walk then still reaches c, although it is no longer registered, and b
  // does not hear 43 because it was not there when the walk began.
  EXPECT_EQ(heard, (std::vector<std::string>{"a 43", "b 9 zero", "b 0", "c 43"}));
  // Whatever references the walk needed are given back by the time it returns, leaving none for
  // the two removed listeners.
  EXPECT_EQ(a.Refs(), 0);
  EXPECT_EQ(c.Refs(), 0);

  // Listeners still registered are released with the object.
  gm.Reset();
  Release();
  EXPECT_EQ(b.Refs(), 0);
}

}  // namespace
}  // namespace mmtest
