// Candidate and baseline timed side by side: one call of each per iteration, alternating which
// goes first, so that both see the same machine at the same moment. Each repetition reports the
// ratio of their summed times; run with repetitions, the report's median of "ratio" is the
// figure to read (a busy machine moves both times, much less their ratio).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace paired {

// Which way the ratio reads: Speed is baseline time / candidate time (above 1: the candidate is
// faster, or for a copy baseline the candidate's share of memcpy's bandwidth); Time is
// candidate time / baseline time (below 1: the candidate is faster).
enum class Ratio { Speed, Time };

struct Nothing {
  void operator()() const {}
};

// tidy runs after each pair, untimed (dropping what the candidate made, say).
template <typename Candidate, typename Baseline, typename Tidy = Nothing>
void Run(benchmark::State& state, Ratio kind, Candidate&& candidate, Baseline&& baseline, Tidy&& tidy = Tidy()) {
  using Clock = std::chrono::steady_clock;
  double c = 0, b = 0;
  bool candidateFirst = true;
  for (auto _ : state) {
    double tc, tb;
    if (candidateFirst) {
      const auto t0 = Clock::now();
      candidate();
      const auto t1 = Clock::now();
      baseline();
      const auto t2 = Clock::now();
      tc = std::chrono::duration<double>(t1 - t0).count();
      tb = std::chrono::duration<double>(t2 - t1).count();
    } else {
      const auto t0 = Clock::now();
      baseline();
      const auto t1 = Clock::now();
      candidate();
      const auto t2 = Clock::now();
      tb = std::chrono::duration<double>(t1 - t0).count();
      tc = std::chrono::duration<double>(t2 - t1).count();
    }
    candidateFirst = !candidateFirst;
    tidy();
    c += tc;
    b += tb;
    // The pair's time, so that a slow baseline does not stretch a repetition's wall time.
    state.SetIterationTime(tc + tb);
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0 || c <= 0 || b <= 0) return;
  state.counters["candidate_ms"] = c / n * 1e3;
  state.counters["baseline_ms"] = b / n * 1e3;
  state.counters["ratio"] = kind == Ratio::Speed ? b / c : c / b;
}

// The registration every paired benchmark uses: manual time (the pair's), repetitions and only
// their aggregates. The times of each side are the counters candidate_ms and baseline_ms.
inline benchmark::internal::Benchmark* Setup(benchmark::internal::Benchmark* b) {
  return b->UseManualTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace paired
