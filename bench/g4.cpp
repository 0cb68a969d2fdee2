// Group 4 encode and decode throughput, ours against libtiff's, on an A4 300 dpi text page and a
// 512 x 512 drawing tile. Throughput counts bitmap bytes. Each fixture first checks that both
// coders produce the same bytes.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <vector>

#include "imagelib/codecs/g4.h"
#include "tests/imagelib/g4_testkit.h"

namespace {

using g4kit::Bitmap;

const Bitmap& Sample(int which) {
  static const Bitmap page = g4kit::TextPage();
  static const Bitmap tile = g4kit::Drawing(512, 512);
  return which == 0 ? page : tile;
}

std::vector<uint8_t> OurCoding(const Bitmap& b) {
  std::vector<uint8_t> out(g4_encode_bound(b.width, b.height));
  out.resize(g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), out.size(), nullptr));
  return out;
}

bool SameBytes(benchmark::State& state, const Bitmap& b) {
  if (OurCoding(b) != g4kit::LibtiffEncode(b)) {
    state.SkipWithError("coded bytes differ from libtiff's");
    return false;
  }
  return true;
}

void BM_OurEncode(benchmark::State& state) {
  const Bitmap& b = Sample(static_cast<int>(state.range(0)));
  if (!SameBytes(state, b)) return;
  std::vector<uint8_t> out(6 * b.bits.size());
  for (auto _ : state) {
    uint64_t n = g4_encode(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), nullptr);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bits.size()));
  state.SetLabel(b.name);
}

void BM_LibtiffEncode(benchmark::State& state) {
  const Bitmap& b = Sample(static_cast<int>(state.range(0)));
  if (!SameBytes(state, b)) return;
  TIFFSetWarningHandler(nullptr);
  g4kit::MemFile f;
  TIFF* t = g4kit::OpenMem(f, "w");
  if (!t) {
    state.SkipWithError("TIFFClientOpen failed");
    return;
  }
  g4kit::SetG4Fields(t, b.width, b.height);
  std::vector<uint8_t> copy = b.bits;  // libtiff may work in the caller's buffer
  for (auto _ : state) {
    // Strip 0 is rewritten in place each time.
    tmsize_t n = TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    benchmark::DoNotOptimize(n);
  }
  TIFFClose(t);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bits.size()));
  state.SetLabel(b.name);
}

void BM_OurDecode(benchmark::State& state) {
  const Bitmap& b = Sample(static_cast<int>(state.range(0)));
  if (!SameBytes(state, b)) return;
  const std::vector<uint8_t> coded = OurCoding(b);
  std::vector<uint8_t> out(b.bits.size());
  for (auto _ : state) {
    uint64_t n = g4_decode(coded.data(), coded.size(), b.width, b.height, out.data(), nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (out != b.bits) state.SkipWithError("decoded bitmap differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bits.size()));
  state.SetLabel(b.name);
}

void BM_LibtiffDecode(benchmark::State& state) {
  const Bitmap& b = Sample(static_cast<int>(state.range(0)));
  if (!SameBytes(state, b)) return;
  TIFFSetWarningHandler(nullptr);
  const std::vector<uint8_t> coded = OurCoding(b);
  g4kit::MemFile f;
  if (!g4kit::LibtiffWriteRaw(b.width, b.height, coded.data(), coded.size(), f)) {
    state.SkipWithError("cannot write the TIFF");
    return;
  }
  TIFF* t = g4kit::OpenMem(f, "r");
  if (!t) {
    state.SkipWithError("TIFFClientOpen failed");
    return;
  }
  std::vector<uint8_t> out(b.bits.size());
  for (auto _ : state) {
    tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  TIFFClose(t);
  if (out != b.bits) state.SkipWithError("decoded bitmap differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.bits.size()));
  state.SetLabel(b.name);
}

}  // namespace

// Argument 0: the A4 text page; 1: the 512 x 512 drawing tile.
BENCHMARK(BM_OurEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_LibtiffEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_OurDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_LibtiffDecode)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
