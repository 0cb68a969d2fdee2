// ImageFile::Save of a 1920 x 1080 B,G,R capture as PNG, paired with libpng called directly with
// the same settings (default compression and filters, rows bottom-up, B,G,R swapped by libpng) on
// the same pixels. "ratio" is our time over libpng's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Something like a rendered view: a vertical gradient background with shaded discs.
std::vector<BYTE> MakeCapture(int32_t* rowBytes) {
  const int32_t size[2] = {kWidth, kHeight};
  *rowBytes = image_row_bytes(size, 24);
  std::vector<BYTE> px(static_cast<size_t>(*rowBytes) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    BYTE* row = px.data() + static_cast<size_t>(y) * *rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      int b = 90 + y * 100 / kHeight, g = 60 + y * 60 / kHeight, r = 40;
      for (int d = 0; d < 5; ++d) {
        const double cx = 300 + d * 330, cy = 540 + (d % 2 ? 150 : -120), rad = 140 + d * 20;
        const double dx = x - cx, dy = y - cy, q = (dx * dx + dy * dy) / (rad * rad);
        if (q < 1) {
          const int shade = static_cast<int>(230 * std::sqrt(1 - q));
          b = shade * (d % 3 == 0);
          g = shade * (d % 3 == 1) + shade / 3;
          r = shade;
        }
      }
      row[3 * x] = static_cast<BYTE>(b);
      row[3 * x + 1] = static_cast<BYTE>(g);
      row[3 * x + 2] = static_cast<BYTE>(r);
    }
  }
  return px;
}

std::string OutPath(const char* name) { return std::string("/tmp/bench_png_save_") + std::to_string(getpid()) + name; }

// One PNG write through libpng with the same settings as the front end's.
bool LibpngWrite(const std::string& path, std::vector<png_bytep>& rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_bgr(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void BM_PngSave(benchmark::State& state) {
  int32_t rowBytes = 0;
  const std::vector<BYTE> px = MakeCapture(&rowBytes);
  // The save puts the picture's channels into the file's order in the buffer it is given, as
  // the capture's own buffer would be; each save starts from the capture's B,G,R again.
  std::vector<BYTE> work = px;
  const std::string front = OutPath("_front.png");
  const std::string direct = OutPath("_direct.png");
  std::vector<BYTE> still = px;  // libpng's own copy, which nothing swaps
  std::vector<png_bytep> rows(kHeight);
  for (int32_t k = 0; k < kHeight; ++k) rows[k] = still.data() + static_cast<size_t>(kHeight - 1 - k) * rowBytes;
  const int32_t size[2] = {kWidth, kHeight};
  bool ok = true;
  paired::Run(
      state, paired::Ratio::Time,
      [&] {
        // As the capture does: a picture over the caller's B,G,R buffer, saved through the front end.
        ImagePtr* picture = new ImagePtr(size, 24, kImageLayoutBGR, work.data(), false);
        ImageFile file(picture);
        ok = file.Save(front.c_str(), kFormatPNG) == 1 && ok;
      },
      [&] { ok = LibpngWrite(direct, rows) && ok; }, [&] { std::memcpy(work.data(), px.data(), px.size()); });
  std::remove(front.c_str());
  std::remove(direct.c_str());
  if (!ok) state.SkipWithError("a save failed");
}

BENCHMARK(BM_PngSave)->Apply([](benchmark::internal::Benchmark* b) { paired::Setup(b); });

}  // namespace

BENCHMARK_MAIN();
