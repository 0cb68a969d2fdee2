// An inset's attribute set held in memory behind IGRepAttribute, for the key readers' tests and
// fuzz target: values by key, a planned failure of one reading call, and a value that grows
// between the size query and the read.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "resources/typelib/all.h"

namespace insettest {

class MemoryAttribute : public IGRepAttribute {
 public:
  std::map<std::string, std::vector<BYTE>> values;
  std::string failKey;  // GetValue and GetValueSize of this key fail
  HRESULT failure = E_FAIL;
  std::string growKey;  // GetValue of this key reports one byte more than it holds

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IGRepAttribute) return E_NOINTERFACE;
    *ppv = static_cast<IGRepAttribute*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  STDMETHOD(AddValue)(ULONG, LPCSTR key, const BYTE* value, ULONG size) override {
    values[key] = std::vector<BYTE>(value, value + size);
    return S_OK;
  }
  STDMETHOD(SetValue)(ULONG, LPCSTR key, const BYTE* value, ULONG size) override {
    values[key] = std::vector<BYTE>(value, value + size);
    return S_OK;
  }
  STDMETHOD(CopyAttributeSet)(ULONG, ULONG) override { return E_NOTIMPL; }
  STDMETHOD(GetAttributeSet)(ULONG, LPCSTR, ULONG* set) override {
    *set = 1;
    return S_OK;
  }
  STDMETHOD(GetValueSize)(ULONG, LPCWSTR key, ULONG* size) override {
    *size = 0;
    const std::string k = qel::Utf16ToUtf8(key);
    if (k == failKey) return failure;
    auto it = values.find(k);
    if (it != values.end()) *size = static_cast<ULONG>(it->second.size());
    return S_OK;
  }
  STDMETHOD(GetValue)(ULONG, LPCWSTR key, BYTE* out, ULONG* size) override {
    const ULONG room = *size;
    *size = 0;
    const std::string k = qel::Utf16ToUtf8(key);
    if (k == failKey) return failure;
    auto it = values.find(k);
    if (it == values.end()) return S_OK;
    const size_t n = std::min<size_t>(room, it->second.size());
    if (n) std::memcpy(out, it->second.data(), n);
    *size = static_cast<ULONG>(it->second.size() + (k == growKey ? 1 : 0));
    return S_OK;
  }
};

}  // namespace insettest
