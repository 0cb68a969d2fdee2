// A face of an in-process object, shared by the inset handlers.
#pragma once

#include "platform/comptr.h"
#include "resources/typelib/all.h"

namespace lorimark {

// A success that hands out nothing is CO_E_NOT_SUPPORTED.
template <class T>
HRESULT Face(IUnknown* from, qel::ComPtr<T>& out) {
  HRESULT hr = qel::QueryFace(from, &out);
  if (FAILED(hr)) return hr;
  return out ? hr : CO_E_NOT_SUPPORTED;
}

}  // namespace lorimark
