// Maps an interface type to its identifier, so that a query names the type once:
//
//   IAnnObj* ann = nullptr;
//   HRESULT hr = qel::QueryFace(unknown, &ann);   // QueryInterface(IID_IAnnObj, ...)
//
// Every interface header of this folder declares its interfaces with QEL_DECLARE_IID; an
// interface without one (none in the identifier table) does not compile with IidOf.
#pragma once

#include "platform/comptr.h"
#include "platform/ole.h"
#include "platform/unknwn.h"
#include "resources/typelib/identifiers.h"

namespace qel {

template <class T>
struct InterfaceId;  // specialised once per interface by QEL_DECLARE_IID

template <class T>
constexpr const IID& IidOf() {
  return InterfaceId<T>::value;
}

// QueryInterface for the interface type T; *out is null on failure or when from is null.
template <class T>
HRESULT QueryFace(IUnknown* from, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!from) return E_POINTER;
  return from->QueryInterface(IidOf<T>(), reinterpret_cast<void**>(out));
}

template <class T>
HRESULT QueryFace(IUnknown* from, ComPtr<T>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  return QueryFace(from, out->GetAddressOf());
}

}  // namespace qel

// Binds interface I to its identifier IID_I (which must be in scope).
#define QEL_DECLARE_IID(I)                \
  namespace qel {                         \
  template <>                             \
  struct InterfaceId<I> {                 \
    static constexpr IID value = IID_##I; \
  };                                      \
  }

// The standard interfaces keep their published identifiers (platform/ole.h).
QEL_DECLARE_IID(IUnknown)
QEL_DECLARE_IID(IClassFactory)
QEL_DECLARE_IID(ISequentialStream)
QEL_DECLARE_IID(IStream)
QEL_DECLARE_IID(IPersist)
QEL_DECLARE_IID(IPersistStream)
QEL_DECLARE_IID(IPersistStreamInit)
QEL_DECLARE_IID(IPersistMemory)
QEL_DECLARE_IID(IEnumFORMATETC)
QEL_DECLARE_IID(IDataObject)
QEL_DECLARE_IID(IDropTarget)
