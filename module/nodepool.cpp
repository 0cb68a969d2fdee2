/*
 * Hands out fixed-size blocks from large malloc'd chunks and shares one pool per size class
 * through a reference-counted registry. A freed block waits in a small array, from which the next
 * allocation takes it straight back; when that array is full, a flush sorts it by address and
 * threads the blocks onto their chunks' free lists. Both the chunk table and the registry's table
 * stay sorted, since lookups in them are binary searches. Public methods take the lock, while the
 * private helpers expect it to be held already and must not call back into the public ones.
 */
#include "module/nodepool.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lorimark {

// --- NodePool -------------------------------------------------------------------------------------------

class NodePool::Lock {
 public:
  // A null mutex makes both ends a no-op, which is how a pool built without thread safety skips
  // locking.
  explicit Lock(std::mutex* section) : section_(section) {
    if (section_) section_->lock();
  }
  ~Lock() {
    if (section_) section_->unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  std::mutex* section_;
};

namespace {

// The link lives in the block's own first bytes, so it exists only while the block is on a free
// list; once handed out, the user's data overwrites it.
void*& NextFree(void* block) { return *static_cast<void**>(block); }

}  // namespace

NodePool::NodePool(uint32_t blockSize, uint32_t chunkSize, bool threadSafe) {
  if (blockSize > kMaxBlockSize) throw std::length_error("node pool: block size of 2^27 bytes or more");
  blockSize_ = blockSize < 4 ? 4 : blockSize;
  // A free block holds the link to the next one, which is wider than the smallest class here.
  stride_ = blockSize_ < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : blockSize_;
  // Rounds up so that each block stays aligned for the link stored in it. With 8-byte pointers a
  // block size of 4 gives a stride of 8, and 12 gives (12 + 7) / 8 * 8 = 16.
  stride_ = (stride_ + alignof(void*) - 1) / alignof(void*) * alignof(void*);
  const uint32_t minimum = 32u * stride_;  // below 2^32: the stride is under 2^27 + 8
  chunkBytes_ = chunkSize > minimum ? chunkSize : minimum;
  blocksPerChunk_ = chunkBytes_ / stride_;
  // The mutex is the constructor's only allocation and comes last, so a throw here leaves nothing
  // behind to free.
  if (threadSafe) {
    lock_ = new std::mutex;
  }
}

NodePool::~NodePool() {
  // Must precede the frees below, because flushing writes links into the chunks. No lock is taken:
  // no other thread may still be using the pool.
  if (cacheCount_ > 0) FlushLocked();
  currentChunk_ = kNoChunk;
  for (uint32_t i = chunkCount_; i > 0; --i) std::free(chunks_[i - 1].base);
  delete lock_;
  std::free(chunks_);
}

uint32_t NodePool::ChunkCount() const {
  Lock hold(lock_);
  return chunkCount_;
}

uint32_t NodePool::CacheCount() const {
  Lock hold(lock_);
  return cacheCount_;
}

uint32_t NodePool::CurrentChunk() const {
  Lock hold(lock_);
  return currentChunk_;
}

uint32_t NodePool::ChunkUsed(uint32_t index) const {
  Lock hold(lock_);
  return index < chunkCount_ ? chunks_[index].used : 0;
}

bool NodePool::Owns(const void* address) const {
  Lock hold(lock_);
  const auto* p = static_cast<const BYTE*>(address);
  const uint32_t index = FindChunk(p, 0);
  // The bound leaves out the free map behind the blocks, but a tail too short for a block counts
  // as owned: 0x4000 bytes at stride 24 hold 682 blocks and leave 16 bytes.
  return index != kNoChunk && p < chunks_[index].base + chunkBytes_;
}

uint64_t NodePool::DroppedBlocks() const {
  Lock hold(lock_);
  return dropped_;
}

void* NodePool::Alloc() {
  Lock hold(lock_);
  // Last in, first out. Neither the chunk's count nor its free bit changes, because a cached block
  // still counts as used by its chunk.
  if (cacheCount_ > 0) return cache_[--cacheCount_];
  if (currentChunk_ == kNoChunk || chunks_[currentChunk_].freeHead == nullptr) {
    currentChunk_ = kNoChunk;
    // Takes the lowest-addressed chunk that has a free block, so new memory is requested only when
    // all free lists are empty.
    for (uint32_t i = 0; i < chunkCount_; ++i) {
      if (chunks_[i].freeHead != nullptr) {
        currentChunk_ = i;
        break;
      }
    }
    if (currentChunk_ == kNoChunk) AddChunk();  // sets the current chunk, or throws
  }
  Chunk& chunk = chunks_[currentChunk_];
  void* block = chunk.freeHead;
  chunk.freeHead = NextFree(block);
  ++chunk.used;
  // The bit must follow the list: a flush would take a block whose bit stayed set for one already
  // free and drop it.
  MarkFree(chunk, static_cast<size_t>(static_cast<BYTE*>(block) - chunk.base) / stride_, false);
  return block;
}

void NodePool::AddChunk() {
  // The table grows before the memory is taken, so a failure of either changes nothing.
  if (chunkCount_ == chunkCapacity_) {
    // Doubles but saturates instead of wrapping; the next line covers the empty table, so capacity
    // runs 0, 1, 2, 4.
    uint32_t capacity = chunkCapacity_ > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * chunkCapacity_;
    if (capacity < chunkCount_ + 1) capacity = chunkCount_ + 1;
    auto* table = static_cast<Chunk*>(std::calloc(capacity, sizeof(Chunk)));
    if (table == nullptr) throw std::bad_alloc();
    if (chunkCount_ > 0) std::memcpy(table, chunks_, chunkCount_ * sizeof(Chunk));
    std::free(chunks_);
    chunks_ = table;
    chunkCapacity_ = capacity;
  }
  // The blocks, then one bit a block telling whether it is on the free list.
  auto* base = static_cast<BYTE*>(std::malloc(static_cast<size_t>(chunkBytes_) + FreeMapBytes()));
  if (base == nullptr) throw std::bad_alloc();
  // All bits start set because the loop below links every block into the free list.
  std::memset(base + chunkBytes_, 0xFF, FreeMapBytes());

  // Finds the slot that keeps the table ordered by base address, which FindChunk's binary search
  // depends on.
  uint32_t lo = 0, hi = chunkCount_;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (chunks_[mid].base < base)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::memmove(chunks_ + lo + 1, chunks_ + lo, (chunkCount_ - lo) * sizeof(Chunk));
  ++chunkCount_;
  for (uint32_t i = 0; i < blocksPerChunk_; ++i)
    NextFree(base + static_cast<size_t>(i) * stride_) =
        i + 1 < blocksPerChunk_ ? base + static_cast<size_t>(i + 1) * stride_ : nullptr;
  chunks_[lo] = Chunk{base, base, 0};
  currentChunk_ = lo;
}

size_t NodePool::FreeMapBytes() const { return (static_cast<size_t>(blocksPerChunk_) + 7) / 8; }

// Block 10 is bit 2 of the map's byte 1. The map starts right after the chunk's chunkBytes_ bytes.
bool NodePool::IsFree(const Chunk& chunk, size_t n) const { return (chunk.base[chunkBytes_ + n / 8] >> (n % 8)) & 1; }

void NodePool::MarkFree(Chunk& chunk, size_t n, bool free) {
  BYTE& bits = chunk.base[chunkBytes_ + n / 8];
  bits = free ? static_cast<BYTE>(bits | (1u << (n % 8))) : static_cast<BYTE>(bits & ~(1u << (n % 8)));
}

// The caller makes sure that index is not the current chunk. A current chunk further up moves down
// with its record: removing 1 turns current 3 into 2.
void NodePool::RemoveChunk(uint32_t index) {
  std::free(chunks_[index].base);
  std::memmove(chunks_ + index, chunks_ + index + 1, (chunkCount_ - index - 1) * sizeof(Chunk));
  --chunkCount_;
  if (currentChunk_ != kNoChunk && currentChunk_ > index) --currentChunk_;
}

// Nothing about the block is checked here; a foreign or misaligned pointer is noticed, and counted
// as dropped, only if it is still cached at a flush.
void NodePool::Free(void* block) {
  if (block == nullptr) return;
  Lock hold(lock_);
  // Makes room before storing, so with no allocations between, the 257th free triggers the flush
  // and is then cached alone.
  if (cacheCount_ == kCacheSize) FlushLocked();
  cache_[cacheCount_++] = block;
}

void NodePool::Flush() {
  Lock hold(lock_);
  FlushLocked();
}

// Quicksort by address with an explicit stack of ranges, so a hostile order cannot deepen the
// call stack; the smaller part is pushed last and so handled first, bounding the stack.
void NodePool::SortCache() {
  struct Range {
    int32_t lo, hi;  // inclusive
  };
  Range stack[64];
  int depth = 0;
  stack[depth++] = Range{0, static_cast<int32_t>(cacheCount_) - 1};
  // Compares as integers because the built-in < on pointers into different chunks has no specified
  // result.
  auto less = [](void* a, void* b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); };
  while (depth > 0) {
    Range r = stack[--depth];
    if (r.hi - r.lo < 1) continue;
    if (r.hi - r.lo == 1) {
      if (less(cache_[r.hi], cache_[r.lo])) std::swap(cache_[r.lo], cache_[r.hi]);
      continue;
    }
    // Short ranges go faster by insertion than by further partitions.
    if (r.hi - r.lo < 12) {
      for (int32_t k = r.lo + 1; k <= r.hi; ++k) {
        void* v = cache_[k];
        int32_t m = k;
        for (; m > r.lo && less(v, cache_[m - 1]); --m) cache_[m] = cache_[m - 1];
        cache_[m] = v;
      }
      continue;
    }
    // The pivot is kept by value, since the swaps below may move it to another slot.
    void* pivot = cache_[r.lo + (r.hi - r.lo) / 2];
    int32_t i = r.lo, j = r.hi;
    while (i <= j) {
      while (less(cache_[i], pivot)) ++i;
      while (less(pivot, cache_[j])) --j;
      // Swaps and steps even when both entries equal the pivot; without that step, duplicate
      // pointers would stall the loop.
      if (i <= j) std::swap(cache_[i++], cache_[j--]);
    }
    Range left{r.lo, j}, right{i, r.hi};
    // Makes left the smaller part. Each part handled while a larger one waits is at most half its
    // parent, so 256 entries stay far below the 64 slots.
    if (left.hi - left.lo > right.hi - right.lo) std::swap(left, right);
    stack[depth++] = right;
    stack[depth++] = left;
  }
}

