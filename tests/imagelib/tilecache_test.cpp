// The tile cache of tiled bilevel pictures: row and span transfers, compressed and raw tiles,
// tile flags, inversion, victim choice and write-back, settings and memory size.
#include "imagelib/tilecache.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "imagelib/codecs/g4.h"
#include "imagelib/image.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using testkit::Held;

// A tiled picture held for the test's duration.
class Tiled {
 public:
  Tiled(int32_t width, int32_t height, uint8_t polarity = 1) {
    const int32_t sz[2] = {width, height};
    p_ = Held(new (std::nothrow) ImagePtr(sz, 1, kImageLayoutTiled, nullptr, true));
    p_->polarity = polarity;
  }
  Tiled(const Tiled&) = delete;
  Tiled& operator=(const Tiled&) = delete;
  ImagePtr* operator->() const { return p_.Get(); }
  ImagePtr* get() const { return p_.Get(); }

  std::vector<uint8_t> Row(int32_t row, int32_t x0 = 0, int32_t x1 = 0) {
    const BYTE* r = p_->GetRow(row, x0, x1);
    if (!r) return {};
    return std::vector<uint8_t>(r, r + p_->rowBytes);
  }

 private:
  Held p_;
};

struct Report {
  std::string caption, text;
};

class TileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is process-wide: these tests start from no tiled picture (so a fresh cache
    // and the default tile size).
    ASSERT_EQ(image_tiled_image_count(), 0) << "a tiled picture of another test is still alive";
    ASSERT_TRUE(image_set_tile_size(512, 512));
    bitExact_ = image_set_bit_exact(0);
    old_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      reports_.push_back({r.caption ? r.caption : "", r.text ? r.text : ""});
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(old_);
    image_set_bit_exact(bitExact_);
    image_set_tile_size(512, 512);
  }
  int Reports(const char* text) const {
    int n = 0;
    for (const Report& r : reports_)
      if (r.caption == "QELImage: g4TileData" && r.text == text) ++n;
    return n;
  }
  static int32_t SlotOf(const Tiled& p, int32_t tile) { return p->tileSlot[tile]; }
  static TileSlotInfo Info(int32_t slot) {
    TileSlotInfo info{};
    EXPECT_TRUE(tile_cache_slot_info(slot, &info));
    return info;
  }
  // A coded tile of the current size whose rows are given by fill(row).
  template <typename F>
  static std::vector<uint8_t> CodedTile(F fill) {
    const TileParams tp = image_get_tile_params();
    std::vector<uint8_t> raw(static_cast<size_t>(tp.tileRowBytes) * tp.tileRows);
    for (int32_t r = 0; r < tp.tileRows; ++r)
      for (int32_t i = 0; i < tp.tileRowBytes; ++i) raw[static_cast<size_t>(r) * tp.tileRowBytes + i] = fill(r, i);
    std::vector<uint8_t> out(g4_encode_bound(tp.tileWidth, tp.tileRows));
    out.resize(g4_encode_into(raw.data(), raw.size(), tp.tileWidth, tp.tileRows, out.data(), out.size(), nullptr));
    return out;
  }

  std::vector<Report> reports_;
  MessageBoxHandler old_;
  uint8_t bitExact_ = 0;
};

TEST_F(TileCache, AbsentTilesReadAsPolarityFillAndInvert) {
  for (uint8_t polarity : {1, 0}) {
    Tiled p(1000, 600, polarity);
    ASSERT_EQ(p->rowBytes, 128);
    ASSERT_EQ(p->tilesAcross, 2);
    ASSERT_EQ(p->tilesDown, 2);
    const uint8_t fill = polarity == 1 ? 0x00 : 0xFF;
    for (int32_t row : {0, 511, 512, 599}) {
      const std::vector<uint8_t> r = p.Row(row);
      ASSERT_EQ(r.size(), 128u);
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 125), std::vector<uint8_t>(125, fill)) << row;
    }
    image_invert_tiles(p.get());
    for (int32_t row : {0, 300, 599}) {
      const std::vector<uint8_t> r = p.Row(row);
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 125),
                std::vector<uint8_t>(125, static_cast<uint8_t>(~fill)))
          << row;
    }
  }
}

