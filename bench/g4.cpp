// Group 4 decode and encode, ours paired with libtiff's on the same bitmap in every iteration, on
// a corpus of pages and of one- and two-row strips. "ratio" is libtiff's time over ours (above 1:
// ours is faster). Each case first checks that both coders give the same bytes and bitmaps.
#include "imagelib/codecs/g4.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "bench/paired.h"
#include "tests/imagelib/g4_testkit.h"

namespace {

using g4kit::Bitmap;

// Rows y0 .. y0 + rows - 1 of a drawing: a strip such as a banded scanner delivers.
Bitmap Strip(int32_t width, int32_t rows) {
  const Bitmap page = g4kit::Drawing(width, 256, 11);
  Bitmap b("strip " + std::to_string(width) + "x" + std::to_string(rows), width, rows);
  const size_t rowBytes = static_cast<size_t>(width / 8);
  std::copy_n(page.bits.begin() + static_cast<std::ptrdiff_t>(120 * rowBytes), rows * rowBytes, b.bits.begin());
  return b;
}

const std::vector<Bitmap>& Corpus() {
  static const std::vector<Bitmap> corpus = [] {
    std::vector<Bitmap> c;
    c.push_back(g4kit::TextPage());
    c.push_back(g4kit::Drawing(512, 512));
    c.push_back(g4kit::Drawing(4800, 3400));
    c.push_back(g4kit::Checkerboard(2480, 1024, 1));
    c.push_back(g4kit::DitheredGradient(2480, 1024));
    c.push_back(g4kit::Noise(1024, 256));
    for (int32_t width : {2552, 3400, 5128})
      for (int32_t rows : {1, 2}) c.push_back(Strip(width, rows));
    return c;
  }();
  return corpus;
}

// The vector starts at the worst-case size, and the byte count returned by the encoder then trims
// it. Arguments are evaluated before resize runs, so the encoder still sees the full capacity.
std::vector<uint8_t> OurCoding(const Bitmap& b) {
  std::vector<uint8_t> out(g4_encode_bound(b.width, b.height));
  out.resize(g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), out.size(), nullptr));
  return out;
}

void BM_Decode(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  const Bitmap& b = Corpus()[static_cast<size_t>(state.range(0))];
  state.SetLabel(b.name);
  const std::vector<uint8_t> coded = OurCoding(b);
  if (coded != g4kit::LibtiffEncode(b)) return state.SkipWithError("coded bytes differ from libtiff's");
  g4kit::MemFile f;
  if (!g4kit::LibtiffWriteRaw(b.width, b.height, coded.data(), coded.size(), f))
    return state.SkipWithError("cannot write the TIFF");
  TIFF* t = g4kit::OpenMem(f, "r");
  if (!t) return state.SkipWithError("TIFFClientOpen failed");
  std::vector<uint8_t> ours(b.bits.size()), theirs(b.bits.size());
  paired::Run(
      state, paired::Ratio::Speed,
      [&] {
        benchmark::DoNotOptimize(g4_decode(coded.data(), coded.size(), b.width, b.height, ours.data(), nullptr));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(TIFFReadEncodedStrip(t, 0, theirs.data(), static_cast<tmsize_t>(theirs.size())));
        benchmark::ClobberMemory();
      });
  TIFFClose(t);
  if (ours != b.bits || theirs != b.bits) state.SkipWithError("decoded bitmap differs");
}

void BM_Encode(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  const Bitmap& b = Corpus()[static_cast<size_t>(state.range(0))];
  state.SetLabel(b.name);
  if (OurCoding(b) != g4kit::LibtiffEncode(b)) return state.SkipWithError("coded bytes differ from libtiff's");
  g4kit::MemFile f;
  TIFF* t = g4kit::OpenMem(f, "w");
  if (!t) return state.SkipWithError("TIFFClientOpen failed");
  g4kit::SetG4Fields(t, b.width, b.height);
  std::vector<uint8_t> copy = b.bits;  // libtiff may work in the caller's buffer
  std::vector<uint8_t> out(g4_encode_bound(b.width, b.height));
  paired::Run(
      state, paired::Ratio::Speed,
      [&] {
        benchmark::DoNotOptimize(
            g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), out.size(), nullptr));
      },
      [&] {
        // Strip 0 is rewritten in place each time.
        benchmark::DoNotOptimize(TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size())));
      });
  TIFFClose(t);
}

void EveryBitmap(benchmark::internal::Benchmark* b) {
  paired::Setup(b)->Unit(benchmark::kMicrosecond);
  for (size_t i = 0; i < Corpus().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

}  // namespace

BENCHMARK(BM_Decode)->Apply(EveryBitmap);
BENCHMARK(BM_Encode)->Apply(EveryBitmap);

BENCHMARK_MAIN();
