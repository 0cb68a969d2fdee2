// The tile cache of tiled bilevel pictures (layout 7).
//
// A tiled picture has no pixel buffer: its rows live in tiles of tileWidth x tileRows bits,
// each kept Group 4 coded in the picture's tile tables (the ImagePtr tile fields). Reading or
// changing pixels decodes tiles into a process-wide cache of raw tiles shared by every tiled
// picture; a changed (dirty) tile is coded back when its slot is reused, when the picture
// hands out its coded form, or when its memory size is asked for. Single-threaded.
//
// The ImagePtr members (SetupTiles, TransferTileRow, SetCompressedTile, SetRawTile,
// GetCompressedTile, GetRawTile, GetMemorySize for layout 7, LeaveTileCache) are defined in
// tilecache.cpp beside the free functions below.
#pragma once

#include <cstdint>

#include "imagelib/image.h"

// Tile flag bits (ImagePtr::tileFlags).
constexpr uint32_t kTileFlagRowsXored = 1;  // rows after the first hold the XOR with the row above
constexpr uint32_t kTileFlagInverted = 2;   // the tile is stored inverted

// The bytes a tile's table entries counted on the system this was written for (five 32-bit
// entries); GetMemorySize keeps that figure.
constexpr uint64_t kTileRecordBytes = 20;

struct TileParams {
  int32_t tileWidth;     // bits (pixels) per tile row
  int32_t tileRows;      // rows per tile
  int32_t tileRowBytes;  // tileWidth / 8
  int32_t rowBytesLog2;  // log2 of tileRowBytes
  int32_t rowsLog2;      // log2 of tileRows
};

// The process-wide tile parameters (512 x 512 bits by default).
TileParams image_get_tile_params();
// Refused (false, nothing changes) while a tiled picture exists. Otherwise each value is limited
// to 0..512 and rounded down to a power of two: the width to 8 x 2^k (at least 8), the rows to
// at least 1.
bool image_set_tile_size(int32_t width, int32_t rows);

// Toggles the inverted flag of every tile; cached raw copies are inverted and marked dirty.
void image_invert_tiles(ImagePtr* picture);

// The tiled-reading switch: readers build layout 7 pictures of bilevel files only while set.
// Both setters return the previous value.
uint8_t image_set_tiled_reading(uint8_t on);
uint8_t image_get_tiled_reading();
// The bit-exact switch: while set, row transfers into tiles change exactly the bits x0..x1.
uint8_t image_set_bit_exact(uint8_t on);
uint8_t image_get_bit_exact();

// The number of live tiled pictures.
int32_t image_tiled_image_count();

// Grows an existing cache to n slots (new slots free); with no cache, the next cache gets n
// slots. A cache that cannot grow keeps its size.
void tile_cache_grow(int32_t n);
// A slot to load into: the first free slot, else the least recently stamped. A dirty victim is
// written back first; when that fails the slot stays bound and dirty and the next victim is
// tried; only when no slot can be written back is the oldest released with its changes lost.
// -1 without a cache.
int32_t tile_cache_pick_victim();
// Binds the slot to tile t of the picture and fills it: the tile's absent fill first, then the
// decoded tile with its flags applied. False when the data could not be decoded (reported).
bool tile_cache_load(ImagePtr* picture, int32_t tile, int32_t slot);
// Writes a dirty slot back into its owner's tile (plain Group 4, flags 0); with release the
// slot is freed afterwards. False when the coding failed (reported; the slot stays dirty and
// bound).
bool tile_cache_flush(int32_t slot, bool release);
// Undoes the tile flags on a raw tile of rows of width / 8 bytes.
void tile_postprocess(BYTE* raw, int32_t width, int32_t rows, uint32_t flags);

// Introspection, for tests and diagnostics.
struct TileSlotInfo {
  const ImagePtr* owner;  // null when free
  int32_t tile;
  uint64_t stamp;
  bool dirty;
  bool hasBuffer;
};
int32_t tile_cache_slot_count();  // 0 without a cache
bool tile_cache_slot_info(int32_t slot, TileSlotInfo* info);
uint64_t tile_cache_clock();
// Tiles decoded and written back since the process started.
uint64_t tile_cache_decode_count();
uint64_t tile_cache_encode_count();
// Makes the next n write-backs fail as a failed coding would (a seam for tests).
void tile_cache_fail_writes_for_test(int32_t n);
