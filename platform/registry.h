// The registry stand-in. HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE live in one
// file whose path is a setting of the platform layer: SetRegistryFile, else the environment
// variable "QEL_REGISTRY_FILE", else $HOME/.qel-registry. Key and value names are
// case-insensitive and case-preserving; empty path segments ("A\\\\B", a leading or trailing
// separator) are skipped. Every change is written to a temporary file that is renamed over the
// old one, so a failed write leaves the stored registry as it was. A file that does not parse
// is never half-read: every call then fails with ERROR_BADDB and nothing overwrites the file.
#pragma once

#include <string>

#include "platform/ole.h"  // FILETIME
#include "platform/wintypes.h"

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY*;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Access rights are accepted and not enforced. A null or empty subKey opens the key itself
// (a new handle to it). Results are ERROR_* codes.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LSTATUS RegCloseKey(HKEY key);

// A null name is the key's default value. With a null data pointer only the type and size are
// reported; a buffer smaller than the value gives ERROR_MORE_DATA and the size needed. A string
// value stored without its NUL gets one in the buffer when there is room (not counted).
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// The default value of subKey as a string (creates subKey for the set).
LSTATUS RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LPLONG dataSize);
LSTATUS RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); a root cannot be deleted.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with all its subkeys and values; a null subKey clears the key itself.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);

// Enumeration by index: subkeys in the order their names sort ignoring case, values in the order
// they were first set; ERROR_NO_MORE_ITEMS past the end. Name sizes are in characters: in, the buffer's capacity; out,
// the length without the NUL.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

namespace qel {
// Names the registry file; an empty path goes back to "QEL_REGISTRY_FILE", else the default.
void SetRegistryFile(const std::string& path);
std::string RegistryFilePath();
// Drops the in-memory copy so that the next call reads the file again (tests of persistence).
void ReloadRegistry();
// Live key handles (tests check that none leaked).
size_t OpenRegistryKeyCount();

// A value of exactly four bytes (REG_DWORD, or any type that long), little-endian. A missing value
// gives ERROR_FILE_NOT_FOUND, a longer one ERROR_MORE_DATA, a shorter one ERROR_INVALID_DATA; *value
// changes only on ERROR_SUCCESS. type, when given, receives the stored type whenever there is one.
LSTATUS RegQueryDword(HKEY key, LPCSTR name, DWORD* value, DWORD* type = nullptr);
// Stores value as REG_DWORD, little-endian.
LSTATUS RegSetDword(HKEY key, LPCSTR name, DWORD value);
}  // namespace qel
