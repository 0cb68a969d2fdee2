// RampPalette and RgbPalette against the drawing layer's palette objects.
#include "imagelib/palette.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/afxwin.h"
#include "platform/gdi.h"

namespace {

// Calls GetPaletteEntries twice: a null buffer yields the count, which sizes the vector that the
// second call fills. An object without a drawing palette gives an empty vector, so a size check on
// the result also catches a missing palette.
std::vector<PALETTEENTRY> Entries(const Palette& p) {
  if (!p.gdiPalette) return {};
  const UINT n = p.gdiPalette->GetPaletteEntries(0, 0, nullptr);
  std::vector<PALETTEENTRY> out(n);
  if (n) p.gdiPalette->GetPaletteEntries(0, n, out.data());
  return out;
}

// Both checks are non-fatal: an entry with unequal channels marks the test failed, yet its red
// value is still returned and compared by the caller.
int Grey(const PALETTEENTRY& e) {
  EXPECT_EQ(e.peRed, e.peGreen);
  EXPECT_EQ(e.peRed, e.peBlue);
  return e.peRed;
}

// 65536 entries hold sixteen blocks of 4096 levels, but the ramp fills only the first fifteen; the
// last block stays black. The drawing palette stops at 65535 because its entry count is a 16-bit
// number.
TEST(RampPalette, FullRangeRepeatsFifteenTimes) {
  const size_t live = qel::LiveGdiObjectCount();
  {
    const int32_t range[2] = {0, 4095};
    RampPalette ramp(range, true);
    EXPECT_EQ(ramp.entries, 65536);
    EXPECT_EQ(ramp.levels, 4096);
    const std::vector<PALETTEENTRY> e = Entries(ramp);
    ASSERT_EQ(e.size(), 65535u);
    EXPECT_EQ(Grey(e[0]), 0);
    EXPECT_EQ(Grey(e[4095]), 255);
    // 2048 * 255 / 4095 is 127.53, so 128 shows that levels are rounded and not cut off.
    EXPECT_EQ(Grey(e[2048]), 128);
    for (int k = 1; k < 15; ++k) {
      EXPECT_EQ(Grey(e[k * 4096]), 0) << k;
      EXPECT_EQ(Grey(e[k * 4096 + 2048]), 128) << k;
    }
    // 61440 is 15 * 4096, the first slot after the last repeat.
    for (size_t i = 61440; i < e.size(); ++i) ASSERT_EQ(Grey(e[i]), 0) << i;
    EXPECT_EQ(live + 1, qel::LiveGdiObjectCount());

    // A new range replaces the palette; the old one goes with it.
    const int32_t other[2] = {1000, 2000};
    ASSERT_NE(ramp.SetRange(other), 0);
    EXPECT_EQ(live + 1, qel::LiveGdiObjectCount());
    const std::vector<PALETTEENTRY> f = Entries(ramp);
    // Both ends belong to the range: index 1000 is still black and index 2000 is already white,
    // with everything beyond them clamped.
    for (int i : {0, 500, 1000}) EXPECT_EQ(Grey(f[i]), 0) << i;
    for (int i : {2000, 3000, 4095}) EXPECT_EQ(Grey(f[i]), 255) << i;
    // (1600 - 1000) * 255 / 1000 is exactly 153.
    EXPECT_EQ(Grey(f[1600]), 153);
  }
  // Checked after the inner block so that the ramp's destructor has already given its palette
  // back.
  EXPECT_EQ(live, qel::LiveGdiObjectCount());
}

// A want of -1 stands for mid grey. The width of INT32_MIN..INT32_MAX is 4294967295, which
// overflows 32-bit arithmetic; indexes 0 and 4095 both lie almost exactly halfway, near 127.5, so
// either 127 or 128 passes.
TEST(RampPalette, EqualReversedAndExtremeRanges) {
  struct Case {
    int32_t low, high;
    int32_t index;
    int32_t want;
  } cases[] = {
      {1000, 1000, 999, 0},
      {1000, 1000, 1000, 255},
      {1000, 1000, 4095, 255},  // a step
      {2000, 1000, 1000, 255},
      {2000, 1000, 2000, 0},
      {2000, 1000, 4095, 0},  // reversed
      {INT32_MIN, INT32_MAX, 0, -1},
      {INT32_MIN, INT32_MAX, 4095, -1},  // very wide: mid grey
      {-10, -5, 0, 255},
      {5000, 9000, 4095, 0},  // outside the ramp
  };
  for (const Case& c : cases) {
    const int32_t range[2] = {c.low, c.high};
    RampPalette ramp(range, true);
    const std::vector<PALETTEENTRY> e = Entries(ramp);
    ASSERT_EQ(e.size(), 65535u);
    // Ties the stored entry to GreyLevel, so the checks of GreyLevel below hold for the palette
    // too.
    EXPECT_EQ(Grey(e[c.index]), ramp.GreyLevel(c.index));
    if (c.want < 0) {
      EXPECT_NEAR(ramp.GreyLevel(c.index), 127.5, 0.5) << c.low << ".." << c.high << " at " << c.index;
    } else {
      EXPECT_EQ(ramp.GreyLevel(c.index), c.want) << c.low << ".." << c.high << " at " << c.index;
    }
  }
}

TEST(RampPalette, TriplesWithoutDrawingPalette) {
  const int32_t range[2] = {0, 4095};
  RampPalette ramp(range, false);
  EXPECT_EQ(ramp.gdiPalette, nullptr);
  ASSERT_NE(ramp.triples, nullptr);
  EXPECT_EQ(ramp.triples[3 * 4095], 255);
  // Triples are three bytes per entry, so this is the blue byte of the second repeat's last level,
  // entry 8191.
  EXPECT_EQ(ramp.triples[3 * (4096 + 4095) + 2], 255);
  EXPECT_EQ(ramp.triples[3 * 2048 + 1], 128);
  // Runs to 65535 inclusive, one entry further than the drawing palette can reach.
  for (int i = 61440; i < 65536; ++i) ASSERT_EQ(ramp.triples[3 * i], 0) << i;
  ASSERT_EQ(ramp.BuildTriples(), 1);  // replaces (and frees) the old buffer
  EXPECT_EQ(ramp.triples[3 * 4095], 255);
}

TEST(RgbPalette, BuiltInTables) {
  const BYTE sixteen[16][3] = {{0, 0, 0},     {0, 0, 128},     {0, 0, 255},     {0, 128, 0},
                               {0, 255, 0},   {0, 128, 128},   {0, 255, 255},   {128, 0, 0},
                               {255, 0, 0},   {128, 0, 128},   {255, 0, 255},   {128, 128, 0},
                               {255, 255, 0}, {128, 128, 128}, {255, 225, 255}, {255, 255, 255}};
  RgbPalette four(4);
  ASSERT_EQ(four.entries, 16);
  std::vector<PALETTEENTRY> e = Entries(four);
  ASSERT_EQ(e.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(e[i].peRed, sixteen[i][0]) << i;
    EXPECT_EQ(e[i].peGreen, sixteen[i][1]) << i;
    EXPECT_EQ(e[i].peBlue, sixteen[i][2]) << i;
    EXPECT_EQ(e[i].peFlags, 0);
  }

  RgbPalette one(1);
  e = Entries(one);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].peRed + e[0].peGreen + e[0].peBlue, 0);
  // A sum of 765 is possible only when all three bytes are 255, just as a sum of 0 needs three
  // zeros.
  EXPECT_EQ(e[1].peRed + e[1].peGreen + e[1].peBlue, 3 * 255);

  RgbPalette eight(8);
  e = Entries(eight);
  ASSERT_EQ(e.size(), 256u);
  // The index splits into three bits red, three green and two blue, each scaled to 0..255. 0x6B is
  // 011 010 11: 3 * 255 / 7 rounds to 109, 2 * 255 / 7 to 73, and 3 * 85 is 255.
  struct Want {
    int i, r, g, b;
  } wants[] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {37, 36, 36, 85}, {0x92, 146, 146, 170}, {0x6B, 109, 73, 255}};
  for (const Want& w : wants) {
    EXPECT_EQ(e[w.i].peRed, w.r) << w.i;
    EXPECT_EQ(e[w.i].peGreen, w.g) << w.i;
    EXPECT_EQ(e[w.i].peBlue, w.b) << w.i;
  }

  // Depths without a built-in table leave an empty object instead of failing loudly, so callers
  // have to look at entries or gdiPalette.
  for (int bits : {0, 2, 3, 16, 24}) {
    RgbPalette none(bits);
    EXPECT_EQ(none.entries, 0) << bits;
    EXPECT_EQ(none.gdiPalette, nullptr) << bits;
  }
}

