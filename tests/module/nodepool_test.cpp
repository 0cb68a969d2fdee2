// The node pool: size classes, the shared pools of the registry, LIFO reuse through the cache,
// the flush of a full cache, chunks given back, and the pooled map against std::map.
#include "module/nodepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/modulemanager.h"

namespace lorimark {
namespace {

TEST(NodePoolRegistry, SizesShareTheirClassesPool) {
  struct Case {
    size_t size;
    uint32_t blockSize;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {36, 40}, {40, 40}, {600, 600}};
  NodePoolRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(NodePoolRegistry::SizeClass(c.size), c.blockSize);
    NodePool* pool = registry.Acquire(c.size);
    EXPECT_EQ(pool->BlockSize(), c.blockSize);
    NodePool* again = registry.Acquire(c.blockSize);
    EXPECT_EQ(again, pool);
    registry.Release(again);
    registry.Release(pool);
  }
  EXPECT_EQ(registry.PoolCount(), 0u);
}

TEST(NodePoolRegistry, APoolGoesWithItsLastReferenceAndUnknownPoolsAreIgnored) {
  NodePoolRegistry registry;
  NodePool* a = registry.Acquire(24);
  NodePool* b = registry.Acquire(20);
  NodePool* small = registry.Acquire(3);
  NodePool* big = registry.Acquire(100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(registry.References(a), 2u);
  EXPECT_EQ(registry.PoolCount(), 3u);

  NodePool stranger(24, 0x4000, false);
  registry.Release(&stranger);
  registry.Release(nullptr);
  EXPECT_EQ(registry.References(a), 2u);

  registry.Release(a);
  EXPECT_EQ(registry.References(b), 1u);
  EXPECT_EQ(registry.PoolCount(), 3u);
  registry.Release(b);
  EXPECT_EQ(registry.PoolCount(), 2u);
  // The remaining entries keep their order: a new middle class lands between them.
  NodePool* middle = registry.Acquire(48);
  EXPECT_EQ(registry.Acquire(4), small);
  EXPECT_EQ(registry.Acquire(97), big);
  EXPECT_EQ(registry.Acquire(41), middle);
  for (NodePool* p : {small, small, big, big, middle, middle}) registry.Release(p);
  EXPECT_EQ(registry.PoolCount(), 0u);
}

TEST(NodePoolRegistry, RefusesBlockSizesWhoseChunkWouldOverflow) {
  NodePoolRegistry registry;
  EXPECT_THROW(registry.Acquire(size_t{1} << 27), std::length_error);
  EXPECT_THROW(registry.Acquire(~size_t{0}), std::length_error);
  EXPECT_THROW(NodePool(1u << 27, 0x4000, false), std::length_error);
  EXPECT_EQ(registry.PoolCount(), 0u);
}

TEST(NodePool, ChunkGeometry) {
  struct Case {
    uint32_t blockSize, chunkSize, stride, chunkBytes, blocks;
  };
  const Case cases[] = {
      {1, 0x4000, 8, 0x4000, 0x4000 / 8},  // the 4-byte class keeps room for a free link
      {4, 0x4000, 8, 0x4000, 0x4000 / 8},
      {40, 0x4000, 40, 0x4000, 0x4000 / 40},
      {512, 0x4000, 512, 0x4000, 32},
      {600, 0x4000, 600, 19200, 32},
      {8, 0, 8, 256, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockSize);
    NodePool pool(c.blockSize, c.chunkSize, false);
    EXPECT_EQ(pool.BlockSize(), std::max<uint32_t>(c.blockSize, 4));
    EXPECT_EQ(pool.Stride(), c.stride);
    EXPECT_EQ(pool.ChunkBytes(), c.chunkBytes);
    EXPECT_EQ(pool.BlocksPerChunk(), c.blocks);
    EXPECT_EQ(pool.CurrentChunk(), NodePool::kNoChunk);
  }
}

TEST(NodePool, BlocksComeInAddressOrderAndFillWholeChunks) {
  NodePool pool(4, 0x4000, false);
  std::vector<BYTE*> blocks;
  for (uint32_t i = 0; i < pool.BlocksPerChunk() + 1; ++i) blocks.push_back(static_cast<BYTE*>(pool.Alloc()));
  for (uint32_t i = 1; i < pool.BlocksPerChunk(); ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 8);
  // Every block holds a pointer without touching its neighbour.
  for (BYTE* b : blocks) *reinterpret_cast<void**>(b) = b;
  for (BYTE* b : blocks) EXPECT_EQ(*reinterpret_cast<void**>(b), b);
  EXPECT_EQ(pool.ChunkCount(), 2u);
  EXPECT_EQ(pool.ChunkUsed(0) + pool.ChunkUsed(1), pool.BlocksPerChunk() + 1);
}

TEST(NodePool, AFreedBlockComesStraightBackFromTheCacheLastInFirstOut) {
  NodePool pool(40, 0x4000, true);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  pool.Free(a);
  pool.Free(c);
  EXPECT_EQ(pool.CacheCount(), 2u);
  EXPECT_EQ(pool.ChunkUsed(0), 3u);  // cached blocks go back only at a flush
  EXPECT_EQ(pool.Alloc(), c);
  EXPECT_EQ(pool.Alloc(), a);
  EXPECT_EQ(pool.CacheCount(), 0u);
  pool.Free(b);
  pool.Free(nullptr);
  EXPECT_EQ(pool.CacheCount(), 1u);
}

TEST(NodePool, The257thFreeFlushesTheFirst256BeforeCachingItself) {
  NodePool pool(16, 0x4000, true);
  std::vector<void*> blocks;
  for (int i = 0; i < 300; ++i) blocks.push_back(pool.Alloc());
  ASSERT_EQ(pool.ChunkCount(), 1u);
  // Free in a scrambled order so that the flush has to sort.
  std::vector<void*> order(blocks.begin(), blocks.begin() + 257);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i = 0; i < 256; ++i) pool.Free(order[i]);
  EXPECT_EQ(pool.CacheCount(), 256u);
  EXPECT_EQ(pool.ChunkUsed(0), 300u);
  pool.Free(order[256]);
  EXPECT_EQ(pool.CacheCount(), 1u);
  EXPECT_EQ(pool.ChunkUsed(0), 300u - 256u);
  EXPECT_EQ(pool.DroppedBlocks(), 0u);
  // The cached one first, then the flushed ones, lowest address last pushed... in some order,
  // but each exactly once and no block still in use.
  std::set<void*> freed(order.begin(), order.end());
  std::set<void*> again;
  for (int i = 0; i < 257; ++i) again.insert(pool.Alloc());
  EXPECT_EQ(again, freed);
  EXPECT_EQ(pool.ChunkCount(), 1u);
}

TEST(NodePool, EmptiedChunksAreReturnedAtAFlushExceptTheCurrentOne) {
  NodePool pool(512, 0x4000, false);  // 32 blocks a chunk
  std::vector<void*> blocks;
  for (int i = 0; i < 32 * 3; ++i) blocks.push_back(pool.Alloc());
  ASSERT_EQ(pool.ChunkCount(), 3u);
  const uint32_t current = pool.CurrentChunk();
  // Free every block: all three chunks become empty, only the current one stays.
  for (void* b : blocks) pool.Free(b);
  pool.Flush();
  EXPECT_EQ(pool.ChunkCount(), 1u);
  EXPECT_EQ(pool.CurrentChunk(), 0u);
  EXPECT_EQ(pool.ChunkUsed(0), 0u);
  EXPECT_LT(current, 3u);
  // The kept chunk still hands out all its blocks, then a new chunk follows.
  std::set<void*> seen;
  for (int i = 0; i < 33; ++i) seen.insert(pool.Alloc());
  EXPECT_EQ(seen.size(), 33u);
  EXPECT_EQ(pool.ChunkCount(), 2u);
}

TEST(NodePool, AFlushGoesOnCorrectlyAfterRemovingAChunk) {
  NodePool pool(512, 0x4000, false);
  std::vector<void*> blocks;
  for (int i = 0; i < 32 * 4; ++i) blocks.push_back(pool.Alloc());
  ASSERT_EQ(pool.ChunkCount(), 4u);
  // The last 32 blocks came from the current chunk: free the three other chunks wholly and half
  // of the current one in one flush, so that runs follow chunks removed before them.
  for (int i = 0; i < 32 * 3 + 16; ++i) pool.Free(blocks[i]);
  pool.Flush();
  EXPECT_EQ(pool.DroppedBlocks(), 0u);
  ASSERT_EQ(pool.ChunkCount(), 1u);
  EXPECT_EQ(pool.ChunkUsed(0), 16u);
  EXPECT_EQ(pool.CurrentChunk(), 0u);
  std::set<void*> freed(blocks.begin() + 96, blocks.begin() + 112);
  std::set<void*> again;
  for (int i = 0; i < 16; ++i) again.insert(pool.Alloc());
  EXPECT_EQ(again, freed);
  EXPECT_EQ(pool.ChunkCount(), 1u);
}

TEST(NodePool, AFlushDropsForeignRepeatedAndMisalignedBlocks) {
  NodePool pool(32, 0x4000, false);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  alignas(void*) static BYTE outside[64];
  pool.Free(a);
  pool.Free(a);                          // twice before a flush
  pool.Free(outside);                    // in no chunk
  pool.Free(static_cast<BYTE*>(b) + 8);  // inside a chunk, between blocks
  pool.Flush();
  EXPECT_EQ(pool.DroppedBlocks(), 3u);
  EXPECT_EQ(pool.ChunkUsed(0), 2u);
  pool.Free(a);  // already back on its chunk's free list
  pool.Free(b);
  pool.Free(c);
  pool.Flush();
  EXPECT_EQ(pool.DroppedBlocks(), 4u);
  EXPECT_EQ(pool.ChunkUsed(0), 0u);
  // No block is handed out twice afterwards.
  std::set<void*> seen;
  for (uint32_t i = 0; i < pool.BlocksPerChunk(); ++i) EXPECT_TRUE(seen.insert(pool.Alloc()).second);
  EXPECT_EQ(pool.ChunkCount(), 1u);
}

// The pooled map behaves as std::map under a random mix of inserts, erases, lookups and walks.
TEST(OpenViewMap, MatchesStdMapUnderRandomOperations) {
  using Pooled = std::map<ULONG, std::string, std::less<ULONG>, NodePoolAllocator<std::pair<const ULONG, std::string>>>;
  NodePoolRegistry registry;
  {
    NodePoolAllocator<std::pair<const ULONG, std::string>> allocator(registry);
    Pooled pooled(allocator);
    std::map<ULONG, std::string> reference;
    std::mt19937 random(1234);
    for (int step = 0; step < 20000; ++step) {
      const ULONG key = random() % 700;
      switch (random() % 4) {
        case 0:
        case 1: {
          const std::string value = "view " + std::to_string(step);
          pooled[key] = value;
          reference[key] = value;
          break;
        }
        case 2:
          EXPECT_EQ(pooled.erase(key), reference.erase(key));
          break;
        default: {
          auto p = pooled.lower_bound(key);
          auto r = reference.lower_bound(key);
          ASSERT_EQ(p == pooled.end(), r == reference.end());
          if (r != reference.end()) {
            EXPECT_EQ(p->first, r->first);
            EXPECT_EQ(p->second, r->second);
          }
        }
      }
      if (step % 2500 == 0) {
        ASSERT_EQ(pooled.size(), reference.size());
        EXPECT_TRUE(std::equal(pooled.begin(), pooled.end(), reference.begin(), reference.end()));
      }
    }
    EXPECT_TRUE(std::equal(pooled.begin(), pooled.end(), reference.begin(), reference.end()));
    Pooled copy = pooled;
    pooled.clear();
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), reference.begin(), reference.end()));
  }
  EXPECT_EQ(registry.PoolCount(), 0u);
}

TEST(OpenViewMap, ItsNodesLiveInTheModulesPool) {
  OpenViewMap map;
  map[7].baseModelName = CQELString("cube");
  map[3].modelList = 9;
  EXPECT_EQ(map.begin()->first, 3u);
  const void* element = &*map.begin();
  NodePool* owner = nullptr;
  for (size_t size = 8; size <= 512 && owner == nullptr; size += 8) {
    NodePool* pool = NodePoolRegistry::Instance().Find(size);
    if (pool != nullptr && pool->Owns(element)) owner = pool;
  }
  ASSERT_NE(owner, nullptr);
  EXPECT_GE(NodePoolRegistry::Instance().References(owner), 1u);
  EXPECT_FALSE(owner->Owns(&map));
}

}  // namespace
}  // namespace lorimark
