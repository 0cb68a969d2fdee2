// Menus and the toolbar merged into the host's windows, the default toolbars, and command
// enabling.
#include <cstring>
#include <memory>

#include "module/commands.h"
#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/resource.h"
#include "resources/resourceids.h"

namespace lorimark {
namespace {

// The running object's handle of a class; 0 when none runs or the query fails.
ULONG ClassHandle(IXRObjectBroker* broker, REFCLSID classId) {
  // The count goes in as the room for one handle and comes back as the number found, so 0 means
  // that none runs even though the call succeeded.
  ULONG count = 1;
  ULONG handle = 0;
  if (FAILED(broker->EnumRunningObjectsByClass(classId, &count, &handle)) || count == 0) return 0;
  return handle;
}

// Asks the host application for another of its interfaces. It fails with E_FAIL while no host
// application is held, which is so before a bind and after a bind that found none.
template <class T>
HRESULT HostFace(qel::ComPtr<T>& ref) {
  // std::addressof gives the address of the ComPtr itself, whatever its own & operator does.
  qel::ComPtr<T>* out = std::addressof(ref);
  IHostApplication* app = Shared().hostApplication;
  if (app == nullptr) return E_FAIL;
  HRESULT hr = qel::QueryFace(app, out);
  // Success without a pointer is turned into a failure, so callers can use the interface after
  // testing the result alone.
  if (SUCCEEDED(hr) && !*out) return E_FAIL;
  return hr;
}

// The name buffer must hold XRUI_TOOLBAR_NAME_MAX characters. A longer text is cut to one less,
// which leaves room for the NUL that memcpy does not add.
void CopyToolbarName(UINT textId, LPSTR name) {
  std::string text = ModuleString(textId);
  size_t n = std::min<size_t>(text.size(), XRUI_TOOLBAR_NAME_MAX - 1);
  std::memcpy(name, text.data(), n);
  name[n] = '\0';
}

}  // namespace

// The 2D and 3D halves each have their own flag, so a repeated call adds only the half still
// missing. A flag is set after the last step of its half; a failure before that returns at once,
// and the next call begins that half anew.
HRESULT LorimarkModuleManager::InstallMenus() {
  if (webMode_) return S_OK;
  ModuleWideState& s = Shared();
  if (s.broker == nullptr) return E_FAIL;
  if (!menus2DInstalled_) {
    qel::ComPtr<IHostToolbars> toolbars;
    HRESULT hr = HostFace(toolbars);
    if (FAILED(hr)) return hr;
    // The handle is kept in the shared state because RemoveMenus and GetDefaultToolBarData need
    // the same value later. If no 2D manager runs, the flag stays 0 and the 3D half is still
    // tried.
    s.document2DClass = ClassHandle(s.broker, CLSID_Document2DManager);
    if (s.document2DClass != 0) {
      // Makes the next GetDefaultToolBarData call describe the 2D toolbar again; it has to happen
      // before the host is given the toolbar.
      toolbarCallCounter_ = 0;
      qel::ComPtr<IHostMenus> menus;
      hr = HostFace(menus);
      if (FAILED(hr)) return hr;
      hr = toolbars->AddToolbarBitmap(s.ownHandle, IDR_TOOLBAR, 0, kToolbarName);
      if (FAILED(hr)) return hr;
      hr = menus->AddMenu(s.document2DClass, s.ownHandle, IDR_MENU_PUBLISH);
      if (FAILED(hr)) return hr;
      hr = menus->AddMenu(s.document2DClass, s.ownHandle, IDR_MENU_DOC2D);
      if (FAILED(hr)) return hr;
      menus2DInstalled_ = 1;
    }
  }
  if (!menus3DInstalled_) {
    qel::ComPtr<IHostToolbars> toolbars;
    HRESULT hr = HostFace(toolbars);
    if (FAILED(hr)) return hr;
    s.view3DClass = ClassHandle(s.broker, CLSID_View3DManager);
    // A missing 3D manager is no error: the flag stays 0, so a later call can still add these
    // menus.
    if (s.view3DClass == 0) return S_OK;
    qel::ComPtr<IHostMenus> menus;
    hr = HostFace(menus);
    if (FAILED(hr)) return hr;
    hr = menus->AddMenu(s.view3DClass, s.ownHandle, IDR_MENU_VIEW3D);
    if (FAILED(hr)) return hr;
    hr = menus->AddMenu(s.view3DClass, s.ownHandle, IDR_MENU_PUBLISH);
    if (FAILED(hr)) return hr;
    menus3DInstalled_ = 1;
  }
  return S_OK;
}

// FALSE does nothing and succeeds. Each half is taken out under the class handle stored by
// InstallMenus, and its flag is cleared only when both of its menus are gone, so a half that
// failed still counts as installed.
HRESULT LorimarkModuleManager::RemoveMenus(BOOL remove) {
  if (!remove) return S_OK;
  ModuleWideState& s = Shared();
  qel::ComPtr<IHostMenus> menus;
  HRESULT hr = HostFace(menus);
  if (FAILED(hr)) return hr;
  // A part whose menus are gone is installed again by the next bind.
  if (menus2DInstalled_ && s.document2DClass != 0) {
    hr = menus->RemoveMenu(s.document2DClass, s.ownHandle, IDR_MENU_PUBLISH);
    if (FAILED(hr)) return hr;
    hr = menus->RemoveMenu(s.document2DClass, s.ownHandle, IDR_MENU_DOC2D);
    if (FAILED(hr)) return hr;
    menus2DInstalled_ = 0;
  }
  if (menus3DInstalled_ && s.view3DClass != 0) {
    hr = menus->RemoveMenu(s.view3DClass, s.ownHandle, IDR_MENU_VIEW3D);
    if (FAILED(hr)) return hr;
    hr = menus->RemoveMenu(s.view3DClass, s.ownHandle, IDR_MENU_PUBLISH);
    if (FAILED(hr)) return hr;
    menus3DInstalled_ = 0;
  }
  return S_OK;
}

// --- IXRUIExchange ---------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::GetInProcResourceHandle(UI4* hInst) {
  AFX_MANAGE_STATE(ModuleState());
  if (hInst == nullptr) return E_POINTER;
  *hInst = ResourceInstance();
  return S_OK;
}

