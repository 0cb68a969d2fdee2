// Shared helpers of the TIFF codec tests on top of testkit.h: a fixture whose libtiff knows our tag,
// TIFF files written through libtiff with exactly the tags a test asks for, and the pixels of
// files and pictures in one comparable form (rows top first, fill bits cleared).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/image.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace tiffkit {

using testkit::Bytes;
using testkit::HavePillow;
using testkit::HaveTool;
using testkit::ReadAll;
using testkit::Recorder;
using testkit::ShellOutput;
using testkit::WriteAll;

// Sets "QEL_TIFF_MAX_WARNINGS" for a scope. The limit outlives an unset variable, so the scope
// ends by setting the default back through one codec operation.
class WarningLimit {
 public:
  explicit WarningLimit(const char* value) { setenv("QEL_TIFF_MAX_WARNINGS", value, 1); }
  ~WarningLimit() {
    setenv("QEL_TIFF_MAX_WARNINGS", "2", 1);
    TiffInstallHandlers();
    unsetenv("QEL_TIFF_MAX_WARNINGS");
  }
};

class TempDir : public testkit::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    TiffInstallHandlers();  // the private tag must be known to the libtiff handles tests open
  }
};

// A bilevel bitmap, rows top first of (width + 7) / 8 bytes, most significant bit leftmost.
struct Bits {
  uint32_t width = 0, height = 0;
  Bytes data;
  uint32_t Stride() const { return (width + 7) / 8; }
  uint8_t* Row(uint32_t y) { return data.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(uint32_t y) const { return data.data() + static_cast<size_t>(y) * Stride(); }
  bool Get(uint32_t x, uint32_t y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }
  void Set(uint32_t x, uint32_t y, bool v) {
    uint8_t& b = Row(y)[x / 8];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
    b = v ? (b | m) : (b & ~m);
  }
  bool operator==(const Bits& o) const { return width == o.width && height == o.height && data == o.data; }
};

// A drawing-like pattern: frames, diagonals and sparse noise; minority ink.
inline Bits Drawing(uint32_t w, uint32_t h, uint32_t seed = 7) {
  Bits b{w, h, Bytes(static_cast<size_t>((w + 7) / 8) * h, 0)};
  uint32_t s = seed;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      const bool frame = x < 2 || y < 2 || x + 3 > w || y + 3 > h;
      const bool diag = (x + y) % 97 < 3 || (x > y ? x - y : y - x) % 61 == 0;
      const bool box = x > w / 4 && x < w / 2 && y > h / 3 && y < h / 2;
      b.Set(x, y, frame || diag || box || ((s >> 16) % 53 == 0));
    }
  return b;
}

inline Bits Inverted(Bits b) {
  for (uint32_t y = 0; y < b.height; ++y)
    for (uint32_t x = 0; x < b.width; ++x) b.Set(x, y, !b.Get(x, y));
  return b;
}

// The bits of a 1-bit picture (flat or tiled), top row first, fill bits cleared.
inline Bits PictureBits(ImagePtr* p) {
  Bits b{static_cast<uint32_t>(p->size[0]), static_cast<uint32_t>(p->size[1]), {}};
  b.data.assign(static_cast<size_t>(b.Stride()) * b.height, 0);
  for (uint32_t y = 0; y < b.height; ++y) {
    const BYTE* row = p->GetRow(static_cast<int32_t>(b.height - 1 - y));
    if (!row) continue;
    std::memcpy(b.Row(y), row, b.Stride());
    if (b.width % 8) b.Row(y)[b.Stride() - 1] &= static_cast<uint8_t>(0xFF00 >> (b.width % 8));
  }
  return b;
}

// A flat 1-bit picture (layout 1) holding the bits.
inline ImagePtr* BilevelPicture(const Bits& b) {
  const int32_t size[2] = {static_cast<int32_t>(b.width), static_cast<int32_t>(b.height)};
  auto* p = new ImagePtr(size, 1, kImageLayoutGrey, nullptr, true);
  for (uint32_t y = 0; y < b.height; ++y)
    std::memcpy(p->GetRow(static_cast<int32_t>(b.height - 1 - y)), b.Row(y), b.Stride());
  return p;
}

// How a test file is laid out. Data is given top row first as packed samples.
struct Recipe {
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 1, samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint32_t rowsPerStrip = 0;               // 0: one strip
  uint32_t tileWidth = 0, tileLength = 0;  // non-zero: tiled
  std::optional<uint32_t> subfileType;
  std::optional<std::string> brax;  // the private tag's bytes, count = size
  int unknownTags = 0;              // private tags libtiff does not know on reading
  float xResolution = 0, yResolution = 0;
  uint16_t resolutionUnit = 0;  // 0: not written
};

