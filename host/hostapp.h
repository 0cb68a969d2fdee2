// The host application's services object (the running HostApplication) with its menu,
// toolbar, view-control and view-window faces, and the viewer session (a broker client that
// hears the session messages).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "host/menumerge.h"
#include "resources/typelib/all.h"

namespace vhost {

class HostApplication : public HostObject,
                        public IHostApplication,
                        public IHostToolbars,
                        public IHostViewControl,
                        public IHostViewWindow {
 public:
  QEL_BEGIN_COM_MAP(HostApplication)
    for (const IID& refused : refusedFaces)
      if (qel_riid == refused) return E_NOINTERFACE;
    QEL_COM_INTERFACE_ENTRY(IHostApplication)
    // The per-class menus are a face of their own: their slots share names and signatures
    // with the per-owner menus of IHostApplication.
    if (qel_riid == IID_IHostMenus) {
      ::qel::detail::SetOut(qel_ppv, static_cast<IHostMenus*>(&menus_));
      return S_OK;
    }
    QEL_COM_INTERFACE_ENTRY(IHostToolbars)
    QEL_COM_INTERFACE_ENTRY(IHostViewControl)
    QEL_COM_INTERFACE_ENTRY(IHostViewWindow)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // Faces the application answers E_NOINTERFACE for: a host that lacks them, for tests.
  std::vector<IID> refusedFaces;

  // IHostApplication
  STDMETHOD(GetObjectName)(ULONG hObject, LPSTR szName_o, ULONG cbName) override;
  STDMETHOD(ActivateView)(ULONG hView) override;
  STDMETHOD(GetActiveView3D)(ULONG* p_hView_io) override;
  STDMETHOD(OpenView3DFromSession)(ULONG ulFlags, ULONG cbSession, const BYTE* p_Session_i, ULONG* p_hView_o) override;
  STDMETHOD(EnumNamedObjects)(ULONG* p_ulCursor_io, ULONG* p_ulId_o, ULONG* p_cbName_io, LPSTR szName_o) override;
  STDMETHOD(GetNamedObject)(ULONG ulId, ULONG* p_hObject_o) override;
  STDMETHOD(GetSessionData)(BYTE* p_Data_o, ULONG* p_cbSize_io) override;
  STDMETHOD(GetSessionStreamSize)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG* p_cbSize_o) override;
  STDMETHOD(ReadSessionStream)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize, BYTE* p_Data_o) override;
  STDMETHOD(WriteSessionStream)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize,
                                const BYTE* p_Data_i) override;
  STDMETHOD(PrepareMenuOwner)(ULONG hOwner, ULONG ulOwnerData) override;
  // IHostApplication::AddMenu / RemoveMenu (per menu owner)
  STDMETHOD(AddMenu)(ULONG hOwner, ULONG hModule, UINT idMenu, ULONG ulOwnerData) override;
  STDMETHOD(RemoveMenu)(ULONG hOwner, ULONG hModule, UINT idMenu) override;
  STDMETHOD(RefreshMenuOwner)(ULONG hOwner, ULONG ulOwnerData) override;
  // IHostToolbars
  STDMETHOD(AddToolbarBitmap)(ULONG hModule, UINT idBitmap, ULONG ulFlags, LPCSTR szName) override;
  // IHostViewControl
  STDMETHOD(CloseView)(ULONG hView) override;
  // IHostViewWindow
  STDMETHOD(GetViewRect)(ULONG hView, LONG* p_lX_o, LONG* p_lY_o, LONG* p_lWidth_o, LONG* p_lHeight_o) override;
  STDMETHOD(SetViewRect)(ULONG hView, LONG lX, LONG lY, LONG lWidth, LONG lHeight) override;

 protected:
  HostApplication() : menus_(this) {}
  ~HostApplication() = default;

 private:
  // IHostMenus, merging into the bars of a whole window class.
  class MenusFace : public IHostMenus {
   public:
    explicit MenusFace(HostApplication* app) : app_(app) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      return app_->GetControllingUnknown()->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return app_->GetControllingUnknown()->AddRef(); }
    ULONG Release() override { return app_->GetControllingUnknown()->Release(); }
    STDMETHOD(AddMenu)(ULONG hClass, ULONG hModule, UINT idMenu) override;
    STDMETHOD(RemoveMenu)(ULONG hClass, ULONG hModule, UINT idMenu) override;

   private:
    HostApplication* app_;
  };

  // The menu fragment of the module's resources, found through its resource handle.
  HRESULT FindModuleMenu(ULONG hModule, UINT idMenu, const MenuResource** menu);
  HRESULT Merge(std::map<ULONG, MenuBar>& bars, ULONG key, ULONG hModule, UINT idMenu);
  HRESULT Unmerge(std::map<ULONG, MenuBar>& bars, ULONG key, ULONG hModule, UINT idMenu);

  MenusFace menus_;
};

// The viewer session: it records the messages the broker and modules send it.
class ViewingSession : public HostObject, public IXRObjectBrokerSite {
 public:
  QEL_BEGIN_COM_MAP(ViewingSession)
    QEL_COM_INTERFACE_ENTRY(IXRObjectBrokerSite)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(Notify)(UI2 Command, UI4 MessageLength, UI1* Message) override;
  STDMETHOD(BindObjectBroker)(IXRObjectBroker* broker) override;
  STDMETHOD(SiteQueryA)(ULONG ulQuery) override;
  STDMETHOD(SiteQueryB)(ULONG ulQuery, ULONG ulParam) override;
  STDMETHOD(GetSiteCode)(UI2* p_uiCode_o) override;

  const std::vector<UI2>& Messages() const { return messages_; }

 protected:
  ViewingSession() = default;
  ~ViewingSession() = default;

 private:
  std::vector<UI2> messages_;
};

}  // namespace vhost
