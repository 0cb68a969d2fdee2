// JPEG reader, writer and header probe on libjpeg, through the file layer (imgfile.h).
//
// Writer: 8-bit grey pictures (layout 1) become one-component files, 24- and 32-bit pictures of
// layout 4 (R, G, B, A; the alpha byte is dropped) three-component YCbCr files. The default
// settings of the library with the quality forced to baseline tables; resolution and comments
// are not written. Rows go top row first, that is from the last stored row down.
//
// Reader: every file becomes a 32-bit picture of layout 4 (R, G, B, 255), rows bottom-up; a grey
// file gives R = G = B. The JFIF density becomes the resolution (unit 1 inch, 2 centimetre,
// anything else 0). The file is read twice: the header first, so that the memory for the whole
// picture is tried before decoding starts. A stream that ends before its last row fails.
#pragma once

#include <cstdint>

#include "imagelib/formats.h"

class ImagePtr;

class JpegCodec {
 public:
  explicit JpegCodec(int32_t quality = 75) : quality_(quality) {}

  // 1 when the file was written, else 0. A quality outside 25..100 becomes 85 (and stays so).
  int16_t Write(const char* path, ImagePtr* image);
  ImagePtr* Read(const char* path);
  // size (width, height) and bits 32; 1, or 0 with size (0, 0).
  int32_t GetInfo(const char* path, int32_t size[2], uint16_t* bits);

  int32_t GetQuality() const { return quality_; }

  // The format table's entry points: a codec made for the call (quality from params on Write,
  // 75 otherwise).
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);

 private:
  int32_t quality_;
};
