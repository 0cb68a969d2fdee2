// Windows bitmap reader, writer and header probe, the library's own code over the file layer.
//
// Reader: uncompressed files with a 40-byte or longer information header (the longer headers
// other tools write are read for their first 40 bytes; the colour table follows the header
// whatever its length). 1-, 4-, 8- and 16-bit files become pictures of layout 1 at their depth
// (a 1-bit table of white then black is turned round, so a set bit is always white), 24- and
// 32-bit files layout 3 (B, G, R, and a fourth byte at 32 bits). With BmpSetExpandToRgb(true),
// 4- and 8-bit files become 24-bit B, G, R through their colour table. The pixels per metre
// become the resolution (unit 3). Exactly row stride x height pixel bytes are read.
//
// Writer: 1, 4, 16, 24 and 32 bits (8 bits is refused); 1- and 4-bit files carry the default
// palette of the depth (or the codec's palette), 24 bits go as stored (B, G, R), 32 bits as
// B, G, R, A. Every message goes to ImageReportError under "Bitmap".
#pragma once

#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/imgfile.h"
#include "platform/wintypes.h"

class ImagePtr;

// Process-wide reader option, off unless set: 4- and 8-bit files become 24-bit pictures.
void BmpSetExpandToRgb(bool flag);

// A fresh information block (std::malloc; 40-byte header and colour table) for an image at the
// given depth: 2, 16 or 256 table entries for 1, 4 or 8 bits, none otherwise, from the palette's
// R, G, B triplets or the default palette of the depth. blockSize receives its size. Null
// without memory or for a picture whose size does not fit.
BYTE* MakeBitmapInfo(const ImagePtr* image, int32_t bits, const BYTE* palette, uint32_t* blockSize);

class BmpCodec {
 public:
  BmpCodec() = default;
  BmpCodec(const BmpCodec&) = delete;
  BmpCodec& operator=(const BmpCodec&) = delete;
  ~BmpCodec();

  ImagePtr* Read(const char* path);
  int16_t Write(const char* path, ImagePtr* image);
  int32_t GetInfo(const char* path, int32_t size[2], uint16_t* bits);

  // R, G, B triplets for the writer's colour table (2 or 16 entries, as the depth needs); the
  // codec keeps the pointer, not a copy. Null: the default palette of the depth.
  void SetPalette(const BYTE* triples) { palette_ = triples; }

  // The format table's entry points: a codec object made for the call.
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);

 private:
  struct Parsed;
  // Reads and checks both headers of an open file; the block stays in info_. Failures are
  // reported, a compressed file only when reportCompressed is set.
  bool ReadHeaders(const char* path, ImgFileHandle file, Parsed* out, bool reportCompressed);
  void ReplaceInfo(BYTE* block, uint32_t size);

  BYTE fileHeader_[14] = {};
  BYTE* info_ = nullptr;
  uint32_t infoSize_ = 0;
  const BYTE* palette_ = nullptr;
};
