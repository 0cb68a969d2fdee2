// The relaunch-view service: for a 3D view that an inset's relaunch reuses, an item whose reset
// target puts the view back to the camera it was opened with and whose mode target records the
// relaunch mode.
#pragma once

#include <string>

#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class HostContext;

// What the user's activation of an inset does: the document becomes the active one, the class
// named by the inset's "ClassId" key is created and its IInsetImageMetaData::Activate called
// with the layer's attribute object, the inset's "GRepMetaDataAttr" set and the inset.
// `layer` counts from 1 (the base layer), `index` the layer's entities in drawing order from 1.
// *why says what was refused when the host itself refuses.
HRESULT ActivateInset(HostContext& context, ULONG document, INT layer, size_t index, std::string* why = nullptr);
// The entity and its "GRepMetaDataAttr" set at that place; false when there is none.
bool FindInset(HostContext& context, ULONG document, INT layer, size_t index, ULONG* entity, ULONG* attrSet);

class RelaunchViewService : public HostObject, public IRelaunchViewService {
 public:
  QEL_BEGIN_COM_MAP(RelaunchViewService)
    QEL_COM_INTERFACE_ENTRY(IRelaunchViewService)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // E_INVALIDARG for a control that is no open view's.
  STDMETHOD(GetViewItem)(IView3DControl* pViewControl, IRelaunchViewItem** pp_Item_o) override;

 protected:
  RelaunchViewService() = default;
  ~RelaunchViewService() = default;
};

// One view's item; it is its own reset and mode target.
class RelaunchViewItem : public HostObject,
                         public IRelaunchViewItem,
                         public IRelaunchViewReset,
                         public IRelaunchViewMode {
 public:
  QEL_BEGIN_COM_MAP(RelaunchViewItem)
    QEL_COM_INTERFACE_ENTRY(IRelaunchViewReset)
    QEL_COM_INTERFACE_ENTRY(IRelaunchViewMode)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetResetTarget)(IUnknown** pp_Target_o) override;
  STDMETHOD(GetModeTarget)(IUnknown** pp_Target_o) override;
  // E_HANDLE once the view has closed.
  STDMETHOD(Reset)() override;
  STDMETHOD(SetMode)(LONG lMode) override;

  void SetView(ULONG view) { view_ = view; }

 protected:
  RelaunchViewItem() = default;
  ~RelaunchViewItem() = default;

 private:
  ULONG view_ = 0;
};

}  // namespace vhost
