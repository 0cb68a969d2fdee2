// ImageOps and the bilevel helpers on tiled bilevel pictures (rows in Group 4 coded tiles).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/tilecache.h"
#include "tests/imagelib/testkit.h"

namespace {

// The unequal factors 7 and 3 make a swap of x and y show: (1, 0) gives 7 and is clear, while (0,
// 1) gives 3 and is set.
bool PatternBit(int32_t x, int32_t y) { return ((x * 7 + y * 3) % 11 < 4) || (x == y); }

// A tiled picture (more than one tile each way, sizes not multiples of the tile) and the same
// picture flat.
struct Pair {
  Image tiled, flat;
};

Pair MakePair(int32_t w, int32_t h, bool topDown = false) {
  const int32_t size[2] = {w, h};
  Pair p{Image(size, 1, kImageLayoutTiled), Image(size, 1, kImageLayoutGrey)};
  ImagePtr* t = p.tiled.GetImage();
  ImagePtr* f = p.flat.GetImage();
  // Set before the first PutRow, so that all rows go in under the one row order being tested.
  t->tilesTopDown = topDown ? 1 : 0;
  for (int32_t y = 0; y < h; ++y) {
    BYTE* row = f->pixels + static_cast<size_t>(y) * f->rowBytes;
    // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x20. Bits are only
    // ever set here, so the flat picture has to start out zeroed.
    for (int32_t x = 0; x < w; ++x)
      if (PatternBit(x, y)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    // PutRow gets a copy, so the flat row stays a valid reference whatever happens to the buffer
    // passed in.
    std::vector<BYTE> copy(row, row + f->rowBytes);
    t->PutRow(copy.data(), y, 0, w - 1, false);
  }
  return p;
}

void ExpectSame(ImagePtr* tiled, ImagePtr* flat, const char* what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves only this helper, not the calling test, and keeps pictures of different
  // widths from being compared bit by bit.
  ASSERT_EQ(tiled->size[0], flat->size[0]);
  testkit::ExpectSameBits(tiled, flat, flat->size[0], flat->size[1]);
}

TEST(ImageOpsTiled, QuarterTurnsMatchTheFlatPicture) {
  for (bool topDown : {false, true}) {
    for (bool ccw : {true, false}) {
      Pair p = MakePair(600, 530, topDown);
      // Results are read back through these two objects rather than the pair, as a quarter turn
      // exchanges the sides: 600 x 530 becomes 530 x 600.
      ImageOps t(&p.tiled), f(&p.flat);
      ASSERT_EQ(t.Rotate90(ccw), 1);
      ASSERT_EQ(f.Rotate90(ccw), 1);
      EXPECT_EQ(t.GetImage()->layout, kImageLayoutTiled);
      ExpectSame(t.GetImage(), f.GetImage(), ccw ? "ccw" : "cw");
    }
  }
}

TEST(ImageOpsTiled, UpsideDownOnlyTogglesTheRowOrder) {
  Pair p = MakePair(600, 530);
  ImagePtr* t = p.tiled.GetImage();
  uint32_t count = 0;
  t->GetCompressedTile(0, 0, &count);  // settle the tiles into their coded form
  // Pointers are kept, not contents: finding the same ones after the flip shows that no tile was
  // replaced, so bit 0 of tilesTopDown alone turns the picture.
  std::vector<BYTE*> before(t->tileData, t->tileData + t->tilesAcross * t->tilesDown);
  ImageOps ops(&p.tiled);
  ASSERT_EQ(ops.Flip(false), 1);
  EXPECT_EQ(t->tilesTopDown & 1, 1);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t->tileData[i], before[i]) << i;
  ImageOps flat(&p.flat);
  ASSERT_EQ(flat.Flip(false), 1);
  ExpectSame(t, p.flat.GetImage(), "upside down");
}

TEST(ImageOpsTiled, MirrorThroughTheCacheKeepsTheSwitch) {
  for (uint8_t exact : {0, 1}) {
    const uint8_t old = image_set_bit_exact(exact);
    // 1003 is 125 whole bytes and 3 bits, so mirrored pixels do not land on byte boundaries.
    Pair p = MakePair(1003, 520);
    ImageOps t(&p.tiled), f(&p.flat);
    ASSERT_EQ(t.Flip(true), 1);
    ASSERT_EQ(f.Flip(true), 1);
    // Flip has to leave the process's setting as it found it, for both values.
    EXPECT_EQ(image_get_bit_exact(), exact);
    ExpectSame(p.tiled.GetImage(), p.flat.GetImage(), "mirror");
    image_set_bit_exact(old);
  }
}

TEST(ImageOpsTiled, InvertInkAndOverlay) {
  Pair p = MakePair(600, 530);
  ImagePtr* t = p.tiled.GetImage();
  InvertBilevel(t);
  InvertBilevel(p.flat.GetImage());
  ExpectSame(t, p.flat.GetImage(), "inverted");

  const int32_t size[2] = {1100, 1030};
  // No row is put into this picture or the next, so both answers come from absent tiles alone.
  Image clear(size, 1, kImageLayoutTiled);
  EXPECT_TRUE(IsInkMinority(clear.GetImage()));
  Image set(size, 1, kImageLayoutTiled);
  set.GetImage()->polarity = 0;  // absent tiles read all set
  EXPECT_FALSE(IsInkMinority(set.GetImage()));

  Pair q = MakePair(600, 3);
  const int32_t osize[2] = {600, 3};
  Image out(osize, 4, kImageLayoutGrey);
  // Both inputs carry the same pattern, so a pixel is set in both or in neither, and the result
  // can hold only 3 or 0.
  OverlayBilevel(q.tiled.GetImage(), q.flat.GetImage(), out.GetImage());
  const ImagePtr* o = out.GetImage();
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 600; ++x) {
      // Two pixels share a byte, the even x in the high half: x = 5 is the low half of byte 2.
      const BYTE v = o->pixels[y * o->rowBytes + x / 2];
      ASSERT_EQ(x % 2 ? v & 0x0F : v >> 4, PatternBit(x, y) ? 3 : 0) << x << "," << y;
    }
  }
}

}  // namespace
