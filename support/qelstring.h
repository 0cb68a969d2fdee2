// The module's narrow string: UTF-8 text (the narrow code page here) with value semantics.
#pragma once

#include <string>

#include "platform/cstring.h"
#include "platform/export.h"
#include "platform/wintypes.h"

class QEL_EXPORT CQELString {
 public:
  CQELString() = default;
  CQELString(const char* text) : m_text(text ? text : "") {}  // a null text is empty
  CQELString(const CString& text) : m_text(text.str()) {}
  CQELString(const CQELString&) = default;
  CQELString(CQELString&&) noexcept = default;
  ~CQELString() = default;

  CQELString& operator=(const char* text);
  CQELString& operator=(const CQELString&) = default;
  CQELString& operator=(CQELString&&) noexcept = default;
  CQELString& operator=(const CString& text);

  CQELString operator+(const char* text) const;

  // strcmp order; 0 when equal. A null text compares as empty.
  int Compare(const char* text) const;
  // As Compare with ASCII letters folded to lower case; other bytes compare as they are.
  int CompareNoCase(const char* text) const;
  // Byte index of the first occurrence, or -1; an empty text is found at 0.
  int Find(const char* text) const;

  // The number of UTF-16 code units the text converts to (what the persisted size rules
  // count); each invalid UTF-8 sequence counts as the one U+FFFD it becomes.
  int GetCharCount() const;
  // The character covering UTF-16 position `index` (both positions of a surrogate pair give
  // the whole character); an invalid sequence gives U+FFFD; empty when the index is out of range.
  CString GetCharacterAt(int index) const;

  int GetLength() const { return static_cast<int>(m_text.size()); }  // bytes
  bool IsEmpty() const { return m_text.empty(); }
  operator LPCSTR() const { return m_text.c_str(); }
  const char* c_str() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }

  friend bool operator==(const CQELString& a, const CQELString& b) { return a.m_text == b.m_text; }
  friend bool operator!=(const CQELString& a, const CQELString& b) { return a.m_text != b.m_text; }
  friend bool operator==(const CQELString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator==(const char* a, const CQELString& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CQELString& a, const char* b) { return a.Compare(b) != 0; }
  friend bool operator!=(const char* a, const CQELString& b) { return b.Compare(a) != 0; }

 private:
  std::string m_text;
};

namespace qel {
// One step of UTF-8 decoding under the maximal-subpart rule: the code point at text[0] (U+FFFD
// for an invalid sequence) and the bytes it takes (at least 1 when length > 0).
struct Utf8Step {
  char32_t codePoint;
  size_t bytes;
};
QEL_EXPORT Utf8Step DecodeUtf8(const char* text, size_t length);
// UTF-16 length of the conversion of the bytes.
QEL_EXPORT size_t Utf16LengthOfUtf8(const char* text, size_t length);
}  // namespace qel
