// A small narrow string in the manner of the framework's CString: UTF-8 text with value
// semantics, printf-style and message-style formatting, and string-table loading.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

class QEL_EXPORT CString {
 public:
  CString() = default;
  CString(const char* text);  // a null text is empty
  CString(const char* text, int length);
  CString(const std::string& text) : m_text(text) {}
  CString(char ch, int repeat = 1);

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  operator LPCSTR() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }

  CString& operator=(const char* text);
  CString& operator+=(const CString& text);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  // printf semantics. A malformed format leaves the string empty.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Message-style inserts: %1 .. %99, each optionally followed by !printf-conversion! ("%1!s!", the
  // default being s), %% for a percent sign, %n for a line break, %0 ends the text. Every insert
  // argument is read as the type its conversion names; an insert number the format never uses is read
  // as a pointer. All inserts in practice are strings.
  void FormatMessage(const char* format, ...);

  // The string-table text of the current resource handle (see SetCStringResourceHandleHook);
  // FALSE, leaving the string unchanged, when the string is missing.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id);

  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
  friend bool operator==(const char* a, const CString& b) { return b == a; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator!=(const char* a, const CString& b) { return !(b == a); }

 private:
  std::string m_text;
};

QEL_EXPORT CString operator+(const CString& a, const CString& b);
QEL_EXPORT CString operator+(const CString& a, const char* b);
QEL_EXPORT CString operator+(const char* a, const CString& b);
QEL_EXPORT CString operator+(const CString& a, char b);

// The string-table loader (default LoadStringA) and the source of the resource handle that
// CString::LoadString(id) uses (default AfxGetResourceHandle, the current module state's; 0, so
// that loading fails, until a module makes its state current). Each setter returns the previous
// hook; null restores the default.
using CStringLoadStringHook = int (*)(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
using CStringResourceHandleHook = HINSTANCE (*)();
QEL_EXPORT CStringLoadStringHook SetCStringLoadStringHook(CStringLoadStringHook hook);
QEL_EXPORT CStringResourceHandleHook SetCStringResourceHandleHook(CStringResourceHandleHook hook);