uint32_t NodePool::FindChunk(const BYTE* address, uint32_t from) const {
  // The last chunk whose base is not above the address.
  uint32_t lo = from, hi = chunkCount_;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (chunks_[mid].base <= address)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The result can be from - 1 when the chunk at from starts above the address, so callers still
  // have to check the end of the chunk found.
  return lo == 0 ? kNoChunk : lo - 1;
}

void NodePool::FlushLocked() {
  if (cacheCount_ > 1) SortCache();
  // Offset of the last block's start, not of the chunk's end: 682 blocks at stride 24 give 681 *
  // 24 = 16344.
  const size_t span = static_cast<size_t>(blocksPerChunk_ - 1) * stride_;
  uint32_t from = 0;
  uint32_t i = 0;
  while (i < cacheCount_) {
    auto* first = static_cast<BYTE*>(cache_[i]);
    uint32_t index = FindChunk(first, from);
    if (index == kNoChunk || first > chunks_[index].base + span) {
      ++dropped_;  // before the first chunk, or past the end of its chunk
      ++i;
      continue;
    }
    // Sorted order means later addresses are no lower, so the next search can skip the chunks
    // before this one.
    from = index;
    Chunk& chunk = chunks_[index];
    const BYTE* last = chunk.base + span;
    uint32_t taken = 0;
    // Handles the whole run that falls in this chunk with a single search. The first entry has
    // already passed the range check, so the outer loop always advances.
    for (; i < cacheCount_ && static_cast<BYTE*>(cache_[i]) <= last; ++i) {
      auto* block = static_cast<BYTE*>(cache_[i]);
      const size_t offset = static_cast<size_t>(block - chunk.base);
      // At stride 24, offset 48 is block 2, while offset 40 gives n = 1 and 1 * 24 != 40, so that
      // pointer is dropped.
      const size_t n = offset / stride_;
      // Between two blocks, or already free (freed twice): pushing it would hand it out twice.
      if (n * stride_ != offset || IsFree(chunk, n)) {
        ++dropped_;
        continue;
      }
      MarkFree(chunk, n, true);
      NextFree(block) = chunk.freeHead;
      chunk.freeHead = block;
      ++taken;
    }
    // Only blocks whose bit went from clear to set are subtracted, which keeps used equal to the
    // number of blocks off the free list.
    chunk.used -= taken;
    // The current chunk is kept even when empty, so currentChunk_ never refers to a removed
    // record.
    if (chunk.used == 0 && currentChunk_ != kNoChunk && currentChunk_ != index) {
      RemoveChunk(index);
      // The next run's chunk lies at or after the removed record's place.
      from = index;
    }
  }
  cacheCount_ = 0;
}

