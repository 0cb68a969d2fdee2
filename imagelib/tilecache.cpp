// The tile cache of tiled bilevel pictures, and the ImagePtr members that reach it.
//
// Process-wide and single-threaded: the tile parameters, the slot array, the access clock, the
// count of live tiled pictures and the coding scratch buffer. The cache exists from the first
// tile access of a tiled picture until the last tiled picture ends.
#include "imagelib/tilecache.h"

#include <cstdlib>
#include <cstring>

#include "imagelib/codecs/g4.h"
#include "imagelib/imgerror.h"

namespace {

constexpr int32_t kDefaultCacheSlots = 100;
constexpr const char* kTileLabel = "g4TileData";
constexpr const char* kDecodeFailed = "Serious error in image decompression.";
constexpr const char* kEncodeFailed = "Serious error in image compression.";

// A bound slot and its tile point at each other: owner and tile name the tile, and
// owner->tileSlot[tile] holds this slot's index. Code that breaks one link must break the other,
// or a picture would read another tile's pixels.
struct Slot {
  BYTE* buffer;     // one raw tile, allocated at the slot's first use
  ImagePtr* owner;  // null: free
  // Index into the owner's tile tables, row * tilesAcross + column.
  int32_t tile;
  // Value of the access clock at the last touch or load; the smallest stamp is reused first.
  uint64_t stamp;
  // The raw tile holds changes that the owner's coded bytes lack.
  bool dirty;
};

// The last three values follow from the first two: 512 / 8 = 64 bytes, 2^6 = 64 and 2^9 = 512. The
// shifts in TransferTileRow rely on both sizes being powers of two.
TileParams g_params{512, 512, 64, 6, 9};
Slot* g_slots = nullptr;  // null: no cache
int32_t g_slotCount = 0;
int32_t g_nextCacheSlots = kDefaultCacheSlots;
uint64_t g_clock = 0;
int32_t g_tiledImages = 0;
BYTE* g_scratch = nullptr;
uint64_t g_scratchBytes = 0;
uint8_t g_tiledReading = 0;
uint8_t g_bitExact = 0;
uint64_t g_decodes = 0;
uint64_t g_encodes = 0;
int32_t g_failWrites = 0;

uint64_t TileBytes() { return static_cast<uint64_t>(g_params.tileRowBytes) * static_cast<uint64_t>(g_params.tileRows); }

// Rounds down and needs v >= 1: 64 gives 6, 100 also gives 6, and 1 gives 0.
int32_t Log2(int32_t v) {
  int32_t k = 0;
  while ((1 << (k + 1)) <= v) ++k;
  return k;
}

// Largest power of two not above v (v >= 1).
int32_t FloorPow2(int32_t v) { return 1 << Log2(v); }

// Does nothing when the cache exists. The zeroed array makes every slot free and without a buffer,
// so raw tiles cost memory only once tile_cache_pick_victim hands their slot out.
bool MakeCache() {
  if (g_slots) return true;
  const int32_t n = g_nextCacheSlots > 0 ? g_nextCacheSlots : 1;
  g_slots = static_cast<Slot*>(std::calloc(static_cast<size_t>(n), sizeof(Slot)));
  if (!g_slots) return false;
  g_slotCount = n;
  return true;
}

// Drops dirty tiles without coding them and leaves the owners' tileSlot entries alone, so it must
// run only when no tiled picture is left. The clock and the decode and encode counts carry on.
void FreeCache() {
  for (int32_t i = 0; i < g_slotCount; ++i) std::free(g_slots[i].buffer);
  std::free(g_slots);
  std::free(g_scratch);
  g_slots = nullptr;
  g_slotCount = 0;
  g_scratch = nullptr;
  g_scratchBytes = 0;
}

// The slot table doubles as the sign that a picture belongs to the cache: LeaveTileCache frees it,
// and from then on the tile members refuse the picture.
bool HasTables(const ImagePtr* p) { return p->layout == kImageLayoutTiled && p->tileData && p->tileSlot; }

// Tile index of (column, row), or -1 outside the tables.
int32_t TileIndex(const ImagePtr* p, int32_t column, int32_t row) {
  if (!HasTables(p) || column < 0 || row < 0 || column >= p->tilesAcross || row >= p->tilesDown) return -1;
  return row * p->tilesAcross + column;
}

// Unbinds both sides without writing anything back, so a dirty slot must be flushed first unless
// its changes are meant to go. The buffer stays for the next tile.
void ReleaseSlot(Slot& s) {
  if (s.owner && s.owner->tileSlot) s.owner->tileSlot[s.tile] = -1;
  s.owner = nullptr;
  s.tile = 0;
  s.dirty = false;
}

// The byte for a tile without coded data. Such a tile does not pass through tile_postprocess, so
// the inverted flag has to be applied here: polarity 1 gives 0x00, or 0xFF once the flag is set.
uint8_t AbsentFill(const ImagePtr* p, int32_t t) {
  uint8_t fill = p->polarity == 1 ? 0x00 : 0xFF;
  if (p->tileFlags[t] & kTileFlagInverted) fill = static_cast<uint8_t>(~fill);
  return fill;
}

// Stores count coded bytes as the tile's data, reusing its buffer when it is large enough.
bool StoreTileBytes(ImagePtr* p, int32_t t, const BYTE* bytes, uint32_t count, uint32_t flags) {
  if (count > p->tileCapacity[t]) {
    BYTE* fresh = static_cast<BYTE*>(std::malloc(count));
    if (!fresh) return false;
    // A capacity of 0 means the tile has no buffer of its own, so nothing is freed.
    if (p->tileCapacity[t] != 0) std::free(p->tileData[t]);
    p->tileData[t] = fresh;
    p->tileCapacity[t] = count;
  }
  if (count > 0) std::memcpy(p->tileData[t], bytes, count);
  p->tileBytes[t] = count;
  p->tileFlags[t] = flags;
  return true;
}

// The slot holding tile t, loading it into a victim when it is not cached; -1 without one.
int32_t SlotFor(ImagePtr* p, int32_t t) {
  // A cached tile is returned as it is, with no new stamp; callers call Touch themselves. The
  // result of a load is not looked at, so a tile that fails to decode still gets its slot.
  const int32_t cached = p->tileSlot[t];
  if (cached >= 0) return cached;
  const int32_t v = tile_cache_pick_victim();
  if (v < 0) return -1;
  tile_cache_load(p, t, v);
  return v;
}

void Touch(Slot& s) { s.stamp = ++g_clock; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings.

TileParams image_get_tile_params() { return g_params; }

bool image_set_tile_size(int32_t width, int32_t rows) {
  // Live pictures have tables, and the cache has buffers, sized from the present parameters.
  if (g_tiledImages != 0) return false;
  width = width < 0 ? 0 : (width > 512 ? 512 : width);
  rows = rows < 0 ? 0 : (rows > 512 ? 512 : rows);
  // A width of 300 gives 37 bytes, rounded down to 32, so tiles become 256 pixels wide; 100 rows
  // become 64. Widths under 8 give one byte.
  const int32_t rowBytes = width / 8 >= 1 ? FloorPow2(width / 8) : 1;
  const int32_t tileRows = rows >= 1 ? FloorPow2(rows) : 1;
  g_params.tileWidth = rowBytes * 8;
  g_params.tileRows = tileRows;
  g_params.tileRowBytes = rowBytes;
  g_params.rowBytesLog2 = Log2(rowBytes);
  g_params.rowsLog2 = Log2(tileRows);
  return true;
}

uint8_t image_set_tiled_reading(uint8_t on) {
  const uint8_t old = g_tiledReading;
  g_tiledReading = on;
  return old;
}
uint8_t image_get_tiled_reading() { return g_tiledReading; }

uint8_t image_set_bit_exact(uint8_t on) {
  const uint8_t old = g_bitExact;
  g_bitExact = on;
  return old;
}
uint8_t image_get_bit_exact() { return g_bitExact; }

int32_t image_tiled_image_count() { return g_tiledImages; }

// ---------------------------------------------------------------------------------------------
// The cache.

void tile_cache_grow(int32_t n) {
  if (n < 1) return;
  if (!g_slots) {
    g_nextCacheSlots = n;
    return;
  }
  if (g_slotCount >= n) return;
  // The array may move here, so no Slot reference may be held across a call to this function. On
  // failure realloc leaves the old array valid, and it stays in use.
  Slot* grown = static_cast<Slot*>(std::realloc(g_slots, static_cast<size_t>(n) * sizeof(Slot)));
  if (!grown) return;
  // realloc does not clear the added part; zeroing it gives the new slots a null owner and a null
  // buffer.
  std::memset(grown + g_slotCount, 0, static_cast<size_t>(n - g_slotCount) * sizeof(Slot));
  g_slots = grown;
  g_slotCount = n;
}

int32_t tile_cache_pick_victim() {
  if (!g_slots) return -1;
  int32_t victim = -1;
  for (int32_t i = 0; i < g_slotCount && victim < 0; ++i)
    if (!g_slots[i].owner) victim = i;
  if (victim < 0) {
    // Oldest first (lowest index among equal stamps); a dirty slot that cannot be written back
    // keeps its tile and the next oldest is tried.
    uint64_t afterStamp = 0;
    int32_t afterIndex = -1;
    for (int32_t tries = 0; tries < g_slotCount && victim < 0; ++tries) {
      int32_t best = -1;
      for (int32_t i = 0; i < g_slotCount; ++i) {
        const Slot& s = g_slots[i];
        // Walks the slots in order of stamp, then index, starting after the last one that failed.
        // With stamps 5, 3, 3 and slot 1 failing, the next candidate is slot 2 (same stamp, higher
        // index), then slot 0.
        const bool later = afterIndex < 0 || s.stamp > afterStamp || (s.stamp == afterStamp && i > afterIndex);
        if (!later) continue;
        if (best < 0 || s.stamp < g_slots[best].stamp) best = i;
      }
      if (best < 0) break;
      if (!g_slots[best].dirty || tile_cache_flush(best, true)) {
        victim = best;
      } else {
        afterStamp = g_slots[best].stamp;
        afterIndex = best;
      }
    }
    if (victim < 0) {
      // No slot could be written back: the oldest goes, and its changes with it (reported).
      victim = 0;
      for (int32_t i = 1; i < g_slotCount; ++i)
        if (g_slots[i].stamp < g_slots[victim].stamp) victim = i;
    }
    // After a successful flush the slot is already released and this changes nothing; for a clean
    // victim, or one given up, it cuts the link to the old tile.
    ReleaseSlot(g_slots[victim]);
  }
  Slot& s = g_slots[victim];
  // The returned slot is unbound and has a buffer, but its contents are left from earlier use: the
  // caller must bind and fill it. If the allocation fails the slot simply stays free.
  if (!s.buffer) {
    s.buffer = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(TileBytes())));
    if (!s.buffer) return -1;
  }
  return victim;
}