TEST_F(TileCache, PutRowSurvivesEvictionAndDecode) {
  Tiled p(1000, 600);
  std::vector<uint8_t> row(128);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 5);
  std::vector<uint8_t> put = row;
  p->PutRow(put.data(), 0, 0, 999, false);
  const std::vector<uint8_t> first = p.Row(0);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 125),
            std::vector<uint8_t>(row.begin(), row.begin() + 125));
  // Another picture's tiles take every slot: tile 0 is written back and later decoded again.
  {
    Tiled other(512 * 11, 512 * 10);
    for (int32_t c = 0; c < 11; ++c)
      for (int32_t r = 0; r < 10; ++r) ASSERT_NE(other->GetRawTile(c, r), nullptr);
  }
  EXPECT_EQ(p->tileSlot[0], -1);
  EXPECT_GT(p->tileBytes[0], 0u);
  const uint64_t decodes = tile_cache_decode_count();
  const std::vector<uint8_t> back = p.Row(0);
  EXPECT_EQ(tile_cache_decode_count(), decodes + 2);  // both tiles of the tile row
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 125),
            std::vector<uint8_t>(row.begin(), row.begin() + 125));
  EXPECT_EQ(reports_.size(), 0u);
}

TEST_F(TileCache, BitExactSwitchLimitsPutsToTheSpan) {
  struct Case {
    uint8_t exact;
    int32_t x0, x1;
    std::vector<std::pair<int, uint8_t>> expect;  // byte index, value; every other byte 0
  };
  std::vector<std::pair<int, uint8_t>> middle;
  for (int i = 1; i <= 63; ++i) middle.push_back({i, 0xFF});
  std::vector<std::pair<int, uint8_t>> exactWide = middle, plainWide = middle;
  exactWide.push_back({0, 0x0F});
  exactWide.push_back({64, 0xF0});
  plainWide.push_back({0, 0xFF});
  plainWide.push_back({64, 0xFF});
  const std::vector<Case> cases = {
      {1, 3, 5, {{0, 0x1C}}},
      {0, 3, 5, {{0, 0xFF}}},
      {1, 4, 515, exactWide},
      {0, 4, 515, plainWide},
  };
  for (const Case& c : cases) {
    Tiled p(1024, 8);
    image_set_bit_exact(c.exact);
    std::vector<uint8_t> ones(static_cast<size_t>(p->rowBytes), 0xFF);
    p->PutRow(ones.data(), 3, c.x0, c.x1, false);
    image_set_bit_exact(0);
    std::vector<uint8_t> expect(static_cast<size_t>(p->rowBytes), 0);
    for (const auto& [i, v] : c.expect) expect[static_cast<size_t>(i)] = v;
    EXPECT_EQ(p.Row(3), expect) << "exact " << int(c.exact) << " span " << c.x0 << ".." << c.x1;
    EXPECT_EQ(p.Row(2), std::vector<uint8_t>(static_cast<size_t>(p->rowBytes), 0));
  }
}

