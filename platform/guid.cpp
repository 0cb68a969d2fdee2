/*
 * Converts GUIDs between their struct, text and 16-byte forms, and makes new random ones. The
 * functions in qel do the converting on narrow strings and byte arrays. The global functions wrap
 * them for UTF-16 text and error codes: they check pointers and sizes first and write the caller's
 * GUID only on success. No state is kept between calls.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "platform/byteform.h"

namespace qel {

std::string GuidToString(REFGUID g) {
  char text[kGuidTextLength + 1];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::string(text, kGuidTextLength);
}

std::optional<GUID> GuidFromString(std::string_view text) {
  // Braces are checked and removed here, so the rest handles just the bare form of 36 characters.
  if (text.size() == kGuidTextLength) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, kGuidTextLength - 2);
  }
  if (text.size() != kGuidTextLength - 2) return std::nullopt;
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  uint8_t digits[32];
  size_t at = 0, d = 0;
  // `at` walks the text and `d` the digits. Four hyphens and 8 + 4 + 4 + 4 + 12 = 32 digits make
  // exactly the 36 characters checked above, so neither index runs past its end.
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && text[at++] != '-') return std::nullopt;
    for (int k = 0; k < kGroups[g]; ++k) {
      int v = detail::HexDigit(text[at++]);
      if (v < 0) return std::nullopt;
      digits[d++] = static_cast<uint8_t>(v);
    }
  }
  auto field = [&](int from, int count) {
    uint32_t v = 0;
    for (int k = 0; k < count; ++k) v = v * 16 + digits[from + k];
    return v;
  };
  GUID g{};
  g.Data1 = field(0, 8);
  g.Data2 = static_cast<uint16_t>(field(8, 4));
  g.Data3 = static_cast<uint16_t>(field(12, 4));
  // Two digits make a byte: k = 0 reads digits 16 and 17, k = 7 reads 30 and 31.
  for (int k = 0; k < 8; ++k) g.Data4[k] = static_cast<uint8_t>(field(16 + 2 * k, 2));
  return g;
}

// Data1 = 0x00112233 is stored as 33 22 11 00, while Data4 is copied in order. ReadGuidBytes must
// mirror this layout.
void WriteGuidBytes(REFGUID g, uint8_t out[kGuidBytes]) {
  StoreLe32(out, g.Data1);
  StoreLe16(out + 4, g.Data2);
  StoreLe16(out + 6, g.Data3);
  for (int k = 0; k < 8; ++k) out[8 + k] = g.Data4[k];
}

GUID ReadGuidBytes(const uint8_t in[kGuidBytes]) {
  GUID g{};
  g.Data1 = LoadLe32(in);
  g.Data2 = LoadLe16(in + 4);
  g.Data3 = LoadLe16(in + 6);
  for (int k = 0; k < 8; ++k) g.Data4[k] = in[8 + k];
  return g;
}

}  // namespace qel

int StringFromGUID2(REFGUID guid, LPOLESTR out, int outChars) {
  constexpr int kNeeded = static_cast<int>(qel::kGuidTextLength) + 1;
  if (out == nullptr || outChars < kNeeded) return 0;
  std::string text = qel::GuidToString(guid);
  for (int k = 0; k < kNeeded - 1; ++k) out[k] = static_cast<char16_t>(text[k]);
  out[kNeeded - 1] = 0;
  return kNeeded;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) {
  if (out == nullptr) return E_INVALIDARG;
  if (text == nullptr) return CO_E_CLASSSTRING;
  char narrow[qel::kGuidTextLength + 1];
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    // The length test comes before the write and keeps narrow within bounds. Characters above 0x7F
    // are refused before the cast, which would otherwise turn 0x0141 into 'A'.
    if (n >= qel::kGuidTextLength || text[n] > 0x7F) return CO_E_CLASSSTRING;
    narrow[n] = static_cast<char>(text[n]);
  }
  // The brace test is needed because GuidFromString also accepts the bare form.
  if (n != qel::kGuidTextLength || narrow[0] != '{') return CO_E_CLASSSTRING;
  auto guid = qel::GuidFromString(std::string_view(narrow, n));
  if (!guid) return CO_E_CLASSSTRING;
  *out = *guid;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID out) { return CLSIDFromString(text, out); }

HRESULT CoCreateGuid(GUID* out) {
  if (out == nullptr) return E_POINTER;
  uint8_t bytes[qel::kGuidBytes];
  size_t done = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all 16 are there.
  while (done < sizeof bytes) {
    ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return E_FAIL;
    done += static_cast<size_t>(n);
  }
  GUID g = qel::ReadGuidBytes(bytes);
  // The version replaces the top four bits, so 0xABCD becomes 0x4BCD. The variant replaces the top
  // two bits of the next byte, so 0xFF becomes 0xBF.
  g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
  *out = g;
  return S_OK;
}
