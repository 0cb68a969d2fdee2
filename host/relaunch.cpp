#include "host/relaunch.h"

#include "host/hostcontext.h"
#include "host/view3d.h"

namespace vhost {

HRESULT RelaunchViewService::GetViewItem(IView3DControl* pViewControl, IRelaunchViewItem** pp_Item_o) {
  if (HRESULT hr = Enter("IRelaunchViewService::GetViewItem"); FAILED(hr)) return hr;
  if (!pp_Item_o) return E_POINTER;
  *pp_Item_o = nullptr;
  if (!pViewControl) return E_INVALIDARG;
  ULONG found = 0;
  for (ULONG handle : context_->Handles()) {
    View3D* view = FindView3D(*context_, handle);
    if (view && static_cast<IView3DControl*>(view) == pViewControl) {
      found = handle;
      break;
    }
  }
  if (found == 0) return E_INVALIDARG;
  auto item = MakeHostObject<RelaunchViewItem>(context_, "RelaunchViewItem");
  if (!item) return E_OUTOFMEMORY;
  item->SetView(found);
  *pp_Item_o = static_cast<IRelaunchViewItem*>(item.Detach());
  return S_OK;
}

HRESULT RelaunchViewItem::GetResetTarget(IUnknown** pp_Target_o) {
  if (HRESULT hr = Enter("IRelaunchViewItem::GetResetTarget"); FAILED(hr)) return hr;
  if (!pp_Target_o) return E_POINTER;
  return GetControllingUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pp_Target_o));
}

HRESULT RelaunchViewItem::GetModeTarget(IUnknown** pp_Target_o) {
  if (HRESULT hr = Enter("IRelaunchViewItem::GetModeTarget"); FAILED(hr)) return hr;
  if (!pp_Target_o) return E_POINTER;
  return GetControllingUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pp_Target_o));
}

HRESULT RelaunchViewItem::Reset() {
  if (HRESULT hr = Enter("IRelaunchViewReset::Reset", std::to_string(view_)); FAILED(hr)) return hr;
  View3D* view = FindView3D(*context_, view_);
  if (!view) return E_HANDLE;
  view->State().camera = view->OpenedCamera();
  return S_OK;
}

HRESULT RelaunchViewItem::SetMode(LONG lMode) {
  if (HRESULT hr = Enter("IRelaunchViewMode::SetMode", std::to_string(view_) + " " + std::to_string(lMode));
      FAILED(hr))
    return hr;
  View3D* view = FindView3D(*context_, view_);
  if (!view) return E_HANDLE;
  view->State().relaunchMode = lMode;
  return S_OK;
}

}  // namespace vhost
