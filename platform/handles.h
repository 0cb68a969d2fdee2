// The process-wide handle table. Handles that cross an interface as 32-bit values (modules,
// registry keys, memory blocks, windows, GDI objects, ...) are tokens from this table, never
// truncated pointers. 0 is never a valid token, and a token once closed is never handed out
// again: tokens count upwards, so a stale handle fails cleanly instead of reaching a new object.
#pragma once

#include <memory>
#include <typeinfo>

#include "platform/wintypes.h"

namespace qel {

// What a token stands for. A lookup names the kind it expects and gets nothing for another.
enum class HandleKind : uint32_t {
  Module = 1,
  RegistryKey,
  GlobalMemory,
  Window,
  DeviceContext,
  GdiObject,
  Menu,
  Resource,
  Event,
  Mutex,
  Cursor,
  Icon,
  // Layers above the platform may use kinds from here on.
  FirstUserKind = 0x100,
};

// Tokens stay below this value; the predefined registry roots (0x80000000 and up) lie above it.
constexpr uint32_t kHandleTokenLimit = 0x7FFFFFFFu;

namespace detail {
uint32_t AllocHandle(HandleKind kind, const std::type_info& type, std::shared_ptr<void> object);
std::shared_ptr<void> LookupHandle(uint32_t token, HandleKind kind, const std::type_info& type);
}  // namespace detail

// Makes a new token for the object; 0 when the token space is used up or object is null.
template <typename T>
uint32_t AllocHandle(HandleKind kind, std::shared_ptr<T> object) {
  return detail::AllocHandle(kind, typeid(T), std::static_pointer_cast<void>(std::move(object)));
}

// The object behind a live token of this kind and type, or null.
template <typename T>
std::shared_ptr<T> LookupHandle(uint32_t token, HandleKind kind) {
  return std::static_pointer_cast<T>(detail::LookupHandle(token, kind, typeid(T)));
}

// Closes a live token of this kind; false when the token is unknown, closed or of another kind.
// The object goes when the last shared_ptr to it does.
bool CloseHandleToken(uint32_t token, HandleKind kind);

// True for a live token of this kind.
bool IsHandleOfKind(uint32_t token, HandleKind kind);

// Number of live tokens of a kind (tests check that nothing leaked).
size_t LiveHandleCount(HandleKind kind);

}  // namespace qel
