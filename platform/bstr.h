// BSTR: UTF-16 text behind a 32-bit byte length, NUL-terminated, allocated by SysAlloc* and freed
// by SysFreeString. A null BSTR is the empty text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/wintypes.h"

BSTR SysAllocString(const OLECHAR* text);                   // null text gives null
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);   // null text: length zeroed characters
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength);  // null bytes: zeroed
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
UINT SysStringLen(BSTR text);      // characters
UINT SysStringByteLen(BSTR text);  // bytes
void SysFreeString(BSTR text);

namespace qel {
BSTR BstrFromUtf8(std::string_view text);  // null when memory runs out
std::string Utf8FromBstr(BSTR text);

// Owns one BSTR and frees it.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(BSTR owned) : s_(owned) {}
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  OwnedBstr(OwnedBstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  OwnedBstr& operator=(OwnedBstr&& other) noexcept {
    if (this != std::addressof(other)) {
      SysFreeString(s_);
      s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
  }
  ~OwnedBstr() { SysFreeString(s_); }

  BSTR Get() const { return s_; }
  BSTR* operator&() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  [[nodiscard]] BSTR Detach() { return std::exchange(s_, nullptr); }
  UINT Length() const { return SysStringLen(s_); }
  std::string ToUtf8() const { return Utf8FromBstr(s_); }

 private:
  BSTR s_ = nullptr;
};
}  // namespace qel
