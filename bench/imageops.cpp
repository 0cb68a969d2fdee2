// Flips against memcpy of the same bytes, and the cache-blocked quarter turn against a plain
// per-pixel turn, on 4096 x 4096 pictures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imageops.h"

namespace {

constexpr int32_t kSide = 4096;

// Fills the whole pixel buffer, including any padding at the row ends, with a fixed pattern, so
// every run works on the same bytes.
Image MakePicture(int32_t w, int32_t h, int32_t bits, int32_t layout) {
  const int32_t size[2] = {w, h};
  Image img(size, bits, layout);
  ImagePtr* p = img.GetImage();
  const size_t n = static_cast<size_t>(p->rowBytes) * h;
  // The product is taken before the shift, and the cast keeps the low 8 bits of the result. The
  // first three bytes come out as 0, 187 and 119, so neighbours differ without a random generator.
  for (size_t i = 0; i < n; ++i) p->pixels[i] = static_cast<BYTE>(i * 2654435761u >> 13);
  return img;
}

// Counts stored bytes, row padding included, as the flips and turns report them.
size_t Bytes(const Image& img) {
  return static_cast<size_t>(img.GetImage()->rowBytes) * img.GetImage()->size[1];
}

// Bilevel pictures are scanned drawings: four times the side so that they are as big as the rest.
int32_t SideFor(int64_t bits) { return bits == 1 ? 4 * kSide : kSide; }

void BM_Memcpy(benchmark::State& state) {
  // Multiplies before dividing, so one bit per pixel loses nothing: 16384 * 16384 * 1 / 8 is
  // 33554432 bytes, against 50331648 for 4096 * 4096 at 24 bits.
  const size_t n = static_cast<size_t>(SideFor(state.range(0))) * SideFor(state.range(0)) * state.range(0) / 8;
  // Filling both buffers touches their memory ahead of the loop, so first-use page faults are not
  // timed.
  std::vector<BYTE> a(n, 1), b(n, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Depths 1 and 8 both fall through to grey.
int32_t LayoutFor(int64_t bits) {
  switch (bits) {
    case 24: return kImageLayoutBGR;
    case 32: return kImageLayoutRGBA;
    default: return kImageLayoutGrey;
  }
}

// The picture and its ImageOps are made once, so the loop times the flip calls alone.
void Flip(benchmark::State& state, bool mirror) {
  const int32_t bits = static_cast<int32_t>(state.range(0));
  Image img = MakePicture(SideFor(bits), SideFor(bits), bits, LayoutFor(bits));
  ImageOps ops(&img);
  for (auto _ : state) {
    ops.Flip(mirror);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(img)));
}

void BM_FlipMirror(benchmark::State& state) { Flip(state, true); }
void BM_FlipUpsideDown(benchmark::State& state) { Flip(state, false); }

// The reference: one pixel at a time in source order, every write a column step apart.
void NaiveTurn(const ImagePtr* src, ImagePtr* dst) {
  // The destination must be h pixels wide and w rows high, with 3 bytes per pixel.
  const int32_t w = src->size[0], h = src->size[1];
  for (int32_t r = 0; r < h; ++r) {
    const BYTE* s = src->pixels + static_cast<size_t>(r) * src->rowBytes;
    for (int32_t c = 0; c < w; ++c) {
      // Source column c becomes row c, and source row r becomes column h - 1 - r, a clockwise turn
      // in row order. With h = 4096, pixel (0, 0) lands in row 0 at byte 4095 * 3 = 12285.
      BYTE* d = dst->pixels + static_cast<size_t>(c) * dst->rowBytes + static_cast<size_t>(h - 1 - r) * 3;
      d[0] = s[3 * c];
      d[1] = s[3 * c + 1];
      d[2] = s[3 * c + 2];
    }
  }
}

void BM_Rotate90Blocked24(benchmark::State& state) {
  Image img = MakePicture(kSide, kSide, 24, kImageLayoutBGR);
  for (auto _ : state) {
    // Built inside the loop, so its set-up counts, just as the new picture counts in the naive
    // version.
    ImageOps ops(&img);
    benchmark::DoNotOptimize(ops.Rotate90(true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(img)));
}

void BM_Rotate90Naive24(benchmark::State& state) {
  Image img = MakePicture(kSide, kSide, 24, kImageLayoutBGR);
  for (auto _ : state) {
    // Same work as the library call: a new picture, then the turn.
    const int32_t size[2] = {kSide, kSide};
    // Goes out of scope at the end of each pass, so both allocation and release are in the figure.
    Image out(size, 24, kImageLayoutBGR);
    NaiveTurn(img.GetImage(), out.GetImage());
    benchmark::DoNotOptimize(out.GetImage()->pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(img)));
}

}  // namespace

// The arguments are bits per pixel. Memcpy runs at the same depths as the flips, so each flip has
// a copy of matching size to be read against.
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipMirror)->Arg(1)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipUpsideDown)->Arg(1)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90Blocked24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90Naive24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
