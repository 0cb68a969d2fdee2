// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD, one per maximal ill-formed subsequence, as the
// Unicode standard recommends; with the *_ERR_INVALID_CHARS flags it fails the conversion.
#include <cstring>
#include <limits>

#include "platform/kernel.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The ANSI, OEM and thread code pages all mean UTF-8 here; any other page makes both conversions
// fail with ERROR_INVALID_PARAMETER.
bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == 1 /* OEM */ || codePage == 3 /* thread */ || codePage == CP_UTF8;
}

// Decodes one scalar value at text[i]; advances i; false (and U+FFFD) for an ill-formed
// sequence, of which the longest valid prefix is consumed.
bool DecodeUtf8(const unsigned char* text, size_t length, size_t& i, char32_t& out) {
  // The caller guarantees i < length; this byte is read unchecked.
  unsigned char b0 = text[i];
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 and above
  // would exceed U+10FFFF; these all fall to the last branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 80..9F would encode a value below U+0800, which has a shorter form. The F0 limit below
    // does the same for values under U+10000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    out = kReplacement;
    ++i;
    return false;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    unsigned char b = j < length ? text[j] : 0;
    unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (j >= length || b < min || b > max) {
      out = kReplacement;
      // The offending byte is left unread because it may start the next character: E2 82 41 gives
      // one U+FFFD and then "A". j is at least i + 1, so the caller's loop still moves on.
      i = j;
      return false;
    }
    // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  out = cp;
  return true;
}

// Encodes the UTF-16 units as UTF-8 into out (when given) and returns the byte count.
template <typename Sink>
bool EncodeUtf16(const char16_t* text, size_t length, Sink&& put, bool& replaced) {
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form. The flag is only ever set here, so the
      // caller must start it at false.
      cp = kReplacement;
      replaced = true;
    }
    if (cp < 0x80) {
      put(static_cast<char>(cp));
    } else if (cp < 0x800) {
      put(static_cast<char>(0xC0 | (cp >> 6)));
      put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      put(static_cast<char>(0xE0 | (cp >> 12)));
      put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      put(static_cast<char>(0xF0 | (cp >> 18)));
      put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

template <typename Sink>
bool DecodeAll(const char* text, size_t length, Sink&& put, bool& invalid) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    char32_t cp;
    // cp is U+FFFD after a failure, so the code below can emit it like any other character.
    if (!DecodeUtf8(bytes, length, i, cp)) invalid = true;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength, LPWSTR out, int outChars) {
  if (!IsUtf8CodePage(codePage) || text == nullptr || textLength == 0 || textLength < -1 || outChars < 0 ||
      (outChars > 0 && out == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too; with an explicit length the output ends
  // in NUL only if the input did.
  size_t length = textLength == -1 ? std::strlen(text) + 1 : static_cast<size_t>(textLength);
  size_t needed = 0;
  bool invalid = false;
  // The first pass only counts. The second runs the same decoder over the same input, so it writes
  // exactly this many units.
  DecodeAll(
      text, length, [&](char16_t) { ++needed; }, invalid);
  if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (needed > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (outChars == 0) return static_cast<int>(needed);
  // Checked before the second pass, so a buffer that is too small is left untouched.
  if (static_cast<size_t>(outChars) < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = 0;
  DecodeAll(
      text, length, [&](char16_t c) { out[n++] = c; }, invalid);
  return static_cast<int>(n);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int textLength, LPSTR out, int outBytes,
                        LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (!IsUtf8CodePage(codePage) || text == nullptr || textLength == 0 || textLength < -1 || outBytes < 0 ||
      (outBytes > 0 && out == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = textLength == -1 ? qel::Utf16Length(text) + 1 : static_cast<size_t>(textLength);
  size_t needed = 0;
  bool replaced = false;
  EncodeUtf16(
      text, length, [&](char) { ++needed; }, replaced);
  // Set before the checks that follow, so the caller learns of replacements from a size query or a
  // too small buffer as well.
  if (usedDefaultChar) *usedDefaultChar = replaced ? TRUE : FALSE;
  if (replaced && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (needed > static_cast<size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (outBytes == 0) return static_cast<int>(needed);
  if (static_cast<size_t>(outBytes) < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = 0;
  EncodeUtf16(
      text, length, [&](char c) { out[n++] = c; }, replaced);
  return static_cast<int>(n);
}

namespace qel {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string result;
  // Enough for any input: one to three bytes give one unit, four bytes give two, and an ill-formed
  // run of at least one byte gives one.
  result.reserve(text.size());
  bool invalid = false;
  DecodeAll(
      text.data(), text.size(), [&](char16_t c) { result.push_back(c); }, invalid);
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string result;
  // Only a starting size, as a single unit can take up to three bytes.
  result.reserve(text.size());
  bool replaced = false;
  EncodeUtf16(
      text.data(), text.size(), [&](char c) { result.push_back(c); }, replaced);
  return result;
}

size_t Utf16Length(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace qel
