// ComPtr<T>: an owning interface pointer. It holds one reference and releases it when it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/unknwn.h"

namespace qel {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference to p (as CComPtr does); use Attach to take one over.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    if (other.p_) other.p_->AddRef();
    T* old = std::exchange(p_, other.p_);
    if (old) old->Release();
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(T* p) { return *this = ComPtr(p); }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }

  // For out parameters: releases what is held and hands out the slot.
  T** operator&() {
    Reset();
    return &p_;
  }
  T** GetAddressOf() { return &p_; }
  // An out-parameter slot typed void** (QueryInterface, CreateInstance, ...).
  void** ReleaseAndGetVoidAddress() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Takes over a reference the caller owns.
  void Attach(T* p) {
    T* old = std::exchange(p_, p);
    if (old) old->Release();
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
  // Hands a new reference out through an out parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  // Asks the held object for another interface; E_POINTER when nothing is held.
  template <typename Q>
  HRESULT QueryInterface(REFIID iid, ComPtr<Q>* out) const {
    if (!out) return E_POINTER;
    out->Reset();
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out->ReleaseAndGetVoidAddress());
  }
  template <typename Q>
  HRESULT QueryInterface(REFIID iid, Q** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, reinterpret_cast<void**>(out));
  }

  bool IsEqualObject(IUnknown* other) const;

 private:
  T* p_ = nullptr;
};

template <typename T, typename U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.Get() == b.Get();
}
template <typename T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

// Takes over a reference: ComPtr<IFoo> p = AttachComPtr(raw).
template <typename T>
ComPtr<T> AttachComPtr(T* p) {
  ComPtr<T> result;
  result.Attach(p);
  return result;
}

// Identity test by IUnknown, as COM defines object identity.
template <typename T>
bool ComPtr<T>::IsEqualObject(IUnknown* other) const {
  if (!p_ && !other) return true;
  if (!p_ || !other) return false;
  ComPtr<IUnknown> a, b;
  p_->QueryInterface(IID_IUnknown, a.ReleaseAndGetVoidAddress());
  other->QueryInterface(IID_IUnknown, b.ReleaseAndGetVoidAddress());
  return a && a == b;
}

}  // namespace qel
