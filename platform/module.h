// Loadable modules over dlopen. An HMODULE (= HINSTANCE) is a handle-table token; loading an
// already loaded module gives the same token and raises its load count, as on the platform.
#pragma once

#include "platform/wintypes.h"

using FARPROC = void (*)();

// Loads with RTLD_NOW | RTLD_LOCAL; 0 on failure (GetLastError: ERROR_MOD_NOT_FOUND).
HMODULE LoadLibraryA(LPCSTR path);
inline HMODULE LoadLibrary(LPCSTR path) { return LoadLibraryA(path); }
// Drops one load; the last one unloads the module and closes its token.
BOOL FreeLibrary(HMODULE module);
// The address of an exported symbol, or null (ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The module's full path (0: the program). Returns the characters copied without the NUL; when
// the buffer is too small the path is cut, NUL-terminated, size is returned and the last error
// is ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  return GetModuleFileNameA(module, buffer, size);
}
// The token of a loaded module by file name or path (null: the program), without a load
// reference; 0 when it is not loaded.
HMODULE GetModuleHandleA(LPCSTR name);
inline HMODULE GetModuleHandle(LPCSTR name) { return GetModuleHandleA(name); }

// The framework's spellings of LoadLibrary and FreeLibrary.
inline HINSTANCE AfxLoadLibrary(LPCSTR path) { return LoadLibraryA(path); }
inline BOOL AfxFreeLibrary(HINSTANCE module) { return FreeLibrary(module); }

// The token of the module that contains the address (a module finds its own instance handle
// this way), without a load reference; 0 for an address in no module.
HMODULE QelModuleFromAddress(const void* address);

// The typed address of an export: auto f = GetProcAddressAs<HRESULT (*)()>(m, "DllCanUnloadNow").
template <typename F>
F GetProcAddressAs(HMODULE module, LPCSTR name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}
