// Fixed-size block pools shared per size class, and the allocator that puts a node-based
// container's nodes into them.
//
// A pool carves blocks out of chunks of at least 0x4000 bytes and takes freed blocks into a
// 256-entry cache, which goes back to the chunks in address order when it is full: allocation is
// a pointer pop, and the search for a block's chunk is paid once per 256 frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/kernel.h"
#include "platform/wintypes.h"

namespace lorimark {

class NodePool {
 public:
  static constexpr uint32_t kCacheSize = 256;
  static constexpr uint32_t kNoChunk = 0xFFFFFFFFu;
  // 32 blocks of this size would not fit a 32-bit chunk size.
  static constexpr uint32_t kMaxBlockSize = (1u << 27) - 1;

  // Throws std::length_error for a block size above kMaxBlockSize, std::bad_alloc when the lock
  // cannot be made.
  NodePool(uint32_t blockSize, uint32_t chunkSize, bool threadSafe);
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // One block of BlockSize() bytes, aligned for pointers; throws std::bad_alloc when a new chunk
  // is needed and cannot be had.
  void* Alloc();
  // Gives a block back; null is ignored.
  void Free(void* block);
  // Returns the cached blocks to their chunks. Blocks that belong to no chunk, are not on a
  // block boundary or are free already (freed twice) are dropped, so a caller's fault cannot
  // put one block on a free list twice.
  void Flush();

  // The size class this pool serves (its key in the registry).
  uint32_t BlockSize() const { return blockSize_; }
  // The distance between blocks: the block size, but never less than a free link.
  uint32_t Stride() const { return stride_; }
  uint32_t ChunkBytes() const { return chunkBytes_; }
  uint32_t BlocksPerChunk() const { return blocksPerChunk_; }
  uint32_t ChunkCount() const;
  uint32_t CacheCount() const;
  uint32_t CurrentChunk() const;
  // Blocks of chunk `index` handed out and not yet flushed back; 0 for an index out of range.
  uint32_t ChunkUsed(uint32_t index) const;
  // Whether the address lies in one of this pool's chunks.
  bool Owns(const void* address) const;
  // Blocks the flushes dropped as not belonging to this pool's free blocks.
  uint64_t DroppedBlocks() const;

 private:
  struct Chunk {
    BYTE* base;
    void* freeHead;
    uint32_t used;
  };

  class Lock;

  uint32_t FindChunk(const BYTE* address, uint32_t from) const;
  size_t FreeMapBytes() const;
  // Block n of the chunk (counted from its base) is on the chunk's free list.
  bool IsFree(const Chunk& chunk, size_t n) const;
  void MarkFree(Chunk& chunk, size_t n, bool free);
  void AddChunk();
  void RemoveChunk(uint32_t index);
  void FlushLocked();
  void SortCache();

  Chunk* chunks_ = nullptr;
  uint32_t chunkCount_ = 0;
  uint32_t chunkCapacity_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t stride_ = 0;
  uint32_t chunkBytes_ = 0;
  uint32_t blocksPerChunk_ = 0;
  uint32_t currentChunk_ = kNoChunk;
  void* cache_[kCacheSize] = {};
  uint32_t cacheCount_ = 0;
  // A thread-safe pool's lock. It is never taken twice by one thread, so a plain mutex serves:
  // the allocation path stays one uncontended lock and a pointer pop.
  std::mutex* lock_ = nullptr;
  uint64_t dropped_ = 0;
};

// The process-wide pools, one per size class, counted by their users and guarded by a mutex.
class NodePoolRegistry {
 public:
  static constexpr uint32_t kChunkSize = 0x4000;

  NodePoolRegistry();
  ~NodePoolRegistry();
  NodePoolRegistry(const NodePoolRegistry&) = delete;
  NodePoolRegistry& operator=(const NodePoolRegistry&) = delete;

  // The module's registry; made on first use, so it outlives every static made after it.
  static NodePoolRegistry& Instance();

  // Sizes of 4 or less share the 4-byte class; larger ones round up to a multiple of 8.
  static uint32_t SizeClass(size_t size);

  // The shared pool for blocks of `size` bytes, made when absent; one reference is counted.
  // Throws std::length_error for a size above NodePool::kMaxBlockSize, std::bad_alloc when
  // memory runs out, std::runtime_error when the registry's mutex is unusable.
  NodePool* Acquire(size_t size);
  // Gives one reference back; the pool goes with its last one. A pool that is not registered
  // (or null) is ignored.
  void Release(NodePool* pool);

  uint32_t PoolCount() const { return count_; }
  // The registered pool of a size's class without counting a reference; null when none.
  NodePool* Find(size_t size) const;
  // The references counted on `pool`; 0 when it is not registered.
  uint32_t References(const NodePool* pool) const;

 private:
  struct Entry {
    uint32_t references;
    NodePool* pool;
  };
  class Guard;
  uint32_t LowerBound(uint32_t blockSize) const;

  HANDLE mutex_ = 0;
  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// A standard allocator over the registry's pool for sizeof(T). Every copy holds a reference on
// its pool; two allocators of one type are equal when they share a pool, which is always the
// case for the registry's pools. Requests for more than one object go to the general heap.
template <typename T>
class NodePoolAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  static_assert(alignof(T) <= alignof(void*), "pool blocks are aligned for pointers only");

  NodePoolAllocator() : NodePoolAllocator(NodePoolRegistry::Instance()) {}
  explicit NodePoolAllocator(NodePoolRegistry& registry) : registry_(&registry), pool_(registry.Acquire(sizeof(T))) {}
  NodePoolAllocator(const NodePoolAllocator& other) : NodePoolAllocator(*other.registry_) {}
  template <typename U>
  NodePoolAllocator(const NodePoolAllocator<U>& other) : NodePoolAllocator(*other.Registry()) {}
  NodePoolAllocator& operator=(const NodePoolAllocator& other) {
    if (this != &other) {
      NodePool* pool = other.registry_->Acquire(sizeof(T));
      Release();
      registry_ = other.registry_;
      pool_ = pool;
    }
    return *this;
  }
  ~NodePoolAllocator() { Release(); }

  T* allocate(size_t n) {
    if (n == 1 && pool_ != nullptr) return static_cast<T*>(pool_->Alloc());
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == 1 && pool_ != nullptr)
      pool_->Free(p);
    else
      ::operator delete(p);
  }

  // Gives the pool back to the registry and clears the pointer.
  void Release() {
    if (pool_ != nullptr) registry_->Release(pool_);
    pool_ = nullptr;
  }

  NodePool* Pool() const { return pool_; }
  NodePoolRegistry* Registry() const { return registry_; }

  template <typename U>
  bool operator==(const NodePoolAllocator<U>& other) const {
    return registry_ == other.Registry() &&
           NodePoolRegistry::SizeClass(sizeof(T)) == NodePoolRegistry::SizeClass(sizeof(U));
  }

 private:
  NodePoolRegistry* registry_;
  NodePool* pool_;
};

}  // namespace lorimark
