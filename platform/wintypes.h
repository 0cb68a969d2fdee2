// Windows integer, handle, result and GUID types as this project fixes them on 64-bit Linux.
// The system was written for 32-bit Windows: every type below keeps its 32-bit width so that
// persisted layouts and size rules stay as they were. Never use `long` for these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = uint8_t;
using UCHAR = uint8_t;
using UI1 = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using UI2 = uint16_t;
using SHORT = int16_t;
using INT = int32_t;
using LONG = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using UI4 = uint32_t;
using COLORREF = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPOLESTR = char16_t*;
using LPCOLESTR = const char16_t*;
using BSTR = char16_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = uint8_t*;
using LPDWORD = uint32_t*;
using LPLONG = int32_t*;

// Message parameters carry pointers (WM_DRAWITEM and friends), so they are pointer-sized here.
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Handles that cross an interface are 32-bit tokens from the platform's handle table.
using HANDLE = uint32_t;
using HWND = uint32_t;
using HINSTANCE = uint32_t;
using HMODULE = uint32_t;
using HKEY = uint32_t;
using HMENU = uint32_t;
using HBITMAP = uint32_t;
using HPALETTE = uint32_t;
using HBRUSH = uint32_t;
using HPEN = uint32_t;
using HFONT = uint32_t;
using HGDIOBJ = uint32_t;
using HDC = uint32_t;
using HRGN = uint32_t;
using HCURSOR = uint32_t;
using HICON = uint32_t;
using HRSRC = uint32_t;
using HGLOBAL = uint32_t;

#ifndef TRUE
// A BOOL is a 32-bit integer and may hold nonzero values other than 1, so test it against FALSE
// rather than comparing it with TRUE.
#define TRUE 1
#define FALSE 0
#endif

// HRESULT constants are written as their bit patterns; the cast keeps them int32_t.
#define QEL_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))

