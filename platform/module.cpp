// Modules over dlopen. Each loaded object (identified by its link map) has one token for as long
// as it stays loaded; the token counts the loads made through LoadLibraryA, and the module is
// dlclose'd once per FreeLibrary, so the loader's own count stays in step.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/handles.h"
#include "platform/kernel.h"

namespace {

struct ModuleEntry {
  void* dl = nullptr;       // the loader's handle (valid while the object is loaded)
  link_map* map = nullptr;  // identity of the loaded object
  std::string path;
  int loads = 0;  // LoadLibraryA calls not yet matched by FreeLibrary
};

std::recursive_mutex& Lock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}
std::map<link_map*, HMODULE>& ByMap() {
  static auto* table = new std::map<link_map*, HMODULE>;
  return *table;
}

std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string PathOf(link_map* map) {
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') return ProgramPath();
  return map->l_name;
}

link_map* MapOf(void* dl) {
  link_map* map = nullptr;
  if (dl == nullptr || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The token for a loaded object, made on first sight. Caller holds the lock.
HMODULE TokenFor(link_map* map, void* dl) {
  auto it = ByMap().find(map);
  if (it != ByMap().end()) return it->second;
  auto entry = std::make_shared<ModuleEntry>();
  entry->dl = dl;
  entry->map = map;
  entry->path = PathOf(map);
  HMODULE token = qel::AllocHandle(qel::HandleKind::Module, entry);
  if (token != 0) ByMap()[map] = token;
  return token;
}

std::shared_ptr<ModuleEntry> Entry(HMODULE module) {
  return qel::LookupHandle<ModuleEntry>(module, qel::HandleKind::Module);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(Lock());
  void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  link_map* map = MapOf(dl);
  HMODULE token = map ? TokenFor(map, dl) : 0;
  auto entry = Entry(token);
  if (!entry) {
    dlclose(dl);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  entry->dl = dl;
  ++entry->loads;
  return token;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  auto entry = Entry(module);
  if (!entry || entry->loads == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --entry->loads;
  std::string path = entry->path;
  dlclose(entry->dl);
  if (entry->loads == 0) {
    // Still loaded (by the program, another library, or the loader's own count)? Then the token
    // stays; else it is closed for good.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr && MapOf(still) == entry->map) {
      dlclose(still);
    } else {
      if (still != nullptr) dlclose(still);
      ByMap().erase(entry->map);
      qel::CloseHandleToken(module, qel::HandleKind::Module);
    }
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  std::shared_ptr<ModuleEntry> entry;
  {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    entry = Entry(module);
  }
  if (!entry || name == nullptr) {
    SetLastError(entry ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = entry->dl ? dlsym(entry->dl, name) : nullptr;
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (module == 0) {
    path = ProgramPath();
  } else {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    auto entry = Entry(module);
    if (!entry) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = entry->path;
  }
  if (buffer == nullptr || size == 0 || path.empty()) {
    SetLastError(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleA(LPCSTR name) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (name == nullptr) {
    void* dl = dlopen(nullptr, RTLD_NOW);
    link_map* map = MapOf(dl);
    HMODULE token = map ? TokenFor(map, dl) : 0;
    if (dl) dlclose(dl);
    return token;
  }
  // A module this table knows, by path or by file name (names ignore case, as there).
  for (const auto& [map, token] : ByMap()) {
    auto entry = Entry(token);
    if (entry && (entry->path == name || strcasecmp(BaseName(entry->path).c_str(), name) == 0)) return token;
  }
  void* dl = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  HMODULE token = TokenFor(MapOf(dl), dl);
  dlclose(dl);  // no load reference is taken; the handle stays usable while the module is loaded
  return token;
}

HMODULE QelModuleFromAddress(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> hold(Lock());
  auto it = ByMap().find(map);
  if (it != ByMap().end()) return it->second;
  // A handle for dlsym without keeping a reference.
  std::string path = PathOf(map);
  void* dl = map->l_name && map->l_name[0] ? dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD) : dlopen(nullptr, RTLD_NOW);
  HMODULE token = TokenFor(map, dl);
  if (dl) dlclose(dl);
  return token;
}