inline uint32_t RowBytes(const Recipe& s) { return (s.width * s.bitsPerSample * s.samples + 7) / 8; }

// Writes the directory and its data into an open handle; false on any libtiff failure.
inline bool WriteDirectory(TIFF* t, const Recipe& s, const Bytes& data) {
  std::vector<TIFFFieldInfo> extra;
  std::vector<std::string> names;
  for (int i = 0; i < s.unknownTags; ++i) names.push_back("PrivateTag" + std::to_string(i));
  for (int i = 0; i < s.unknownTags; ++i)
    extra.push_back({static_cast<ttag_t>(60000 + i), 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, names[i].data()});
  if (!extra.empty() && TIFFMergeFieldInfo(t, extra.data(), static_cast<uint32_t>(extra.size())) != 0) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
  if (s.subfileType) TIFFSetField(t, TIFFTAG_SUBFILETYPE, *s.subfileType);
  if (s.brax) TIFFSetField(t, kTiffTagBraxMetaData, static_cast<uint32_t>(s.brax->size()), s.brax->data());
  for (int i = 0; i < s.unknownTags; ++i)
    TIFFSetField(t, static_cast<ttag_t>(60000 + i), static_cast<uint32_t>(i * 3 + 1));
  if (s.resolutionUnit) TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
  if (s.xResolution != 0) TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xResolution);
  if (s.yResolution != 0) TIFFSetField(t, TIFFTAG_YRESOLUTION, s.yResolution);
  const uint32_t rowBytes = RowBytes(s);
  if (s.tileWidth) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tileLength);
    const tmsize_t tileRow = TIFFTileRowSize(t);
    Bytes tile(static_cast<size_t>(TIFFTileSize(t)));
    for (uint32_t y = 0; y < s.height; y += s.tileLength)
      for (uint32_t x = 0; x < s.width; x += s.tileWidth) {
        std::fill(tile.begin(), tile.end(), 0);
        const uint32_t bitsPerPixel = s.bitsPerSample * s.samples;
        for (uint32_t r = 0; r < s.tileLength && y + r < s.height; ++r) {
          // Tiles start on byte boundaries (widths are multiples of 16).
          const uint32_t from = x * bitsPerPixel / 8;
          const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(tileRow), rowBytes - from);
          std::memcpy(tile.data() + r * tileRow, data.data() + static_cast<size_t>(y + r) * rowBytes + from, n);
        }
        if (TIFFWriteTile(t, tile.data(), x, y, 0, 0) < 0) return false;
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : s.height);
    Bytes line(rowBytes);
    for (uint32_t y = 0; y < s.height; ++y) {
      std::memcpy(line.data(), data.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
      if (TIFFWriteScanline(t, line.data(), y, 0) < 0) return false;
    }
  }
  return TIFFWriteDirectory(t) != 0;
}

inline bool WriteTiff(const std::string& path, const std::vector<std::pair<Recipe, Bytes>>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  bool ok = true;
  for (const auto& [recipe, data] : pages) ok = ok && WriteDirectory(t, recipe, data);
  TIFFClose(t);
  return ok;
}

inline Recipe BilevelSpec(const Bits& b, uint16_t compression = COMPRESSION_NONE) {
  Recipe s;
  s.width = b.width;
  s.height = b.height;
  s.compression = compression;
  return s;
}

inline bool WriteBilevel(const std::string& path, const Bits& b, Recipe s) { return WriteTiff(path, {{s, b.data}}); }

// Changes one field of the first directory in place, the way tiffset does.
template <typename... Args>
bool RewriteField(const std::string& path, ttag_t tag, Args... value) {
  TIFF* t = TIFFOpen(path.c_str(), "r+");
  if (!t) return false;
  const bool ok = TIFFSetField(t, tag, value...) && TIFFRewriteDirectory(t);
  TIFFClose(t);
  return ok;
}

// Rows of a 1-bit file decoded by libtiff, top first, as the file's bits (no photometric).
inline Bits LibtiffBits(const std::string& path) {
  Bits b;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return b;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &b.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &b.height);
  b.data.assign(static_cast<size_t>(b.Stride()) * b.height, 0);
  Bytes line(static_cast<size_t>(TIFFScanlineSize(t)) + 8);
  for (uint32_t y = 0; y < b.height; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0) break;
    std::memcpy(b.Row(y), line.data(), b.Stride());
  }
  TIFFClose(t);
  return b;
}

}  // namespace tiffkit
