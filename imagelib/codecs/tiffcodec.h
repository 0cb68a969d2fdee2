// TIFF reader, writer, header probe and page count on libtiff.
//
// Reader: one page (a directory whose NewSubfileType has bit 0 clear; reduced-resolution
// directories are passed over). Bilevel files (BitsPerSample at most 1, or Group 3 / Group 4
// whatever BitsPerSample says) become 1-bit pictures of layout 1, or of layout 7 while the
// tiled-reading switch is set, where Group 4 tiles of the tile cache's size go into the cache
// still coded. Every other file becomes a 32-bit R,G,B,A picture through libtiff's RGBA reader.
// Group 4 strips are decoded by the library's own decoder straight into the picture's rows; a
// page with a strip it cannot take whole is decoded again by libtiff, line by line.
// The private ASCII tag "BraxMetaData" (34967) holds twelve NUL-terminated strings that become
// the picture's comments under fixed labels.
//
// libtiff's warnings and errors are counted (unknown-tag warnings excepted) and kept away from
// the user; an error while opening fails a load, and warnings above the limit (2, or the value
// of "QEL_TIFF_MAX_WARNINGS") fail a bilevel load, and so does a second line (or strip) that
// cannot be decoded, said on the error stream; a first one is kept as the line buffer holds it.
//
// Writer: 1-bit pictures as one Group 4 strip, PhotometricInterpretation 1 with the stored bits;
// grey pictures of more bits as 8-bit grey; 24- and 32-bit pictures as uncompressed 8-bit RGB
// without alpha. Comments are not written. A failed write or close is a failure.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>

#include "imagelib/formats.h"
#include "platform/wintypes.h"

class ImagePtr;

// The private tag and the labels its strings are paired with, in order.
constexpr uint32_t kTiffTagBraxMetaData = 34967;
constexpr int32_t kTiffMetaDataCount = 12;
extern const char* const kTiffMetaDataLabels[kTiffMetaDataCount];

class TiffCodec {
 public:
  // Installs the counting hooks, then SetOptions.
  explicit TiffCodec(uint16_t compression = COMPRESSION_DEFLATE, int32_t xResolution = 0, int32_t yResolution = 0);

  void SetOptions(uint16_t compression, int32_t xResolution, int32_t yResolution);

  // The picture of one page (a negative page is page 0), or null.
  ImagePtr* Read(const char* path, int32_t page);
  // 1 when the file was written and closed, 0 otherwise.
  int32_t Write(const char* path, ImagePtr* image);
  // Full-resolution pages; 0 when the file cannot be opened or libtiff reported an error.
  int32_t CountPages(const char* path);
  // 1 with width, height and a depth of 1 or 32 of directory `page` (every directory counts).
  int32_t GetInfo(const char* path, int32_t size[2], uint16_t* bits, int32_t page);

  // Positions an open file on a page, counting from 0 and passing over reduced-resolution
  // directories; without any page the first directory stays current. -1 when the page was
  // found, else the number of pages the file has (0 when it has none).
  int32_t SetPage(TIFF* file, int32_t page);
  // The non-bilevel read into a 32-bit R,G,B,A buffer of width x height, bottom row first.
  int32_t ReadRgba(TIFF* file, int32_t width, int32_t height, BYTE* pixels, int32_t stopOnError);
  // Rows of a grey picture of more than one bit as 8-bit grey, top row first.
  int32_t WriteGreyRows(TIFF* file, ImagePtr* image);

  // The format table's entry points: a codec made for the call (compression 32946, and on
  // Write the resolutions the front end passes).
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
  static int32_t CountPages(const char* path, const CodecParams& params);

  uint16_t compression = COMPRESSION_DEFLATE;
  float xResolution = 0.0f;
  float yResolution = 0.0f;
  uint16_t planarConfig = PLANARCONFIG_CONTIG;
  uint16_t photometric = PHOTOMETRIC_RGB;
  int32_t rowsPerStrip = -1;
  uint16_t rowSize = 0;
  int32_t pageCount = 0;

 private:
  bool ReadBilevel(TIFF* file, ImagePtr* image);
  bool ReadBilevelTiles(TIFF* file, ImagePtr* image);
  bool ReadBilevelStrips(TIFF* file, ImagePtr* image, BYTE* row);

  bool wholeStrips_ = false;  // BitsPerSample was corrected to 1 on the read handle
};

// Makes sure the counting hooks and the private tag's extender are in place (a handler that
// replaced a hook is remembered and the hook put back), sets both counts to 0 and takes the
// limit from "QEL_TIFF_MAX_WARNINGS" when that is set.
void TiffInstallHandlers();
void TiffErrorHook(const char* module, const char* format, va_list args);
void TiffWarningHook(const char* module, const char* format, va_list args);

// The process-wide counts and limit (for tests and diagnostics).
int32_t TiffErrorCount();
int32_t TiffWarningCount();
int32_t TiffWarningLimit();
