/*
 * Turns a TLC file into a 1-bit picture. TlcCodec::Read has TlcReadHeader parse the text header,
 * holds its numbers against the file size, loads the data area in one piece and decodes it tile by
 * tile. Table and tiles go through one shared bit reader: TlcSetBits aims it, TlcReadNumber pulls
 * codes from it, and its overrun count shows that the data ran out. The table therefore has to be
 * read to its end before the first tile aims the reader elsewhere. A damaged tile is kept as far
 * as it decoded, while a bad header or table refuses the file.
 */
#include "imagelib/codecs/tlccodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/imgfile.h"
#include "imagelib/tilecache.h"

namespace {

constexpr const char* kLabel = "TLC";
constexpr const char* kOpenFailed = "Unable to open file.\n";
constexpr const char* kNotWritten = "saving has not yet been implemented";
constexpr const char* kDamaged = "During the load process, %d damaged tiles were detected and ignored.\n";
constexpr const char* kBadFile = "The TLC header or tile table does not match the file.\n";
constexpr const char* kTileSizeRefused = "Only TLC files of 512 x 512 tiles can be read.\n";
constexpr const char* kMagic = "Quillane Size";
constexpr size_t kMagicLength = 13;

constexpr int32_t kTileRowBytes = kTlcTileSize / 8;
constexpr int64_t kTileBits = int64_t{kTlcTileSize} * kTlcTileSize;
constexpr size_t kTileBytes = static_cast<size_t>(kTileBits / 8);
// Nested widths grow 0, 1, 2..3, 4..15, 16..65535, then 2^16 or more: from the sixth leading
// one on, every code is the error value, whatever follows.
constexpr int kMaxNumberLevels = 5;

TlcBitState g_bits;

// Owns a zero-filled calloc block and frees it when the scope ends. A count of 0, a byte size that
// would overflow size_t and a failed allocation all end as null, so one test covers them. No
// constructors run, so T has to be plain data.
template <typename T>
class MallocPtr {
 public:
  explicit MallocPtr(uint64_t count)
      : p_(count > 0 && count <= SIZE_MAX / sizeof(T) ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr) {}
  ~MallocPtr() { std::free(p_); }
  MallocPtr(const MallocPtr&) = delete;
  MallocPtr& operator=(const MallocPtr&) = delete;
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d" as the C library scans it (leading white space, a sign, digits); false without
// digits or for a value outside 32 bits.
bool ScanInt(const char*& p, int32_t* out) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Stopping above 2^31 keeps a long digit string from overflowing v. 2147483648 itself gets
    // past this test because its negative fits 32 bits; the check after the sign refuses the
    // positive value.
    if (v > int64_t{0x80000000}) return false;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFF || v < -int64_t{0x80000000}) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Scans "<keyword> %d,%d" (or one value) at the keyword's first occurrence in the text; values
// not found stay as they are.
void ScanKeyword(const char* text, const char* keyword, int32_t* first, int32_t* second) {
  const char* p = std::strstr(text, keyword);
  if (!p) return;
  p += std::strlen(keyword);
  while (IsSpace(*p)) ++p;
  if (!ScanInt(p, first) || !second) return;
  if (*p++ != ',') return;
  ScanInt(p, second);
}

// Sets bits pos to pos + run - 1, most significant bit first, though the coded stream is read
// least significant first. With pos 5 and run 14 it sets bits 5 to 7 singly, byte 1 by memset,
// then bits 16 to 18. Bits are only ever set, so the runs without ink rely on a tile cleared
// beforehand.
void FillRun(uint8_t* tile, int64_t pos, int64_t run) {
  int64_t end = pos + run;
  while (pos < end && (pos & 7)) {
    tile[pos >> 3] |= static_cast<uint8_t>(0x80u >> (pos & 7));
    ++pos;
  }
  const int64_t whole = (end - pos) >> 3;
  if (whole > 0) {
    std::memset(tile + (pos >> 3), 0xFF, static_cast<size_t>(whole));
    pos += whole << 3;
  }
  while (pos < end) {
    tile[pos >> 3] |= static_cast<uint8_t>(0x80u >> (pos & 7));
    ++pos;
  }
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct TileEntry {
  uint64_t position;  // bits
  uint64_t length;    // bits
};

// Copies the part of a decoded tile that lies inside the picture; the tile covers picture rows
// from top and columns from left (both may be negative).
void PlaceTile(ImagePtr* img, const uint8_t* tile, int64_t top, int64_t left) {
  const int64_t height = img->size[1];
  const int64_t usedBytes = (static_cast<int64_t>(img->size[0]) + 7) / 8;
  const int64_t leftByte = left / 8;  // left is a multiple of 8
  // b0 and b1 bound the tile's byte columns that fall inside the picture. With a width of 1000
  // (125 bytes) and an x origin of 16, the first tile has left -16 and gives its bytes 2 to 63 to
  // picture bytes 0 to 61; the second has left 496 and gives bytes 0 to 62 to picture bytes 62 to
  // 124.
  int64_t b0 = -leftByte;
  if (b0 < 0) b0 = 0;
  int64_t b1 = usedBytes - leftByte;
  if (b1 > kTileRowBytes) b1 = kTileRowBytes;
  if (b0 >= b1) return;
  for (int64_t r = 0; r < kTlcTileSize; ++r) {
    const int64_t y = top + r;
    if (y < 0) continue;
    if (y >= height) break;
    const int32_t stored = static_cast<int32_t>(height - 1 - y);
    const uint8_t* src = tile + r * kTileRowBytes + b0;
    if (img->layout == kImageLayoutTiled) {
      const int32_t x0 = static_cast<int32_t>((leftByte + b0) * 8);
      const int32_t x1 = static_cast<int32_t>((leftByte + b1) * 8 - 1);
      img->TransferTileRow(stored, x0, x1, const_cast<uint8_t*>(src), true);
    } else {
      std::memcpy(img->pixels + static_cast<int64_t>(stored) * img->rowBytes + leftByte + b0, src,
                  static_cast<size_t>(b1 - b0));
    }
  }
}

// Clears what lies outside the picture in a tile that goes to the tile store whole.
void ClearOutside(uint8_t* tile, int64_t top, int64_t left, const ImagePtr* img) {
  const int64_t rows = img->size[1] - top;
  const int64_t bytes = (static_cast<int64_t>(img->size[0]) + 7) / 8 - left / 8;
  for (int64_t r = 0; r < kTlcTileSize; ++r) {
    uint8_t* row = tile + r * kTileRowBytes;
    if (r >= rows) {
      std::memset(row, 0, kTileRowBytes);
    } else if (bytes < kTileRowBytes) {
      std::memset(row + bytes, 0, static_cast<size_t>(kTileRowBytes - bytes));
    }
  }
}

}  // namespace

void TlcSetBits(const uint8_t* buffer, uint64_t limitBits) {
  g_bits.buffer = buffer;
  // A null buffer gets a limit of 0, so TlcReadBit counts an overrun and does not touch the
  // pointer.
  g_bits.limitBits = buffer ? limitBits : 0;
  g_bits.position = 0;
  g_bits.overruns = 0;
}

TlcBitState& TlcBits() { return g_bits; }

int32_t TlcReadBit() {
  if (g_bits.position >= g_bits.limitBits) {
    ++g_bits.overruns;
    return 0;
  }
  const uint64_t p = g_bits.position++;
  return (g_bits.buffer[p >> 3] >> (p & 7)) & 1;
}

int64_t TlcReadNumber() {
  int levels = 0;
  while (TlcReadBit()) {
    if (++levels > kMaxNumberLevels) return kTlcNumberError;
  }
  // The leading 1 bits gave the nesting depth; the loop works from the innermost width outwards.
  // For the bits 1110 1 011 the depth is 3: value becomes 1, then n = 1 reads a 1 for 2 + 1 = 3,
  // then n = 3 reads 0, 1, 1 for 8 + 0 + 2 + 4 = 14. Past the limit zeros come back and the result
  // still looks like a number, so callers compare overruns.
  uint64_t value = 0;
  for (int l = 0; l < levels; ++l) {
    const uint64_t n = value;
    if (n >= 32) return kTlcNumberError;
    uint64_t bits = 0;
    for (uint64_t b = 0; b < n; ++b) bits |= static_cast<uint64_t>(TlcReadBit()) << b;
    value = (uint64_t{1} << n) + bits;
  }
  return static_cast<int64_t>(value);
}

int64_t TlcDecodeTile(uint8_t* tile) {
  const uint32_t before = g_bits.overruns;
  const int64_t start = TlcReadNumber();
  int64_t damage = -1;
  int64_t pos = 0;
  if (g_bits.overruns != before) damage = 0;
  bool ink = start != 0;
  while (damage < 0 && pos < kTileBits) {
    const int64_t n = TlcReadNumber();
    if (g_bits.overruns != before || n < 0) {
      damage = pos;
      break;
    }
    const int64_t run = n + 1;
    // A run past the tile's end is filled up to the end, and damage becomes 262144. That makes
    // rows 512 below, so the whole tile has its differences undone and still counts as damaged.
    if (run > kTileBits - pos) {
      if (ink) FillRun(tile, pos, kTileBits - pos);
      damage = kTileBits;
      break;
    }
    if (ink) FillRun(tile, pos, run);
    pos += run;
    ink = !ink;
  }
  // Only rows wholly decoded before the damage are differences that can be undone.
  const int64_t rows = damage < 0 ? kTlcTileSize : damage / kTlcTileSize;
  // Going downwards in place means the row above is already restored when the next is XORed with
  // it. Damage at pixel 1300 gives rows = 1300 / 512 = 2: rows 0 and 1 are restored, and from row
  // 2 on the bits stay as decoded.
  for (int64_t r = 1; r < rows; ++r) {
    uint8_t* row = tile + r * kTileRowBytes;
    const uint8_t* above = row - kTileRowBytes;
    for (int32_t b = 0; b < kTileRowBytes; ++b) row[b] ^= above[b];
  }
  return damage;
}

int32_t TlcReadHeader(ImgFileHandle handle, TlcHeader* header) {
  char text[kTlcHeaderBytes + 1];
  if (img_file_seek(handle, 0, 0) != 0) return 0;
  const DWORD n = img_file_read(handle, text, kTlcHeaderBytes);
  text[n <= kTlcHeaderBytes ? n : kTlcHeaderBytes] = '\0';
  if (std::strncmp(text, kMagic, kMagicLength) != 0) return 0;
  TlcHeader h;
  ScanKeyword(text, "Size", &h.width, &h.height);
  ScanKeyword(text, "Tiled", &h.tileWidth, &h.tileHeight);
  ScanKeyword(text, "Tiles", &h.tilesAcross, &h.tilesDown);
  ScanKeyword(text, "Origin", &h.originX, &h.originY);
  // Clearing the low three bits (13 becomes 8) keeps each tile's left edge on a byte boundary, so
  // PlaceTile can copy bytes without shifting.
  h.originX &= ~7;
  h.compressed = std::strstr(text, "Compressed") ? 1 : 0;
  ScanKeyword(text, "Table", &h.tablePosition, &h.tableSecond);
  ScanKeyword(text, "Density", &h.density, nullptr);
  ScanKeyword(text, "Miniview", &h.miniview, nullptr);
  // Only data the file holds counts: a Miniview offset past the end is cut to the end.
  const DWORD fileSize = img_file_size(handle);
  int64_t end = fileSize == IMG_FILE_ERROR ? 0 : int64_t{fileSize};
  if (h.miniview > 0 && h.miniview < end) end = h.miniview;
  // A file of 10000 bytes gives 7488 with Miniview 8000, and 9488 with Miniview 0.
  h.dataSize = end - kTlcDataOffset;
  img_file_seek(handle, static_cast<LONG>(kTlcHeaderBytes), 0);
  if (header) *header = h;
  return 1;
}

ImagePtr* TlcCodec::Read(const char* path, const CodecParams&) {
  const ImgFileHandle f = path ? img_file_open(path, "rb") : 0;
  if (!f) {
    ImageReportError(kLabel, "%s", kOpenFailed);
    return nullptr;
  }
  ScopedImgFile file(f);
  TlcHeader h;
  if (!TlcReadHeader(f, &h)) return nullptr;

  if (h.tileWidth != kTlcTileSize || h.tileHeight != kTlcTileSize) {
    ImageReportError(kLabel, "%s", kTileSizeRefused);
    return nullptr;
  }
  // The tiles must cover the picture placed at the origin (a larger grid is clipped to what it
  // needs), the data must lie in the file, and the table must start inside the data and have
  // room for two numbers (at least a bit each) per tile of the grid.
  const int64_t across = CeilDiv(int64_t{h.originX} + h.width, kTlcTileSize);
  const int64_t down = CeilDiv(int64_t{h.originY} + h.height, kTlcTileSize);
  // The table position counts bits from the start of the file, but the data buffer starts at byte
  // 512: position 80000 is byte 10000 and buffer index 9488.
  const int64_t tableByte = int64_t{h.tablePosition} / 8 - kTlcDataOffset;
  const int64_t tiles = int64_t{h.tilesAcross} * h.tilesDown;
  const DWORD fileSize = img_file_size(f);
  const int64_t dataInFile = fileSize == IMG_FILE_ERROR ? 0 : int64_t{fileSize} - kTlcDataOffset;
  // These checks come before the allocations and bound the table loop by the file's own size: a
  // grid of 100 tiles needs at least 200 bits, or 25 bytes, from tableByte on. They also leave
  // tilesAcross at 1 or more, which the division in that loop needs.
  if (h.width <= 0 || h.height <= 0 || h.originX < 0 || h.originY < 0 || h.tilesAcross < across || h.tilesDown < down ||
      h.dataSize <= 0 || h.dataSize > dataInFile || h.tablePosition < 0 || tableByte < 0 || tableByte >= h.dataSize ||
      2 * tiles > (h.dataSize - tableByte) * 8) {
    ImageReportError(kLabel, "%s", kBadFile);
    return nullptr;
  }
  const int64_t used = across * down;
  // Tiled or not, the picture is held to the flat limit: the decode costs its area.
  const int32_t size[2] = {h.width, h.height};
  if (!image_within_pixel_limit(size[0], size[1])) return nullptr;
  if (!image_check_size(size[0], size[1], 1).ok) {
    ImageReportAllocFailure();
    return nullptr;
  }

  const uint64_t dataSize = static_cast<uint64_t>(h.dataSize);
  MallocPtr<uint8_t> data(dataSize);
  MallocPtr<TileEntry> table(static_cast<uint64_t>(used));
  MallocPtr<uint8_t> tile(kTileBytes);
  if (!data || !table || !tile) {
    ImageReportAllocFailure();
    return nullptr;
  }
  if (img_file_seek(f, static_cast<LONG>(kTlcDataOffset), 0) != kTlcDataOffset ||
      img_file_read(f, data.get(), static_cast<DWORD>(dataSize)) != dataSize) {
    ImageReportError(kLabel, "%s", kBadFile);
    return nullptr;
  }
  TlcSetBits(data.get() + tableByte, (dataSize - static_cast<uint64_t>(tableByte)) * 8);
  // Codes vary in length, so entries for tiles the picture does not need are still read to reach
  // the later ones, then dropped. With 4 tiles across in the file and 3 needed, entry 5 is row 1,
  // column 1 and lands in slot 1 * 3 + 1 = 4.
  for (int64_t t = 0; t < tiles; ++t) {
    const int64_t position = TlcReadNumber();
    const int64_t length = TlcReadNumber();
    if (position < 0 || length < 0 || TlcBits().overruns != 0) {
      ImageReportError(kLabel, "%s", kBadFile);
      return nullptr;
    }
    const int64_t j = t / h.tilesAcross;
    const int64_t k = t % h.tilesAcross;
    if (j < down && k < across)
      table.get()[j * across + k] = {static_cast<uint64_t>(position), static_cast<uint64_t>(length)};
  }

  const bool tiled = image_get_tiled_reading() != 0;
  ImagePtr* img = new (std::nothrow) ImagePtr(size, 1, tiled ? kImageLayoutTiled : kImageLayoutGrey, nullptr, true);
  if (!img || img->allocFailed || (tiled ? !img->tileData : !img->pixels)) {
    ImageReportAllocFailure();
    if (img) img->Release();
    return nullptr;
  }
  img->resolutionUnit = kImageUnitInch;
  img->xDensity = img->yDensity = static_cast<float>(h.density);
  if (tiled) img->tilesTopDown = 1;
  const TileParams tp = image_get_tile_params();
  // A tile can be handed over whole only when the file's grid and the tile cache's grid coincide.
  // An origin other than 0 shifts the tiles against the picture, and they are then copied row by
  // row.
  const bool whole =
      tiled && h.originX == 0 && h.originY == 0 && tp.tileWidth == kTlcTileSize && tp.tileRows == kTlcTileSize;

  int32_t damaged = 0;
  const int64_t step = used / 10 + 1;
  for (int64_t t = 0; t < used; ++t) {
    if (t % step == 0) image_progress();
    std::memset(tile.get(), 0, kTileBytes);
    const TileEntry& e = table.get()[t];
    // Byte positions from 512 up are moved to the buffer's start; smaller ones are used as buffer
    // indexes unchanged. Position 8192 is byte 1024 and index 512, while position 800 is byte 100
    // and index 100.
    uint64_t startByte = e.position / 8;
    if (startByte >= kTlcDataOffset) startByte -= kTlcDataOffset;
    bool hurt = false;
    if (startByte >= dataSize) {
      hurt = true;  // nothing of it was read: it stays blank
    } else {
      const uint64_t room = (dataSize - startByte) * 8;
      uint64_t limit = e.length;
      // Cutting the length to the bytes left keeps the reader inside data. The tile counts as
      // damaged even if its runs come out complete.
      if (limit > room) {
        limit = room;
        hurt = true;
      }
      TlcSetBits(data.get() + startByte, limit);
      if (TlcDecodeTile(tile.get()) >= 0) hurt = true;
    }
    if (hurt) ++damaged;

    const int64_t j = t / across;
    const int64_t k = t % across;
    const int64_t top = j * kTlcTileSize - h.originY;
    const int64_t left = k * kTlcTileSize - h.originX;
    if (whole) {
      ClearOutside(tile.get(), top, left, img);
      if (!img->SetRawTile(static_cast<int32_t>(k), static_cast<int32_t>(j), tile.get())) {
        ImageReportAllocFailure();
        img->Release();
        return nullptr;
      }
    } else {
      PlaceTile(img, tile.get(), top, left);
    }
  }
  // The data buffer is freed on return, so the shared reader must not keep pointing into it.
  TlcSetBits(nullptr, 0);

  // The runs stored ink as 1 bits. The inversion waits until the last tile is in place, and
  // polarity is taken from the inverted picture, so these two lines cannot change places.
  InvertBilevel(img);
  img->polarity = IsInkMinority(img) ? 1 : 0;
  if (damaged > 0) ImageReportError(kLabel, kDamaged, damaged);
  return img;
}

int32_t TlcCodec::Write(const char*, ImagePtr*, const CodecParams&) {
  ImageReportError(kLabel, "%s", kNotWritten);
  return 0;
}

int32_t TlcCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  const ImgFileHandle f = path ? img_file_open(path, "rb") : 0;
  if (!f) {
    ImageReportError(kLabel, "%s", kOpenFailed);
    return 0;
  }
  ScopedImgFile file(f);
  TlcHeader h;
  // Tiling, table and data are not checked here, so a file can report its size and still be
  // refused by Read. On failure size and bits keep their old values.
  if (!TlcReadHeader(f, &h) || h.width <= 0 || h.height <= 0) return 0;
  if (size) {
    size[0] = h.width;
    size[1] = h.height;
  }
  if (bits) *bits = 1;
  return 1;
}