TEST(RgbPalette, BuiltInTablesAreSharedAndNeverFreed) {
  int32_t count = 0;
  const BYTE* table = RgbPalette::BuiltInTable(8, &count);
  ASSERT_EQ(count, 256);
  {
    RgbPalette a(8);
    EXPECT_EQ(a.triples, table);
    EXPECT_FALSE(a.ownsTriples);
    // Adopting a caller's buffer releases the table without freeing it.
    BYTE* mine = static_cast<BYTE*>(std::malloc(256 * 3));
    std::memset(mine, 7, 256 * 3);
    // Create takes the buffer over, which is why the test never frees it. It must hold 256
    // triples, the count set by the 8-bit constructor.
    EXPECT_EQ(a.Create(mine), 1);
    EXPECT_TRUE(a.ownsTriples);
  }
  // Built after the first object is gone: the same pointer with intact contents shows that neither
  // adoption nor destruction touched the shared table.
  RgbPalette b(8);
  EXPECT_EQ(b.triples, table);
  EXPECT_EQ(table[3 * 255], 255);
  EXPECT_EQ(RgbPalette::BuiltInTable(5, &count), nullptr);
  // The count was 256 before the call, so a refused depth also resets it.
  EXPECT_EQ(count, 0);
}

TEST(RgbPalette, CallerTriplesAndCounts) {
  const size_t live = qel::LiveGdiObjectCount();
  {
    BYTE* t = static_cast<BYTE*>(std::malloc(3 * 3));
    const BYTE v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(t, v, 9);
    RgbPalette p(t, 3);
    EXPECT_EQ(p.entries, 3);
    const std::vector<PALETTEENTRY> e = Entries(p);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2].peRed, 7);
    EXPECT_EQ(e[2].peBlue, 9);
    // The same pointer comes back: the triples are adopted, not copied, and must not be freed
    // here.
    EXPECT_EQ(p.triples, t);
    EXPECT_EQ(live + 1, qel::LiveGdiObjectCount());
    // A null buffer is refused, and the palette made earlier is dropped as well.
    EXPECT_EQ(p.Create(nullptr), 0);
    EXPECT_EQ(p.gdiPalette, nullptr);
  }
  // More entries than the 16-bit count holds, or none: no palette, and the buffer is not lost.
  for (int32_t count : {65536, 70000, 0, -1}) {
    // Counts of 0 and -1 still get a real three-byte buffer, so there is something to hand over in
    // each case.
    const size_t n = count > 0 ? static_cast<size_t>(count) * 3 : 3;
    BYTE* t = static_cast<BYTE*>(std::calloc(n, 1));
    RgbPalette p(t, count);
    EXPECT_EQ(p.gdiPalette, nullptr) << count;
  }
  {
    // 65535 is the largest count that still gets a palette.
    BYTE* t = static_cast<BYTE*>(std::calloc(65535, 3));
    RgbPalette p(t, 65535);
    EXPECT_EQ(Entries(p).size(), 65535u);
  }
  EXPECT_EQ(live, qel::LiveGdiObjectCount());
}

}  // namespace
