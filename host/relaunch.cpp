/*
 * Carries out the activation of an inset in a 2D document and gives out items that reset a 3D view
 * or record its relaunch mode. ActivateInset finds the entity by position, reads the class from
 * its attribute set, makes the document active and then calls the created activator. The service
 * and its items know a view by handle and look it up again on each use, so an item may outlive its
 * view.
 */
#include "host/relaunch.h"

#include "host/document2d.h"
#include "host/hostactions.h"
#include "host/hostcontext.h"
#include "host/view3d.h"
#include "platform/guid.h"
#include "support/qelcom.h"

namespace vhost {
namespace {

// Positions count from 1: layer 1 is LayerAt(0) and index 1 is entities[0]. Zero is refused before
// the subtraction could wrap. The result points into the layer's own container, so it is good only
// while the entities stay put.
Entity* InsetAt(HostContext& context, ULONG document, INT layer, size_t index, Layer** where) {
  Document2D* doc = FindDocument2D(context, document);
  if (!doc || layer < 1 || static_cast<size_t>(layer) > doc->LayerCount()) return nullptr;
  Layer* l = doc->LayerAt(static_cast<size_t>(layer) - 1);
  if (index < 1 || index > l->entities.size()) return nullptr;
  if (where) *where = l;
  return &l->entities[index - 1];
}

}  // namespace

// An entity without the attribute set counts as not found, and the outputs are written only on
// success.
bool FindInset(HostContext& context, ULONG document, INT layer, size_t index, ULONG* entity, ULONG* attrSet) {
  Entity* e = InsetAt(context, document, layer, index, nullptr);
  if (!e) return false;
  AttributeSet* set = e->Set(GREP_METADATA_ATTR);
  if (!set) return false;
  if (entity) *entity = e->handle;
  if (attrSet) *attrSet = set->handle;
  return true;
}

HRESULT ActivateInset(HostContext& context, ULONG document, INT layer, size_t index, std::string* why) {
  auto refuse = [&](HRESULT hr, const char* text) {
    if (why) *why = text;
    return hr;
  };
  Layer* where = nullptr;
  Entity* inset = InsetAt(context, document, layer, index, &where);
  if (!inset) return refuse(E_INVALIDARG, "no entity at that document, layer and index");
  AttributeSet* set = inset->Set(GREP_METADATA_ATTR);
  const std::vector<BYTE>* classBytes = set ? set->Value("ClassId") : nullptr;
  // One refusal covers a missing set, a missing key and a value of the wrong length. The length
  // must be right before ReadGuidBytes reads from the data.
  if (!classBytes || classBytes->size() != qel::kGuidBytes)
    return refuse(E_FAIL, "the entity names no activator class");
  const CLSID classId = qel::ReadGuidBytes(classBytes->data());
  // Copied as plain values, because activating the document may run other code; the entity and set
  // pointers are not used after this point.
  const ULONG entity = inset->handle, attrSet = set->handle;
  // The user acts in the document, so it is the active one when the activator runs.
  if (context.active2DDocument != document) {
    if (HRESULT hr = ActivateObject(context, document); FAILED(hr))
      return refuse(hr, "the document could not be activated");
  }
  // Looked up again, since the document may have gone during activation.
  Document2D* doc = FindDocument2D(context, document);
  if (!doc) return refuse(E_HANDLE, "the document went away");
  qel::ComPtr<IUnknown> attributes = doc->AttributeObject(where);
  if (!attributes) return refuse(E_OUTOFMEMORY, "no attribute object for the layer");
  qel::ComPtr<IInsetImageMetaData> activator;
  HRESULT hr = QELCoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IInsetImageMetaData,
                                   activator.ReleaseAndGetVoidAddress());
  // A creation that reports success but yields no pointer becomes an error here, before the
  // pointer is used.
  if (SUCCEEDED(hr) && !activator) hr = E_NOINTERFACE;
  if (FAILED(hr)) return refuse(hr, "the activator class could not be created");
  hr = activator->Activate(attributes.Get(), attrSet, entity);
  if (FAILED(hr)) return refuse(hr, "the activator failed");
  return hr;
}

HRESULT RelaunchViewService::GetViewItem(IView3DControl* pViewControl, IRelaunchViewItem** pp_Item_o) {
  if (HRESULT hr = Enter("IRelaunchViewService::GetViewItem"); FAILED(hr)) return hr;
  if (!pp_Item_o) return E_POINTER;
  *pp_Item_o = nullptr;
  if (!pViewControl) return E_INVALIDARG;
  ULONG found = 0;
  for (ULONG handle : context_->Handles()) {
    View3D* view = FindView3D(*context_, handle);
    // The cast picks the view's IView3DControl base, so that two pointers to the same subobject
    // are compared. A pointer to another interface of the view would not match.
    if (view && static_cast<IView3DControl*>(view) == pViewControl) {
      found = handle;
      break;
    }
  }
  if (found == 0) return E_INVALIDARG;
  auto item = MakeHostObject<RelaunchViewItem>(context_, "RelaunchViewItem");
  if (!item) return E_OUTOFMEMORY;
  // The item keeps the handle, not the view, so it does not hold the view open.
  item->SetView(found);
  *pp_Item_o = static_cast<IRelaunchViewItem*>(item.Detach());
  return S_OK;
}

HRESULT RelaunchViewItem::GetResetTarget(IUnknown** pp_Target_o) {
  if (HRESULT hr = Enter("IRelaunchViewItem::GetResetTarget"); FAILED(hr)) return hr;
  if (!pp_Target_o) return E_POINTER;
  // The caller gets its own reference to the item itself and queries it for the reset interface.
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
  // Only the camera goes back; the mode stored by SetMode stays.
  view->State().camera = view->OpenedCamera();
  return S_OK;
}

HRESULT RelaunchViewItem::SetMode(LONG lMode) {
  if (HRESULT hr = Enter("IRelaunchViewMode::SetMode", std::to_string(view_) + " " + std::to_string(lMode)); FAILED(hr))
    return hr;
  View3D* view = FindView3D(*context_, view_);
  if (!view) return E_HANDLE;
  view->State().relaunchMode = lMode;
  return S_OK;
}

}  // namespace vhost