TEST_F(TileCache, TileFlagsAreAppliedOnLoad) {
  // Decoded rows 0xFF, 0xFF, 0x00, ...
  const std::vector<uint8_t> coded = CodedTile([](int32_t r, int32_t) { return r < 2 ? 0xFF : 0x00; });
  struct Case {
    uint32_t flags;
    uint8_t rows[4];
  };
  const Case cases[] = {{0, {0xFF, 0xFF, 0x00, 0x00}},
                        {1, {0xFF, 0x00, 0x00, 0x00}},
                        {2, {0x00, 0x00, 0xFF, 0xFF}},
                        {3, {0x00, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    Tiled p(512, 512);
    ASSERT_TRUE(p->SetCompressedTile(0, 0, coded.data(), static_cast<uint32_t>(coded.size()), c.flags));
    for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(p.Row(r), std::vector<uint8_t>(64, c.rows[r])) << c.flags << " row " << r;
  }
}

// However the tile is held (coded with flags, cached clean, cached dirty), the bytes handed out
// are plain Group 4 with flags 0 of the tile as it reads.
TEST_F(TileCache, CompressedTilesAreHandedOutPlain) {
  const std::vector<uint8_t> coded =
      CodedTile([](int32_t r, int32_t i) { return static_cast<uint8_t>((r * 7 + i) % 5 == 0 ? 0xF0 : 0); });
  std::vector<uint8_t> reads(32768);
  for (int32_t r = 0; r < 512; ++r)
    for (int32_t i = 0; i < 64; ++i) reads[r * 64 + i] = static_cast<uint8_t>(~((r * 7 + i) % 5 == 0 ? 0xF0 : 0));
  for (int how = 0; how < 3; ++how) {
    Tiled p(512, 512);
    ASSERT_TRUE(p->SetCompressedTile(0, 0, coded.data(), static_cast<uint32_t>(coded.size()), kTileFlagInverted));
    if (how >= 1) {
      ASSERT_EQ(p.Row(0).size(), 64u);  // cached clean
    }
    if (how == 2) {
      std::vector<uint8_t> row(p.Row(0));
      p->PutRow(row.data(), 0, 0, 511, false);  // cached dirty, same pixels
    }
    uint32_t n = 0;
    const BYTE* bytes = p->GetCompressedTile(0, 0, &n);
    ASSERT_NE(bytes, nullptr) << how;
    EXPECT_EQ(p->tileFlags[0], 0u) << how;
    EXPECT_EQ(p->tileSlot[0], -1) << how;
    std::vector<uint8_t> out(32768);
    EXPECT_EQ(g4_decode(bytes, n, 512, 512, out.data(), nullptr), 32768u) << how;
    EXPECT_TRUE(out == reads) << how;
  }
  // A clean tile without flags is handed out as stored and stays cached.
  Tiled q(512, 512);
  ASSERT_TRUE(q->SetCompressedTile(0, 0, coded.data(), static_cast<uint32_t>(coded.size()), 0));
  q.Row(0);
  uint32_t n = 0;
  EXPECT_EQ(q->GetCompressedTile(0, 0, &n), q->tileData[0]);
  EXPECT_EQ(n, coded.size());
  EXPECT_GE(q->tileSlot[0], 0);
  EXPECT_EQ(q->GetCompressedTile(1, 0, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST_F(TileCache, InvertingTwiceRestoresFlagsAndCachedTiles) {
  Tiled p(1024, 600);
  std::vector<uint8_t> row(128);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
  p->PutRow(row.data(), 10, 0, 0, false);
  p->GetMemorySize();  // written back: the cached copies are clean
  const std::vector<uint8_t> before = p.Row(10);
  image_invert_tiles(p.get());
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(p->tileFlags[t], kTileFlagInverted);
  image_invert_tiles(p.get());
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(p->tileFlags[t], 0u);
  for (int32_t t : {0, 1}) EXPECT_TRUE(Info(SlotOf(p, t)).dirty);
  EXPECT_EQ(p.Row(10), before);
  EXPECT_EQ(p.Row(599), std::vector<uint8_t>(128, 0));
}

TEST_F(TileCache, TileSizeSettingsAndRefusals) {
  struct Case {
    int32_t width, rows, tileWidth, tileRows, rowBytes;
  };
  const Case cases[] = {{300, 200, 256, 128, 32}, {5, 0, 8, 1, 1},   {600, 600, 512, 512, 64},
                        {-4, -9, 8, 1, 1},        {64, 3, 64, 2, 8}, {512, 512, 512, 512, 64}};
  for (const Case& c : cases) {
    ASSERT_TRUE(image_set_tile_size(c.width, c.rows));
    const TileParams tp = image_get_tile_params();
    EXPECT_EQ(tp.tileWidth, c.tileWidth) << c.width;
    EXPECT_EQ(tp.tileRows, c.tileRows) << c.rows;
    EXPECT_EQ(tp.tileRowBytes, c.rowBytes);
    EXPECT_EQ(1 << tp.rowBytesLog2, tp.tileRowBytes);
    EXPECT_EQ(1 << tp.rowsLog2, tp.tileRows);
  }
  {
    Tiled p(64, 64);
    EXPECT_FALSE(image_set_tile_size(300, 200));
    EXPECT_EQ(image_get_tile_params().tileWidth, 512);
  }
  EXPECT_TRUE(image_set_tile_size(300, 200));
}

TEST_F(TileCache, PicturesJoinAndLeaveTheCache) {
  {
    Tiled untouched(5000, 5000);
    EXPECT_EQ(image_tiled_image_count(), 1);
    EXPECT_EQ(tile_cache_slot_count(), 0);  // made at the first tile access
  }
  EXPECT_EQ(image_tiled_image_count(), 0);
  {
    Tiled a(600, 600), b(600, 600);
    EXPECT_EQ(image_tiled_image_count(), 2);
    a.Row(0);
    EXPECT_EQ(tile_cache_slot_count(), 100);
    b.Row(0);
    EXPECT_EQ(Info(SlotOf(b, 0)).owner, b.get());
    {
      // Not tiled, or no rows: never counted.
      const int32_t sz[2] = {64, 0};
      Held flat(new (std::nothrow) ImagePtr(sz, 1, kImageLayoutTiled, nullptr, true));
      EXPECT_EQ(flat->tileData, nullptr);
    }
    EXPECT_EQ(image_tiled_image_count(), 2);
  }
  EXPECT_EQ(image_tiled_image_count(), 0);
  EXPECT_EQ(tile_cache_slot_count(), 0);
}

TEST_F(TileCache, TransfersCheckRowAndStart) {
  Tiled p(1000, 600);
  std::vector<uint8_t> row(128, 0xFF);
  EXPECT_FALSE(p->TransferTileRow(-1, 0, 0, row.data(), true));
  EXPECT_FALSE(p->TransferTileRow(600, 0, 0, row.data(), true));
  EXPECT_FALSE(p->TransferTileRow(0, -8, 0, row.data(), true));
  EXPECT_FALSE(p->TransferTileRow(0, 1000, 0, row.data(), true));
  EXPECT_FALSE(p->TransferTileRow(0, 0, 0, nullptr, true));
  EXPECT_EQ(p->GetRow(0, 1000, 0), nullptr);
  EXPECT_EQ(p->GetRawTile(2, 0), nullptr);
  EXPECT_EQ(p->GetRawTile(0, -1), nullptr);
  EXPECT_FALSE(p->SetRawTile(0, 2, row.data()));
  EXPECT_FALSE(p->SetCompressedTile(-1, 0, row.data(), 4, 0));
  for (int32_t r : {0, 599}) EXPECT_EQ(p.Row(r), std::vector<uint8_t>(128, 0));
  // A span inside the row but starting past x1 changes nothing.
  EXPECT_TRUE(p->TransferTileRow(5, 800, 700, row.data(), true));
  // tilesTopDown: picture row 0 is the last tile-space row.
  p->tilesTopDown = 1;
  p->PutRow(row.data(), 0, 0, 0, false);
  const BYTE* tile = p->GetRawTile(0, 1);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile[(599 - 512) * 64], 0xFF);
  EXPECT_EQ(tile[(598 - 512) * 64], 0x00);
}

// With more tiles across than slots, a row pass still decodes each tile once: the cache grows
// to hold a tile row.
TEST_F(TileCache, RowPassDecodesEachTileOnce) {
  ASSERT_TRUE(image_set_tile_size(64, 64));
  const int32_t across = 150, down = 4;
  Tiled p(64 * across, 64 * down);
  ASSERT_EQ(p->tilesAcross, across);
  for (int32_t r = 0; r < down; ++r)
    for (int32_t c = 0; c < across; ++c) {
      const std::vector<uint8_t> coded =
          CodedTile([&](int32_t y, int32_t i) { return static_cast<uint8_t>((y + i + c + r) % 3 == 0 ? 0x81 : 0); });
      ASSERT_TRUE(p->SetCompressedTile(c, r, coded.data(), static_cast<uint32_t>(coded.size()), 0));
    }
  const uint64_t decodes = tile_cache_decode_count();
  for (int32_t row = p->size[1] - 1; row >= 0; --row) {
    const std::vector<uint8_t> got = p.Row(row);
    ASSERT_EQ(got.size(), static_cast<size_t>(p->rowBytes));
    const int32_t tr = row / 64, y = row % 64;
    for (int32_t c = 0; c < across; c += 37)
      ASSERT_EQ(got[c * 8 + 3], (y + 3 + c + tr) % 3 == 0 ? 0x81 : 0) << row << " " << c;
  }
  EXPECT_EQ(tile_cache_decode_count() - decodes, static_cast<uint64_t>(across * down));
  EXPECT_GE(tile_cache_slot_count(), across);
}

TEST_F(TileCache, PutAndGetAcrossEvictions) {
  ASSERT_TRUE(image_set_tile_size(64, 64));
  for (int32_t topDown : {0, 1}) {
    Tiled p(64 * 20, 64 * 12);  // 240 tiles, 100 slots
    p->tilesTopDown = topDown;
    auto value = [](int32_t row, int32_t i) { return static_cast<uint8_t>(row * 31 + i * 17 + (row >> 3)); };
    std::vector<uint8_t> row(static_cast<size_t>(p->rowBytes));
    for (int32_t r = 0; r < p->size[1]; ++r) {
      for (int32_t i = 0; i < p->rowBytes; ++i) row[i] = value(r, i);
      p->PutRow(row.data(), r, 0, 0, false);
    }
    // Read back in another order than written: columns of tiles first, so slots keep turning over.
    for (int32_t pass = 0; pass < 2; ++pass)
      for (int32_t r = pass; r < p->size[1]; r += 2) {
        const std::vector<uint8_t> got = p.Row(r);
        for (int32_t i = 0; i < p->rowBytes; ++i) ASSERT_EQ(got[i], value(r, i)) << topDown << " " << r << " " << i;
      }
  }
  EXPECT_EQ(reports_.size(), 0u);
}

// A slot that held another tile shows the new tile's absent fill wherever a damaged or short
// tile leaves bytes undecoded.
TEST_F(TileCache, DamagedTilesNeverShowStaleSlotData) {
  Tiled p(512, 1024);
  std::vector<uint8_t> ones(64, 0xFF);
  for (int32_t r = 0; r < 512; ++r) p->PutRow(ones.data(), r, 0, 0, false);
  ASSERT_EQ(SlotOf(p, 0), 0);
  const uint8_t damaged[] = {0x00, 0x00, 0x00, 0x00};
  // Replacing tile 0's bytes frees slot 0, its buffer still full of 0xFF.
  ASSERT_TRUE(p->SetCompressedTile(0, 0, damaged, sizeof damaged, 0));
  ASSERT_TRUE(p->SetCompressedTile(0, 1, damaged, sizeof damaged, 0));
  EXPECT_EQ(p.Row(700), std::vector<uint8_t>(64, 0x00));
  EXPECT_EQ(SlotOf(p, 1), 0);
  EXPECT_EQ(Reports("Serious error in image decompression."), 1);
  // A short tile (two lines, then EOFB) and a slot that held black rows.
  Tiled q(512, 512);
  for (int32_t r = 0; r < 512; ++r) q->PutRow(ones.data(), r, 0, 0, false);
  std::vector<uint8_t> twoLines(128, 0x3C), coded(g4_encode_bound(512, 2));
  coded.resize(g4_encode_into(twoLines.data(), twoLines.size(), 512, 2, coded.data(), coded.size(), nullptr));
  ASSERT_TRUE(q->SetCompressedTile(0, 0, coded.data(), static_cast<uint32_t>(coded.size()), 0));
  EXPECT_EQ(q.Row(1), std::vector<uint8_t>(64, 0x3C));
  EXPECT_EQ(q.Row(2), std::vector<uint8_t>(64, 0x00));
  EXPECT_EQ(q.Row(511), std::vector<uint8_t>(64, 0x00));
}

// Tiles of one row of one byte: the victim is the least recently stamped slot, and a free slot
// wins over an older bound one.
TEST_F(TileCache, VictimIsTheLeastRecentlyUsedOrAFreeSlot) {
  ASSERT_TRUE(image_set_tile_size(8, 1));
  Tiled p(800, 2);  // 100 x 2 tiles
  ASSERT_EQ(p->tilesAcross, 100);
  for (int32_t c = 0; c < 100; ++c) ASSERT_NE(p->GetRawTile(c, 0), nullptr);
  ASSERT_EQ(tile_cache_slot_count(), 100);
  p->GetRawTile(0, 0);  // tile 0 is now the most recent
  const int32_t slotOf1 = SlotOf(p, 1);
  EXPECT_EQ(tile_cache_pick_victim(), slotOf1);
  EXPECT_EQ(SlotOf(p, 1), -1);
  ASSERT_NE(p->GetRawTile(1, 1), nullptr);  // takes the freed slot
  // Free the slot of tile 60 (newer than tiles 2..59): it wins.
  const int32_t slotOf60 = SlotOf(p, 60);
  const uint8_t byte = 0;
  ASSERT_TRUE(p->SetCompressedTile(60, 0, &byte, 0, 0));
  EXPECT_EQ(tile_cache_pick_victim(), slotOf60);
}

// Write-backs that fail keep the slot bound and dirty and take the next victim; only when no
// slot can be written back does the oldest go with its changes.
TEST_F(TileCache, FailedWriteBackKeepsTheTile) {
  ASSERT_TRUE(image_set_tile_size(8, 1));
  Tiled p(800, 2);  // 100 x 2 tiles of one byte, 100 slots
  std::vector<uint8_t> row(100);
  for (int32_t c = 0; c < 100; ++c) {
    row[c] = static_cast<uint8_t>(c + 1);
    ASSERT_TRUE(p->SetRawTile(c, 0, &row[c]));  // 100 dirty slots, tile 0 the oldest
  }
  const int32_t slotOf0 = SlotOf(p, 0), slotOf1 = SlotOf(p, 1);
  tile_cache_fail_writes_for_test(1);
  EXPECT_EQ(tile_cache_pick_victim(), slotOf1);
  EXPECT_EQ(Reports("Serious error in image compression."), 1);
  EXPECT_EQ(SlotOf(p, 0), slotOf0);
  EXPECT_TRUE(Info(slotOf0).dirty);
  EXPECT_GT(p->tileBytes[1], 0u);             // tile 1 was written back
  ASSERT_TRUE(p->SetRawTile(1, 0, &row[1]));  // every slot bound again
  // Every write-back fails: the oldest is released and its change is lost.
  tile_cache_fail_writes_for_test(1000);
  const int32_t victim = tile_cache_pick_victim();
  tile_cache_fail_writes_for_test(0);
  EXPECT_EQ(victim, slotOf0);
  EXPECT_EQ(Reports("Serious error in image compression."), 101);
  EXPECT_EQ(Info(victim).owner, nullptr);
  EXPECT_EQ(SlotOf(p, 0), -1);
  std::vector<uint8_t> expect = row;
  expect[0] = 0x00;
  EXPECT_EQ(p.Row(0), expect);
}

// Tiles of one or two rows can need more than 6 bytes of code per byte; they are still written
// back without loss.
TEST_F(TileCache, NoisyShortTilesAreWrittenBack) {
  ASSERT_TRUE(image_set_tile_size(8, 1));
  Tiled p(64, 4);  // 8 x 4 tiles
  std::vector<uint8_t> row(static_cast<size_t>(p->rowBytes), 0x55);
  for (int32_t r = 0; r < 4; ++r) p->PutRow(row.data(), r, 0, 0, false);
  p->GetMemorySize();
  EXPECT_EQ(reports_.size(), 0u);
  for (int32_t c = 0; c < 8; ++c) {
    uint32_t n = 0;
    const BYTE* bytes = p->GetCompressedTile(c, 1, &n);
    ASSERT_NE(bytes, nullptr) << c;
    EXPECT_GT(n, 6u) << c;
    const std::vector<uint8_t> copy(bytes, bytes + n);
    ASSERT_TRUE(p->SetCompressedTile(c, 1, copy.data(), n, 0));  // drops the cached copy
  }
  EXPECT_EQ(p.Row(1), row);  // decoded from the written-back bytes
}

TEST_F(TileCache, MemorySizeWritesBackAndCountsTables) {
  Tiled p(1000, 600);
  const uint64_t empty = p->GetMemorySize();
  EXPECT_EQ(empty, sizeof(ImagePtr) + 20 * 4 + 2 * 128);
  std::vector<uint8_t> row(128, 0xA5);
  p->PutRow(row.data(), 3, 0, 0, false);
  const int32_t slot = SlotOf(p, 0);
  ASSERT_TRUE(Info(slot).dirty);
  const uint64_t size = p->GetMemorySize();
  EXPECT_FALSE(Info(slot).dirty);
  EXPECT_EQ(SlotOf(p, 0), slot);  // written back, not released
  EXPECT_EQ(size, empty + p->tileCapacity[0] + p->tileCapacity[1]);
  EXPECT_GT(p->tileCapacity[0], 0u);
}

}  // namespace
