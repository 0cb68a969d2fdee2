// Kernel stand-ins: last error, environment, file attributes, character conversion between the
// narrow code page (UTF-8 here) and UTF-16, movable memory blocks, interlocked counters and
// critical sections.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

// Windows version: low byte major, next byte minor. The stand-in answers 6.1 unless a test sets another.
DWORD GetVersion();
void SetVersionForTest(BYTE major, BYTE minor);

DWORD GetLastError();
void SetLastError(DWORD error);

// --- environment ---------------------------------------------------------------------------
// Copies the value with its NUL and returns its length; when it does not fit, returns the size
// needed including the NUL and copies nothing; 0 (ERROR_ENVVAR_NOT_FOUND) when unset.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);  // a null value removes it

namespace qel {
// The variable's value, or nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);
}  // namespace qel

// --- files ---------------------------------------------------------------------------------
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Read-only comes from the permission bits (no write bit for anyone), not from access(), so that
// it means the same when the process runs as root. A plain writable file is FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributesA(LPCSTR path);

// --- character conversion --------------------------------------------------------------------
constexpr UINT CP_ACP = 0;  // the narrow code page, which is UTF-8 here
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Both follow the platform's rules: a length of -1 means NUL-terminated and the NUL is converted
// and counted; an output size of 0 asks for the size needed; a too small output fails with 0 and
// ERROR_INSUFFICIENT_BUFFER. Invalid sequences become U+FFFD (or fail with
// ERROR_NO_UNICODE_TRANSLATION under the *_ERR_INVALID_CHARS flags).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength, LPWSTR out, int outChars);
// Code written for a one-byte code page may pass defaultChar and usedDefaultChar: defaultChar is
// ignored (a UTF-16 text always has a UTF-8 form) and *usedDefaultChar tells whether an unpaired
// surrogate had to be replaced.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int textLength, LPSTR out, int outBytes,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace qel {
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Length of a NUL-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);
}  // namespace qel

// --- movable memory blocks (the handle of a STGMEDIUM or a memory stream) ---------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Blocks are always zero-filled here. GlobalLock gives the bytes (valid until a resize or
// free; a zero-sized block gives null); GlobalFree returns 0 on success, the handle on failure.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

namespace qel::detail {
// The bytes of a live block (for the memory stream), or null.
using GlobalBytes = std::vector<uint8_t>;
std::shared_ptr<GlobalBytes> GlobalBlockBytes(HGLOBAL block);
}  // namespace qel::detail

// --- interlocked counters and critical sections ---------------------------------------------
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);

// Unnamed mutexes as handles (recursive and owned by a thread, as on the platform).
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// Names are not supported: a named mutex fails with ERROR_INVALID_PARAMETER.
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);  // FALSE (ERROR_NOT_OWNER) unless this thread owns it
BOOL CloseHandle(HANDLE object);

struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