HRESULT LorimarkModuleManager::GetMenuID(INT* IDMenu) {
  AFX_MANAGE_STATE(ModuleState());
  if (IDMenu == nullptr) return E_POINTER;
  *IDMenu = 0;
  return S_OK;
}

HRESULT LorimarkModuleManager::GetIconID(INT* IDIcon) {
  AFX_MANAGE_STATE(ModuleState());
  if (IDIcon == nullptr) return E_POINTER;
  *IDIcon = 0;
  return S_OK;
}

HRESULT LorimarkModuleManager::GetExecutablePath(LPSTR, UI4) { return S_OK; }

HRESULT LorimarkModuleManager::GetContextMenuKey(INT* MenuKey, INT* addposition) {
  if (MenuKey == nullptr || addposition == nullptr) return E_POINTER;
  *MenuKey = 0;
  *addposition = -1;
  return S_OK;
}

// The answer depends on how often it was called since InstallMenus reset the counter. The first
// call describes the 2D toolbar, with a toolbar count of 2 and three items; the next ones describe
// the 3D toolbar, with a count of 1 and two items. The pItems array must have room for three ids.
HRESULT LorimarkModuleManager::GetDefaultToolBarData(LPSTR szTBName, UINT* numDefToolBars, UINT* numItems, UINT* pItems,
                                                     UI4* pPageOwnerHandle) {
  AFX_MANAGE_STATE(ModuleState());
  if (!szTBName || !numDefToolBars || !numItems || !pItems || !pPageOwnerHandle) return E_POINTER;
  ModuleWideState& s = Shared();
  if (toolbarCallCounter_ == 0) {
    *numDefToolBars = 2;
    *pPageOwnerHandle = s.document2DClass + XRUI_PAGE_OWNER_OFFSET;
    CopyToolbarName(IDS_TOOLBAR_DOC2D, szTBName);
    *numItems = 3;
    pItems[0] = ID_PASTE_3D_ANNOTATION;
    pItems[1] = ID_OUTLINE_3D_ANNOTATIONS;
    pItems[2] = ID_RESTORE_3D_ANNOTATIONS;
    // Stays 1 until InstallMenus resets it, so a third call repeats the 3D answer.
    toolbarCallCounter_ = 1;
  } else {
    *numDefToolBars = 1;
    *pPageOwnerHandle = s.view3DClass + XRUI_PAGE_OWNER_OFFSET;
    CopyToolbarName(IDS_TOOLBAR_VIEW3D, szTBName);
    *numItems = 2;
    pItems[0] = ID_CAPTURE_VIEW_WITH_OUTLINE;
    pItems[1] = ID_CAPTURE_CURRENT_VIEW;
  }
  return S_OK;
}

