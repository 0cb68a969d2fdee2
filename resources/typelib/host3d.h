// The host's 3D views: the view manager, a view's faces (document, control, image source,
// settings, menu owners), model lists and the relaunch-view service.
//
// Views and model lists are 32-bit broker handles, 0 meaning none. Names handed out as BSTRs are
// freed with SysFreeString; pixel buffers with CoTaskMemFree.
#pragma once

#include "resources/typelib/iidof.h"

struct IView3DManager : IUnknown {
  STDMETHOD(GetActiveView)(ULONG* p_hView_o) PURE;

 protected:
  ~IView3DManager() = default;
};

// The two menu owners (index 0 and 1) of a 3D view, for IHostApplication's per-owner menus.
struct IView3DMenuOwners : IUnknown {
  STDMETHOD(GetMenuOwner)(ULONG* p_hOwner_o, ULONG* p_ulOwnerData_o, LONG lIndex) PURE;

 protected:
  ~IView3DMenuOwners() = default;
};

struct IView3DDocument : IUnknown {
  STDMETHOD(GetModelList)(ULONG* p_hModelList_o) PURE;

 protected:
  ~IView3DDocument() = default;
};

// The models shown in a view, base model first.
struct IModelList : IUnknown {
  STDMETHOD(GetModelCount)(LONG* p_lCount_o) PURE;
  STDMETHOD(GetModelName)(LONG lIndex, BSTR* p_bstrName_o) PURE;
  // The list's own name (the base model's).
  STDMETHOD(GetName)(BSTR* p_bstrName_o) PURE;

 protected:
  ~IModelList() = default;
};

struct IView3DControl : IUnknown {
  STDMETHOD(GetBackgroundColor)(COLORREF* p_crColor_o) PURE;
  STDMETHOD(SetBackgroundColor)(COLORREF crColor) PURE;
  STDMETHOD(GetViewToggle)(BOOL* p_bOn_o) PURE;
  STDMETHOD(SetViewToggle)(BOOL bOn) PURE;

 protected:
  ~IView3DControl() = default;
};

// Grab formats of IView3DImageSource::GrabImage. Rows are bottom row first, each padded to a
// multiple of 4 bytes, as the image library keeps 24-bit pictures.
constexpr LONG VIEW3D_GRAB_ICON = 2;   // the palette icon form (host-defined 24-bit pixels)
constexpr LONG VIEW3D_GRAB_BGR24 = 3;  // 24 bits per pixel, blue-green-red
// Requested size that asks for the view's own size.
constexpr LONG VIEW3D_GRAB_VIEW_SIZE = -1;
// Image mode a relaunched view is put in.
constexpr LONG VIEW3D_IMAGE_MODE_RELAUNCH = 2;

struct IView3DImageSource : IUnknown {
  // The view's pixels at the requested size: a CoTaskMemAlloc'd buffer of *p_cbPixels_o bytes
  // and the size actually grabbed.
  STDMETHOD(GrabImage)(LONG lWidth, LONG lHeight, LONG lFormat, BYTE** pp_Pixels_o, ULONG* p_cbPixels_o,
                       LONG* p_lWidth_o, LONG* p_lHeight_o) PURE;
  STDMETHOD(SetImageMode)(LONG lMode) PURE;

 protected:
  ~IView3DImageSource() = default;
};

// A view's settings record: 19 host-defined 32-bit words.
struct VIEW3DSETTINGS {
  ULONG words[19];
};
static_assert(sizeof(VIEW3DSETTINGS) == 76);

// A face of a view's IView3DControl object.
struct IView3DSettings : IUnknown {
  STDMETHOD(GetSettings)(VIEW3DSETTINGS* p_Settings_o) PURE;
  STDMETHOD(SetSettings)(const VIEW3DSETTINGS* p_Settings_i) PURE;

 protected:
  ~IView3DSettings() = default;
};

// --- relaunch-view service --------------------------------------------------------------------------
// Relaunch mode a reused view is put in.
constexpr LONG RELAUNCH_MODE_REUSED = 2;

struct IRelaunchViewMode : IUnknown {
  STDMETHOD(SetMode)(LONG lMode) PURE;

 protected:
  ~IRelaunchViewMode() = default;
};

struct IRelaunchViewReset : IUnknown {
  STDMETHOD(Reset)() PURE;

 protected:
  ~IRelaunchViewReset() = default;
};

// The service's item for one view. It is only ever handed out by GetViewItem, so it has no
// identifier of its own.
struct IRelaunchViewItem : IUnknown {
  // An object with an IRelaunchViewReset face.
  STDMETHOD(GetResetTarget)(IUnknown** pp_Target_o) PURE;
  // An object with an IRelaunchViewMode face.
  STDMETHOD(GetModeTarget)(IUnknown** pp_Target_o) PURE;

 protected:
  ~IRelaunchViewItem() = default;
};

struct IRelaunchViewService : IUnknown {
  STDMETHOD(GetViewItem)(IView3DControl* pViewControl, IRelaunchViewItem** pp_Item_o) PURE;

 protected:
  ~IRelaunchViewService() = default;
};

QEL_DECLARE_IID(IView3DManager)
QEL_DECLARE_IID(IView3DMenuOwners)
QEL_DECLARE_IID(IView3DDocument)
QEL_DECLARE_IID(IModelList)
QEL_DECLARE_IID(IView3DControl)
QEL_DECLARE_IID(IView3DImageSource)
QEL_DECLARE_IID(IView3DSettings)
QEL_DECLARE_IID(IRelaunchViewMode)
QEL_DECLARE_IID(IRelaunchViewReset)
QEL_DECLARE_IID(IRelaunchViewService)
