/*
 * Works on UTF-8 bytes and counts in UTF-16 units. DecodeUtf8 takes one step at a time;
 * GetCharCount, through Utf16LengthOfUtf8, and GetCharacterAt both walk the text with it, so a
 * position below the count names a character in both. Comparing and searching skip decoding and
 * look at the bytes themselves.
 */
#include "support/qelstring.h"

#include <cstring>

namespace qel {

Utf8Step DecodeUtf8(const char* text, size_t length) {
  constexpr char32_t kReplacement = 0xFFFD;
  if (length == 0) return {kReplacement, 0};
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1};

  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below 0x80;
  // they end in the one-byte U+FFFD branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0;  // no overlong forms
    else if (b0 == 0xED)
      hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90;
    else if (b0 == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1};
  }
  // An invalid or missing continuation ends the sequence: the bytes so far are one U+FFFD.
  for (size_t i = 1; i <= need; ++i) {
    // Only the bytes accepted so far are consumed. For E2 82 41 the loop stops at i = 2, so the
    // result takes 2 bytes and the next step starts at the 0x41, which decodes as 'A'.
    if (i >= length) return {kReplacement, i};
    unsigned char b = s[i];
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacement, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

size_t Utf16LengthOfUtf8(const char* text, size_t length) {
  size_t units = 0;
  for (size_t at = 0; at < length;) {
    Utf8Step step = DecodeUtf8(text + at, length - at);
    units += step.codePoint >= 0x10000 ? 2 : 1;
    at += step.bytes;
  }
  return units;
}

}  // namespace qel

namespace {

int AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3 here and 0x80 | 0x29 = A9 on the next line.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

CQELString& CQELString::operator=(const char* text) {
  m_text = text ? text : "";
  return *this;
}

CQELString& CQELString::operator=(const CString& text) {
  m_text = text.str();
  return *this;
}

CQELString CQELString::operator+(const char* text) const {
  CQELString r(*this);
  if (text) r.m_text += text;
  return r;
}

int CQELString::Compare(const char* text) const {
  int c = std::strcmp(m_text.c_str(), text ? text : "");
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CQELString::CompareNoCase(const char* text) const {
  // Unsigned bytes make everything from 0x80 up sort after ASCII, as strcmp does.
  const auto* a = reinterpret_cast<const unsigned char*>(m_text.c_str());
  const auto* b = reinterpret_cast<const unsigned char*>(text ? text : "");
  for (;; ++a, ++b) {
    int ca = AsciiLower(*a), cb = AsciiLower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both bytes are equal here, so a zero means both texts ended together.
    if (ca == 0) return 0;
  }
}

int CQELString::Find(const char* text) const {
  size_t at = m_text.find(text ? text : "");
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CQELString::GetCharCount() const { return static_cast<int>(qel::Utf16LengthOfUtf8(m_text.data(), m_text.size())); }

CString CQELString::GetCharacterAt(int index) const {
  if (index < 0) return CString();
  size_t position = 0;  // UTF-16 position of the character at `at`
  for (size_t at = 0; at < m_text.size();) {
    qel::Utf8Step step = qel::DecodeUtf8(m_text.data() + at, m_text.size() - at);
    size_t units = step.codePoint >= 0x10000 ? 2 : 1;
    // In "a", U+1F600, "b" the characters take 1, 2 and 1 units: indexes 1 and 2 both return
    // U+1F600, and index 3 returns "b".
    if (static_cast<size_t>(index) < position + units) return CString(EncodeUtf8(step.codePoint));
    position += units;
    at += step.bytes;
  }
  return CString();
}