bool tile_cache_load(ImagePtr* p, int32_t t, int32_t slot) {
  if (!g_slots || slot < 0 || slot >= g_slotCount || !p || !HasTables(p)) return false;
  if (t < 0 || t >= p->tilesAcross * p->tilesDown) return false;
  Slot& s = g_slots[slot];
  if (!s.buffer) return false;
  // A tile still bound here is dropped without being written back, so callers pass a slot from
  // tile_cache_pick_victim, which has dealt with that.
  if (s.owner) ReleaseSlot(s);
  s.owner = p;
  s.tile = t;
  s.dirty = false;
  p->tileSlot[t] = slot;
  const uint64_t bytes = TileBytes();
  // The absent fill first: a damaged or short tile never shows the slot's previous tile.
  std::memset(s.buffer, AbsentFill(p, t), static_cast<size_t>(bytes));
  bool ok = true;
  if (p->tileData[t] && p->tileBytes[t] > 0) {
    ++g_decodes;
    uint64_t length = 0;
    g4_decode(p->tileData[t], p->tileBytes[t], g_params.tileWidth, g_params.tileRows, s.buffer, &length);
    // A full tile must come out, 64 x 512 = 32768 bytes by default. Otherwise the call returns
    // false, yet the tile stays bound, showing the fill and whatever the decoder wrote, with its
    // flags not undone.
    if (length != bytes) {
      ImageReportError(kTileLabel, "%s", kDecodeFailed);
      ok = false;
    } else if (p->tileFlags[t] != 0) {
      tile_postprocess(s.buffer, g_params.tileWidth, g_params.tileRows, p->tileFlags[t]);
    }
  }
  // Takes the clock without advancing it; the access that follows gives the slot its own later
  // stamp through Touch.
  if (ok) s.stamp = g_clock;
  return ok;
}

