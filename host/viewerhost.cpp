/*
 * Takes one plug-in module through its life against a simulated viewer and records what the module
 * does on the way. The constructor fills a shared HostContext with running objects, and later
 * calls work through that context and the numeric handles it gives out. A module goes through
 * LoadModule, CreateModuleManager and BindModule, after which commands, views and sessions reach
 * it as notifications addressed by handle. Teardown runs the other way: unbind, release what came
 * from the module, then unload its code. Shutdown does whatever part of this is left, and
 * LeakCheck then compares the remains with the state at the start.
 */
#include "host/viewerhost.h"

#include <filesystem>
#include <sstream>

#include "host/components.h"
#include "host/hostactions.h"
#include "host/hostapp.h"
#include "host/markup.h"
#include "host/reconcile.h"
#include "host/relaunch.h"
#include "host/viewingsession.h"
#include "platform/module.h"
#include "platform/ole.h"
#include "support/qelcom.h"

namespace vhost {
namespace {

// Upper bound on the calls ReadDefaultToolbars makes, so that a huge count reported by a module
// cannot drive the loop.
constexpr UINT kMaxDefaultToolbars = 16;

// Creates a host object of type T and enters it in the context's table as running, returning its
// handle, or 0 when the object cannot be made. With keep the caller gets a counted pointer as
// well, for calling T directly instead of through the handle.
template <typename T>
ULONG AddRunning(const std::shared_ptr<HostContext>& context, REFCLSID classId, const char* kind,
                 qel::ComPtr<qel::ComObject<T>>* keep = nullptr) {
  auto object = MakeHostObject<T>(context, kind);
  if (!object) return 0;
  if (keep) *keep = object;
  IUnknown* unknown = nullptr;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  ULONG handle = context->AddObject(unknown, classId, {classId}, kind, true, object.Get());
  // Gives back the reference QueryInterface added above; without this the object's count could not
  // fall to zero.
  if (unknown) unknown->Release();
  return handle;
}

}  // namespace

ViewerHost::ViewerHost() : context_(std::make_shared<HostContext>()) {
  // Counted before any host object exists, so that LeakCheck reports only targets registered
  // during this host's life.
  dropTargetsBefore_ = qel::RegisteredDropTargetCount();
  // The broker gets no handle in the table; broker_ holds it until Shutdown, and BindModule passes
  // it to the module directly.
  broker_ = MakeHostObject<ObjectBroker>(context_, "ObjectBroker");
  HostContext& c = *context_;
  c.hostApplication = AddRunning<HostApplication>(context_, CLSID_HostApplication, "HostApplication");
  c.view3DManager = AddRunning<View3DManager>(context_, CLSID_View3DManager, "View3DManager");
  c.document2DManager = AddRunning<Document2DManager>(context_, CLSID_Document2DManager, "Document2DManager");
  c.markupService = AddRunning<MarkupService>(context_, CLSID_MarkupService, "MarkupService");
  c.markupEditor = AddRunning<MarkupEditor>(context_, CLSID_MarkupEditor, "MarkupEditor");
  c.palette =
      AddRunning<AnnotationPalette>(context_, CLSID_AnnotationPalette, "AnnotationPalette", std::addressof(palette_));
  c.viewingSession = AddRunning<ViewingSession>(context_, CLSID_ViewingSession, "ViewingSession");
  c.reconcileManager = AddRunning<ReconcileModuleMgr>(context_, CLSID_ReconcileModuleMgr, "ReconcileModuleMgr");
  c.relaunchService = AddRunning<RelaunchViewService>(context_, CLSID_RelaunchViewService, "RelaunchViewService");
  // The menu bars are keyed by class handle, so the two managers must already have theirs.
  c.classMenus[c.view3DManager] = HostView3DMenuBar();
  c.classMenus[c.document2DManager] = HostDocument2DMenuBar();
  RegisterHostClasses(context_);

  // What the module shows the user is recorded; message boxes take the scripted answers.
  std::weak_ptr<HostContext> weak = context_;
  // The handler is installed outside this object, so it holds the context weakly: it does not
  // prolong the context's life, and a text that arrives after the context is gone is dropped. The
  // handler it replaces is kept for Shutdown to put back.
  previousStatus_ = SetStatusDisplayHandler([weak](const char* text, HRESULT) {
    if (auto ctx = weak.lock()) ctx->statusTexts.emplace_back(text ? text : "");
  });
  previousMessageBox_ = SetMessageBoxHandler([weak](const MessageBoxRequest& request) {
    // Scripted answers are used up front first and the box's default button serves when none is
    // left. With two answers queued, the first two boxes take them and the third gets the default.
    // The answer given is recorded with the box.
    int answer = DefaultMessageBoxButton(request.type);
    if (auto ctx = weak.lock()) {
      if (!ctx->messageBoxAnswers.empty()) {
        answer = ctx->messageBoxAnswers.front();
        ctx->messageBoxAnswers.pop_front();
      }
      ctx->messageBoxes.push_back(
          {request.text ? request.text : "", request.caption ? request.caption : "", request.type, answer});
    }
    return answer;
  });
  previousFileDialog_ = InstallFileDialogScript(context_);
}

// Shutdown returns at once if it has already run, so an explicit call before destruction does no
// harm.
ViewerHost::~ViewerHost() { Shutdown(); }

// --- the module ------------------------------------------------------------------------------------------

HRESULT ViewerHost::LoadModule(const std::string& path) {
  // One host holds one module at a time; a second load is refused until UnloadModule has set
  // module_ back to 0.
  if (module_ != 0) return E_UNEXPECTED;
  // Enter can refuse the step, in which case its code is returned and nothing is loaded.
  if (HRESULT hr = Diagnostics().Enter("Host::LoadModule", path); FAILED(hr)) return hr;
  module_ = LoadLibraryA(path.c_str());
  if (module_ != 0) return S_OK;
  // The error_code form of exists does not throw on a file system error. The suffix tells a wrong
  // path from a file that is there but that the loader rejects.
  std::error_code ec;
  Diagnostics().Fail("Host::LoadModule",
                     "cannot load " + path + (std::filesystem::exists(path, ec) ? "" : ": no such file"));
  return CO_E_DLLNOTFOUND;
}

HRESULT ViewerHost::RegisterModule() {
  if (module_ == 0) return E_UNEXPECTED;
  if (HRESULT hr = Diagnostics().Enter("Host::RegisterModule"); FAILED(hr)) return hr;
  auto registerServer = GetProcAddressAs<HRESULT (*)()>(module_, "DllRegisterServer");
  return registerServer ? registerServer() : CO_E_ERRORINDLL;
}

// Gets the class object straight from the module's export, so this works whether or not
// RegisterModule has run. S_FALSE means a manager already exists and is kept.
HRESULT ViewerHost::CreateModuleManager() {
  if (module_ == 0) return E_UNEXPECTED;
  if (manager_) return S_FALSE;
  auto getClassObject = GetProcAddressAs<DllGetClassObjectFunction>(module_, "DllGetClassObject");
  if (!getClassObject) return CO_E_ERRORINDLL;
  // ReleaseAndGetVoidAddress first drops a class object left from an earlier attempt that stopped
  // halfway.
  HRESULT hr = getClassObject(CLSID_LorimarkModuleManager, IID_IClassFactory, factory_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  // A module may report success and still hand back null; that is turned into a failure here and
  // again after CreateInstance, before the pointer is used.
  if (!factory_) return E_NOINTERFACE;
  hr = factory_->CreateInstance(nullptr, IID_IUnknown, manager_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (!manager_) return E_NOINTERFACE;
  // Only a test that the manager offers the site interface. The pointer is dropped on return, and
  // BindModule asks for the interface again through the handle.
  qel::ComPtr<IXRObjectBrokerSite> site;
  if (FAILED(hr = qel::QueryFace(manager_.Get(), &site))) return hr;
  site_ = context_->AddObject(manager_.Get(), CLSID_LorimarkModuleManager, {CLSID_LorimarkModuleManager},
                              "LorimarkModuleManager", true);
  return site_ != 0 ? S_OK : E_OUTOFMEMORY;
}

// The module receives the broker before the bind notification, so it can already use the broker
// while handling that notification.
HRESULT ViewerHost::BindModule() {
  qel::ComPtr<IXRObjectBrokerSite> site;
  if (HRESULT hr = context_->GetInterface(site_, &site); FAILED(hr)) return hr;
  if (HRESULT hr = site->BindObjectBroker(broker_.Get()); FAILED(hr)) return hr;
  // Set before the notification, so that Shutdown still sends the unbind when the module answers
  // the bind with a failure.
  bound_ = true;
  return NotifySite(*context_, site_, XRNOTIFY_BIND, {site_});
}

HRESULT ViewerHost::UnbindModule() {
  if (!bound_) return S_FALSE;
  // Cleared first, so a notification that fails is not sent a second time by Shutdown.
  bound_ = false;
  return NotifySite(*context_, site_, XRNOTIFY_UNBIND, {});
}

// Must run before UnloadModule, since releasing an object calls into the module's code. It also
// works when no manager was made: the null checks skip what is absent and Reset on an empty
// pointer does nothing.
HRESULT ViewerHost::ReleaseModuleManager() {
  // Nothing that came from the module may outlive its code.
  if (palette_) palette_->Close();
  context_->annotationSinks.clear();
  // The documents are closed here while the module's code is still loaded; Shutdown destroys the
  // ones still in the table later.
  for (ULONG h : context_->Handles())
    if (Document2D* d = FindDocument2D(*context_, h)) d->Close();
  // The table entry goes first, then the manager, then the class object that made it.
  if (site_ != 0) context_->RemoveObject(site_);
  site_ = 0;
  manager_.Reset();
  factory_.Reset();
  return S_OK;
}

// Asking for the state the host is already in changes nothing and returns true. A restart creates
// a new object with its own handle, so a handle read before the stop must not be used afterwards.
bool ViewerHost::SetReconcileManagerRunning(bool running) {
  HostContext& c = *context_;
  if (running == (c.reconcileManager != 0)) return true;
  if (!running) {
    c.RemoveObject(c.reconcileManager);
    c.reconcileManager = 0;
    return true;
  }
  c.reconcileManager = AddRunning<ReconcileModuleMgr>(context_, CLSID_ReconcileModuleMgr, "ReconcileModuleMgr");
  return c.reconcileManager != 0;
}

HRESULT ViewerHost::CanUnloadNow() {
  if (module_ == 0) return E_UNEXPECTED;
  auto canUnload = GetProcAddressAs<DllCanUnloadNowFunction>(module_, "DllCanUnloadNow");
  return canUnload ? canUnload() : CO_E_ERRORINDLL;
}

// Does not ask the module whether it is ready; callers release the manager first, and Shutdown
// also checks CanUnloadNow.
bool ViewerHost::UnloadModule() {
  if (module_ == 0) return false;
  const bool freed = FreeLibrary(module_) != 0;
  // Forgotten even when FreeLibrary fails, so the handle is not freed twice; the return value
  // carries the failure.
  module_ = 0;
  // Loads made by QELCoCreateInstance for the module's classes go too.
  qel::FreeUnusedLibraries();
  return freed;
}

// --- views and documents ----------------------------------------------------------------------------------

HRESULT ViewerHost::Open3DView(const std::vector<std::string>& models, ULONG* view, COLORREF background) {
  // Apart from models and background the state keeps the defaults of View3DState. The first model
  // also names the view.
  View3DState state;
  state.models = models;
  state.background = background;
  const std::string name = models.empty() ? std::string("Empty view") : models.front();
  return OpenView3D(context_, state, name, view);
}

HRESULT ViewerHost::Open3DView(const View3DState& state, ULONG* view) {
  const std::string name = state.models.empty() ? std::string("Empty view") : state.models.front();
  return OpenView3D(context_, state, name, view);
}

HRESULT ViewerHost::Open2DDocument(const Document2D::Options& options, ULONG* document) {
  return OpenDocument2D(context_, options, document);
}

HRESULT ViewerHost::Activate(ULONG handle) { return ActivateObject(*context_, handle); }
HRESULT ViewerHost::Close(ULONG handle) { return CloseObject(*context_, handle); }

// --- module interaction -----------------------------------------------------------------------------------

HRESULT ViewerHost::SendCommand(UINT id) {
  // Without a module manager there is no handle to address, hence the early refusal.
  if (site_ == 0) return E_UNEXPECTED;
  return NotifySite(*context_, site_, XRNOTIFY_COMMAND, {id});
}

CommandState ViewerHost::QueryCommand(UINT id) {
  CommandState state;
  state.id = id;
  qel::ComPtr<IXRUIExchange> exchange;
  // The result field carries whichever step failed: getting the interface, or the module's own
  // handler. In the first case flags stays 0 and the handler is not called.
  state.result = context_->GetInterface(site_, &exchange);
  if (FAILED(state.result)) return state;
  state.result = exchange->UpdateUIHandler(static_cast<INT>(id), &state.flags);
  // The flag counts only if the call succeeded, so a module that sets XRUI_ENABLED and then
  // returns a failure leaves the command disabled.
  state.enabled = SUCCEEDED(state.result) && (state.flags & XRUI_ENABLED) != 0;
  return state;
}

std::vector<UINT> ViewerHost::ModuleCommandIds() const {
  std::vector<UINT> ids;
  // Drops zero ids and repeats while keeping the place of the first occurrence: 5, 0, 7, 5 gives
  // 5, 7.
  auto add = [&](UINT id) {
    if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const auto& [handle, bar] : context_->classMenus)
    for (UINT id : ModuleCommands(bar)) add(id);
  for (const auto& [handle, bar] : context_->ownerMenus)
    for (UINT id : ModuleCommands(bar)) add(id);
  for (const ToolbarRecord& t : context_->toolbars)
    for (UINT id : t.items) add(id);
  return ids;
}

// Asks the module for its default toolbars one call at a time. The call carries no index, so the
// loop relies on the module to hand out its next toolbar on each call. Without a site interface
// the result is empty.
std::vector<DefaultToolbar> ViewerHost::ReadDefaultToolbars() {
  std::vector<DefaultToolbar> out;
  qel::ComPtr<IXRUIExchange> exchange;
  if (FAILED(context_->GetInterface(site_, &exchange))) return out;
  // The number of toolbars is known only from the first answer, so the loop starts with one call
  // planned. An answer of 3 leads to three calls and an answer of 40 to sixteen; an answer of 0
  // still leaves the first entry in the result.
  UINT wanted = 1;
  for (UINT i = 0; i < wanted && i < kMaxDefaultToolbars; ++i) {
    char name[XRUI_TOOLBAR_NAME_MAX] = {};
    UINT items[XRUI_TOOLBAR_ITEMS_MAX] = {};
    DefaultToolbar t;
    UINT itemCount = 0;
    t.result = exchange->GetDefaultToolBarData(name, &t.toolbarCount, &itemCount, items, &t.pageOwner);
    // The module fills this buffer, so the last byte is set to zero in case it wrote the full
    // length without a terminator.
    name[XRUI_TOOLBAR_NAME_MAX - 1] = 0;
    t.name = name;
    // The module's count is capped at the array's size, so a larger number cannot make the copy
    // run past items.
    if (SUCCEEDED(t.result)) t.items.assign(items, items + std::min<UINT>(itemCount, XRUI_TOOLBAR_ITEMS_MAX));
    if (i == 0 && SUCCEEDED(t.result)) wanted = std::min<UINT>(t.toolbarCount, kMaxDefaultToolbars);
    out.push_back(std::move(t));
    // The failed entry has already been appended, so the caller finds the failing HRESULT in the
    // last element.
    if (FAILED(out.back().result)) break;
  }
  return out;
}

HRESULT ViewerHost::SaveSession(ULONG handle, UI4 mode) {
  return FirstFailure(NotifyInterested(*context_, XRNOTIFY_SESSION_SAVE, {handle, mode}));
}

HRESULT ViewerHost::LoadSession() { return FirstFailure(NotifyInterested(*context_, XRNOTIFY_SESSION_LOAD, {})); }

HRESULT ViewerHost::SaveSessionFile(const std::string& path) {
  if (HRESULT hr = Diagnostics().Enter("Host::SaveSessionFile", path); FAILED(hr)) return hr;
  // With neither a document nor a view active, no save notification goes out and the file is still
  // written.
  const ULONG active = context_->active2DDocument != 0 ? context_->active2DDocument : context_->active3DView;
  HRESULT saved = active != 0 ? SaveSession(active, 0) : S_OK;
  std::string error;
  // Captured only after the notification, so blocks the modules store while handling it end up in
  // the file. A module's failure does not stop the writing; it is returned at the end.
  if (!WriteHostSessionFile(path, CaptureHostSession(*context_), &error)) {
    Diagnostics().Fail("Host::WriteFile", error);
    return STG_E_CANTSAVE;
  }
  return saved;
}

HRESULT ViewerHost::LoadSessionFile(const std::string& path, std::vector<ULONG>* views) {
  if (views) views->clear();
  if (HRESULT hr = Diagnostics().Enter("Host::LoadSessionFile", path); FAILED(hr)) return hr;
  // Parsed into a local session first, so a bad file leaves the context's store and views as they
  // were.
  HostSession session;
  std::string error;
  if (!ReadHostSessionFile(path, &session, &error)) {
    Diagnostics().Fail("Host::ReadFile", error);
    return STG_E_DOCFILECORRUPT;
  }
  // The store is replaced before views open and before the load notification, so modules answering
  // either find the blocks from the file.
  context_->sessionStreams = std::move(session.streams);
  HRESULT first = S_OK;
  for (const View3DState& state : session.views) {
    ULONG view = 0;
    HRESULT hr = Open3DView(state, &view);
    // A view that got a handle is reported even if opening it also returned a failure.
    if (view != 0 && views) views->push_back(view);
    // One bad view does not end the loop. If the second of three fails, the third is still opened,
    // the load notification is still sent and the second's code is returned.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  HRESULT loaded = LoadSession();
  return FAILED(first) ? first : loaded;
}

// --- reports -------------------------------------------------------------------------------------------------

const MenuBar* ViewerHost::ClassMenuBar(ULONG classHandle) const {
  // The returned pointer refers into the context's own table, so the caller does not own it; an
  // unknown handle gives null.
  auto it = context_->classMenus.find(classHandle);
  return it == context_->classMenus.end() ? nullptr : &it->second;
}

std::string ViewerHost::MenuReport() const {
  std::ostringstream text;
  auto section = [&](const char* title, ULONG handle) {
    // The heading is written even if the class has no menu bar, so a missing bar shows as an empty
    // section.
    text << "== " << title << " menu bar (class " << handle << ")\n";
    if (const MenuBar* bar = ClassMenuBar(handle)) text << DescribeMenuBar(*bar);
  };
  section("3D view", context_->view3DManager);
  section("2D document", context_->document2DManager);
  for (const auto& [owner, bar] : context_->ownerMenus) {
    text << "== menu owner " << owner << "\n" << DescribeMenuBar(bar);
  }
  return text.str();
}

std::string ViewerHost::ToolbarReport() const {
  std::ostringstream text;
  for (const ToolbarRecord& t : context_->toolbars) {
    text << "toolbar bitmap \"" << t.name << "\" (module " << t.module << ", resource " << t.bitmapId
         << "): " << t.bitmapWidth << "x" << t.bitmapHeight << " at " << t.bitCount << " bits, buttons "
         << t.buttonWidth << "x" << t.buttonHeight << ", commands";
    for (UINT id : t.items) text << " " << id;
    text << "\n";
  }
  return text.str();
}

// --- teardown ------------------------------------------------------------------------------------------------

void ViewerHost::Shutdown() {
  // Marked as done before the work starts, so a call made during teardown or by the destructor
  // finds nothing left to do.
  if (shutDown_) return;
  shutDown_ = true;
  if (bound_) UnbindModule();
  // Has to come before CanUnloadNow is asked, because a manager still held here would count as a
  // live object of the module.
  ReleaseModuleManager();
  if (module_ != 0) {
    // Unloading code that still has live objects would leave them pointing nowhere.
    if (CanUnloadNow() == S_OK) UnloadModule();
  }
  // Runs whether or not the module was unloaded. Handles that are neither views nor documents are
  // left for Clear.
  for (ULONG h : context_->Handles()) {
    if (FindView3D(*context_, h)) DestroyView3D(*context_, h);
    if (FindDocument2D(*context_, h)) DestroyDocument2D(*context_, h);
  }
  if (auto* editor = context_->FindHost<MarkupEditor>(context_->markupEditor)) editor->Close();
  RevokeHostClasses();
  palette_.Reset();
  broker_.Reset();
  context_->Clear();
  // The previous handlers return last, so message boxes and file dialogs raised by the steps above
  // still meet the scripted ones.
  SetStatusDisplayHandler(previousStatus_);
  SetMessageBoxHandler(previousMessageBox_);
  SetFileDialogHandler(previousFileDialog_);
}

// Works after Shutdown because the context is only cleared there, not released.
std::string ViewerHost::LeakCheck() const {
  std::string report = LeakReport(context_.get());
  if (const size_t handles = context_->Handles().size())
    report += std::to_string(handles) + " broker handle(s) still open\n";
  const size_t targets = qel::RegisteredDropTargetCount();
  // Only the surplus over the starting count is reported: 2 before and 5 now gives 3.
  if (targets > dropTargetsBefore_)
    report += std::to_string(targets - dropTargetsBefore_) + " drop target(s) still registered\n";
  // Also the sign that the module refused to unload, since Shutdown then leaves module_ set.
  if (module_ != 0) report += "module still loaded\n";
  return report;
}

}  // namespace vhost