// --- NodePoolRegistry -------------------------------------------------------------------------------

class NodePoolRegistry::Guard {
 public:
  // If this throws, the destructor does not run, so ReleaseMutex is called only after a successful
  // wait.
  explicit Guard(HANDLE mutex) : mutex_(mutex) {
    if (mutex_ == 0 || WaitForSingleObject(mutex_, INFINITE) != WAIT_OBJECT_0)
      throw std::runtime_error("node pool registry: its mutex cannot be taken");
  }
  ~Guard() { ReleaseMutex(mutex_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  HANDLE mutex_;
};

NodePoolRegistry::NodePoolRegistry() : mutex_(CreateMutexA(nullptr, FALSE, nullptr)) {}

// Deletes the pools whatever their reference counts, so no allocator may use this registry or its
// pools afterwards.
NodePoolRegistry::~NodePoolRegistry() {
  for (uint32_t i = 0; i < count_; ++i) delete entries_[i].pool;
  std::free(entries_);
  if (mutex_ != 0) CloseHandle(mutex_);
}

NodePoolRegistry& NodePoolRegistry::Instance() {
  static NodePoolRegistry registry;
  return registry;
}

// Sizes 0 to 4 give 4, 5 to 8 give 8, and 9 gives 16.
uint32_t NodePoolRegistry::SizeClass(size_t size) {
  if (size > NodePool::kMaxBlockSize) throw std::length_error("node pool: block size of 2^27 bytes or more");
  if (size <= 4) return 4;
  return static_cast<uint32_t>((size + 7) / 8 * 8);
}

// Index of the first pool whose block size is not smaller, or count_ when there is none; the same
// index is where a new class is inserted. The caller holds the mutex.
uint32_t NodePoolRegistry::LowerBound(uint32_t blockSize) const {
  uint32_t lo = 0, hi = count_;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (entries_[mid].pool->BlockSize() < blockSize)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

NodePool* NodePoolRegistry::Acquire(size_t size) {
  const uint32_t blockSize = SizeClass(size);
  Guard hold(mutex_);
  const uint32_t at = LowerBound(blockSize);
  if (at < count_ && entries_[at].pool->BlockSize() == blockSize) {
    ++entries_[at].references;
    return entries_[at].pool;
  }
  // Built before the table is touched: if this or the table's allocation fails, the registry is
  // unchanged.
  auto* pool = new NodePool(blockSize, kChunkSize, true);
  if (count_ == capacity_) {
    uint32_t capacity = capacity_ * 2 > count_ + 1 ? capacity_ * 2 : count_ + 1;
    auto* entries = static_cast<Entry*>(std::malloc(capacity * sizeof(Entry)));
    if (entries == nullptr) {
      delete pool;
      throw std::bad_alloc();
    }
    // Copies around a gap at index at, so growing and inserting take one pass. The count checks
    // keep the null table of an empty registry out of memcpy.
    if (at > 0) std::memcpy(entries, entries_, at * sizeof(Entry));
    if (count_ > at) std::memcpy(entries + at + 1, entries_ + at, (count_ - at) * sizeof(Entry));
    std::free(entries_);
    entries_ = entries;
    capacity_ = capacity;
  } else {
    std::memmove(entries_ + at + 1, entries_ + at, (count_ - at) * sizeof(Entry));
  }
  entries_[at] = Entry{1, pool};
  ++count_;
  return pool;
}

void NodePoolRegistry::Release(NodePool* pool) {
  if (pool == nullptr) return;
  NodePool* doomed = nullptr;
  {
    Guard hold(mutex_);
    // Found by identity: a pointer that is not registered is never read through.
    uint32_t at = 0;
    while (at < count_ && entries_[at].pool != pool) ++at;
    if (at == count_) return;
    if (--entries_[at].references > 0) return;
    // The entry leaves the table under the mutex, so no later Acquire can return this pool; the
    // deletion itself, with its flush and frees, runs after the mutex is released.
    doomed = pool;
    std::memmove(entries_ + at, entries_ + at + 1, (count_ - at - 1) * sizeof(Entry));
    if (--count_ == 0) {
      std::free(entries_);
      entries_ = nullptr;
      capacity_ = 0;
    }
  }
  delete doomed;
}

// The pointer stays valid only while someone else holds a reference to the pool.
NodePool* NodePoolRegistry::Find(size_t size) const {
  const uint32_t blockSize = SizeClass(size);
  Guard hold(mutex_);
  const uint32_t at = LowerBound(blockSize);
  return at < count_ && entries_[at].pool->BlockSize() == blockSize ? entries_[at].pool : nullptr;
}

uint32_t NodePoolRegistry::References(const NodePool* pool) const {
  Guard hold(mutex_);
  for (uint32_t i = 0; i < count_; ++i)
    if (entries_[i].pool == pool) return entries_[i].references;
  return 0;
}

}  // namespace lorimark
