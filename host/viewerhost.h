// The stand-in viewer host: it starts the broker and the host's running objects, loads a
// module by path, creates and binds its module manager, opens and activates 3D views and 2D
// documents, sends commands, reads back menus, toolbars and command states, and at the end
// unbinds, releases and unloads the module and checks that nothing leaked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/broker.h"
#include "host/document2d.h"
#include "host/hostcontext.h"
#include "host/hostcore.h"
#include "host/palette.h"
#include "host/view3d.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "support/statushelper.h"

namespace vhost {

struct CommandState {
  UINT id = 0;
  HRESULT result = S_OK;
  INT flags = 0;
  bool enabled = false;
};

struct DefaultToolbar {
  std::string name;
  UINT toolbarCount = 0;  // what the module said its default toolbars number
  std::vector<UINT> items;
  UI4 pageOwner = 0;
  HRESULT result = S_OK;
};

class ViewerHost {
 public:
  ViewerHost();
  ~ViewerHost();
  ViewerHost(const ViewerHost&) = delete;
  ViewerHost& operator=(const ViewerHost&) = delete;

  HostContext& Context() { return *context_; }
  const std::shared_ptr<HostContext>& SharedContext() { return context_; }
  HostDiagnostics& Diagnostics() { return context_->diagnostics; }
  AnnotationPalette* Palette() const { return palette_.Get(); }
  IXRObjectBroker* Broker() const { return broker_.Get(); }

  // --- the module ---
  HRESULT LoadModule(const std::string& path);
  // DllRegisterServer, as the viewer's installation runs it: afterwards QELCoCreateInstance
  // finds the module's own classes (annotations) through the registry.
  HRESULT RegisterModule();
  // DllGetClassObject for the module manager, CreateInstance, and a broker handle for it.
  HRESULT CreateModuleManager();
  // BindObjectBroker, then Notify code 1 with the module manager's own handle.
  HRESULT BindModule();
  // Notify code 2.
  HRESULT UnbindModule();
  // Drops the module manager and every module object the host holds (palette entries,
  // reconcile data, sinks), then the class object.
  HRESULT ReleaseModuleManager();
  // The module's DllCanUnloadNow (E_UNEXPECTED when none is loaded).
  HRESULT CanUnloadNow();
  bool UnloadModule();
  bool ModuleLoaded() const { return module_ != 0; }
  bool Bound() const { return bound_; }
  ULONG ModuleSite() const { return site_; }
  IUnknown* ModuleManager() const { return manager_.Get(); }

  // The reconcile module manager runs from the start; a host without one is a host where it
  // was stopped before the module connected to it.
  bool SetReconcileManagerRunning(bool running);
  bool ReconcileManagerRunning() const { return context_->reconcileManager != 0; }

  // --- views and documents ---
  HRESULT Open3DView(const std::vector<std::string>& models, ULONG* view, COLORREF background = RGB(255, 255, 255));
  HRESULT Open3DView(const View3DState& state, ULONG* view);
  HRESULT Open2DDocument(const Document2D::Options& options, ULONG* document);
  HRESULT Activate(ULONG handle);
  HRESULT Close(ULONG handle);
  Document2D* Document(ULONG handle) { return FindDocument2D(*context_, handle); }
  View3D* View(ULONG handle) { return FindView3D(*context_, handle); }

  // --- module interaction ---
  HRESULT SendCommand(UINT id);
  // An annotation's memory form loaded into a new annotation of the module (host/loadannotation.cpp),
  // put on the palette and selected; the failure with the reason in *why.
  HRESULT LoadAnnotation(const std::vector<BYTE>& form, std::string* why = nullptr);
  CommandState QueryCommand(UINT id);
  // Every module command of the merged menus and toolbars, in menu order.
  std::vector<UINT> ModuleCommandIds() const;
  std::vector<DefaultToolbar> ReadDefaultToolbars();
  HRESULT SaveSession(ULONG handle, UI4 mode);
  HRESULT LoadSession();
  // Session save (code 21) for the active 2D document, else the active 3D view, then the open 3D
  // views and the session store written to a session file. The first failure is returned;
  // STG_E_CANTSAVE when the file cannot be written.
  HRESULT SaveSessionFile(const std::string& path);
  // Reads a session file (STG_E_DOCFILECORRUPT, nothing changed, when it is malformed), puts its
  // blocks in place of the session store, reopens its 3D views and sends session load (code 23).
  HRESULT LoadSessionFile(const std::string& path, std::vector<ULONG>* views = nullptr);

  // --- what the user sees ---
  const MenuBar* ClassMenuBar(ULONG classHandle) const;
  std::string MenuReport() const;
  std::string ToolbarReport() const;

  // Unbinds, releases and unloads the module when that was not done, closes every view and
  // document and drops the host's objects and classes. Runs once; the destructor calls it.
  void Shutdown();
  // After Shutdown: one line per leaked host object, broker handle or drop target; empty when
  // nothing leaked.
  std::string LeakCheck() const;

 private:
  std::shared_ptr<HostContext> context_;
  qel::ComPtr<qel::ComObject<ObjectBroker>> broker_;
  qel::ComPtr<qel::ComObject<AnnotationPalette>> palette_;
  HMODULE module_ = 0;
  qel::ComPtr<IClassFactory> factory_;
  qel::ComPtr<IUnknown> manager_;
  ULONG site_ = 0;
  bool bound_ = false;
  bool shutDown_ = false;
  size_t dropTargetsBefore_ = 0;
  StatusDisplayHandler previousStatus_;
  MessageBoxHandler previousMessageBox_;
  FileDialogHandler previousFileDialog_;
};

}  // namespace vhost
