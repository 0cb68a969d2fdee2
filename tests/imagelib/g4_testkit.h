// Test and benchmark kit of the Group 4 codec: a generated corpus of bilevel bitmaps and
// libtiff's Group 4 coder over memory as the reference. Header-only; used by the g4 tests and by
// bench/g4.cpp.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace g4kit {

// A bitmap in codec layout: rows of width / 8 bytes, MSB leftmost, a set bit black.
struct Bitmap {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;

  Bitmap() = default;
  Bitmap(std::string n, int32_t w, int32_t h)
      : name(std::move(n)), width(w), height(h), bits(static_cast<size_t>(w / 8) * h, 0) {}
  int32_t RowBytes() const { return width / 8; }
  void Set(int32_t x, int32_t y) {
    if (x >= 0 && x < width && y >= 0 && y < height)
      bits[static_cast<size_t>(y) * RowBytes() + x / 8] |= 0x80 >> (x & 7);
  }
  void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // inclusive
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
      for (int32_t x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) Set(x, y);
  }
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick) {
    const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int32_t i = 0; i < steps; ++i) {
      const int32_t x = x0 + static_cast<int32_t>(static_cast<int64_t>(x1 - x0) * i / steps);
      const int32_t y = y0 + static_cast<int32_t>(static_cast<int64_t>(y1 - y0) * i / steps);
      Rect(x, y, x + thick - 1, y + thick - 1);
    }
  }
};

// Deterministic generator (xorshift64*), so corpus files are the same on every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ? seed : 1) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1DULL;
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t s_;
};

// An A4 page at 300 dpi with lines of glyph-like strokes between margins.
inline Bitmap TextPage(int32_t width = 2480, int32_t height = 3508) {
  Bitmap b("text page", width, height);
  Rng rng(42);
  for (int32_t base = 300; base + 40 < height - 300; base += 50) {
    int32_t x = 240 + rng.Below(20);
    const int32_t lineEnd = width - 240 - rng.Below(400);
    while (x < lineEnd) {
      const int32_t word = 3 + rng.Below(8);
      for (int32_t c = 0; c < word && x < lineEnd; ++c) {
        const int32_t cw = 14 + rng.Below(10);
        const int32_t ch = 22 + rng.Below(12);
        const int32_t stroke = 3 + rng.Below(2);
        b.Rect(x, base - ch, x + stroke - 1, base);                                          // stem
        if (rng.Below(2)) b.Rect(x, base - ch / 2, x + cw - 4, base - ch / 2 + stroke - 1);  // bar
        if (rng.Below(2)) b.Rect(x + cw - 4 - stroke, base - ch / 2, x + cw - 5, base);      // second stem
        if (rng.Below(3) == 0) b.Line(x, base, x + cw - 4, base - ch, stroke);               // diagonal
        x += cw;
      }
      x += 18 + rng.Below(10);
    }
  }
  return b;
}

// A line drawing: a frame, a grid of thin lines, boxes, diagonals and circles.
inline Bitmap Drawing(int32_t width, int32_t height, uint64_t seed = 7) {
  Bitmap b("drawing " + std::to_string(width) + "x" + std::to_string(height), width, height);
  Rng rng(seed);
  b.Rect(10, 10, width - 11, 14);
  b.Rect(10, height - 15, width - 11, height - 11);
  b.Rect(10, 10, 14, height - 11);
  b.Rect(width - 15, 10, width - 11, height - 11);
  const int32_t shapes = std::max(8, width * height / 40000);
  for (int32_t i = 0; i < shapes; ++i) {
    const int32_t x0 = rng.Below(width), y0 = rng.Below(height);
    const int32_t x1 = rng.Below(width), y1 = rng.Below(height);
    const int32_t thick = 1 + rng.Below(4);
    switch (rng.Below(4)) {
      case 0:
        b.Line(x0, y0, x1, y0, thick);
        break;
      case 1:
        b.Line(x0, y0, x0, y1, thick);
        break;
      case 2:
        b.Line(x0, y0, x1, y1, thick);
        break;
      default: {
        const int32_t r = 5 + rng.Below(std::max(6, std::min(width, height) / 8));
        for (int32_t a = 0; a < 8 * r; ++a) {
          const double t = a * 3.14159265358979 / (4.0 * r);
          b.Rect(x0 + static_cast<int32_t>(r * std::cos(t)), y0 + static_cast<int32_t>(r * std::sin(t)),
                 x0 + static_cast<int32_t>(r * std::cos(t)) + thick - 1,
                 y0 + static_cast<int32_t>(r * std::sin(t)) + thick - 1);
        }
      }
    }
  }
  return b;
}

