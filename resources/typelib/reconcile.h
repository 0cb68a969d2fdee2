// The host's reconcile machinery: the reconcile module manager, its per-model metadata objects
// (IReconcileMetaData, ireconcilemetadata.h) with their memory form, a 2D document's reconcile
// target, and the module manager's face through which the host asks for an inset update.
#pragma once

#include "resources/typelib/iidof.h"
#include "resources/typelib/ireconcilemetadata.h"

// The host's reconcile module manager as the module holds it; its services are reached through
// IReconcileModuleMgrEx on the same object.
struct INQReconcileModuleMgr : IUnknown {
 protected:
  ~INQReconcileModuleMgr() = default;
};

struct IReconcileModuleMgrEx : IUnknown {
  // The metadata object of a model by its name, with a reference for the caller. S_OK hands one
  // out; S_FALSE (1) means the model is known but nothing is to be added; lFlags is 1.
  STDMETHOD(GetModelMetaData)(LPCWSTR szModelName, BOOL bGetPartData, LONG lFlags,
                              IReconcileMetaData** pp_MetaData_o) PURE;

 protected:
  ~IReconcileModuleMgrEx() = default;
};

// The memory form of a metadata object, in the slot order of IPersistMemory. GetSizeMax gives
// exactly the bytes Save writes and Load reads.
struct IPersistMetaDataMemory : IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(const BYTE* pMem, ULONG cbSize) PURE;
  STDMETHOD(Save)(BYTE* pMem, BOOL fClearDirty, ULONG cbSize) PURE;
  STDMETHOD(GetSizeMax)(ULONG* pcbSize) PURE;
  STDMETHOD(InitNew)() PURE;

 protected:
  ~IPersistMetaDataMemory() = default;
};

// The reconcile target of a 2D document (a face of its markup-service document object).
struct IReconcileDocument : IUnknown {
  // Keeps the model metadata (a KGTAnnObj, persisted through its IPersistStreamInit) of the
  // inset with annotation identifier AnnID; one reference held.
  STDMETHOD(AddAnnotation)(GUID AnnID, IUnknown* pAnnotation) PURE;
  STDMETHOD(RemoveAnnotation)(GUID AnnID) PURE;

 protected:
  ~IReconcileDocument() = default;
};

// Implemented by the module manager: update every inset of the active 2D document that carries
// the annotation identifier.
struct IMetaDataReconcile : IUnknown {
  STDMETHOD(UpdateInset)(GUID guidAnnID) PURE;

 protected:
  ~IMetaDataReconcile() = default;
};

QEL_DECLARE_IID(IReconcileMetaData)
QEL_DECLARE_IID(INQReconcileModuleMgr)
QEL_DECLARE_IID(IReconcileModuleMgrEx)
QEL_DECLARE_IID(IPersistMetaDataMemory)
QEL_DECLARE_IID(IReconcileDocument)
QEL_DECLARE_IID(IMetaDataReconcile)
