/*
 * Checks the size of each request before it reaches operator new, with a shared atomic countdown
 * that can make a chosen request fail.
 */
#include "annotation/valuealloc.h"

#include <atomic>
#include <new>

namespace qel {
namespace {
std::atomic<int> g_failCountdown{0};

bool InjectedFailure() {
  int n = g_failCountdown.load();
  while (n > 0) {
    // A failed exchange reloads n and the loop retries. From 3, successive calls leave 2, 1 and 0,
    // and only the third reports failure.
    if (g_failCountdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}
}  // namespace

void* TryAllocateElements(int64_t count, size_t elementSize) noexcept {
  if (count <= 0 || elementSize == 0) return nullptr;
  // Dividing the limit avoids overflow in the product: with 8-byte elements, 536870912 pass and
  // one more is refused.
  if (static_cast<uint64_t>(count) > kMaxElementBlockBytes / elementSize) return nullptr;
  if (InjectedFailure()) return nullptr;
  return ::operator new(static_cast<size_t>(count) * elementSize, std::nothrow);
}

void* AllocateElements(int64_t count, size_t elementSize) {
  if (count == 0) return nullptr;
  void* block = TryAllocateElements(count, elementSize);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeElements(void* block) noexcept { ::operator delete(block); }

void FailElementAllocationAt(int n) { g_failCountdown.store(n < 0 ? 0 : n); }

}  // namespace qel