// A horizontal grey ramp, ordered-dithered (4 x 4 Bayer).
inline Bitmap DitheredGradient(int32_t width, int32_t height) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bitmap b("dithered gradient", width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (x * 16 / width > kBayer[y & 3][x & 3]) b.Set(x, y);
  return b;
}

inline Bitmap Checkerboard(int32_t width, int32_t height, int32_t cell) {
  Bitmap b("checkerboard " + std::to_string(cell), width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (((x / cell) + (y / cell)) & 1) b.Set(x, y);
  return b;
}

inline Bitmap Noise(int32_t width, int32_t height, uint64_t seed = 3) {
  Bitmap b("noise", width, height);
  Rng rng(seed);
  for (auto& v : b.bits) v = static_cast<uint8_t>(rng.Next() >> 24);
  return b;
}

// Long runs across the run-length code boundaries (2560 and 2560 + 64): alternating all-black
// rows, rows with one black pixel at either end, and runs ending just before and after 2560.
inline Bitmap LongRuns(int32_t width, int32_t height) {
  Bitmap b("long runs " + std::to_string(width), width, height);
  for (int32_t y = 0; y < height; ++y) {
    switch (y % 6) {
      case 0:
        b.Rect(0, y, width - 1, y);
        break;
      case 1:
        b.Set(width - 1, y);
        break;
      case 2:
        b.Set(0, y);
        break;
      case 3:
        b.Rect(0, y, std::min(width, 2560) - 1, y);
        break;
      case 4:
        b.Rect(std::min(width - 1, 64), y, width - 1, y);
        break;
      default:
        b.Set(width / 2, y);
        break;
    }
  }
  return b;
}

// ---------------------------------------------------------------------------------------------
// libtiff over memory.

struct MemFile {
  std::vector<uint8_t> data;
  uint64_t pos = 0;
};

inline tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos >= f->data.size()) return 0;
  const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, k);
  f->pos += k;
  return static_cast<tsize_t>(k);
}
inline tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + n > f->data.size()) f->data.resize(f->pos + n);
  std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
inline toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  if (whence == SEEK_SET)
    f->pos = off;
  else if (whence == SEEK_CUR)
    f->pos += off;
  else
    f->pos = f->data.size() + off;
  return f->pos;
}
inline int MemClose(thandle_t) { return 0; }
inline toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
inline int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void MemUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* OpenMem(MemFile& f, const char* mode) {
  f.pos = 0;
  return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// The one-strip Group 4 layout that our codec's conventions match.
inline void SetG4Fields(TIFF* t, int32_t width, int32_t height) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_T6OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
}

// A TIFF file holding the bitmap coded by libtiff.
inline bool LibtiffWriteEncoded(const Bitmap& b, MemFile& f) {
  f.data.clear();
  TIFF* t = OpenMem(f, "w");
  if (!t) return false;
  SetG4Fields(t, b.width, b.height);
  const bool ok =
      TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(b.bits.data()), static_cast<tmsize_t>(b.bits.size())) >= 0;
  TIFFClose(t);
  return ok;
}

// A TIFF file holding the given coded bytes as its raw strip.
inline bool LibtiffWriteRaw(int32_t width, int32_t height, const uint8_t* coded, size_t n, MemFile& f) {
  f.data.clear();
  TIFF* t = OpenMem(f, "w");
  if (!t) return false;
  SetG4Fields(t, width, height);
  const bool ok = TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(coded), static_cast<tmsize_t>(n)) >= 0;
  TIFFClose(t);
  return ok;
}

// libtiff's Group 4 coding of the bitmap: the raw strip of its one-strip TIFF.
inline std::vector<uint8_t> LibtiffEncode(const Bitmap& b) {
  MemFile f;
  std::vector<uint8_t> raw;
  if (!LibtiffWriteEncoded(b, f)) return raw;
  TIFF* t = OpenMem(f, "r");
  if (!t) return raw;
  const tmsize_t n = TIFFRawStripSize(t, 0);
  if (n > 0) {
    raw.resize(static_cast<size_t>(n));
    if (TIFFReadRawStrip(t, 0, raw.data(), n) != n) raw.clear();
  }
  TIFFClose(t);
  return raw;
}

// libtiff's decoding of coded bytes for a width x height bitmap; empty on failure.
inline std::vector<uint8_t> LibtiffDecode(int32_t width, int32_t height, const uint8_t* coded, size_t n) {
  MemFile f;
  std::vector<uint8_t> out;
  if (!LibtiffWriteRaw(width, height, coded, n, f)) return out;
  TIFF* t = OpenMem(f, "r");
  if (!t) return out;
  out.assign(static_cast<size_t>(width / 8) * height, 0);
  if (TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size())) != static_cast<tmsize_t>(out.size()))
    out.clear();
  TIFFClose(t);
  return out;
}

}  // namespace g4kit
