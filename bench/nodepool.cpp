// The pooled open-view map against std::map with the default allocator: the same inserts and
// erases of view handles, both timed in every iteration, one after the other, so that both
// see the same machine state. The "ratio" counter is pooled time over std::map time (goal: at
// most 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "module/modulemanager.h"

namespace {

using lorimark::OpenViewEntry;
using lorimark::OpenViewMap;
using PlainMap = std::map<ULONG, OpenViewEntry>;

// Views opened and closed in a shuffled order, as a long session does.
std::vector<ULONG> Handles(size_t n) {
  std::vector<ULONG> handles(n);
  for (size_t i = 0; i < n; ++i) handles[i] = static_cast<ULONG>(256 + 3 * i);
  std::shuffle(handles.begin(), handles.end(), std::mt19937(42));
  return handles;
}

template <class Map>
double Churn(Map& map, const std::vector<ULONG>& handles) {
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 4; ++round) {
    for (ULONG h : handles) map[h].modelList = h + 1;
    for (size_t i = 0; i < handles.size(); i += 2) map.erase(handles[i]);
    for (size_t i = 0; i < handles.size(); i += 2) map[handles[i]].modelList = handles[i];
    for (ULONG h : handles) map.erase(h);
  }
  benchmark::DoNotOptimize(map.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenViewMapInsertErase(benchmark::State& state) {
  const std::vector<ULONG> handles = Handles(static_cast<size_t>(state.range(0)));
  OpenViewMap pooled;
  PlainMap plain;
  double pooledSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    plainSeconds += Churn(plain, handles);
    pooledSeconds += Churn(pooled, handles);
  }
  state.counters["pooled_ns"] = benchmark::Counter(pooledSeconds * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["std_ns"] = benchmark::Counter(plainSeconds * 1e9, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = plainSeconds > 0 ? pooledSeconds / plainSeconds : 0;
}
BENCHMARK(BM_OpenViewMapInsertErase)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
