// TIFF Group 4 bilevel read: TiffCodec::Read paired with libtiff's own scanline read of the same
// file. "ratio" is the codec's time over libtiff's; the goal is at most 1.05.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/image.h"

namespace {

constexpr uint32_t kWidth = 4800;  // a scanned E-size sheet at 200 dpi, roughly
constexpr uint32_t kHeight = 3400;

// A drawing-like page: frames, grid lines, diagonals and lettering-sized specks.
std::vector<uint8_t> Page() {
  // Rows are packed eight pixels to a byte and rounded up to whole bytes: (4800 + 7) / 8 is 600,
  // so this width leaves no padding bits.
  const uint32_t stride = (kWidth + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * kHeight, 0);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The generator steps once per pixel, ahead of the ink test, so the specks depend on
      // position and the fixed seed alone and the page is the same on each run.
      s = s * 1103515245u + 12345u;
      const bool ink = x < 20 || y < 20 || x + 20 > kWidth || y + 20 > kHeight || x % 400 < 2 || y % 300 < 2 ||
                       (x + y) % 257 < 2 || ((s >> 16) % 97 == 0 && (x / 6 + y / 9) % 5 == 0);
      // The highest bit is the leftmost pixel: x = 10 sets 0x20 in byte 1. Set bits are ink, which
      // is why the file is tagged min-is-white.
      if (ink) rows[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return rows;
}

// The page written to a temporary file for the benchmark's run, removed when it ends.
class PageFile {
 public:
  PageFile() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_tiff_g4_" + std::to_string(getpid()) + ".tif";
    TiffInstallHandlers();
    const std::vector<uint8_t> rows = Page();
    TIFF* t = TIFFOpen(path_.c_str(), "w");
    if (!t) return;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds the whole page, so a reader decodes it in a single run from row 0.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    const uint32_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> line(stride);
    bool ok = true;
    for (uint32_t y = 0; y < kHeight && ok; ++y) {
      // TIFFWriteScanline takes a non-const buffer, so each row goes through a scratch line and
      // the page itself stays const.
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * stride, stride, line.begin());
      ok = TIFFWriteScanline(t, line.data(), y, 0) >= 0;
    }
    // Closing writes out the pending strip and the directory, so it has to come before the
    // benchmark opens the file by its path.
    TIFFClose(t);
    written_ = ok;
  }
  ~PageFile() { unlink(path_.c_str()); }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  const char* Path() const { return path_.c_str(); }
  bool Written() const { return written_; }

 private:
  std::string path_;
  bool written_ = false;
};

void BM_TiffRead(benchmark::State& state) {
  const PageFile file;
  // A page that failed to write stops the benchmark here, before anything is timed.
  if (!file.Written()) return state.SkipWithError("cannot write the page");
  std::vector<uint8_t> line((kWidth + 7) / 8 + 8);
  bool ok = true;
  paired::Run(
      state, paired::Ratio::Time,
      [&] {
        ImagePtr* p = TiffCodec::Read(file.Path(), CodecParams());
        if (!p) {
          ok = false;
          return;
        }
        benchmark::DoNotOptimize(p->pixels);
        // Taking and releasing the reference happens inside the timed call, so the cost of letting
        // the picture go counts on the codec's side.
        p->AddRef();
        p->Release();
      },
      [&] {
        TIFF* t = TIFFOpen(file.Path(), "r");
        if (!t) {
          ok = false;
          return;
        }
        // Group 4 codes each row against the one above, so rows are read in order. They all land
        // in the same line buffer; this side keeps no full picture.
        for (uint32_t y = 0; y < kHeight; ++y) TIFFReadScanline(t, line.data(), y, 0);
        benchmark::DoNotOptimize(line.data());
        TIFFClose(t);
      });
  if (!ok) state.SkipWithError("a read failed");
}
BENCHMARK(BM_TiffRead)->Apply([](benchmark::internal::Benchmark* b) { paired::Setup(b); });

}  // namespace

BENCHMARK_MAIN();