bool tile_cache_flush(int32_t slot, bool release) {
  if (!g_slots || slot < 0 || slot >= g_slotCount) return false;
  Slot& s = g_slots[slot];
  if (s.dirty && s.owner) {
    const uint64_t bytes = TileBytes();
    // The buffer is kept for later write-backs until FreeCache. Its size stays right because the
    // tile size cannot change while a tiled picture exists.
    if (!g_scratch) {
      // Sized so that every tile codes: the 6 x bound fails for tiles of one or two rows.
      const uint64_t bound = g4_encode_bound(g_params.tileWidth, g_params.tileRows);
      g_scratchBytes = bound > 6 * bytes ? bound : 6 * bytes;
      g_scratch = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(g_scratchBytes)));
      if (!g_scratch) g_scratchBytes = 0;
    }
    // Stays 0 when there is no scratch buffer, when a test asks for a failure or when nothing was
    // coded; all three end in the error below. The upper limit is there because tileBytes holds 32
    // bits.
    uint64_t count = 0;
    if (g_scratch && g_failWrites == 0) {
      ++g_encodes;
      g4_encode_into(s.buffer, bytes, g_params.tileWidth, g_params.tileRows, g_scratch, g_scratchBytes, &count);
    } else if (g_failWrites > 0) {
      --g_failWrites;
    }
    // Flags become 0 because the raw tile already had them undone when it was loaded. Keeping the
    // old flags would apply them a second time at the next load.
    if (count == 0 || count > 0xFFFFFFFFu ||
        !StoreTileBytes(s.owner, s.tile, g_scratch, static_cast<uint32_t>(count), 0)) {
      ImageReportError(kTileLabel, "%s", kEncodeFailed);
      return false;
    }
    s.dirty = false;
  }
  if (release) ReleaseSlot(s);
  return true;
}

