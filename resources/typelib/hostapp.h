// The host application's services object (the running HostApplication object) and its faces:
// application services, view control, view window placement, menus and toolbars.
#pragma once

#include "resources/typelib/iidof.h"

// Room a caller gives the name calls below, in bytes with the NUL.
constexpr ULONG HOSTAPP_OBJECT_NAME_MAX = 1024;   // GetObjectName
constexpr ULONG HOSTAPP_NAMED_OBJECT_MAX = 2048;  // EnumNamedObjects

struct IHostApplication : IUnknown {
  // --- objects and views ---
  // The narrow display name of a broker object; cbName is the buffer's size in bytes.
  STDMETHOD(GetObjectName)(ULONG hObject, LPSTR szName_o, ULONG cbName) PURE;
  // Makes a 3D view or 2D document the active one.
  STDMETHOD(ActivateView)(ULONG hView) PURE;
  // Called with the active 3D view's handle before the session data is read; the host may
  // correct the handle.
  STDMETHOD(GetActiveView3D)(ULONG* p_hView_io) PURE;
  // Opens a new 3D view restored from session data; its handle goes to *p_hView_o.
  STDMETHOD(OpenView3DFromSession)(ULONG ulFlags, ULONG cbSession, const BYTE* p_Session_i, ULONG* p_hView_o) PURE;
  // Walks the host's named objects: *p_ulCursor_io starts at 0 and comes back 0 after the last
  // object. *p_cbName_io is the name buffer's size on entry, the name's size on return.
  STDMETHOD(EnumNamedObjects)(ULONG* p_ulCursor_io, ULONG* p_ulId_o, ULONG* p_cbName_io, LPSTR szName_o) PURE;
  STDMETHOD(GetNamedObject)(ULONG ulId, ULONG* p_hObject_o) PURE;

  // --- session data ---
  // The viewer session data of the active 3D view. A null buffer asks for the size only;
  // otherwise *p_cbSize_io is the buffer's size on entry and the bytes written on return.
  STDMETHOD(GetSessionData)(BYTE* p_Data_o, ULONG* p_cbSize_io) PURE;
  // The session store: one byte block per class identifier and two further keys (the module
  // passes 0, 0). A size of 0 means nothing is stored.
  STDMETHOD(GetSessionStreamSize)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG* p_cbSize_o) PURE;
  // Fills cbSize bytes from the stored block; fails when fewer are stored.
  STDMETHOD(ReadSessionStream)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize, BYTE* p_Data_o) PURE;
  // Replaces the stored block by cbSize bytes.
  STDMETHOD(WriteSessionStream)(REFCLSID clsid, ULONG ulKey1, ULONG ulKey2, ULONG cbSize, const BYTE* p_Data_i) PURE;

  // --- menus of one menu owner (a relaunched view's owners, IView3DMenuOwners) ---
  STDMETHOD(PrepareMenuOwner)(ULONG hOwner, ULONG ulOwnerData) PURE;
  // Merges menu resource idMenu of the module whose own broker handle is hModule.
  STDMETHOD(AddMenu)(ULONG hOwner, ULONG hModule, UINT idMenu, ULONG ulOwnerData) PURE;
  STDMETHOD(RemoveMenu)(ULONG hOwner, ULONG hModule, UINT idMenu) PURE;
  STDMETHOD(RefreshMenuOwner)(ULONG hOwner, ULONG ulOwnerData) PURE;

 protected:
  ~IHostApplication() = default;
};

struct IHostViewControl : IUnknown {
  STDMETHOD(CloseView)(ULONG hView) PURE;

 protected:
  ~IHostViewControl() = default;
};

// Window placement of a 3D view, in screen units.
struct IHostViewWindow : IUnknown {
  STDMETHOD(GetViewRect)(ULONG hView, LONG* p_lX_o, LONG* p_lY_o, LONG* p_lWidth_o, LONG* p_lHeight_o) PURE;
  // The width and height are taken by magnitude (a negative value is the same size).
  STDMETHOD(SetViewRect)(ULONG hView, LONG lX, LONG lY, LONG lWidth, LONG lHeight) PURE;

 protected:
  ~IHostViewWindow() = default;
};

// Menus merged into a whole class of windows (the running Document2DManager or View3DManager).
// The menu resource is loaded through the module's IXRUIExchange::GetInProcResourceHandle.
struct IHostMenus : IUnknown {
  STDMETHOD(AddMenu)(ULONG hClass, ULONG hModule, UINT idMenu) PURE;
  STDMETHOD(RemoveMenu)(ULONG hClass, ULONG hModule, UINT idMenu) PURE;

 protected:
  ~IHostMenus() = default;
};

struct IHostToolbars : IUnknown {
  // Adds the toolbar bitmap resource idBitmap of the module under a name ("Lorimark"); ulFlags 0.
  STDMETHOD(AddToolbarBitmap)(ULONG hModule, UINT idBitmap, ULONG ulFlags, LPCSTR szName) PURE;

 protected:
  ~IHostToolbars() = default;
};

QEL_DECLARE_IID(IHostApplication)
QEL_DECLARE_IID(IHostViewControl)
QEL_DECLARE_IID(IHostViewWindow)
QEL_DECLARE_IID(IHostMenus)
QEL_DECLARE_IID(IHostToolbars)
