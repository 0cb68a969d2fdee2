// Eight threads share one registry and its pools for a bounded number of rounds. Every block a
// thread holds is stamped with its owner and a serial across its whole size, and checked before
// it goes back, so a block handed out twice (or written by a flush while held) shows as a
// changed stamp. Also built alone under ThreadSanitizer (scripts/test).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "module/nodepool.h"

namespace lorimark {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 300;

struct Held {
  uint64_t* words;
  uint64_t stamp;
};

void Stamp(const Held& h, size_t words) {
  for (size_t i = 0; i < words; ++i) h.words[i] = h.stamp + i;
}

bool StampIntact(const Held& h, size_t words) {
  for (size_t i = 0; i < words; ++i)
    if (h.words[i] != h.stamp + i) return false;
  return true;
}

TEST(NodePoolStress, EightThreadsNeverShareABlock) {
  NodePoolRegistry registry;
  NodePool* shared = registry.Acquire(48);  // kept so that the pool survives between rounds
  std::atomic<int> broken{0};
  std::atomic<int> wrongPool{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
      uint64_t serial = 0;
      for (int round = 0; round < kRounds; ++round) {
        // Acquire and release race with the other threads' allocations.
        NodePool* pool = registry.Acquire(41 + random() % 8);
        if (pool != shared) wrongPool.fetch_add(1);
        // A private size class too, made and destroyed again by the rounds.
        NodePool* own = registry.Acquire(8 * (t + 10));
        std::vector<Held> held;
        const int count = 50 + static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
          const uint64_t stamp = (static_cast<uint64_t>(t) << 56) | (++serial << 8);
          Held h{static_cast<uint64_t*>(pool->Alloc()), stamp};
          Stamp(h, 6);
          held.push_back(h);
          // Give some back early, in random order, so the caches fill and flush mid-round.
          if (random() % 3 == 0) {
            size_t k = random() % held.size();
            if (!StampIntact(held[k], 6)) broken.fetch_add(1);
            pool->Free(held[k].words);
            held[k] = held.back();
            held.pop_back();
          }
        }
        void* mine = own->Alloc();
        std::memset(mine, t, own->BlockSize());
        for (const Held& h : held) {
          if (!StampIntact(h, 6)) broken.fetch_add(1);
          pool->Free(h.words);
        }
        if (round % 50 == 0) pool->Flush();
        own->Free(mine);
        registry.Release(own);
        registry.Release(pool);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(wrongPool.load(), 0);
  EXPECT_EQ(shared->DroppedBlocks(), 0u);
  EXPECT_EQ(registry.References(shared), 1u);
  registry.Release(shared);
  EXPECT_EQ(registry.PoolCount(), 0u);
}

}  // namespace
}  // namespace lorimark