void tile_postprocess(BYTE* raw, int32_t width, int32_t rows, uint32_t flags) {
  if (!raw || width < 8 || rows < 1) return;
  const size_t rowBytes = static_cast<size_t>(width / 8);
  const size_t total = rowBytes * static_cast<size_t>(rows);
  // Works downwards in place, so each row is combined with the restored row above: 0x0F, 0xF0,
  // 0x01 become 0x0F, 0xFF, 0xFE. This must come before the inversion, since inverting first would
  // cancel out in every second row.
  if (flags & kTileFlagRowsXored)
    for (size_t i = rowBytes; i < total; ++i) raw[i] ^= raw[i - rowBytes];
  if (flags & kTileFlagInverted)
    for (size_t i = 0; i < total; ++i) raw[i] = static_cast<BYTE>(~raw[i]);
}

void image_invert_tiles(ImagePtr* p) {
  if (!p || !HasTables(p)) return;
  const int32_t tiles = p->tilesAcross * p->tilesDown;
  const size_t bytes = static_cast<size_t>(TileBytes());
  for (int32_t t = 0; t < tiles; ++t) {
    // For an uncached tile this is the whole job, as the next load applies the flag. A cached copy
    // has its flags behind it, so its bytes are turned over directly, and its write-back resets
    // the flags to 0.
    p->tileFlags[t] ^= kTileFlagInverted;
    const int32_t slot = p->tileSlot[t];
    if (slot < 0 || !g_slots || slot >= g_slotCount) continue;
    Slot& s = g_slots[slot];
    for (size_t i = 0; i < bytes; ++i) s.buffer[i] = static_cast<BYTE>(~s.buffer[i]);
    s.dirty = true;
  }
}

int32_t tile_cache_slot_count() { return g_slots ? g_slotCount : 0; }

bool tile_cache_slot_info(int32_t slot, TileSlotInfo* info) {
  if (!g_slots || slot < 0 || slot >= g_slotCount || !info) return false;
  const Slot& s = g_slots[slot];
  *info = TileSlotInfo{s.owner, s.tile, s.stamp, s.dirty, s.buffer != nullptr};
  return true;
}

uint64_t tile_cache_clock() { return g_clock; }
uint64_t tile_cache_decode_count() { return g_decodes; }
uint64_t tile_cache_encode_count() { return g_encodes; }
void tile_cache_fail_writes_for_test(int32_t n) { g_failWrites = n > 0 ? n : 0; }