constexpr HRESULT S_OK = 0;
// S_FALSE is positive, so SUCCEEDED accepts it. A caller that must tell it from S_OK, as with
// IOutlineGenerator::Init declining a view, has to compare with S_OK itself.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = QEL_HR(0x80004001u);
constexpr HRESULT E_NOINTERFACE = QEL_HR(0x80004002u);
constexpr HRESULT E_POINTER = QEL_HR(0x80004003u);
constexpr HRESULT E_ABORT = QEL_HR(0x80004004u);
constexpr HRESULT E_FAIL = QEL_HR(0x80004005u);
constexpr HRESULT CO_E_NOT_SUPPORTED = QEL_HR(0x80004021u);
constexpr HRESULT E_PENDING = QEL_HR(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = QEL_HR(0x8000FFFFu);
// This value and the next three carry a Win32 error number in their low 16 bits, and
// HRESULT_FROM_WIN32 yields the same values: ERROR_ACCESS_DENIED (5) gives 0x80070005 and
// ERROR_INVALID_PARAMETER (87, 0x57) gives 0x80070057.
constexpr HRESULT E_ACCESSDENIED = QEL_HR(0x80070005u);
constexpr HRESULT E_HANDLE = QEL_HR(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = QEL_HR(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = QEL_HR(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = QEL_HR(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = QEL_HR(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = QEL_HR(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = QEL_HR(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = QEL_HR(0x80040151u);
constexpr HRESULT SELFREG_E_CLASS = QEL_HR(0x80040201u);
constexpr HRESULT CO_E_NOTINITIALIZED = QEL_HR(0x800401F0u);
constexpr HRESULT CO_E_DLLNOTFOUND = QEL_HR(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = QEL_HR(0x800401F9u);
constexpr HRESULT CO_E_CLASSSTRING = QEL_HR(0x800401F3u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = QEL_HR(0x80040003u);
constexpr HRESULT DV_E_FORMATETC = QEL_HR(0x80040064u);
// An alias, not a second code: the two names compare equal and cannot both be case labels in one
// switch.
constexpr HRESULT DATA_E_FORMATETC = DV_E_FORMATETC;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = QEL_HR(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = QEL_HR(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = QEL_HR(0x80040102u);
// Some storage codes share their low word with a Win32 error but have 0x8003 above it.
// STG_E_FILENOTFOUND is 0x80030002, while HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is 0x80070002,
// so a test for one does not catch the other.
constexpr HRESULT STG_E_INVALIDFUNCTION = QEL_HR(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = QEL_HR(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = QEL_HR(0x80030005u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = QEL_HR(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = QEL_HR(0x80030009u);
constexpr HRESULT STG_E_WRITEFAULT = QEL_HR(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = QEL_HR(0x8003001Eu);
constexpr HRESULT STG_E_INVALIDPARAMETER = QEL_HR(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = QEL_HR(0x80030070u);
constexpr HRESULT STG_E_OLDFORMAT = QEL_HR(0x80030104u);
constexpr HRESULT STG_E_CANTSAVE = QEL_HR(0x80030103u);
constexpr HRESULT STG_E_DOCFILECORRUPT = QEL_HR(0x80030109u);
constexpr HRESULT STG_E_REVERTED = QEL_HR(0x80030102u);

// The top bit of an HRESULT marks failure, and in a signed 32-bit type that bit makes the value
// negative: 0x80004005 is below zero. In a wider integer the same pattern would be positive and
// would count as success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Win32 error codes (registry and kernel calls return these).
constexpr LONG ERROR_SUCCESS = 0;
// These codes are positive, so SUCCEEDED would take any of them for success. Compare them with
// ERROR_SUCCESS, or convert them with HRESULT_FROM_WIN32 first.
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
// Converts to exactly E_OUTOFMEMORY (0x8007000E), whereas ERROR_NOT_ENOUGH_MEMORY (8) becomes
// 0x80070008, which is a different HRESULT.
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
// Registry enumeration returns this at the normal end of a list, so such a loop treats it as
// completion and not as an error.
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;

// Zero stays S_OK, and a negative value passes through unchanged, so an existing failure HRESULT
// is not wrapped twice. A positive code keeps its low 16 bits under 0x8007: ERROR_MORE_DATA (234,
// 0xEA) becomes 0x800700EA.
constexpr HRESULT HRESULT_FROM_WIN32(LONG e) {
  return e <= 0 ? static_cast<HRESULT>(e) : static_cast<HRESULT>((static_cast<uint32_t>(e) & 0xFFFFu) | 0x80070000u);
}

// A GUID: one 32-bit, two 16-bit and eight 8-bit fields; persisted little-endian field by field.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// The fields add up to 4 + 2 + 2 + 8 = 16 bytes, so there is no padding. The memcmp comparisons
// below depend on this, since padding bytes could make equal GUIDs differ.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Orders by bytes in memory, not by the registry text. On a little-endian machine Data1 = 256
// starts with byte 00 and sorts before Data1 = 1, which starts with 01. That is consistent enough
// for a sorted container's key but not for display order.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace qel::detail {
// Returns -1 for a character that is not a hex digit, the terminating NUL included, which lets
// HexField stop at the end of a short text.
constexpr int HexDigit(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}
// Reads n digits, most significant first. "11D1" goes 1, 17, 285, 4561 (0x11D1). Eight digits fill
// the 32-bit result, so n must not exceed 8.
constexpr uint32_t HexField(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) throw "bad GUID text";  // a compile-time error when used in a constant expression
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}
}  // namespace qel::detail

// GUID from its registry text, with or without braces: MakeGuid("{402568EC-D524-11D1-AD93-0060B0A4ACFE}").
constexpr GUID MakeGuid(const char* text) {
  // Skipping the brace lets one set of offsets serve both forms: the dashes fall at 8, 13, 18 and
  // 23, and the digit groups start at 0, 9, 14, 19 and 24.
  const char* s = text[0] == '{' ? text + 1 : text;
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID text";
  GUID g{};
  g.Data1 = qel::detail::HexField(s, 8);
  g.Data2 = static_cast<uint16_t>(qel::detail::HexField(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(qel::detail::HexField(s + 14, 4));
  // Data4 takes its bytes in text order: two from the fourth group, then six from the last. In the
  // example above, AD93 and 0060B0A4ACFE give AD 93 00 60 B0 A4 AC FE.
  g.Data4[0] = static_cast<uint8_t>(qel::detail::HexField(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(qel::detail::HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(qel::detail::HexField(s + 24 + 2 * i, 2));
  return g;
}

// Colour words as Win32 packs them: 0x00BBGGRR.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // Red lands in the low byte: RGB(0x12, 0x34, 0x56) is 0x00563412. The toolbar palette uses
  // 0x00RRGGBB instead, so its entries must have red and blue swapped before they serve as a
  // COLORREF.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Mouse and modifier key flags of mouse messages and drag-and-drop.
constexpr DWORD MK_LBUTTON = 0x0001;
// Each flag is a single bit, so states combine with OR and are tested with AND: the left button
// with Control held is 0x0009.
constexpr DWORD MK_RBUTTON = 0x0002;
constexpr DWORD MK_SHIFT = 0x0004;
constexpr DWORD MK_CONTROL = 0x0008;
constexpr DWORD MK_MBUTTON = 0x0010;
constexpr DWORD MK_ALT = 0x0020;

// By Win32 convention right and bottom lie just outside the area, so the width is right - left and
// the height is bottom - top.
struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;
using POINTL = POINT;
