// Small helpers over the host's object broker, shared by the module manager's handlers.
#pragma once

#include <memory>

#include "module/modulemanager.h"
#include "platform/comptr.h"
#include "resources/typelib/all.h"

namespace lorimark {

// The handle of the one running object of a class: E_FAIL when none runs.
inline HRESULT RunningObject(IXRObjectBroker* broker, REFCLSID classId, ULONG* handle) {
  *handle = 0;
  if (broker == nullptr) return E_FAIL;
  ULONG count = 1;
  HRESULT hr = broker->EnumRunningObjectsByClass(classId, &count, handle);
  if (FAILED(hr) || count == 0) return E_FAIL;
  return S_OK;
}

// A face of a broker object; a success that hands out nothing is E_FAIL.
template <class T>
HRESULT BrokerInterface(ULONG handle, qel::ComPtr<T>& ref) {
  qel::ComPtr<T>* out = std::addressof(ref);
  out->Reset();
  IXRObjectBroker* broker = Shared().broker;
  if (broker == nullptr) return E_FAIL;
  HRESULT hr = broker->GetInterface(handle, qel::IidOf<T>(), out->ReleaseAndGetVoidAddress());
  if (SUCCEEDED(hr) && !*out) return E_FAIL;
  return hr;
}

}  // namespace lorimark