// ---------------------------------------------------------------------------------------------
// ImagePtr members.

void ImagePtr::FreeTileTables() {
  std::free(tileData);
  std::free(tileBytes);
  std::free(tileCapacity);
  std::free(tileFlags);
  std::free(tileSlot);
  std::free(rowBuffer[0]);
  std::free(rowBuffer[1]);
  tileData = nullptr;
  tileBytes = tileCapacity = tileFlags = nullptr;
  tileSlot = nullptr;
  rowBuffer[0] = rowBuffer[1] = nullptr;
}

void ImagePtr::SetupTiles() {
  // Cleared before any early return, so a picture that is not tiled, or whose setup fails, has
  // null tables and HasTables turns it away.
  tileData = nullptr;
  tileBytes = tileCapacity = tileFlags = nullptr;
  tileSlot = nullptr;
  tilesAcross = tilesDown = 0;
  tilesTopDown = 0;
  rowBuffer[0] = rowBuffer[1] = nullptr;
  rowToggle = 0;
  if (layout != kImageLayoutTiled || bitsPerPixel != 1 || size[0] <= 0 || size[1] <= 0) return;
  if (rowBytes <= 0) rowBytes = image_row_bytes(size, 1);
  if (rowBytes <= 0) {
    allocFailed = 1;
    return;
  }
  // Rounds up so that partly filled tiles at the edges count: 128 row bytes need 2 tiles of 64,
  // 129 need 3. The 64-bit arithmetic keeps the sums and the product from overflowing.
  const int64_t across = (static_cast<int64_t>(rowBytes) + g_params.tileRowBytes - 1) / g_params.tileRowBytes;
  const int64_t down = (static_cast<int64_t>(size[1]) + g_params.tileRows - 1) / g_params.tileRows;
  const int64_t tiles = across * down;
  // Keeps tile indexes within int32_t and the pointer table, the largest of the tables, below 2
  // GB.
  if (tiles <= 0 || tiles > 0x7FFFFFFF / static_cast<int64_t>(sizeof(BYTE*))) {
    allocFailed = 1;
    return;
  }
  const size_t n = static_cast<size_t>(tiles);
  tileData = static_cast<BYTE**>(std::calloc(n, sizeof(BYTE*)));
  tileBytes = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  tileCapacity = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  tileFlags = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  tileSlot = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
  rowBuffer[0] = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(rowBytes)));
  rowBuffer[1] = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(rowBytes)));
  if (!tileData || !tileBytes || !tileCapacity || !tileFlags || !tileSlot || !rowBuffer[0] || !rowBuffer[1]) {
    FreeTileTables();
    allocFailed = 1;
    return;
  }
  // Slot 0 is a valid slot, so zeroed memory would not do for "not cached".
  for (size_t t = 0; t < n; ++t) tileSlot[t] = -1;
  tilesAcross = static_cast<int32_t>(across);
  tilesDown = static_cast<int32_t>(down);
  if (!g_slots) tile_cache_grow(kDefaultCacheSlots);
  // Counted only once every table exists, which matches the HasTables test that LeaveTileCache
  // makes before it counts down.
  ++g_tiledImages;
}

void ImagePtr::LeaveTileCache() {
  // Only a picture that joined leaves; its slot table goes with it so that it leaves once.
  if (!HasTables(this)) return;
  // Dirty tiles are dropped without coding, since their picture is ending. Leaving a slot bound
  // would keep an owner pointer to a picture that is gone.
  for (int32_t i = 0; i < g_slotCount; ++i) {
    Slot& s = g_slots[i];
    if (s.owner != this) continue;
    s.owner = nullptr;
    s.tile = 0;
    s.stamp = 0;
    s.dirty = false;
  }
  std::free(tileSlot);
  tileSlot = nullptr;
  if (--g_tiledImages <= 0) {
    g_tiledImages = 0;
    FreeCache();
    g_nextCacheSlots = kDefaultCacheSlots;
  }
}

