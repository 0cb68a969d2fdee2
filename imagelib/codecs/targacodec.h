// Targa reader and writer over a runtime-library stream; failures are lines on the standard
// error stream (only a failed picture allocation shows a message box).
//
// Reader: uncompressed and run-length true-colour files (types 2 and 10) of 15, 16, 24 and 32
// bits and grey files (types 3 and 11) of 8 bits; colour maps are skipped. 8 bits give layout 1,
// 15 and 16 bits are widened to 24-bit B, G, R (layout 3), 24 bits stay B, G, R, 32 bits become
// R, G, B, A (layout 4). Rows follow the descriptor's origin; run-length packets may cross row
// ends but never the end of the picture, and a file that ends inside its pixels fails.
//
// Writer: 8-bit grey pictures as type 3, 24-bit pictures (B, G, R or R, G, B) and 32-bit ones
// (R, G, B, A or A, B, G, R) as uncompressed type 2, bottom row first, pixels B, G, R (, A).
#pragma once

#include <cstdint>
#include <cstdio>

#include "imagelib/formats.h"

class ImagePtr;

class TargaCodec {
 public:
  TargaCodec() = default;
  TargaCodec(const TargaCodec&) = delete;
  TargaCodec& operator=(const TargaCodec&) = delete;
  ~TargaCodec();

  ImagePtr* Read(const char* path);
  int16_t Write(const char* path, ImagePtr* image);
  // Size and the layout code the reader would give (1 for 8 bits, 4 for 32, 3 otherwise); 1,
  // or 0 (code 0) for a file whose header cannot be read, a zero size or a depth of 0 or above 32.
  int32_t GetInfo(const char* path, int32_t size[2], int32_t* code);
  // The header fields last read or written, one per line on the standard output stream.
  void DumpHeader() const;

  // The format table's entry points: a codec object made for the call.
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);

  // Header fields.
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapOrigin = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t xOrigin = 0;
  uint16_t yOrigin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelBits = 0;
  uint8_t descriptor = 0;
  uint8_t orientation = 0;  // descriptor & 0x30

 private:
  bool Open(const char* path, const char* mode);
  void Close();
  bool ReadHeader();
  // Fills the rows; false after printing why.
  bool ReadPixels(ImagePtr* image, int32_t fileBytesPerPixel);

  std::FILE* stream_ = nullptr;
};
