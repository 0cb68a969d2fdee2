// EPS writer: a DSC header with the bounding box, a prolog that prints colour data in grey where
// `colorimage` is missing, and the pixels as hexadecimal samples for `image` (grey) or
// `colorimage` (colour). Pictures below 8 bits are widened to 8-bit grey. There is no reader.
#pragma once

#include <cstdint>
#include <cstdio>

#include "imagelib/formats.h"
#include "platform/wintypes.h"

class EpsCodec {
 public:
  // The format table's entry: the front end's placement (8 x 10.5 inch page, 0.25 inch
  // offsets, 300 dpi, no rotation, fitted to the page).
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);

  EpsCodec(float pageWidth, float pageHeight, float xOffset, float yOffset, int32_t resolution, int32_t rotate,
           int32_t fit);

  // 1 when the file was written, 0 when the picture cannot be written or the file cannot be
  // created or written.
  // title: the name shown in the file's title comment (path when null).
  int32_t Write(const char* path, ImagePtr* image, const char* title = nullptr);

  // Size and offsets of the picture on the page, in points.
  void ComputePlacement(int32_t width, int32_t height, float* outWidth, float* outHeight, int32_t* outX,
                        int32_t* outY) const;

  // PostScript strings hold at most this many bytes; /oneline holds one row.
  static constexpr int64_t kMaxStringBytes = 65535;
  // The library's build date, as the compiler's date text.
  static constexpr const char* kBuildDate = "Aug 12 2002";

  float pageWidth;
  float pageHeight;
  float xOffset;
  float yOffset;
  int32_t resolution;
  int32_t rotate;
  int32_t fit;

 private:
  void WriteHeader(const char* path, int32_t llx, int32_t lly, int32_t urx, int32_t ury);
  void WriteProlog();
  void WriteHexRows(ImagePtr* image, int32_t width, int32_t height, int32_t channels);

  FILE* stream_ = nullptr;
};