// Moves whole bytes between data and the row, starting with the byte that holds x0; nothing is
// shifted. Pixels 10 to 20 take bytes 1 and 2, with pixel 10 at bit 2 of data[0]. A false return
// may come after some tiles were already transferred.
bool ImagePtr::TransferTileRow(int32_t row, int32_t x0, int32_t x1, BYTE* data, bool toTiles) {
  if (!HasTables(this) || !data || row < 0 || row >= size[1] || x0 < 0 || x0 >= size[0]) return false;
  if (!MakeCache()) return false;
  // An x1 of 0 means the end of the row, so data must then have room for everything from x0 on.
  if (x1 == 0 || x1 >= size[0]) x1 = size[0] - 1;
  if (x1 < 0) return true;
  int32_t b0 = x0 / 8;
  const int32_t b1 = x1 / 8;
  // With this bit set the tiles hold the rows in reverse order: row 0 of a picture 1000 high is
  // looked up as row 999.
  if (tilesTopDown & 1) row = size[1] - 1 - row;
  const int32_t tileRow = row >> g_params.rowsLog2;
  const int32_t trb = g_params.tileRowBytes;
  // Room for a tile row's tiles, so that working down the rows decodes each tile once.
  const int64_t want = (static_cast<int64_t>(g_params.tileWidth) + b1 - b0 - 1) / trb;
  // Done before the loop takes any Slot reference, because growing can move the array.
  if (want > g_slotCount && want <= 0x7FFFFFFF) tile_cache_grow(static_cast<int32_t>(want));
  if (b0 > b1) return true;
  const int32_t firstByte = b0;
  // With 512 rows of 64 bytes, row 700 lies in tile row 1, at row 188 there, so its offset is 188
  // * 64 = 12032.
  const size_t rowInTile = static_cast<size_t>(row - tileRow * g_params.tileRows) * static_cast<size_t>(trb);
  while (b0 <= b1) {
    const int32_t column = b0 >> g_params.rowBytesLog2;
    const int32_t t = TileIndex(this, column, tileRow);
    if (t < 0) return false;
    // Writing loads the tile too, because one row changes and the others must survive the
    // write-back.
    const int32_t slot = SlotFor(this, t);
    if (slot < 0) return false;
    Slot& s = g_slots[slot];
    const int32_t inTile = b0 - column * trb;
    // Stops at the tile's edge or the last byte, whichever is nearer. From byte 130 with 64-byte
    // tiles, column is 2, inTile is 2 and at most 62 bytes are taken.
    const int32_t n = trb - inTile < b1 - b0 + 1 ? trb - inTile : b1 - b0 + 1;
    BYTE* at = s.buffer + rowInTile + inTile;
    if (!toTiles) {
      std::memcpy(data, at, static_cast<size_t>(n));
    } else {
      const bool startsOnBit0 = b0 != firstByte || (x0 & 7) == 0;
      const bool endsOnBit7 = b0 + n - 1 != b1 || (x1 & 7) == 7;
      // With bit-exact off, edge bytes are copied whole and pixels beside the range take their
      // bits from data. Otherwise a piece is copied whole only if it has no partial edge byte;
      // single bytes go through the masks.
      if (!g_bitExact || (startsOnBit0 && endsOnBit7 && n > 1)) {
        std::memcpy(at, data, static_cast<size_t>(n));
      } else {
        for (int32_t k = 0; k < n; ++k) {
          // Bit 7 is the leftmost pixel. Pixels 10 to 20 give 0x3F for the first byte and 0xF8 for
          // the last. When both ends share a byte the masks combine: pixels 2 to 5 give 0x3F &
          // 0xFC = 0x3C.
          uint8_t mask = 0xFF;
          if (b0 + k == firstByte) mask &= static_cast<uint8_t>(0xFFu >> (x0 & 7));
          if (b0 + k == b1) mask &= static_cast<uint8_t>(0xFFu << (7 - (x1 & 7)));
          at[k] = static_cast<BYTE>((at[k] & ~mask) | (data[k] & mask));
        }
      }
      s.dirty = true;
    }
    Touch(s);
    b0 += n;
    data += n;
  }
  return true;
}

