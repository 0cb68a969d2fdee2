// Layout of a BSTR block: a 32-bit byte length, then the characters, then a NUL character.
// The BSTR points at the characters.
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/kernel.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

BSTR AllocBytes(const void* bytes, UINT byteLength) {
  // The byte length must fit the 32-bit prefix with room for the NUL character.
  if (byteLength > 0xFFFFFFFFu - kPrefix - 2 * sizeof(char16_t)) return nullptr;
  size_t total = kPrefix + static_cast<size_t>(byteLength) + sizeof(char16_t);
  total = (total + 1) & ~size_t{1};  // an odd byte length still ends in a whole NUL character
  auto* block = static_cast<uint8_t*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &byteLength, kPrefix);
  if (bytes != nullptr && byteLength > 0)
    std::memcpy(block + kPrefix, bytes, byteLength);
  else
    std::memset(block + kPrefix, 0, byteLength);
  std::memset(block + kPrefix + byteLength, 0, total - kPrefix - byteLength);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

uint8_t* BlockOf(BSTR s) { return reinterpret_cast<uint8_t*>(s) - kPrefix; }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = qel::Utf16Length(text);
  if (length > 0x7FFFFFFFu / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > 0x7FFFFFFFu / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
  if (target == nullptr) return FALSE;
  BSTR fresh = SysAllocStringLen(text, length);  // text may point into *target
  if (fresh == nullptr) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (target == nullptr) return FALSE;
  size_t length = qel::Utf16Length(text);
  if (length > 0x7FFFFFFFu / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(target, text, static_cast<UINT>(length));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, BlockOf(text), kPrefix);
  return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(BlockOf(text));
}

namespace qel {

BSTR BstrFromUtf8(std::string_view text) {
  try {
    std::u16string wide = Utf8ToUtf16(text);
    if (wide.size() > 0x7FFFFFFFu / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  } catch (...) {
    return nullptr;
  }
}

std::string Utf8FromBstr(BSTR text) { return Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text))); }

}  // namespace qel
