// The host's object broker and the faces a broker client offers it: the broker site (the
// client's main loop), the menu/toolbar exchange and general messages.
//
// Broker handles (objects, views, documents, model lists, classes) are 32-bit ULONG values of
// the host's handle table, 0 meaning none.
#pragma once

#include "resources/typelib/iidof.h"

struct IXRObjectBroker;

// --- Notify message codes (IXRObjectBrokerSite::Notify) ---------------------------------------
// The message bytes are little-endian u32 words; only the low 16 bits of the code select it.
constexpr UI2 XRNOTIFY_BIND = 1;              // word 0: the site's own broker handle
constexpr UI2 XRNOTIFY_UNBIND = 2;            // not read
constexpr UI2 XRNOTIFY_OBJECT_EVENT = 3;      // word 0: an object handle (no effect in the module)
constexpr UI2 XRNOTIFY_COMMAND = 5;           // word 0: the menu or toolbar command identifier
constexpr UI2 XRNOTIFY_OBJECT_ACTIVATED = 8;  // word 0: the object's handle
constexpr UI2 XRNOTIFY_OBJECT_OPENED = 11;    // word 0: the object's handle
constexpr UI2 XRNOTIFY_OBJECT_CLOSED = 12;    // word 0: the object's handle
constexpr UI2 XRNOTIFY_SESSION_SAVE = 21;     // word 0: the object's handle; word 1: the save mode
constexpr UI2 XRNOTIFY_SESSION_LOAD = 23;     // not read
constexpr UI2 XRNOTIFY_SESSION_LOADED = 38;   // not read; handled as a session load
constexpr UI2 XRNOTIFY_SESSION_PREPARE = 31;  // to the viewer session before its data is read; word 0: 0
// Save mode (word 1 of XRNOTIFY_SESSION_SAVE) for which a 3D view's save stores no palette.
constexpr UI4 XRSAVE_MODE_NO_PALETTE = 1;

// --- the broker site --------------------------------------------------------------------------
// Implemented by every broker client (the module manager; the host's viewing session).
struct IXRObjectBrokerSite : IUnknown {
  STDMETHOD(Notify)(UI2 Command, UI4 MessageLength, UI1* Message) PURE;
  // The broker hands itself to the site; the site keeps it without a reference until bind.
  STDMETHOD(BindObjectBroker)(IXRObjectBroker* broker) PURE;
  // Three operations of the host's site declaration that are not in the type library; the
  // module answers them with fixed values (1, 1, and code 2 with S_OK).
  STDMETHOD(SiteQueryA)(ULONG ulQuery) PURE;
  STDMETHOD(SiteQueryB)(ULONG ulQuery, ULONG ulParam) PURE;
  STDMETHOD(GetSiteCode)(UI2* p_uiCode_o) PURE;

 protected:
  ~IXRObjectBrokerSite() = default;
};

// --- the broker -------------------------------------------------------------------------------
struct IXRObjectBroker : IUnknown {
  // Running objects of a class: *p_ulCount_io holds the room in p_Handles_o on entry and the
  // number of handles written on return (0 when none runs).
  STDMETHOD(EnumRunningObjectsByClass)(REFCLSID clsid, ULONG* p_ulCount_io, ULONG* p_Handles_o) PURE;
  // An interface of a broker object, with a reference for the caller.
  STDMETHOD(GetInterface)(ULONG hObject, REFIID riid, void** ppv) PURE;
  // The type GUIDs of an object, its object type first; the count is in-out as above.
  STDMETHOD(EnumGUIDInfo)(ULONG hObject, ULONG* p_ulCount_io, GUID* p_Guids_o) PURE;
  // Starts and stops the Notify calls of the given interest categories to the site whose own
  // handle is hSite.
  STDMETHOD(RegisterInterest)(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) PURE;
  STDMETHOD(UnregisterInterest)(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) PURE;

 protected:
  ~IXRObjectBroker() = default;
};

// The two interest categories a module registers, in registration order.
constexpr ULONG XR_INTEREST_CATEGORY_COUNT = 2;
constexpr GUID XR_INTEREST_CATEGORIES[XR_INTEREST_CATEGORY_COUNT] = {GUID_XRInterestCategory1,
                                                                     GUID_XRInterestCategory2};

// --- menus, toolbars and command enabling ----------------------------------------------------
// Bit of the UpdateUIHandler flags that enables a command; the other bits are the host's.
constexpr INT XRUI_ENABLED = 0x1;
// GetDefaultToolBarData reports a toolbar's page owner as the class handle plus this offset.
constexpr UI4 XRUI_PAGE_OWNER_OFFSET = 0x400;
// Room the host gives GetDefaultToolBarData: the name buffer in bytes (with its NUL) and the
// item array in entries.
constexpr UINT XRUI_TOOLBAR_NAME_MAX = 256;
constexpr UINT XRUI_TOOLBAR_ITEMS_MAX = 32;

struct IXRUIExchange : IUnknown {
  // The module's resource handle (its resource library when one was loaded).
  STDMETHOD(GetInProcResourceHandle)(UI4* hInst) PURE;
  STDMETHOD(GetMenuID)(INT* IDMenu) PURE;
  STDMETHOD(GetIconID)(INT* IDIcon) PURE;
  // Sets XRUI_ENABLED in *UIFlags when the command is enabled; clears nothing.
  STDMETHOD(UpdateUIHandler)(INT menuid, INT* UIFlags) PURE;
  // One default toolbar per call: its name (narrow, into XRUI_TOOLBAR_NAME_MAX bytes), the number
  // of default toolbars, its command items (into XRUI_TOOLBAR_ITEMS_MAX entries) and page owner.
  STDMETHOD(GetDefaultToolBarData)(LPSTR szTBName, UINT* numDefToolBars, UINT* numItems, UINT* pItems,
                                   UI4* pPageOwnerHandle) PURE;
  STDMETHOD(GetExecutablePath)(LPSTR Path, UI4 Size) PURE;
  STDMETHOD(GetContextMenuKey)(INT* MenuKey, INT* addposition) PURE;

 protected:
  ~IXRUIExchange() = default;
};

// --- general messages -------------------------------------------------------------------------
// Messages the module manager sends a newly registered listener.
constexpr ULONG GENMSG_REGISTER_QUERY = 9;  // first; pResult points to a zeroed u32
constexpr ULONG GENMSG_REGISTER_DONE = 0;   // second; no parameters

struct IGeneralMessage : IUnknown {
  STDMETHOD(MessageNotify)(ULONG ulMsg, IGeneralMessage* pSender, ULONG ulParam1, LPVOID pParam2, ULONG* pResult) PURE;
  // Adds a listener (one reference held); E_FAIL when it is already registered.
  STDMETHOD(Register)(IGeneralMessage* pGM) PURE;
  STDMETHOD(UnRegister)(IGeneralMessage* pGM) PURE;
  // MessageNotify with the same arguments on every listener in registration order.
  STDMETHOD(PostAllInterested)(ULONG ulMsg, IGeneralMessage* pSender, ULONG ulParam1, LPVOID pParam2,
                               ULONG* pResult) PURE;

 protected:
  ~IGeneralMessage() = default;
};

QEL_DECLARE_IID(IXRObjectBrokerSite)
QEL_DECLARE_IID(IXRObjectBroker)
QEL_DECLARE_IID(IXRUIExchange)
QEL_DECLARE_IID(IGeneralMessage)
