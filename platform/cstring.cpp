/*
 * Holds text in m_text and builds it from C strings, printf formats, numbered-insert messages and
 * string resources. FormatMessage scans its format twice, first to learn the type of each argument
 * and then to write the text, since a variable argument list can only be read forwards and with
 * the right types. InsertNumber, KindOf and FormatOne serve those passes. LoadString reaches the
 * resource loader and the default resource handle through two replaceable function pointers shared
 * by the whole process.
 */
#include "platform/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/afxstate.h"
#include "platform/resource.h"

namespace {

CStringLoadStringHook g_loadString = &LoadStringA;
CStringResourceHandleHook g_resourceHandle = &AfxGetResourceHandle;

// What one message insert reads from the argument list.
enum class InsertKind { Pointer, String, Int, Int64, Double };

// One slot per insert number. The default "s" makes a bare %1 a string, while a number the format
// skips keeps the Pointer kind.
struct InsertSpec {
  std::string conversion = "s";  // the printf conversion without its '%'
  InsertKind kind = InsertKind::Pointer;
  bool used = false;
};

// The last character decides the kind, and ll or I64 widens an integer: "d" and "lu" give Int,
// "I64x" gives Int64. A '*' would need a further argument for the width, so such a conversion
// falls back to Pointer.
InsertKind KindOf(const std::string& conversion) {
  if (conversion.empty() || conversion.find('*') != std::string::npos) return InsertKind::Pointer;
  char conv = conversion.back();
  switch (conv) {
    case 's':
      return InsertKind::String;
    case 'c':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return (conversion.find("ll") != std::string::npos || conversion.find("I64") != std::string::npos)
                 ? InsertKind::Int64
                 : InsertKind::Int;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return InsertKind::Double;
    default:
      return InsertKind::Pointer;
  }
}

// Carries no tag of its own: the member to read is given by the kind in the InsertSpec of the same
// number.
union InsertValue {
  const void* p;
  const char* s;
  int32_t i;
  int64_t ll;
  double d;
};

// printf of one value with a conversion that may carry the platform's I64 marker.
std::string FormatOne(std::string conversion, InsertKind kind, const InsertValue& v) {
  // "I64d" becomes "lld" here. The stripping of 'l' below is limited to Int, so the ll of a 64-bit
  // value survives.
  if (auto at = conversion.find("I64"); at != std::string::npos) conversion.replace(at, 3, "ll");
  if (kind == InsertKind::Int)
    conversion.erase(std::remove(conversion.begin(), conversion.end(), 'l'), conversion.end());  // LONG is 32-bit
  const std::string fmt = "%" + conversion;
  auto print = [&](char* out, size_t size) {
    switch (kind) {
      case InsertKind::String:
        return std::snprintf(out, size, fmt.c_str(), v.s ? v.s : "(null)");
      case InsertKind::Int:
        return std::snprintf(out, size, fmt.c_str(), v.i);
      case InsertKind::Int64:
        return std::snprintf(out, size, fmt.c_str(), static_cast<long long>(v.ll));
      case InsertKind::Double:
        return std::snprintf(out, size, fmt.c_str(), v.d);
      case InsertKind::Pointer:
        break;
    }
    // The Pointer kind ignores the conversion text altogether, so an unrecognised one never
    // reaches snprintf.
    return std::snprintf(out, size, "%p", v.p);
  };
  // The first call only measures; the second writes, with one extra byte for the terminator that
  // resize then drops.
  int n = print(nullptr, 0);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  print(text.data(), text.size());
  text.resize(static_cast<size_t>(n));
  return text;
}

// Reads the insert number at p (1 to 99); returns the characters consumed, 0 when none.
int InsertNumber(const char* p, int* number) {
  // At most two digits are taken, so "%123" is insert 12 followed by the character '3'.
  if (p[0] < '1' || p[0] > '9') return 0;
  int n = p[0] - '0';
  if (p[1] >= '0' && p[1] <= '9') {
    *number = n * 10 + (p[1] - '0');
    return 2;
  }
  *number = n;
  return 1;
}

}  // namespace

CString::CString(const char* text) : m_text(text ? text : "") {}

// Copies exactly length bytes, embedded nulls included, so text must have that many readable. A
// negative length is rejected before the cast would turn it into a huge size.
CString::CString(const char* text, int length) {
  if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) m_text.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* text) {
  m_text = text ? text : "";
  return *this;
}

CString& CString::operator+=(const CString& text) {
  m_text += text.m_text;
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text) m_text += text;
  return *this;
}

CString& CString::operator+=(char ch) {
  m_text += ch;
  return *this;
}

void CString::Format(const char* format, ...) {
  m_text.clear();
  if (!format) return;
  va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the writing call needs its own copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
    m_text = std::move(out);
  }
  va_end(again);
}

