// TLC tiled raster reader and header probe, through the file layer (imgfile.h). TLC files are
// not written.
//
// A TLC file starts with 256 bytes of text ("Quillane Size w,h" and keywords, see TlcHeader);
// from byte 512 up to the "Miniview" offset (or the end of the file) come the tile data and a
// table of bit positions. Each 512 x 512 tile is coded as alternating runs with a
// variable-length number code, rows after the first holding the XOR with the row above.
//
// Bits are read least significant first. Number code: a 0 bit is 0; a 1 bit is followed by the
// code of n and then n bits b0..b(n-1), giving 2^n + b0 + 2 b1 + ... ; n of 32 or more is the
// error value -2.
//
// Only 512 x 512 tiling is read. The table and every tile must lie inside the data read from the
// file: a tile that does not, or whose runs overrun, is decoded as far as it goes and counted
// as damaged; a header or table that does not fit the file reads as null.
#pragma once

#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/imgfile.h"

constexpr int32_t kTlcTileSize = 512;
constexpr uint32_t kTlcHeaderBytes = 256;
constexpr uint32_t kTlcDataOffset = 512;
constexpr int64_t kTlcNumberError = -2;

// The header values; a keyword that is missing leaves its values at 0.
struct TlcHeader {
  int32_t width = 0;  // "Size w,h"
  int32_t height = 0;
  int32_t tileWidth = 0;  // "Tiled w,h"
  int32_t tileHeight = 0;
  int32_t tilesAcross = 0;  // "Tiles a,d"
  int32_t tilesDown = 0;
  int32_t originX = 0;  // "Origin x,y"; x rounded down to a multiple of 8
  int32_t originY = 0;
  int32_t compressed = 0;     // "Compressed" present (recorded, not used)
  int32_t tablePosition = 0;  // "Table p,q": bit position of the tile table in the file
  int32_t tableSecond = 0;    // q (recorded, not used)
  int32_t density = 0;        // "Density d": pixels per inch
  int32_t miniview = 0;       // "Miniview m": file offset where the tile data ends
  int64_t dataSize = 0;       // bytes of tile data present in the file from offset 512
};

// Reads the 256 header bytes from offset 0. 0 when the text does not begin with "Quillane Size";
// otherwise parses the keywords, sets the data size (Miniview, or the end of the file when
// Miniview is missing or past it, minus 512; may be negative) and returns 1.
int32_t TlcReadHeader(ImgFileHandle handle, TlcHeader* header);

// The process-wide bit reader: bits of buffer from byte 0, least significant first, up to
// limitBits; a read past the limit gives 0 and counts an overrun.
struct TlcBitState {
  const uint8_t* buffer = nullptr;
  uint64_t limitBits = 0;
  uint64_t position = 0;  // bits read so far
  uint32_t overruns = 0;
};
void TlcSetBits(const uint8_t* buffer, uint64_t limitBits);
TlcBitState& TlcBits();
int32_t TlcReadBit();
// The number code above, iteratively; kTlcNumberError for a width of 32 or more.
int64_t TlcReadNumber();

// Decodes one tile's runs (bits from the current reader state) into a cleared 262144-bit tile
// of 64-byte rows and undoes the row differences. Returns -1 for an intact tile, else the tile
// pixel position where the damage lies.
int64_t TlcDecodeTile(uint8_t* tile);

class TlcCodec {
 public:
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
};