// Decides whether one command is enabled and reports it by adding a bit to the caller's flags. An
// unknown command leaves the flags alone and returns S_OK.
HRESULT LorimarkModuleManager::UpdateUIHandler(INT menuid, INT* UIFlags) {
  if (UIFlags == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // The inset searches run only after something has marked the flags dirty; otherwise the cached
    // answers serve. If either search fails, the mark stays, so the next call searches again.
    if (interfaceFlagsDirty_) {
      if (FAILED(FindOutlinableInsets(&canOutline_)) || FAILED(FindRestorableInsets(&canRestore_))) return E_FAIL;
      interfaceFlagsDirty_ = FALSE;
    }
    bool enable = false;
    HRESULT hr = S_OK;
    switch (menuid) {
      case ID_PASTE_3D_ANNOTATION: {
        // Without a palette the command is merely disabled: the break leaves hr at S_OK.
        if (!palette_) break;
        BOOL selected = FALSE;
        hr = palette_->HasSelection(&selected);
        if (FAILED(hr)) return hr;
        if (!selected || active2DDocument_ == 0 || !documentWindow_ || !markupService_) break;
        INT locked = markupService_->IsDocumentLocked(active2DDocument_);
        // The lock answer doubles as the return code. With 0 the method returns S_OK and the
        // command may be enabled; any other value is returned as it is and keeps the command
        // disabled.
        hr = static_cast<HRESULT>(locked);
        enable = locked == 0 && viewKind_ == kViewKind2D;
        break;
      }
      case ID_CAPTURE_PREFERENCES:
      case ID_CAPTURE_VIEW_WITH_OUTLINE:
      case ID_CAPTURE_CURRENT_VIEW:
        enable = viewKind_ == kViewKind3D;
        break;
      // This command and the restore command rest on the cached search results, so a change to the
      // insets shows here only once interfaceFlagsDirty_ is set.
      case ID_OUTLINE_3D_ANNOTATIONS:
        enable = viewKind_ == kViewKind2D && canOutline_;
        break;
      case ID_RESTORE_3D_ANNOTATIONS:
        enable = viewKind_ == kViewKind2D && canRestore_;
        break;
      case ID_UPDATE_SOURCE_ANNOTATION:
        enable = true;
        break;
      case ID_SAVE_SELECTED_PALETTE_VIEW: {
        if (!palette_) break;
        BOOL selected = FALSE;
        hr = palette_->HasSelection(&selected);
        if (FAILED(hr)) return hr;
        enable = selected != 0;
        break;
      }
      case ID_SAVE_ALL_PALETTE_VIEWS: {
        if (!palette_) break;
        LONG count = 0;
        hr = palette_->GetCount(&count);
        if (FAILED(hr)) return hr;
        enable = count > 0;
        break;
      }
      default:
        break;
    }
    // The bit is only added, never cleared, so a caller that reuses its flags must reset them
    // before asking about the next command.
    if (enable) *UIFlags |= XRUI_ENABLED;
    return hr;
  });
}

}  // namespace lorimark