void CString::FormatMessage(const char* format, ...) {
  m_text.clear();
  if (!format) return;

  // First pass: which inserts the text uses and how each is to be read.
  std::vector<InsertSpec> inserts(100);
  int highest = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    int number = 0;
    int digits = InsertNumber(p + 1, &number);
    if (digits == 0) {
      // Steps over the escaped character, so that "%%1" is a percent sign and a '1' and not insert
      // 1.
      if (p[1]) ++p;
      continue;
    }
    p += digits;
    // A repeated number shares its slot: in "%1!d! %1" the second insert has no conversion of its
    // own and is printed as d too. With differing conversions the last one applies to both.
    InsertSpec& conversion = inserts[static_cast<size_t>(number)];
    if (p[1] == '!') {
      const char* close = std::strchr(p + 2, '!');
      if (close) {
        conversion.conversion.assign(p + 2, static_cast<size_t>(close - (p + 2)));
        p = close;
      }
    }
    conversion.kind = KindOf(conversion.conversion);
    conversion.used = true;
    if (number > highest) highest = number;
  }

  // The arguments are read once, in order, as the platform reads them.
  std::vector<InsertValue> values(static_cast<size_t>(highest) + 1);
  va_list args;
  va_start(args, format);
  for (int i = 1; i <= highest; ++i) {
    InsertValue v{};
    // A number missing from the format still takes up an argument. For "%1 %3" the second is read
    // as a pointer and dropped, which brings the list to the third.
    switch (inserts[static_cast<size_t>(i)].used ? inserts[static_cast<size_t>(i)].kind : InsertKind::Pointer) {
      case InsertKind::String:
        v.s = va_arg(args, const char*);
        break;
      case InsertKind::Int:
        v.i = va_arg(args, int32_t);
        break;
      case InsertKind::Int64:
        v.ll = va_arg(args, int64_t);
        break;
      case InsertKind::Double:
        v.d = va_arg(args, double);
        break;
      case InsertKind::Pointer:
        v.p = va_arg(args, const void*);
        break;
    }
    values[static_cast<size_t>(i)] = v;
  }
  va_end(args);

  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    int number = 0;
    int digits = InsertNumber(p + 1, &number);
    if (digits == 0) {
      char next = p[1];
      // A lone '%' at the end is dropped, and %0 ends the message there without a line break.
      if (next == '\0') break;
      ++p;
      if (next == '0') break;
      if (next == 'n')
        out += "\r\n";
      else
        out += next;  // %% and the other escapes give the character itself
      continue;
    }
    p += digits;
    // Must skip the same characters as the first pass. Without a closing '!' the opening one is
    // ordinary text and is written out.
    if (p[1] == '!') {
      const char* close = std::strchr(p + 2, '!');
      if (close) p = close;
    }
    const InsertSpec& conversion = inserts[static_cast<size_t>(number)];
    out += FormatOne(conversion.conversion, conversion.kind, values[static_cast<size_t>(number)]);
  }
  m_text = std::move(out);
}

BOOL CString::LoadString(UINT id) { return LoadString(g_resourceHandle(), id); }

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
  if (!g_loadString) return FALSE;
  // The loader truncates to the buffer; grow until the text fits with room to spare.
  for (int size = 256; size <= (1 << 20); size *= 4) {
    std::vector<char> buf(static_cast<size_t>(size), '\0');
    int n = g_loadString(instance, id, buf.data(), size);
    // An empty result counts as failure too, and m_text keeps its former value.
    if (n <= 0) return FALSE;
    // In the 256-byte buffer a result of 251 is accepted, while 252 may have been cut and is tried
    // again with 1024.
    if (n < size - 4) {  // a UTF-8 sequence cut at the end leaves up to 3 bytes unused
      m_text.assign(buf.data(), static_cast<size_t>(n));
      return TRUE;
    }
  }
  return FALSE;
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, const char* b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const char* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, char b) {
  CString r(a);
  r += b;
  return r;
}

// Null restores LoadStringA. The previous hook is returned so that a caller can put it back
// afterwards.
CStringLoadStringHook SetCStringLoadStringHook(CStringLoadStringHook hook) {
  CStringLoadStringHook old = g_loadString;
  g_loadString = hook ? hook : &LoadStringA;
  return old;
}

CStringResourceHandleHook SetCStringResourceHandleHook(CStringResourceHandleHook hook) {
  CStringResourceHandleHook old = g_resourceHandle;
  // One-argument LoadString calls this pointer without a check, so null must be replaced by the
  // default here.
  g_resourceHandle = hook ? hook : &AfxGetResourceHandle;
  return old;
}
