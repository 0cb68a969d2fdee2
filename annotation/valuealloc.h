// Raw element storage for the value containers, with checked size arithmetic and a failure
// switch so that tests can prove a failed allocation leaves a container as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

// No container asks for more than this in one block: the data were 32-bit sized.
constexpr uint64_t kMaxElementBlockBytes = uint64_t{1} << 32;

// Storage for `count` elements of `elementSize` bytes (uninitialised), or null when the count is
// negative, the size exceeds kMaxElementBlockBytes, or memory is refused. A count of 0 gives null.
void* TryAllocateElements(int64_t count, size_t elementSize) noexcept;
// As TryAllocateElements, but failure (other than a count of 0) is std::bad_alloc.
void* AllocateElements(int64_t count, size_t elementSize);
void FreeElements(void* block) noexcept;

// Test switch: the n-th allocation from now fails (1: the next one); 0 turns failures off.
void FailElementAllocationAt(int n);

}  // namespace qel
