/*
 * Maps integer tokens to shared objects in a single table, with one mutex held around each access.
 * Each entry records a kind and a C++ type; lookup demands both, closing only the kind. Lookup
 * hands out a shared_ptr, so an object in use outlives the closing of its token.
 */
#include "platform/handles.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qel {
namespace {

struct Entry {
  HandleKind kind;
  std::type_index type;
  std::shared_ptr<void> object;
};

struct Table {
  std::mutex lock;
  uint32_t next = 1;
  std::unordered_map<uint32_t, Entry> entries;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static that closes handles at exit
  return *table;
}

}  // namespace

namespace detail {

uint32_t AllocHandle(HandleKind kind, const std::type_info& type, std::shared_ptr<void> object) {
  if (!object) return 0;
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  // The counter stops at the limit instead of wrapping, which would hand out old tokens again.
  if (t.next >= kHandleTokenLimit) return 0;
  uint32_t token = t.next++;
  t.entries.emplace(token, Entry{kind, std::type_index(type), std::move(object)});
  return token;
}

std::shared_ptr<void> LookupHandle(uint32_t token, HandleKind kind, const std::type_info& type) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.entries.find(token);
  // The type test protects the templated LookupHandle, which casts the void pointer to T without a
  // check of its own.
  if (it == t.entries.end() || it->second.kind != kind || it->second.type != std::type_index(type)) return nullptr;
  return it->second.object;
}

}  // namespace detail

bool CloseHandleToken(uint32_t token, HandleKind kind) {
  // Must stay declared before `hold`: locals are destroyed in reverse order, so the mutex is
  // released first. It is not recursive.
  std::shared_ptr<void> doomed;  // destroyed outside the lock: its destructor may close handles
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.entries.find(token);
  if (it == t.entries.end() || it->second.kind != kind) return false;
  doomed = std::move(it->second.object);
  t.entries.erase(it);
  return true;
}

bool IsHandleOfKind(uint32_t token, HandleKind kind) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.entries.find(token);
  return it != t.entries.end() && it->second.kind == kind;
}

size_t LiveHandleCount(HandleKind kind) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  size_t n = 0;
  for (const auto& [token, entry] : t.entries)
    if (entry.kind == kind) ++n;
  return n;
}

}  // namespace qel
