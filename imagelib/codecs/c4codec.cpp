/*
 * Moves 1-bit pictures between memory and a tiled file whose tiles are raw or Group 4 coded.
 * Reading checks the header, then the table and the sum of its tile sizes against the file length,
 * and only then builds a picture and fills it tile by tile. Writing puts down the header and a
 * zeroed table, streams the tiles while filling the table in memory, then seeks back and writes
 * the table again. Both directions walk the same grid in the same order, since the table holds
 * sizes but no offsets. When the tile store's geometry equals the file's, tiles pass between them
 * without being cut into rows.
 */
#include "imagelib/codecs/c4codec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/codecs/g4.h"
#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/imgfile.h"
#include "imagelib/tilecache.h"
#include "platform/byteform.h"

namespace {

constexpr const char* kLabel = "C4";
constexpr const char* kOpenFailed = "Unable to open file!\n";
constexpr const char* kNotC4 = "not a C4 image file\n";
constexpr const char* kPastEnd = "The tile table or its tiles lie past the end of the file.\n";
constexpr const char* kShortDecode = "%d bytes returned from decompressor, %d expected.\n";
constexpr const char* kCreateFailed = "Error opening image file '%s'\n";
constexpr const char* kNotBilevel = "Only 1-bit pictures can be saved as C4.\n";
constexpr const char* kBadSize = "The picture's size does not fit a C4 file (1 to 65535 rows of 1 to 65535 bytes).\n";

constexpr float kDensity = 200.0f;
constexpr uint32_t kEntryBytes = 4;
// Group 4 coding can make a busy tile larger than its raw form, so the encoder gets 196608 bytes
// to work in. Write drops a result that is not smaller than the raw tile.
constexpr uint64_t kCodedBufferBytes = 6 * uint64_t{kC4RawTileBytes};
constexpr uint32_t kMaxField = 0xFFFF;

// A malloc'd byte buffer that frees itself.
class Buffer {
 public:
  // A size of 0 still allocates one byte, so a null pointer means failure alone. A size above
  // kImageMaxBytes is refused without trying. The zero fill matters to Write, which stores its
  // table once before any entry is set.
  explicit Buffer(uint64_t n) : p_(n <= kImageMaxBytes ? static_cast<uint8_t*>(std::calloc(n ? n : 1, 1)) : nullptr) {}
  ~Buffer() { std::free(p_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  uint8_t* p_;
};

// Tile rows and columns of a height x (8 x rowBytes) raster.
struct Grid {
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t count = 0;
};

// Both divisions round up, so a partly filled edge tile counts as a whole one. A raster of 1100
// rows of 130 bytes gives 1611 / 512 = 3 tile rows and 193 / 64 = 3 columns, 9 tiles in all.
Grid GridOf(int32_t height, int32_t rowBytes) {
  Grid g;
  g.rows = (height + kC4TileSize - 1) / kC4TileSize;
  g.columns = (rowBytes + kC4TileRowBytes - 1) / kC4TileRowBytes;
  g.count = g.rows * g.columns;  // at most 128 x 1024
  return g;
}

// Rows and bytes per row of tile (i, j) that lie inside the raster.
int32_t RowsInside(int32_t height, int32_t i) {
  // With 1100 rows, tile row 2 has 1100 - 1024 = 76 rows inside. The index must be below the
  // grid's row count, or the result is zero or negative.
  const int32_t left = height - kC4TileSize * i;
  return left < kC4TileSize ? left : kC4TileSize;
}
int32_t BytesInside(int32_t rowBytes, int32_t j) {
  const int32_t left = rowBytes - kC4TileRowBytes * j;
  return left < kC4TileRowBytes ? left : kC4TileRowBytes;
}

// The tile parameters are a library-wide setting, not part of a picture. SourceTile therefore also
// compares the picture's own tile counts before relying on this answer.
bool IsDirectTileGeometry() {
  const TileParams tp = image_get_tile_params();
  return tp.tileWidth == kC4TileSize && tp.tileRows == kC4TileSize;
}

// Copies a decoded tile (top row first) into the picture's rows.
void PlaceTile(ImagePtr* img, const uint8_t* tile, int32_t i, int32_t j, int32_t fileRowBytes) {
  const int32_t height = img->size[1];
  const int32_t rows = RowsInside(height, i);
  const int32_t bytes = BytesInside(fileRowBytes, j);
  for (int32_t r = 0; r < rows; ++r) {
    // Picture rows are stored bottom up while tiles run top down, so the row index is mirrored.
    // With height 1100, row 75 of tile row 2 lands on 1100 - 1 - 1024 - 75 = 0, the last visible
    // row.
    const int32_t stored = height - 1 - kC4TileSize * i - r;
    const uint8_t* src = tile + static_cast<size_t>(r) * kC4TileRowBytes;
    if (img->layout == kImageLayoutTiled) {
      const int32_t x0 = kC4TileSize * j;
      // The end column is inclusive: 2 bytes in tile column 2 cover pixels 1024 to 1039.
      img->TransferTileRow(stored, x0, x0 + 8 * bytes - 1, const_cast<uint8_t*>(src), true);
    } else {
      std::memcpy(img->pixels + static_cast<int64_t>(stored) * img->rowBytes + kC4TileRowBytes * j, src,
                  static_cast<size_t>(bytes));
    }
  }
}

// The bytes the writer stores for tile (i, j): the picture's bits inverted (a set bit is ink in
// the file), zero outside the picture. Either fills `tile` (coded = null) or, for a tile the
// tile store already holds coded in the file's sense, points `coded` at those bytes. False
// when rows of a tiled picture could not be had (those rows are written blank).
bool SourceTile(ImagePtr* img, int32_t i, int32_t j, int32_t fileRowBytes, uint8_t* tile, const uint8_t** coded,
                uint32_t* codedBytes) {
  *coded = nullptr;
  const int32_t height = img->size[1];
  const int32_t rows = RowsInside(height, i);
  const int32_t bytes = BytesInside(fileRowBytes, j);
  // Later steps write only the bytes inside the picture, so this fill is what makes the margin of
  // an edge tile, and each row that could not be fetched, blank.
  std::memset(tile, 0, kC4RawTileBytes);

  // Tile index t names the same square in the store and in the file only if tile size, top-down
  // order and both tile counts agree. Otherwise the tile is put together row by row below.
  if (img->layout == kImageLayoutTiled && IsDirectTileGeometry() && (img->tilesTopDown & 1) &&
      img->tilesAcross == (fileRowBytes + kC4TileRowBytes - 1) / kC4TileRowBytes &&
      img->tilesDown == (height + kC4TileSize - 1) / kC4TileSize) {
    // The shortcut takes only coded data shorter than 32768 bytes, because Write marks an entry of
    // exactly that length as raw.
    const int32_t t = i * img->tilesAcross + j;
    // A tile read from a file and not touched since is still coded inverted: exactly the
    // file's bytes, so it is stored without coding again.
    if (img->tileSlot[t] < 0 && img->tileData[t] && img->tileBytes[t] > 0 && img->tileBytes[t] < kC4RawTileBytes &&
        img->tileFlags[t] == kTileFlagInverted) {
      *coded = img->tileData[t];
      *codedBytes = img->tileBytes[t];
      return true;
    }
    // The store takes the column first, then the row. No mirroring is needed here, as the store is
    // known to be top down. A null result falls through to the row loop.
    if (const uint8_t* raw = img->GetRawTile(j, i)) {
      for (int32_t r = 0; r < rows; ++r) {
        const size_t at = static_cast<size_t>(r) * kC4TileRowBytes;
        for (int32_t b = 0; b < bytes; ++b) tile[at + b] = static_cast<uint8_t>(~raw[at + b]);
      }
      return true;
    }
  }

  bool ok = true;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t stored = height - 1 - kC4TileSize * i - r;
    const uint8_t* src;
    if (img->layout == kImageLayoutTiled) {
      const int32_t x0 = kC4TileSize * j;
      const uint8_t* row = img->GetRow(stored, x0, x0 + 8 * bytes - 1);
      if (!row) {
        // The remaining rows are still gathered, so one missing row costs only itself, but the
        // false result makes Write return 0.
        ok = false;
        continue;
      }
      // GetRow's pointer stands for column 0 of the row, whatever span was asked for, so the
      // tile's own bytes start 64 x j further on.
      src = row + kC4TileRowBytes * j;
    } else {
      src = img->pixels + static_cast<int64_t>(stored) * img->rowBytes + kC4TileRowBytes * j;
    }
    uint8_t* dst = tile + static_cast<size_t>(r) * kC4TileRowBytes;
    for (int32_t b = 0; b < bytes; ++b) dst[b] = static_cast<uint8_t>(~src[b]);
  }
  return ok;
}

}  // namespace

// Leaves the file position at the tile table, where Read continues. A null header pointer just
// tests the file. Zero height or row bytes pass here, so callers must refuse them.
int32_t C4ReadHeader(ImgFileHandle handle, C4Header* header) {
  uint8_t raw[kC4HeaderSize];
  const DWORD n = img_file_read(handle, raw, sizeof raw);
  if (n != sizeof raw || qel::LoadLe32(raw) != kC4HeaderSize) {
    ImageReportError(kLabel, "%s", kNotC4);
    return 0;
  }
  if (header) {
    header->headerSize = qel::LoadLe32(raw);
    header->height = qel::LoadLe16(raw + 4);
    header->rowBytes = qel::LoadLe16(raw + 6);
    header->polarity = raw[kC4PolarityOffset];
  }
  return 1;
}

// Takes only height and rowBytes from the argument; its headerSize and polarity are ignored. Byte
// 40 stays 0, which matches the inverted bits SourceTile supplies. On success the position is at
// byte 128, ready for the table.
int32_t C4WriteHeader(ImgFileHandle handle, const C4Header& header) {
  uint8_t raw[kC4HeaderSize] = {};
  raw[0] = static_cast<uint8_t>(kC4HeaderSize);
  qel::StoreLe16(raw + 4, header.height);
  qel::StoreLe16(raw + 6, header.rowBytes);
  qel::StoreLe16(raw + 28, 256);
  raw[36] = 4;
  if (img_file_seek(handle, 0, 0) != 0) return 0;
  return img_file_write(handle, raw, sizeof raw) == sizeof raw ? 1 : 0;
}

ImagePtr* C4Codec::Read(const char* path, const CodecParams&) {
  const ImgFileHandle f = path ? img_file_open(path, "rb") : 0;
  if (!f) {
    ImageReportError(kLabel, "%s", kOpenFailed);
    return nullptr;
  }
  ScopedImgFile file(f);
  C4Header h;
  if (!C4ReadHeader(f, &h)) return nullptr;
  // An empty raster has no tiles to read; it is not a picture.
  if (h.height == 0 || h.rowBytes == 0) {
    ImageReportError(kLabel, "%s", kNotC4);
    return nullptr;
  }
  const int32_t fileRowBytes = h.rowBytes;
  const int32_t size[2] = {8 * fileRowBytes, h.height};
  const Grid grid = GridOf(h.height, fileRowBytes);

  // The table and every tile it names must be in the file before any pixel memory is asked for.
  const uint64_t tableBytes = uint64_t{kEntryBytes} * static_cast<uint64_t>(grid.count);
  const DWORD fileSize = img_file_size(f);
  // The header was read in full, so the file has at least 128 bytes and the subtraction cannot
  // wrap. The error value is tested first because it is not a length.
  if (fileSize == IMG_FILE_ERROR || tableBytes > uint64_t{fileSize} - kC4HeaderSize) {
    ImageReportError(kLabel, "%s", kPastEnd);
    return nullptr;
  }
  Buffer table(tableBytes);
  if (!table) {
    ImageReportAllocFailure();
    return nullptr;
  }
  if (img_file_read(f, table.get(), static_cast<DWORD>(tableBytes)) != tableBytes) {
    ImageReportError(kLabel, "%s", kPastEnd);
    return nullptr;
  }
  // The sum needs 64 bits: 131072 tiles of up to 65535 bytes come to about 8.6 billion, beyond 32
  // bits.
  uint64_t sum = 0;
  // One input buffer serves every tile, so it is sized for the largest count, and never below a
  // raw tile.
  uint32_t largest = kC4RawTileBytes;
  for (int32_t t = 0; t < grid.count; ++t) {
    const uint32_t count = qel::LoadLe16(table.get() + kEntryBytes * t + 2);
    sum += count;
    if (count > largest) largest = count;
  }
  if (sum > uint64_t{fileSize} - kC4HeaderSize - tableBytes) {
    ImageReportError(kLabel, "%s", kPastEnd);
    return nullptr;
  }

  if (!image_within_pixel_limit(size[0], size[1])) return nullptr;
  const bool tiled = image_get_tiled_reading() != 0;
  // A tiled picture has no single pixel block, so only its row size is checked; the other layout
  // must fit as a whole.
  const bool sizeOk = tiled ? image_checked_row_bytes(size[0], 1) >= 0 : image_check_size(size[0], size[1], 1).ok;
  if (!sizeOk) {
    ImageReportAllocFailure();
    return nullptr;
  }
  ImagePtr* img = new (std::nothrow) ImagePtr(size, 1, tiled ? kImageLayoutTiled : kImageLayoutGrey, nullptr, true);
  if (!img || img->allocFailed || (tiled ? !img->tileData : !img->pixels)) {
    ImageReportAllocFailure();
    if (img) img->Release();
    return nullptr;
  }
  img->resolutionUnit = kImageUnitInch;
  img->xDensity = img->yDensity = kDensity;
  // Set before any tile goes in, so tile row 0 of the store is the top one, as in the file.
  // SourceTile tests the same bit when the picture is saved again.
  if (tiled) img->tilesTopDown = 1;
  const bool direct = tiled && IsDirectTileGeometry();

  Buffer input(largest);
  Buffer decoded(kC4RawTileBytes);
  if (!input || !decoded) {
    ImageReportAllocFailure();
    img->Release();
    return nullptr;
  }
  // Gives at most ten progress calls, and the added 1 keeps the modulus below from being zero for
  // small grids. 100 tiles give a step of 11 and calls at 0, 11, up to 99.
  const int32_t step = grid.count / 10 + 1;
  for (int32_t t = 0; t < grid.count; ++t) {
    if (t % step == 0) image_progress();
    const uint8_t* entry = table.get() + kEntryBytes * t;
    const uint32_t count = qel::LoadLe16(entry + 2);
    const int32_t i = t / grid.columns;
    const int32_t j = t % grid.columns;
    // Tiles are read one after another without seeking, so a wrong count would shift all later
    // tiles. An empty or short tile ends the read and the partly filled picture is released.
    if (count == 0 || img_file_read(f, input.get(), count) != count) {
      img->Release();
      return nullptr;
    }
    // The flag alone does not make a tile raw. A flagged entry of 20000 bytes is decoded as Group
    // 4, and so is an unflagged one of 32768.
    const bool raw = entry[1] != 0 && count == kC4RawTileBytes;
    if (direct) {
      const bool stored =
          raw ? img->SetRawTile(j, i, input.get()) : img->SetCompressedTile(j, i, input.get(), count, 0);
      if (!stored) {
        ImageReportAllocFailure();
        img->Release();
        return nullptr;
      }
      continue;
    }
    const uint8_t* tile = input.get();
    if (!raw) {
      // The buffer is shared by all tiles, so without this fill a short decode would show parts of
      // the previous tile.
      std::memset(decoded.get(), 0xFF, kC4RawTileBytes);
      uint64_t length = 0;
      g4_decode(input.get(), count, kC4TileSize, kC4TileSize, decoded.get(), &length);
      // A short decode is reported but does not stop the read; the tile is placed as it stands.
      if (length != kC4RawTileBytes)
        ImageReportError(kLabel, kShortDecode, static_cast<int32_t>(length), static_cast<int32_t>(kC4RawTileBytes));
      tile = decoded.get();
    }
    PlaceTile(img, tile, i, j, fileRowBytes);
  }

  // The two tests differ on purpose-made values: 0xFF is not inverted and gives polarity 1, 0 is
  // inverted and gives 0, and any other value, such as 1, is inverted and gives 1.
  if (h.polarity != 0xFF) InvertBilevel(img);
  img->polarity = h.polarity != 0 ? 1 : 0;
  return img;
}

int32_t C4Codec::Write(const char* path, ImagePtr* image, const CodecParams&) {
  if (!image || image->bitsPerPixel != 1 || (image->layout == kImageLayoutTiled ? !image->tileData : !image->pixels)) {
    ImageReportError(kLabel, "%s", kNotBilevel);
    return 0;
  }
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  // Widened first so that adding 7 cannot overflow. A width of 1001 takes 126 bytes, and since the
  // file records only bytes per row, it reads back 1008 wide.
  const int64_t fileRowBytes = (static_cast<int64_t>(width) + 7) / 8;
  // The sign of height is tested before its cast to unsigned. The row length test keeps SourceTile
  // from reading past the end of a picture row.
  if (width <= 0 || height <= 0 || static_cast<uint32_t>(height) > kMaxField || fileRowBytes > kMaxField ||
      (image->layout != kImageLayoutTiled && image->rowBytes < fileRowBytes)) {
    ImageReportError(kLabel, "%s", kBadSize);
    return 0;
  }
  const Grid grid = GridOf(height, static_cast<int32_t>(fileRowBytes));
  const uint64_t tableBytes = uint64_t{kEntryBytes} * static_cast<uint64_t>(grid.count);
  Buffer table(tableBytes);
  Buffer tile(kC4RawTileBytes);
  Buffer coded(kCodedBufferBytes);
  if (!table || !tile || !coded) {
    ImageReportAllocFailure();
    return 0;
  }

  // Opened only after the checks and allocations, so a refused picture leaves an existing file of
  // that name untouched.
  const ImgFileHandle f = path ? img_file_open(path, "wb") : 0;
  if (!f) {
    ImageReportError(kLabel, kCreateFailed, path ? path : "");
    return 0;
  }
  ScopedImgFile file(f);
  C4Header h;
  h.headerSize = kC4HeaderSize;
  h.height = static_cast<uint16_t>(height);
  h.rowBytes = static_cast<uint16_t>(fileRowBytes);
  if (!C4WriteHeader(f, h)) return 0;
  // Zero entries hold the table's place until the tiles' sizes are known.
  if (img_file_write(f, table.get(), static_cast<DWORD>(tableBytes)) != tableBytes) return 0;

  int32_t result = 1;
  const int32_t step = grid.count / 10 + 1;
  for (int32_t t = 0; t < grid.count; ++t) {
    if (t % step == 0) image_progress();
    const int32_t i = t / grid.columns;
    const int32_t j = t % grid.columns;
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!SourceTile(image, i, j, static_cast<int32_t>(fileRowBytes), tile.get(), &bytes, &count)) result = 0;
    if (!bytes) {
      uint64_t length = 0;
      g4_encode_into(tile.get(), kC4RawTileBytes, kC4TileSize, kC4TileSize, coded.get(), kCodedBufferBytes, &length);
      // A length of 0 or one that saves nothing falls back to the raw tile. Coded data must stay
      // strictly below 32768, because that count is what marks raw below.
      if (length > 0 && length < kC4RawTileBytes) {
        bytes = coded.get();
        count = static_cast<uint32_t>(length);
      } else {
        bytes = tile.get();
        count = kC4RawTileBytes;
      }
    }
    uint8_t* entry = table.get() + kEntryBytes * t;
    entry[0] = 0;
    entry[1] = count == kC4RawTileBytes ? 1 : 0;
    // The count is stored low byte first: 5000 coded bytes give the entry 0, 0, 0x88, 0x13, and a
    // raw tile gives 0, 1, 0x00, 0x80.
    qel::StoreLe16(entry + 2, count);
    if (img_file_write(f, bytes, count) != count) result = 0;
  }

  if (img_file_seek(f, static_cast<LONG>(kC4HeaderSize), 0) != kC4HeaderSize ||
      img_file_write(f, table.get(), static_cast<DWORD>(tableBytes)) != tableBytes)
    result = 0;
  // Closed explicitly so that a failure at this point also turns the result to 0.
  if (!file.Close()) result = 0;
  return result;
}

// Looks at the header alone, so it can succeed on a file whose table or tiles Read would refuse.
// Either output pointer may be null, and neither is written on failure.
int32_t C4Codec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  const ImgFileHandle f = path ? img_file_open(path, "rb") : 0;
  if (!f) {
    ImageReportError(kLabel, "%s", kOpenFailed);
    return 0;
  }
  ScopedImgFile file(f);
  C4Header h;
  if (!C4ReadHeader(f, &h)) return 0;
  if (h.height == 0 || h.rowBytes == 0) {
    ImageReportError(kLabel, "%s", kNotC4);
    return 0;
  }
  if (size) {
    size[0] = 8 * static_cast<int32_t>(h.rowBytes);
    size[1] = h.height;
  }
  if (bits) *bits = 1;
  return 1;
}
