// The module's own interfaces: launch control of the module manager, the annotation and its
// faces, the model-metadata object and the inset activator. Slot order is the type library's
// (the annotation's outline face is not in it); changing it breaks every caller.
#pragma once

#include "resources/typelib/iidof.h"
#include "resources/typelib/reconcile.h"

// --- module manager: launch control ---------------------------------------------------------------
struct ILorimarkModuleManager : IUnknown {
  STDMETHOD(KGT2DLoadComplete)(ULONG h2DView) PURE;
  STDMETHOD(SetForceFocus)(BOOL bFocus) PURE;
  // The type library declares szModelName wide, but it carries narrow NUL-terminated text in the
  // ANSI code page: pass reinterpret_cast<LPWSTR>(narrow) and read it back as char*.
  STDMETHOD(PrepareForLaunch)(LONG bCloseView, LPWSTR szModelName, ULONG ulNumModels) PURE;
  STDMETHOD(TerminateActiveLaunch)() PURE;

 protected:
  ~ILorimarkModuleManager() = default;
};

// --- the annotation -------------------------------------------------------------------------------
// Getters that copy bytes out take the buffer's capacity in the in-out size: the data are copied
// and the size set to their length; without data the size becomes 0 (S_OK); with too little
// room nothing is copied, the size becomes the length needed and the result is E_FAIL.
struct IAnnObj : IUnknown {
  STDMETHOD(GetSessionData)(BYTE* p_SessionData_o, ULONG* p_iSize_io) PURE;
  STDMETHOD(SetSessionData)(const BYTE* p_SessionData_i, ULONG iSize_i) PURE;
  STDMETHOD(GetSessionDataLen)(ULONG* p_iSize_o) PURE;
  STDMETHOD(GetModelCount)(INT* p_iModelCount) PURE;
  // The model's metadata object with a reference for the caller (null when it has none).
  STDMETHOD(GetModelData)(INT index, IReconcileMetaData** pp_IReconcileDataObject) PURE;
  STDMETHOD(AddModelData)(BOOL bGetPartData, LPCWSTR lpszModelName_i,
                          INQReconcileModuleMgr* pINQReconcileModuleMgr) PURE;
  STDMETHOD(GetBitmap)(BYTE* p_Bitmap_o, ULONG* p_iSize_io, INT* p_iXSize_o, INT* p_iYSize_o) PURE;
  STDMETHOD(SetBitmap)(const BYTE* p_Bitmap_i, ULONG iSize_i, INT iXSize_i, INT iYSize_i) PURE;
  STDMETHOD(GetBitmapLen)(ULONG* p_iSize_o) PURE;
  STDMETHOD(GetOutlineDataInit)(BOOL* p_bOutline, INT* p_iSizeV_o, INT* p_iSizeM_o, INT* p_iSizeA_o,
                                INT* p_iSizeATAnno_o) PURE;
  STDMETHOD(GetOutlineData)(BYTE* p_OutlineVecs_o, INT* p_iSizeV_io, BYTE* p_OutlineMargs_o, INT* p_iSizeM_io,
                            BYTE* p_OutlineAttr_o, INT* p_iSizeA_io) PURE;
  STDMETHOD(SetOutlineData)(const BYTE* p_OutlineVecs_i, INT iSizeV_i, const BYTE* p_OutlineMargs_i, INT iSizeM_i,
                            const BYTE* p_OutlineAttr_i, INT iSizeA_i, LPCWSTR lpszOutlineForm_i) PURE;
  STDMETHOD(GetOutlinePrefs)(BOOL* p_bPreserveColors, INT* p_iLineThickness) PURE;
  STDMETHOD(SetOutlinePrefs)(BOOL bPreserveColors, INT iLineThickness) PURE;
  STDMETHOD(GetSWVersion)(INT* p_iSWVersion) PURE;
  STDMETHOD(SetAnnID)(GUID AnnID) PURE;
  STDMETHOD(GetAnnID)(GUID* p_AnnID_o) PURE;
  // *p_ulLen_io: the buffer's room in UTF-16 units on entry, the name's length without its NUL on
  // return.
  STDMETHOD(GetBaseModelName)(ULONG* p_ulLen_io, LPWSTR p_szModelName_o) PURE;
  STDMETHOD(GetOutlineAnnoData)(BYTE* p_ATAnnos_o, INT* p_iSizeATA_io) PURE;
  STDMETHOD(SetOutlineAnnoData)(const BYTE* p_ATAnnos_i, INT iSizeATA_i) PURE;
  STDMETHOD(SetBGColor)(BYTE ucRed, BYTE ucGreen, BYTE ucBlue) PURE;
  STDMETHOD(GetBGColor)(BYTE* p_ucRed_o, BYTE* p_ucGreen_o, BYTE* p_ucBlue_o) PURE;

 protected:
  ~IAnnObj() = default;
};

// The annotation's outline as a CGM file.
struct IAnnObjOutline : IUnknown {
  // Loads the whole file (narrow path); E_FAIL when it cannot be opened, leaving no CGM bytes.
  STDMETHOD(SetOutlineCGMFile)(LPCSTR path) PURE;
  // *size_io is always set to the CGM length; a null buffer only asks for it.
  STDMETHOD(GetOutlineCGMData)(ULONG* size_io, BYTE* out) PURE;

 protected:
  ~IAnnObjOutline() = default;
};

// The class that relaunches an annotation's view.
struct ILaunchObj : IUnknown {
  STDMETHOD(GetLaunchClass)(CLSID* p_oLaunchClass) PURE;
  STDMETHOD(SetLaunchClass)(CLSID oLaunchClass) PURE;

 protected:
  ~ILaunchObj() = default;
};

// --- the model-metadata object --------------------------------------------------------------------
struct IKGTAnnObj : IUnknown {
  STDMETHOD(GetModelCount)(INT* p_iModelCount) PURE;
  STDMETHOD(GetModelData)(INT index, IReconcileMetaData** pp_IReconcileDataObject) PURE;
  // Appends the annotation's metadata objects, in its model order.
  STDMETHOD(InitFromAnnObj)(IAnnObj* pIAnnObj) PURE;

 protected:
  ~IKGTAnnObj() = default;
};

// --- the inset activator --------------------------------------------------------------------------
// The activator's default face; it has no operations of its own.
struct IInsetImageAct : IUnknown {
 protected:
  ~IInsetImageAct() = default;
};

struct IInsetImageMetaData : IUnknown {
  // Relaunches the 3D view of an inset: pIGRepAttribute is the attribute object of the inset's
  // layer, hAttribute the inset's GREP_METADATA_ATTR set, hInset the inset entity.
  STDMETHOD(Activate)(IUnknown* pIGRepAttribute, ULONG hAttribute, ULONG hInset) PURE;

 protected:
  ~IInsetImageMetaData() = default;
};

QEL_DECLARE_IID(ILorimarkModuleManager)
QEL_DECLARE_IID(IAnnObj)
QEL_DECLARE_IID(IAnnObjOutline)
QEL_DECLARE_IID(ILaunchObj)
QEL_DECLARE_IID(IKGTAnnObj)
QEL_DECLARE_IID(IInsetImageAct)
QEL_DECLARE_IID(IInsetImageMetaData)
