// JPEG write and read of a 1920 x 1080 picture through JpegCodec against direct libjpeg calls on
// the same pixel buffer, memory to memory (the way tjbench measures the library). The codec's
// figures include its file traffic, its header pass and its trial allocation; the goal is at
// most 1.15 times the direct figures. Each pair is timed side by side; "ratio" is the codec's
// time over libjpeg's.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "imagelib/codecs/jpegcodec.h"
#include "imagelib/image.h"
#include "imagelib/imgerror.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kQuality = 75;

// A photograph-like picture: smooth gradients with some texture, R, G, B, A rows bottom first.
ImagePtr* MakePicture() {
  const int32_t size[2] = {kWidth, kHeight};
  auto* p = new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true);
  p->AddRef();
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kHeight; ++y) {
    BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 15);
      row[4 * x] = static_cast<BYTE>((x * 255 / kWidth + noise) & 0xFF);
      row[4 * x + 1] = static_cast<BYTE>((y * 255 / kHeight + (x / 64) * 8) & 0xFF);
      row[4 * x + 2] = static_cast<BYTE>(((x + y) / 16 * 13 + noise) & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
  return p;
}

ImagePtr* Picture() {
  static ImagePtr* picture = MakePicture();
  return picture;
}

const std::string& FilePath() {
  static const std::string path = "/tmp/bench_jpeg_" + std::to_string(getpid()) + ".jpg";
  return path;
}

// The same compression as the codec, straight from the picture's rows into memory, or with
// the library's stdio destination into a file when one is given.
std::vector<unsigned char> DirectCompress(const ImagePtr* p, FILE* file = nullptr) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;  // NOLINT(runtime/int): the library's type
  if (file)
    jpeg_stdio_dest(&cinfo, file);
  else
    jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW rows[16];
  while (cinfo.next_scanline < cinfo.image_height) {
    JDIMENSION n = cinfo.image_height - cinfo.next_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION k = 0; k < n; ++k)
      rows[k] =
          p->pixels + static_cast<size_t>(kHeight - 1 - static_cast<int32_t>(cinfo.next_scanline + k)) * p->rowBytes;
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

void DirectDecompress(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& pixels) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&cinfo);
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION n = cinfo.output_height - cinfo.output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION k = 0; k < n; ++k)
      rows[k] = pixels.data() +
                static_cast<size_t>(kHeight - 1 - static_cast<int32_t>(cinfo.output_scanline + k)) * kWidth * 4;
    jpeg_read_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  benchmark::DoNotOptimize(pixels.data());
}

// The codec's write (to its file) paired with libjpeg writing to memory.
void BM_JpegWriteVsMemory(benchmark::State& state) {
  ImagePtr* p = Picture();
  bool ok = true;
  paired::Run(
      state, paired::Ratio::Time, [&] { ok = JpegCodec(kQuality).Write(FilePath().c_str(), p) == 1 && ok; },
      [&] { benchmark::DoNotOptimize(DirectCompress(p).data()); });
  if (!ok) state.SkipWithError("write failed");
}

// The same paired with libjpeg writing the same file: what the codec costs beyond the
// library's own file output.
void BM_JpegWriteVsFile(benchmark::State& state) {
  ImagePtr* p = Picture();
  const std::string direct = FilePath() + ".direct";
  bool ok = true;
  paired::Run(
      state, paired::Ratio::Time, [&] { ok = JpegCodec(kQuality).Write(FilePath().c_str(), p) == 1 && ok; },
      [&] {
        FILE* f = std::fopen(direct.c_str(), "wb");
        if (!f) {
          ok = false;
          return;
        }
        DirectCompress(p, f);
        std::fclose(f);
      });
  std::remove(direct.c_str());
  if (!ok) state.SkipWithError("write failed");
}

// The codec's read of its file paired with libjpeg reading the same bytes from memory.
void BM_JpegReadVsMemory(benchmark::State& state) {
  JpegCodec(kQuality).Write(FilePath().c_str(), Picture());
  const std::vector<unsigned char> bytes = DirectCompress(Picture());
  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  bool ok = true;
  paired::Run(
      state, paired::Ratio::Time,
      [&] {
        ImagePtr* img = JpegCodec::Read(FilePath().c_str(), CodecParams());
        if (!img) {
          ok = false;
          return;
        }
        img->AddRef();
        img->Release();
      },
      [&] { DirectDecompress(bytes, pixels); });
  if (!ok) state.SkipWithError("read failed");
}

BENCHMARK(BM_JpegWriteVsMemory)->Apply([](benchmark::internal::Benchmark* b) { paired::Setup(b); });
BENCHMARK(BM_JpegWriteVsFile)->Apply([](benchmark::internal::Benchmark* b) { paired::Setup(b); });
BENCHMARK(BM_JpegReadVsMemory)->Apply([](benchmark::internal::Benchmark* b) { paired::Setup(b); });

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(FilePath().c_str());
  return 0;
}