bool ImagePtr::SetCompressedTile(int32_t column, int32_t row, const BYTE* bytes, uint32_t count, uint32_t flags) {
  const int32_t t = TileIndex(this, column, row);
  if (t < 0 || (count > 0 && !bytes)) return false;
  // Make room first, so that a failed allocation leaves the tile as it was.
  if (count > tileCapacity[t]) {
    BYTE* fresh = static_cast<BYTE*>(std::malloc(count));
    if (!fresh) return false;
    if (tileCapacity[t] != 0) std::free(tileData[t]);
    tileData[t] = fresh;
    tileCapacity[t] = count;
  }
  const int32_t slot = tileSlot[t];
  // The new data replaces the whole tile, so a cached copy is discarded even when dirty; a later
  // write-back of it would overwrite these bytes.
  if (slot >= 0 && g_slots && slot < g_slotCount) ReleaseSlot(g_slots[slot]);
  tileSlot[t] = -1;
  // Cannot fail for lack of memory, as the buffer is large enough by now. A count of 0 makes the
  // tile absent, and the next load shows the fill.
  return StoreTileBytes(this, t, bytes, count, flags);
}

bool ImagePtr::SetRawTile(int32_t column, int32_t row, const BYTE* raw) {
  const int32_t t = TileIndex(this, column, row);
  if (t < 0 || !raw || !MakeCache()) return false;
  int32_t slot = tileSlot[t];
  if (slot < 0) {
    // The old tile is not decoded, since all of its bytes are about to be replaced. raw must hold
    // a full tile, 32768 bytes at the default size, with no flags left to undo.
    slot = tile_cache_pick_victim();
    if (slot < 0) return false;
    Slot& s = g_slots[slot];
    s.owner = this;
    s.tile = t;
    tileSlot[t] = slot;
  }
  Slot& s = g_slots[slot];
  s.dirty = true;
  Touch(s);
  std::memcpy(s.buffer, raw, static_cast<size_t>(TileBytes()));
  return true;
}

// The pointer returned belongs to the picture and holds until the tile is stored again. Null can
// mean a failure or a tile without data; count is 0 in both cases.
BYTE* ImagePtr::GetCompressedTile(int32_t column, int32_t row, uint32_t* count) {
  if (count) *count = 0;
  const int32_t t = TileIndex(this, column, row);
  if (t < 0) return nullptr;
  int32_t slot = tileSlot[t];
  if (slot < 0 && tileFlags[t] != 0) {
    // Flagged tiles are handed out as plain Group 4: load (applying the flags) and code again.
    if (!MakeCache()) return nullptr;
    slot = tile_cache_pick_victim();
    if (slot < 0) return nullptr;
    tile_cache_load(this, t, slot);
    g_slots[slot].dirty = true;
  } else if (slot >= 0 && tileFlags[t] != 0) {
    g_slots[slot].dirty = true;  // a clean copy of a flagged tile still needs coding plainly
  }
  if (slot >= 0 && g_slots[slot].dirty && !tile_cache_flush(slot, true)) return nullptr;
  if (count) *count = tileBytes[t];
  return tileData[t];
}

BYTE* ImagePtr::GetRawTile(int32_t column, int32_t row) {
  const int32_t t = TileIndex(this, column, row);
  if (t < 0 || !MakeCache()) return nullptr;
  const int32_t slot = SlotFor(this, t);
  if (slot < 0) return nullptr;
  Touch(g_slots[slot]);
  // Points into the shared cache, so it holds only until the slot is reused or freed. Changes made
  // through it do not mark the slot dirty and can be lost; SetRawTile is the way to store a tile.
  return g_slots[slot].buffer;
}

uint64_t ImagePtr::GetMemorySize() {
  if (layout != kImageLayoutTiled) {
    return static_cast<uint64_t>(rowBytes > 0 ? rowBytes : 0) * static_cast<uint64_t>(size[1] > 0 ? size[1] : 0) +
           sizeof(ImagePtr);
  }
  // Coding the dirty tiles first brings the capacities summed below up to date. This covers the
  // slots of all tiled pictures, and the raw copies stay cached.
  for (int32_t i = 0; i < g_slotCount; ++i)
    if (g_slots[i].dirty) tile_cache_flush(i, false);
  const int64_t tiles = static_cast<int64_t>(tilesAcross) * tilesDown;
  uint64_t total = sizeof(ImagePtr) + kTileRecordBytes * static_cast<uint64_t>(tiles) +
                   2 * static_cast<uint64_t>(rowBytes > 0 ? rowBytes : 0);
  if (tileData)
    for (int64_t t = 0; t < tiles; ++t)
      if (tileData[t]) total += tileCapacity[t];
  return total;
}
