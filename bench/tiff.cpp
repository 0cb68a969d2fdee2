// TIFF Group 4 bilevel read: TiffCodec::Read against libtiff's own scanline read of the same
// file. The goal is a codec read within 1.3 times libtiff's.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/codecs/tiffcodec.h"

namespace {

constexpr uint32_t kWidth = 4800;   // a scanned E-size sheet at 200 dpi, roughly
constexpr uint32_t kHeight = 3400;

// A drawing-like page: frames, grid lines, diagonals and lettering-sized specks.
std::vector<uint8_t> Page() {
  const uint32_t stride = (kWidth + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * kHeight, 0);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      s = s * 1103515245u + 12345u;
      const bool ink = x < 20 || y < 20 || x + 20 > kWidth || y + 20 > kHeight || x % 400 < 2 || y % 300 < 2 ||
                       (x + y) % 257 < 2 || ((s >> 16) % 97 == 0 && (x / 6 + y / 9) % 5 == 0);
      if (ink) rows[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return rows;
}

const std::string& PageFile() {
  static const std::string path = [] {
    std::string p = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_tiff_g4_" +
                    std::to_string(getpid()) + ".tif";
    TiffInstallHandlers();
    const std::vector<uint8_t> rows = Page();
    TIFF* t = TIFFOpen(p.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    const uint32_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> line(stride);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * stride, stride, line.begin());
      TIFFWriteScanline(t, line.data(), y, 0);
    }
    TIFFClose(t);
    std::atexit([] { unlink(PageFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_LibtiffScanlineRead(benchmark::State& state) {
  const std::string& path = PageFile();
  std::vector<uint8_t> line((kWidth + 7) / 8 + 8);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) {
      state.SkipWithError("open failed");
      return;
    }
    for (uint32_t y = 0; y < kHeight; ++y) TIFFReadScanline(t, line.data(), y, 0);
    benchmark::DoNotOptimize(line.data());
    TIFFClose(t);
  }
  state.SetItemsProcessed(state.iterations() * kHeight);
}
BENCHMARK(BM_LibtiffScanlineRead)->Unit(benchmark::kMillisecond);

void BM_TiffCodecRead(benchmark::State& state) {
  const std::string& path = PageFile();
  for (auto _ : state) {
    ImagePtr* p = TiffCodec::Read(path.c_str(), CodecParams());
    if (!p) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(p->pixels);
    p->AddRef();
    p->Release();
  }
  state.SetItemsProcessed(state.iterations() * kHeight);
}
BENCHMARK(BM_TiffCodecRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
