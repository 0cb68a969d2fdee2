// Mirror, upside down and both quarter turns at 1, 8, 24 and 32 bits, each timed one call at a
// time alternating with a memcpy of the same bytes into a second buffer, on pictures of about
// 16 MB. Timed in batches instead, an in-place flip stays warm in the last-level cache while
// memcpy's two buffers do not, and the figures wander from run to run. "ratio" is memcpy's time
// over the operation's: the operation's share of memcpy's bandwidth.
#include "imagelib/imageops.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "bench/paired.h"
#include "imagelib/image.h"

namespace {

struct Shape {
  int32_t w, h, layout;
};

// About 16 MB each; rows of powers of two where a depth allows it (the worst case for cache sets).
Shape ShapeFor(int64_t bits) {
  switch (bits) {
    case 1:
      return {16384, 8192, kImageLayoutGrey};
    case 8:
      return {4096, 4096, kImageLayoutGrey};
    case 24:
      return {2368, 2368, kImageLayoutBGR};
    default:
      return {2048, 2048, kImageLayoutRGBA};
  }
}

Image MakePicture(int32_t bits) {
  const Shape s = ShapeFor(bits);
  const int32_t size[2] = {s.w, s.h};
  Image img(size, bits, s.layout);
  ImagePtr* p = img.GetImage();
  const size_t n = static_cast<size_t>(p->rowBytes) * s.h;
  for (size_t i = 0; i < n; ++i) p->pixels[i] = static_cast<BYTE>(i * 2654435761u >> 13);
  return img;
}

size_t Bytes(const Image& img) { return static_cast<size_t>(img.GetImage()->rowBytes) * img.GetImage()->size[1]; }

// The baseline: the picture's bytes into a second buffer of the same size.
struct Copy {
  const BYTE* from;
  std::vector<BYTE> to;
  explicit Copy(const Image& img) : from(img.GetImage()->pixels), to(Bytes(img), 1) {}
  void operator()() {
    std::memcpy(to.data(), from, to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
};

void Flip(benchmark::State& state, bool mirror) {
  Image img = MakePicture(static_cast<int32_t>(state.range(0)));
  ImageOps ops(&img);
  Copy copy(img);
  paired::Run(
      state, paired::Ratio::Speed,
      [&] {
        ops.Flip(mirror);
        benchmark::ClobberMemory();
      },
      copy);
}

void Turn(benchmark::State& state, bool ccw) {
  Image img = MakePicture(static_cast<int32_t>(state.range(0)));
  Copy copy(img);
  std::optional<ImageOps> ops;
  paired::Run(
      state, paired::Ratio::Speed,
      [&] {
        ops.emplace(&img);
        benchmark::DoNotOptimize(ops->Rotate90(ccw));
        benchmark::ClobberMemory();
      },
      copy,
      // The new picture is dropped untimed: the call's cost is making it.
      [&] { ops.reset(); });
}

void BM_Mirror(benchmark::State& state) { Flip(state, true); }
void BM_UpsideDown(benchmark::State& state) { Flip(state, false); }
void BM_Turn90(benchmark::State& state) { Turn(state, true); }
void BM_Turn270(benchmark::State& state) { Turn(state, false); }

void Depths(benchmark::internal::Benchmark* b) {
  paired::Setup(b);
  for (int bits : {1, 8, 24, 32}) b->Arg(bits);
}

}  // namespace

BENCHMARK(BM_Mirror)->Apply(Depths);
BENCHMARK(BM_UpsideDown)->Apply(Depths);
BENCHMARK(BM_Turn90)->Apply(Depths);
BENCHMARK(BM_Turn270)->Apply(Depths);

BENCHMARK_MAIN();
