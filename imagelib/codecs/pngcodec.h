// PNG reader, writer and header probe on libpng, through the file layer (imgfile.h).
//
// Writer: 1-bit pictures become palette PNGs of depth 1 (index 0 black, 1 white); 8-bit grey
// becomes grey; 16-bit grey pictures (grey byte, alpha byte) become grey with alpha; 24-bit
// pictures RGB; 32-bit pictures RGBA. Samples go in the picture's own byte order, so the front
// end hands it R,G,B (R,G,B,A). Comments become text chunks before the image data.
//
// Reader: grey PNGs of any depth become 8-bit grey, RGB 24-bit R,G,B, RGBA 32-bit R,G,B,A, grey
// with alpha 16-bit grey (grey byte, alpha byte), palette PNGs 24-bit R,G,B; a 1-bit palette of
// black and white stays a 1-bit picture. Transparency chunks are not turned into alpha. Text
// chunks before the image data become comments; pHYs becomes the resolution.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/imgfile.h"

class PngCodec {
 public:
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
};

// Opens path for reading and hands the handle to the caller (who closes it); 1 when the first
// 4 bytes are those of the PNG signature.
int32_t PngIsPngFile(const char* path, ImgFileHandle* handle);

// Progressive reading: Start creates the structures (1, or 0 with nothing left behind); Feed
// passes a buffer on (1, or 0 with both structures destroyed after a library error).
int32_t PngProgressiveStart(png_structp* png, png_infop* info);
int32_t PngProgressiveFeed(png_structp png, png_infop info, void* data, size_t length);
