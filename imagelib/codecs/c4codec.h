// C4 tiled raster reader, writer and header probe, through the file layer (imgfile.h).
//
// A C4 file is a bilevel raster cut into tiles of 512 x 512 pixels: a 128-byte little-endian
// header, a table of 4-byte entries (one per tile, tile rows from the top, left to right), then
// the tiles' bytes in table order. A tile is either raw (512 rows of 64 bytes, top row first) or
// Group 4 coded (g4.h); an entry is (0, raw flag, 16-bit byte count).
//
// Polarity: tile bits follow the Group 4 convention (a set bit is ink), the inverse of the
// library's 1-bit pictures, so the reader inverts a file whose header byte 40 is not 0xFF. The
// writer stores byte 40 = 0 and therefore writes every tile inverted: a written file reads back
// as the picture it came from.
//
// Reader: a 1-bit picture 8 x bytes-per-row wide, 200 x 200 pixels per inch. With the library's
// tiled-reading switch set (tilecache.h) it is a layout 7 picture that takes the tiles as
// stored. A file whose header, table or tiles are cut short reads as null.
//
// Writer: 1-bit pictures of layout 1 or 7 whose height and bytes per row fit the header's 16-bit
// fields; anything else is refused before the file is opened. A tile whose coding would take
// 32768 bytes or more is stored raw.
#pragma once

#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/imgfile.h"

constexpr uint32_t kC4HeaderSize = 128;
constexpr int32_t kC4TileSize = 512;  // pixels and rows per tile
constexpr int32_t kC4TileRowBytes = 64;
constexpr uint32_t kC4RawTileBytes = 32768;  // 512 rows of 64 bytes
constexpr uint32_t kC4PolarityOffset = 40;

// The header fields the reader uses.
struct C4Header {
  uint32_t headerSize = 0;
  uint16_t height = 0;
  uint16_t rowBytes = 0;  // the width is 8 x this
  uint8_t polarity = 0;   // byte 40: 0xFF means the tiles are stored in the picture's own sense
};

// Reads the 128 header bytes from the current position. 1 when the file holds all of them and
// the header size is 128; otherwise shows "not a C4 image file\n" and returns 0.
int32_t C4ReadHeader(ImgFileHandle handle, C4Header* header);
// Seeks to 0 and writes the header with the writer's values for height and rowBytes. 1 when all
// 128 bytes were written.
int32_t C4WriteHeader(ImgFileHandle handle, const C4Header& header);

class C4Codec {
 public:
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
};
