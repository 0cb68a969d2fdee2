// Quarter turns, flips, rotation, shear and row shifting of ImageOps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imgerror.h"
#include "tests/imagelib/testkit.h"

namespace {

// One test parameter. Each shape yields a separate run of every QuarterTurnAndFlip test.
struct Shape {
  int32_t layout;
  int32_t bits;
  int32_t w, h;
};

// The text becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores and needs every name to differ. Two equal entries in kShapes would therefore clash.
std::string Name(const Shape& s) {
  return "layout" + std::to_string(s.layout) + "_" + std::to_string(s.bits) + "bit_" + std::to_string(s.w) + "x" +
         std::to_string(s.h);
}

// Sample k (of a pixel of bits/8 bytes, or the packed sample of a sub-byte depth) as a value
// unique enough to notice any misplaced pixel.
uint32_t SampleOf(int32_t x, int32_t y, int32_t bits) {
  const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + 1);
  // Small depths take bits from the middle of a product instead of the low bits of v. At 1 bit the
  // low bit alone would be a checkerboard, and mirroring a row of odd width maps that onto itself,
  // hiding a missing flip. The arithmetic is unsigned, so overflow just wraps.
  if (bits < 8) return (v * 2654435761u >> 7) & ((1u << bits) - 1);
  return v;
}

// Reads and writes one pixel as raw bytes or bits: the test's own packing, independent of the
// library's pixel access.
uint64_t RawGet(const ImagePtr* p, int32_t x, int32_t y) {
  const BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
  const int32_t bits = p->bitsPerPixel;
  // Whole-byte pixels are read with their first byte in memory as the most significant, whatever
  // the layout: bytes 1, 2, 3 give 0x010203. Channel order thus counts in a comparison, and no
  // channel names are needed.
  if (bits % 8 == 0) {
    uint64_t v = 0;
    for (int32_t k = 0; k < bits / 8; ++k) v = v << 8 | row[x * (bits / 8) + k];
    return v;
  }
  uint64_t v = 0;
  for (int32_t k = 0; k < bits; ++k) {
    // Packed samples run from the highest bit of a byte down. With 4 bits, pixel 1 covers bits 4
    // to 7 of the row, which is the low half of byte 0. The 64 bit index keeps x * bits from
    // overflowing.
    const int64_t bit = static_cast<int64_t>(x) * bits + k;
    v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return v;
}

void RawPut(ImagePtr* p, int32_t x, int32_t y, uint64_t v) {
  BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
  const int32_t bits = p->bitsPerPixel;
  if (bits % 8 == 0) {
    // Goes from the last byte to the first because the low byte of v is taken off each time, which
    // leaves the bytes in the order RawGet expects.
    for (int32_t k = bits / 8 - 1; k >= 0; --k, v >>= 8) row[x * (bits / 8) + k] = static_cast<BYTE>(v);
    return;
  }
  for (int32_t k = bits - 1; k >= 0; --k, v >>= 1) {
    const int64_t bit = static_cast<int64_t>(x) * bits + k;
    const BYTE m = static_cast<BYTE>(0x80 >> (bit % 8));
    // Changes a single bit and keeps the rest of the byte, since neighbouring pixels and the row
    // fill share it.
    row[bit / 8] = static_cast<BYTE>((v & 1) ? (row[bit / 8] | m) : (row[bit / 8] & ~m));
  }
}

uint64_t PixelValue(int32_t x, int32_t y, int32_t bits) {
  if (bits < 8) return SampleOf(x, y, bits);
  uint64_t v = 0;
  // Successive bytes of a pixel differ by 31, so a turn that swaps bytes inside a pixel is caught
  // as well as one that misplaces the pixel. The 24 bit pixel at (0, 0) holds 1, 32, 63, read back
  // as 0x01203F.
  for (int32_t k = 0; k < bits / 8; ++k) v = v << 8 | ((SampleOf(x, y, 8) + 31 * k) & 0xFF);
  return v;
}

Image MakePicture(const Shape& s) {
  const int32_t size[2] = {s.w, s.h};
  Image img(size, s.bits, s.layout);
  // Only real pixels are written here; the fill at the end of a row stays as the Image constructor
  // left it.
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) RawPut(img.GetImage(), x, y, PixelValue(x, y, s.bits));
  return img;
}

const Shape kShapes[] = {
    {kImageLayoutGrey, 1, 13, 3},
    {kImageLayoutGrey, 1, 33, 2},
    {kImageLayoutGrey, 1, 1, 1},
    {kImageLayoutGrey, 4, 5, 3},
    {kImageLayoutGrey, 2, 7, 2},
    {kImageLayoutGrey, 8, 5, 3},
    {kImageLayoutGrey, 8, 1, 4},
    {kImageLayoutGrey, 16, 3, 5},
    {kImageLayoutRGB, 24, 5, 3},
    {kImageLayoutBGR, 24, 67, 70},
    {kImageLayoutBGR, 24, 1, 1},
    {kImageLayoutRGBA, 32, 3, 2},
    {kImageLayoutABGR, 32, 7, 65},
    // Rows long enough for the wide mirror steps, with odd leftovers in the middle.
    {kImageLayoutGrey, 1, 2048 + 8 * 37, 2},
    {kImageLayoutGrey, 1, 1003, 2},
    {kImageLayoutGrey, 8, 101, 2},
    {kImageLayoutGrey, 16, 41, 2},
    {kImageLayoutRGB, 24, 203, 2},
    {kImageLayoutRGBA, 32, 53, 2},
};

// Holds no state, so each test builds its own picture from GetParam().
class QuarterTurnAndFlip : public ::testing::TestWithParam<Shape> {};

TEST_P(QuarterTurnAndFlip, TurnsMatchTheDefinition) {
  const Shape s = GetParam();
  for (bool ccw : {true, false}) {
    Image src = MakePicture(s);
    ImageOps ops(&src);
    ASSERT_EQ(ops.Rotate90(ccw), 1);
    const ImagePtr* d = ops.GetImage();
    // Width and height change places, so Rotate90 cannot work in place; it attaches a new picture
    // to ops.
    ASSERT_NE(d, src.GetImage());
    ASSERT_EQ(d->size[0], s.h);
    ASSERT_EQ(d->size[1], s.w);
    EXPECT_EQ(d->layout, s.layout);
    EXPECT_EQ(d->bitsPerPixel, s.bits);
    for (int32_t r = 0; r < s.h; ++r) {
      for (int32_t c = 0; c < s.w; ++c) {
        // Row 0 is the bottom row as seen, which fixes these formulas. In a 5 x 3 picture the
        // bottom right pixel, c = 4 and r = 0, goes to dx = 2, dy = 4 when turned ccw: the top
        // right corner. Turned cw it goes to (0, 0), the bottom left.
        const int32_t dx = ccw ? s.h - 1 - r : r;
        const int32_t dy = ccw ? c : s.w - 1 - c;
        ASSERT_EQ(RawGet(d, dx, dy), PixelValue(c, r, s.bits)) << (ccw ? "ccw" : "cw") << " c=" << c << " r=" << r;
      }
    }
    // The handle the operations were built from keeps the old picture.
    EXPECT_EQ(src.GetImage()->size[0], s.w);
  }
}

TEST_P(QuarterTurnAndFlip, FourTurnsAndTwoFlipsRestoreEveryByte) {
  const Shape s = GetParam();
  Image src = MakePicture(s);
  const ImagePtr* orig = src.GetImage();
  // A copy is needed because the flips further down overwrite the source pixels. It takes whole
  // rows, fill included, so the comparisons also cover the bytes after the last pixel.
  const std::vector<BYTE> before(orig->pixels, orig->pixels + static_cast<size_t>(orig->rowBytes) * s.h);
  ImageOps ops(&src);
  // The directions alternate, so each pair of turns must cancel out. The number of turns is even,
  // which brings back the original width, height and row length.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ops.Rotate90(i % 2 == 0), 1);  // ccw, cw, ccw, cw
  const ImagePtr* back = ops.GetImage();
  ASSERT_EQ(back->rowBytes, orig->rowBytes);
  EXPECT_EQ(0, std::memcmp(back->pixels, before.data(), before.size()));

  // Starts again from src, which the turns did not alter. Flipping works in place, so orig stays
  // valid, and two equal flips must restore the bytes before the next direction is tried.
  ImageOps flips(&src);
  for (bool mirror : {true, false}) {
    ASSERT_EQ(flips.Flip(mirror), 1);
    ASSERT_EQ(flips.Flip(mirror), 1);
    EXPECT_EQ(0, std::memcmp(orig->pixels, before.data(), before.size())) << "mirror=" << mirror;
  }
}

TEST_P(QuarterTurnAndFlip, FlipsMatchTheDefinitionAndKeepRowFill) {
  const Shape s = GetParam();
  for (bool mirror : {true, false}) {
    Image src = MakePicture(s);
    ImagePtr* p = src.GetImage();
    // Mark the fill after the last pixel of every row: flips must not move it into the picture.
    const int64_t usedBits = static_cast<int64_t>(s.w) * s.bits;
    for (int32_t y = 0; y < s.h; ++y) {
      BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
      // Sets every bit behind the last pixel: bits 13 to 31 in a 4 byte row of 13 bilevel pixels.
      // Reversing whole bytes would bring these ones to the left edge, where the pixel check below
      // finds them.
      for (int64_t bit = usedBits; bit < p->rowBytes * 8; ++bit) row[bit / 8] |= static_cast<BYTE>(0x80 >> (bit % 8));
    }
    ImageOps ops(&src);
    ASSERT_EQ(ops.Flip(mirror), 1);
    ASSERT_EQ(ops.GetImage(), p);  // in place
    for (int32_t y = 0; y < s.h; ++y) {
      for (int32_t x = 0; x < s.w; ++x) {
        // Here the mapping runs backwards, from a result pixel to the place it came from. A mirror
        // changes only the column and the other flip only the row.
        const int32_t sx = mirror ? s.w - 1 - x : x;
        const int32_t sy = mirror ? y : s.h - 1 - y;
        ASSERT_EQ(RawGet(p, x, y), PixelValue(sx, sy, s.bits)) << "mirror=" << mirror << " x=" << x << " y=" << y;
      }
      const BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
      // The fill must still be all ones: a flip may neither move it nor clear it.
      for (int64_t bit = usedBits; bit < p->rowBytes * 8; ++bit)
        ASSERT_TRUE(row[bit / 8] & (0x80 >> (bit % 8))) << "fill bit " << bit << " of row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ImageOps, QuarterTurnAndFlip, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return Name(i.param); });

TEST(ImageOpsQuarterTurn, SmallPicturesByHand) {
  // 3 x 2 grey, stored rows bottom first: bottom row 1 2 3, top row 4 5 6.
  //   4 5 6        ccw:  6 3      cw:  1 4
  //   1 2 3              5 2           2 5
  //                      4 1           3 6
  const int32_t size[2] = {3, 2};
  const BYTE bottom[3] = {1, 2, 3}, top[3] = {4, 5, 6};
  // Builds a fresh picture for each direction. The second row is placed through rowBytes, because
  // a row of 3 pixels may be followed by fill.
  auto make = [&] {
    Image img(size, 8, kImageLayoutGrey);
    std::memcpy(img.GetImage()->pixels, bottom, 3);
    std::memcpy(img.GetImage()->pixels + img.GetImage()->rowBytes, top, 3);
    return img;
  };
  struct Case {
    bool ccw;
    // Listed from the bottom up, so the ccw picture drawn above as 6 3, 5 2, 4 1 appears here in
    // reverse order.
    BYTE rows[3][2];  // stored rows 0 (bottom) .. 2
  } cases[] = {{true, {{4, 1}, {5, 2}, {6, 3}}}, {false, {{3, 6}, {2, 5}, {1, 4}}}};
  for (const Case& c : cases) {
    Image img = make();
    ImageOps ops(&img);
    ASSERT_EQ(ops.Rotate90(c.ccw), 1);
    const ImagePtr* d = ops.GetImage();
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(0, std::memcmp(d->pixels + y * d->rowBytes, c.rows[y], 2)) << "ccw=" << c.ccw << " row " << y;
  }

  // 9 x 1 bilevel 1 0 0 0 0 0 0 0 1 1 turned ccw: a 1 x 9 column, bottom row = leftmost pixel.
  const int32_t bsize[2] = {10, 1};
  Image bits(bsize, 1, kImageLayoutGrey);
  // The highest bit is the leftmost pixel, so 0x80 sets pixel 0 of the first byte and 0xC0 sets
  // pixels 8 and 9.
  bits.GetImage()->pixels[0] = 0x80;
  bits.GetImage()->pixels[1] = 0xC0;
  ImageOps ops(&bits);
  ASSERT_EQ(ops.Rotate90(true), 1);
  const ImagePtr* d = ops.GetImage();
  // A row of one bilevel pixel still takes 4 bytes, hence the step of 4 below. Comparing the whole
  // byte with 0x80 or 0x00 also checks that the seven unused bits after the pixel are clear.
  ASSERT_EQ(d->rowBytes, 4);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(d->pixels[y * 4], (y == 0 || y >= 8) ? 0x80 : 0x00) << y;
}

TEST(ImageOpsQuarterTurn, EmptyAndPixellessPictures) {
  // A picture without columns is valid input: the turn succeeds and still swaps the sizes to 5 x
  // 0, and both flips succeed with nothing to move.
  const int32_t empty[2] = {0, 5};
  Image e(empty, 24, kImageLayoutRGB);
  ImageOps ops(&e);
  ASSERT_EQ(ops.Rotate90(true), 1);
  EXPECT_EQ(ops.GetImage()->size[0], 5);
  EXPECT_EQ(ops.GetImage()->size[1], 0);
  EXPECT_EQ(ops.Flip(true), 1);
  EXPECT_EQ(ops.Flip(false), 1);

  const int32_t size[2] = {4, 4};
  // A picture that has a size but no pixel data is refused with 0, and ops keeps it attached.
  Image none(size, 0, kImageLayoutNoPixels);
  ImageOps vector(&none);
  EXPECT_EQ(vector.Rotate90(true), 0);
  EXPECT_EQ(vector.Flip(true), 0);
  EXPECT_EQ(vector.GetImage(), none.GetImage());

  ImageOps nothing;
  EXPECT_EQ(nothing.Rotate90(false), 0);
  EXPECT_EQ(nothing.Flip(false), 0);
  nothing.Rotate(30);
  nothing.Shear(30, true);
  EXPECT_EQ(nothing.GetImage(), nullptr);
}

TEST(ImageOpsType, KindAndType) {
  ImageOps ops;
  EXPECT_EQ(ops.GetType(), kImageTypeOps);
  // IsKindOf also accepts the base kind, so code that asks for an image takes an ImageOps too,
  // while the file kind is rejected.
  EXPECT_TRUE(ops.IsKindOf(kImageTypeOps));
  EXPECT_TRUE(ops.IsKindOf(kImageTypeImage));
  EXPECT_FALSE(ops.IsKindOf(kImageTypeFile));
}

// ---- Rotation -------------------------------------------------------------------------------

Image Uniform(int32_t w, int32_t h, int32_t layout, int32_t bits, BYTE value) {
  const int32_t size[2] = {w, h};
  Image img(size, bits, layout);
  // Covers whole rows, fill included, and gives every byte the same value, so the colour channels,
  // and alpha at 32 bits, are equal.
  std::memset(img.GetImage()->pixels, value, static_cast<size_t>(img.GetImage()->rowBytes) * h);
  return img;
}

void Pixel(const ImagePtr* p, int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b, int32_t& a) {
  // No channel can be -1, so a read that sets nothing cannot pass for black: the corner checks
  // would see a sum of -3 instead of 0.
  r = g = b = -1;
  image_get_pixel(p, y * p->rowBytes, x, r, g, b, a);
}

TEST(ImageOpsRotate, QuarterAnglesGoThroughQuarterTurns) {
  struct Case {
    float angle;
    // Angles are reduced by full turns first: 450 - 360 and -270 + 360 both leave 90, a ccw turn,
    // while 270 - 360 and -450 + 360 leave -90, a cw one.
    bool ccw;
  } cases[] = {{90, true}, {450, true}, {-90, false}, {-270, true}, {270, false}, {-450, false}};
  for (const Case& c : cases) {
    Image a = MakePicture({kImageLayoutRGB, 24, 5, 3});
    Image b = MakePicture({kImageLayoutRGB, 24, 5, 3});
    ImageOps rot(&a), turn(&b);
    rot.Rotate(c.angle);
    ASSERT_EQ(turn.Rotate90(c.ccw), 1);
    const ImagePtr* x = rot.GetImage();
    const ImagePtr* y = turn.GetImage();
    ASSERT_EQ(x->size[0], 3) << c.angle;
    ASSERT_EQ(x->size[1], 5) << c.angle;
    // The bytes must be identical, so no interpolation may take place at these angles.
    EXPECT_EQ(0, std::memcmp(x->pixels, y->pixels, static_cast<size_t>(x->rowBytes) * 5)) << c.angle;
  }
  Image same = MakePicture({kImageLayoutRGB, 24, 5, 3});
  const ImagePtr* before = same.GetImage();
  ImageOps ops(&same);
  // Whole turns must leave even the pointer unchanged, not just the pixels: no new picture is
  // attached.
  for (float angle : {0.0f, 360.0f, -720.0f}) {
    ops.Rotate(angle);
    EXPECT_EQ(ops.GetImage(), before) << angle;
  }
}

TEST(ImageOpsRotate, ThirtyDegreesGrowsThePictureAndFillsCorners) {
  Image img = Uniform(100, 50, kImageLayoutRGB, 24, 200);
  ImageOps ops(&img);
  ops.Rotate(30);
  const ImagePtr* d = ops.GetImage();
  // The new size is the box around the turned picture, with fractions cut: 100 cos 30 + 50 sin 30
  // = 111.6 gives 111, and 100 sin 30 + 50 cos 30 = 93.3 gives 93.
  ASSERT_EQ(d->size[0], 111);
  ASSERT_EQ(d->size[1], 93);
  int32_t r, g, b, a;
  for (auto [x, y] : {std::pair{0, 0}, {110, 0}, {0, 92}, {110, 92}}) {
    Pixel(d, x, y, r, g, b, a);
    // No fill colour was set, so the uncovered corners must be black, the default.
    EXPECT_EQ(r + g + b, 0) << x << "," << y;
  }
  Pixel(d, 55, 46, r, g, b, a);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 200);
  EXPECT_EQ(b, 200);

  // Every pixel is either the fill or the picture's colour blended towards it: no value that
  // extrapolates past the picture's edge.
  Image grey = Uniform(31, 17, kImageLayoutGrey, 8, 200);
  ImageOps gops(&grey);
  gops.SetFillColour(60, 60, 60);
  gops.Rotate(-33);
  const ImagePtr* gd = gops.GetImage();
  bool sawFill = false;
  for (int32_t y = 0; y < gd->size[1]; ++y) {
    for (int32_t x = 0; x < gd->size[0]; ++x) {
      const int v = gd->pixels[y * gd->rowBytes + x];
      // The value 199 leaves room for one level lost in the interpolation of a flat 200. Anything
      // else would mean that the edge was mixed with some value other than the fill or the
      // picture.
      ASSERT_TRUE(v == 60 || v == 200 || v == 199) << x << "," << y << " = " << v;
      sawFill |= v == 60;
    }
  }
  EXPECT_TRUE(sawFill);
}

TEST(ImageOpsRotate, TurnsCounterclockwiseAsSeen) {
  // A bright spot right of the centre moves up (to higher stored rows) under a positive angle.
  Image img = Uniform(41, 41, kImageLayoutGrey, 8, 0);
  ImagePtr* p = img.GetImage();
  // The spot is 3 x 3 around (35, 20), 15 pixels right of the centre at (20, 20).
  for (int y = 19; y <= 21; ++y)
    for (int x = 34; x <= 36; ++x) p->pixels[y * p->rowBytes + x] = 255;
  for (float angle : {30.0f, -30.0f}) {
    // Rotate attaches its result to ops and leaves img alone, so both angles start from the same
    // picture.
    ImageOps ops(&img);
    ops.Rotate(angle);
    const ImagePtr* d = ops.GetImage();
    int64_t sumY = 0, count = 0, sumX = 0;
    for (int32_t y = 0; y < d->size[1]; ++y)
      for (int32_t x = 0; x < d->size[0]; ++x)
        if (d->pixels[y * d->rowBytes + x] > 128) sumY += y, sumX += x, ++count;
    ASSERT_GT(count, 0);
    const double cy = d->size[1] / 2.0, cx = d->size[0] / 2.0;
    const double my = static_cast<double>(sumY) / count - cy, mx = static_cast<double>(sumX) / count - cx;
    EXPECT_GT(mx, 10) << angle;
    // Fifteen pixels from the centre at 30 degrees is 15 sin 30 = 7.5 up or down and about 13 to
    // the right. Measuring from the centre of the result removes the effect of its larger size.
    EXPECT_NEAR(my, angle > 0 ? 7.5 : -7.5, 1.5) << angle;
  }
}

TEST(ImageOpsRotate, BilevelThresholdAndFill) {
  const int32_t size[2] = {20, 10};
  for (int32_t fill : {0, 1}) {
    Image img(size, 1, kImageLayoutGrey);
    ImagePtr* p = img.GetImage();
    std::memset(p->pixels, 0xFF, static_cast<size_t>(p->rowBytes) * 10);
    ImageOps ops(&img);
    // For a bilevel picture the first argument is the fill bit itself. The picture is all ones, so
    // fill 0 proves that the corners are really filled, and fill 1 that the fill is not fixed at
    // 0.
    ops.SetFillColour(fill, 0, 0);
    ops.Rotate(45);
    const ImagePtr* d = ops.GetImage();
    ASSERT_EQ(d->bitsPerPixel, 1);
    auto bit = [&](int x, int y) { return (d->pixels[y * d->rowBytes + x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(bit(d->size[0] / 2, d->size[1] / 2), 1);
    EXPECT_EQ(bit(0, 0), fill);
    EXPECT_EQ(bit(d->size[0] - 1, d->size[1] - 1), fill);
  }
}

TEST(ImageOpsRotate, KeepsAlphaAndPolarityAndReportsProgress) {
  static int status = 0, progress = 0, done = 0;
  status = progress = done = 0;
  image_set_callbacks(
      [](const char* text, int32_t steps) { status += std::string(text) == "Rotating ..." ? steps : -100; },
      [] { ++progress; }, [] { ++done; });
  Image img = Uniform(30, 20, kImageLayoutRGBA, 32, 77);
  img.GetImage()->polarity = 0;
  ImageOps ops(&img);
  ops.Rotate(200);  // two quarter turns and 20 degrees: 10 / 3 steps
  image_set_callbacks(nullptr, nullptr, nullptr);
  EXPECT_EQ(status, 3);
  EXPECT_GE(progress, 10);
  EXPECT_EQ(done, 1);
  const ImagePtr* d = ops.GetImage();
  EXPECT_EQ(d->polarity, 0);
  int32_t r, g, b, a;
  Pixel(d, d->size[0] / 2, d->size[1] / 2, r, g, b, a);
  EXPECT_EQ(r, 77);
  EXPECT_EQ(a, 77);
}

// ---- Shear and ShiftRow ---------------------------------------------------------------------

TEST(ImageOpsShear, SizesAndFill) {
  // Shear(30) moves rows by the tangent of half its angle, about 0.268 per row.
  const double t = std::tan(15.0 * M_PI / 180.0);
  {
    Image img = Uniform(100, 50, kImageLayoutRGB, 24, 200);
    ImageOps ops(&img);
    ops.SetFillColour(7, 8, 9);
    ops.Shear(30, true);
    const ImagePtr* d = ops.GetImage();
    // The width is 100 + 1 plus the whole part of 50 t = 13.4, which makes 114. The extra column
    // takes the partly covered edge pixel.
    ASSERT_EQ(d->size[0], 114);
    ASSERT_EQ(d->size[1], 50);
    int32_t r, g, b, a;
    // Row 0 is not shifted: 100 picture pixels, then fill.
    Pixel(d, 0, 0, r, g, b, a);
    EXPECT_EQ(r, 200);
    Pixel(d, 99, 0, r, g, b, a);
    EXPECT_EQ(r, 200);
    Pixel(d, 100, 0, r, g, b, a);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(g, 8);
    EXPECT_EQ(b, 9);
    // Row 49 is shifted right by 49 t: fill first, then the picture.
    const int shift = static_cast<int>(49 * t);
    Pixel(d, shift - 1, 49, r, g, b, a);
    EXPECT_EQ(r, 7);
    Pixel(d, shift + 1, 49, r, g, b, a);
    EXPECT_EQ(r, 200);
    Pixel(d, 112, 49, r, g, b, a);
    EXPECT_EQ(r, 200);
    Pixel(d, 113, 49, r, g, b, a);  // the shifted edge blends with nothing beyond the picture
    EXPECT_LT(r, 200);
  }
  {
    Image img = Uniform(100, 50, kImageLayoutGrey, 8, 200);
    ImageOps ops(&img);
    ops.Shear(30, false);
    const ImagePtr* d = ops.GetImage();
    ASSERT_EQ(d->size[0], 100);
    // The same rule applied to the height: 50 + 1 plus the whole part of 100 t = 26.8 gives 77.
    ASSERT_EQ(d->size[1], static_cast<int>(100 * t) + 51);
    // Column 0 keeps its rows; column 99 is lifted by 99 t.
    EXPECT_EQ(d->pixels[0], 200);
    EXPECT_EQ(d->pixels[50 * d->rowBytes], 0);
    // 99 t is about 26.5, so the lower edge of column 99 lies in row 26. Row 25 is still the
    // default black fill and row 27 is picture.
    const int lift = static_cast<int>(99 * t);
    EXPECT_EQ(d->pixels[(lift - 1) * d->rowBytes + 99], 0);
    EXPECT_EQ(d->pixels[(lift + 1) * d->rowBytes + 99], 200);
  }
  // Angles outside (0, 90) change nothing.
  Image img = Uniform(10, 10, kImageLayoutRGB, 24, 1);
  ImageOps ops(&img);
  for (float angle : {0.0f, 90.0f, -10.0f, 120.0f}) {
    ops.Shear(angle, true);
    EXPECT_EQ(ops.GetImage(), img.GetImage());
  }
}

// Positive offsets move the samples to higher indices, and places without a source sample get the
// fill, here -1. A fractional offset blends neighbours, and beyond either end the neighbour counts
// as 0, not as the fill: at 0.5 the first value is 10 / 2 = 5 and the one after the last sample is
// 40 / 2 = 20. An offset that is NaN or beyond the row leaves only fill.
TEST(ImageOpsShiftRow, Cases) {
  const float src[4] = {10, 20, 30, 40};
  struct Case {
    double offset;
    int32_t n;
    std::vector<float> want;
  } cases[] = {
      {0, 6, {10, 20, 30, 40, -1, -1}},
      {2, 6, {-1, -1, 10, 20, 30, 40}},
      {2, 4, {-1, -1, 10, 20}},  // nothing past the destination
      {0.5, 6, {5, 15, 25, 35, 20, -1}},
      {-1, 5, {20, 30, 40, -1, -1}},
      {-1.5, 4, {25, 35, 20, -1}},
      {10, 3, {-1, -1, -1}},
      {-10, 3, {-1, -1, -1}},
      {NAN, 2, {-1, -1}},
  };
  for (const Case& c : cases) {
    // One element more than ShiftRow is told about, holding 999, reveals a write past the end of
    // the destination.
    std::vector<float> dst(c.n + 1, 999);
    ShiftRow(src, 4, dst.data(), c.n, c.offset, -1);
    for (int32_t j = 0; j < c.n; ++j) EXPECT_FLOAT_EQ(dst[j], c.want[j]) << "offset " << c.offset << " j " << j;
    EXPECT_EQ(dst[c.n], 999) << "offset " << c.offset;
  }
  float one = 999;
  // With a count of 0 the source pointer may be null, and the destination is simply filled.
  ShiftRow(nullptr, 0, &one, 1, 0, 3);
  EXPECT_EQ(one, 3);
}

TEST(ImageOpsGeometric, Codes) {
  Image img = MakePicture({kImageLayoutGrey, 8, 5, 3});
  ImageOps ops(&img);
  // Code 3 mirrors and code 4 turns the picture upside down, both in place, which is why img shows
  // the result. After both, the corner at (0, 0) holds what was at (4, 2).
  EXPECT_EQ(ops.Geometric(3, 0), 1);
  EXPECT_EQ(RawGet(img.GetImage(), 0, 0), PixelValue(4, 0, 8));
  EXPECT_EQ(ops.Geometric(4, 0), 1);
  EXPECT_EQ(RawGet(img.GetImage(), 0, 0), PixelValue(4, 2, 8));
  // Code 0 rotates by the angle and code 1 shears. Both return 0 although they do their work, so
  // the return value does not tell a caller whether they succeeded; the new size does.
  EXPECT_EQ(ops.Geometric(0, 90), 0);
  EXPECT_EQ(ops.GetImage()->size[0], 3);
  EXPECT_EQ(ops.Geometric(1, 30), 0);
  EXPECT_GT(ops.GetImage()->size[0], 3);

  std::string err;
  // The sink holds a reference to the local err, so the old sink must be put back before this test
  // ends.
  ImageTextSink old = image_set_text_sink([&](ImageTextStream s, const char* text) {
    if (s == ImageTextStream::Err) err += text;
  });
  const ImagePtr* before = ops.GetImage();
  // An unknown code also returns 0, but it reports an error and leaves the picture attached.
  EXPECT_EQ(ops.Geometric(5, 0), 0);
  image_set_text_sink(old);
  EXPECT_EQ(err, "Geometrical operation requested not currently supported\n");
  EXPECT_EQ(ops.GetImage(), before);
}

}  // namespace

// ---- Against Pillow ---------------------------------------------------------------------------

namespace {

// Runs Pillow on a binary PPM / PGM (rows top first) and returns its output in the same form.
bool PillowTranspose(const std::string& in, const char* op, std::string& out) {
  testkit::ScratchDir scratch;
  if (!scratch.Made()) return false;
  const std::string inPath = scratch.File("in.pnm"), outPath = scratch.File("out.pnm");
  testkit::WriteText(inPath, in);
  const std::string cmd = std::string(
                              "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                              "Image.open(sys.argv[1]).transpose(Image.Transpose.") +
                          op + ").save(sys.argv[2], format='PPM')\" " + inPath + " " + outPath;
  if (testkit::Shell(cmd) != 0 || !std::filesystem::exists(outPath)) return false;
  out = testkit::ReadText(outPath);
  return true;
}

// Our picture as netpbm: the top row (the last stored row) first.
std::string ToNetpbm(const ImagePtr* p) {
  const int32_t ch = p->bitsPerPixel / 8;
  std::string s =
      (ch == 3 ? "P6\n" : "P5\n") + std::to_string(p->size[0]) + " " + std::to_string(p->size[1]) + "\n255\n";
  for (int32_t y = p->size[1] - 1; y >= 0; --y)
    s.append(reinterpret_cast<const char*>(p->pixels) + static_cast<size_t>(y) * p->rowBytes, p->size[0] * ch);
  return s;
}

}  // namespace

TEST(ImageOpsAgainstPillow, QuarterTurnsAndFlips) {
  if (!testkit::HavePillow()) GTEST_SKIP() << "Pillow not installed";
  // Pillow counts its angles counterclockwise, so ROTATE_270 is paired with a single cw turn.
  struct Op {
    const char* pillow;
    int kind;  // 0 ccw, 1 cw, 2 mirror, 3 upside down
  } ops[] = {{"ROTATE_90", 0}, {"ROTATE_270", 1}, {"FLIP_LEFT_RIGHT", 2}, {"FLIP_TOP_BOTTOM", 3}};
  // Rows of 37 * 3 = 111 and 19 bytes are not multiples of 4, so copying fill into the output, or
  // skipping pixels, would break the comparison.
  for (const Shape s : {Shape{kImageLayoutRGB, 24, 37, 23}, Shape{kImageLayoutGrey, 8, 19, 42}}) {
    for (const Op& op : ops) {
      Image img = MakePicture(s);
      std::string want;
      ASSERT_TRUE(PillowTranspose(ToNetpbm(img.GetImage()), op.pillow, want)) << op.pillow;
      ImageOps ops2(&img);
      if (op.kind < 2) {
        ASSERT_EQ(ops2.Rotate90(op.kind == 0), 1);
      } else {
        ASSERT_EQ(ops2.Flip(op.kind == 2), 1);
      }
      // Compares the whole text, header included, so a wrong width or height fails as well as a
      // wrong pixel.
      EXPECT_EQ(ToNetpbm(ops2.GetImage()), want) << op.pillow << " " << Name(s);
    }
  }
}

// ---- Against a plain reference ----------------------------------------------------------------

namespace {

// The simplest turn and flips there are, on raw bits, kept here so that the library's blocked
// and vector kernels have something to be compared with on sizes that fill their blocks and
// leave odd edges. Row fill is part of the comparison: the library's must come out as this does.
// A new zero-filled picture of the shape given, written pixel by pixel with the test's own packing.
Image ReferenceTurn(const ImagePtr* p, int32_t layout, bool ccw) {
  const int32_t w = p->size[0], h = p->size[1];
  const int32_t size[2] = {h, w};
  Image out(size, p->bitsPerPixel, layout);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) RawPut(out.GetImage(), ccw ? h - 1 - r : r, ccw ? c : w - 1 - c, RawGet(p, c, r));
  return out;
}

Image ReferenceFlip(const ImagePtr* p, int32_t layout, bool mirror) {
  const int32_t w = p->size[0], h = p->size[1];
  Image out(p->size, p->bitsPerPixel, layout);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      RawPut(out.GetImage(), mirror ? w - 1 - x : x, mirror ? y : h - 1 - y, RawGet(p, x, y));
  return out;
}

size_t BufferSize(const ImagePtr* p) { return static_cast<size_t>(p->rowBytes) * p->size[1]; }

// Switches the vector kernels back on when a test that also runs the portable code ends.
struct VectorKernelsAfter {
  ~VectorKernelsAfter() { ImageOpsUseVectorKernels(true); }
};

// A random picture of the shape turned both ways and flipped both ways, against the plain code.
void ExpectTurnsAndFlipsAsThePlainCode(const Shape& s, uint64_t& seed) {
  SCOPED_TRACE(Name(s));
  const int32_t size[2] = {s.w, s.h};
  Image src(size, s.bits, s.layout);
  ImagePtr* p = src.GetImage();
  // Pixels only: the fill after each row stays zero, as a new picture's does.
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      RawPut(p, x, y, (seed >> 17) & ((s.bits >= 64 ? 0 : (uint64_t{1} << s.bits)) - 1));
    }
  for (bool ccw : {true, false}) {
    ImageOps ops(&src);
    ASSERT_EQ(ops.Rotate90(ccw), 1);
    const ImagePtr* d = ops.GetImage();
    Image want = ReferenceTurn(p, s.layout, ccw);
    ASSERT_EQ(BufferSize(want.GetImage()), BufferSize(d));
    EXPECT_EQ(0, std::memcmp(d->pixels, want.GetImage()->pixels, BufferSize(d))) << (ccw ? "ccw" : "cw");
  }
  for (bool mirror : {true, false}) {
    Image want = ReferenceFlip(p, s.layout, mirror);
    Image copy(size, s.bits, s.layout);
    std::memcpy(copy.GetImage()->pixels, p->pixels, BufferSize(p));
    ImageOps ops(&copy);
    ASSERT_EQ(ops.Flip(mirror), 1);
    EXPECT_EQ(0, std::memcmp(copy.GetImage()->pixels, want.GetImage()->pixels, BufferSize(p)))
        << (mirror ? "mirror" : "upside down");
  }
}

// Every shape with the vector kernels this processor has, then with the portable code.
template <typename Shapes>
void ExpectBothKernelsAsThePlainCode(const Shapes& shapes, uint64_t firstSeed) {
  VectorKernelsAfter restore;
  for (bool vector : {true, false}) {
    SCOPED_TRACE(vector ? "vector" : "portable");
    ImageOpsUseVectorKernels(vector);
    uint64_t seed = firstSeed;
    for (const Shape& s : shapes) ExpectTurnsAndFlipsAsThePlainCode(s, seed);
  }
}

TEST(ImageOpsAgainstReference, RandomPicturesTurnAndFlipAsThePlainCode) {
  const Shape shapes[] = {
      {kImageLayoutGrey, 1, 700, 530},
      {kImageLayoutGrey, 1, 1024, 64},
      {kImageLayoutGrey, 1, 129, 1111},
      // 1 bit: rows longer than a strip of the block kernel, three bands of destination pieces
      // (the last narrow), and whole aligned destination lines.
      {kImageLayoutGrey, 1, 2100, 75},
      {kImageLayoutGrey, 1, 16500, 21},
      {kImageLayoutGrey, 1, 97, 1030},
      {kImageLayoutGrey, 1, 4096, 512},
      {kImageLayoutGrey, 4, 77, 45},
      {kImageLayoutGrey, 8, 200, 131},
      {kImageLayoutGrey, 8, 256, 64},
      {kImageLayoutGrey, 16, 70, 90},
      {kImageLayoutBGR, 24, 100, 67},
      {kImageLayoutRGBA, 32, 65, 97},
      {kImageLayoutABGR, 32, 300, 257},
      // More than one tile of blocks across, with a ragged last tile.
      {kImageLayoutGrey, 8, 1100, 70},
      {kImageLayoutRGBA, 32, 1057, 40},
      {kImageLayoutBGR, 24, 1090, 35},
      // 8 bits: rows a multiple of 1 KB apart, bands tall enough to be copied into a strip
      // first, two tiles across, and rows below the bands and above them (turning left) that
      // fill no tall band; the same rows less evenly apart, read straight from the picture.
      {kImageLayoutGrey, 8, 2048, 530},
      {kImageLayoutGrey, 8, 1100, 530},
      // Through the strips, several tall bands a tile (each copied while the one before is
      // turned, from one tile into the next), a narrower last tile and an edge block; at 16 and
      // 32 bits too, with rows below the tall bands.
      {kImageLayoutGrey, 8, 2047, 800},
      {kImageLayoutGrey, 16, 2047, 300},
      {kImageLayoutRGBA, 32, 1024, 150},
      // Depths the byte kernels do not know, turned one pixel at a time.
      {kImageLayoutGrey, 48, 23, 19},
      {kImageLayoutGrey, 64, 9, 70},
  };
  ExpectBothKernelsAsThePlainCode(shapes, 0x9E3779B97F4A7C15ull);
}

// The 24-bit kernels work in squares of 16 pixels, blocks of 64 and mirror steps of 16 and 32
// pixels, and the turn lines its blocks up with the destination's cache lines where every row
// starts alike (heights of whole blocks): every width up to 100, heights across those sizes.
TEST(ImageOpsAgainstReference, TrueColourOfEveryWidthUpToAHundredTurnsAndFlipsAsThePlainCode) {
  std::vector<Shape> shapes;
  for (int32_t w = 1; w <= 100; ++w) shapes.push_back({kImageLayoutBGR, 24, w, 1 + w * 53 % 140});
  for (int32_t h : {15, 16, 17, 63, 64, 65, 128, 129, 192})
    for (int32_t w : {47, 64, 130, 1100}) shapes.push_back({kImageLayoutRGB, 24, w, h});
  ExpectBothKernelsAsThePlainCode(shapes, 0x2545F4914F6CDD1Dull);
}

// Byte depths whose rows are whole cache lines, the picture starting at several offsets into a
// line: the vector turn lines its blocks up with the source's lines where it can, and covers the
// columns and rows left over with blocks that overlap their neighbours.
TEST(ImageOpsAgainstReference, ByteTurnsFromOffsetsIntoALineAsThePlainCode) {
  struct Depth {
    int32_t bits, layout, w;
  } depths[] = {
      {8, kImageLayoutGrey, 320},
      {16, kImageLayoutGrey, 160},
      {32, kImageLayoutRGBA, 80},
      // Rows 1 KB apart: through the strips where bands are tall enough.
      {8, kImageLayoutGrey, 1024},
      {16, kImageLayoutGrey, 512},
      {32, kImageLayoutRGBA, 256},
  };
  uint64_t seed = 0x853C49E6748FEA9Bull;
  for (const Depth& depth : depths) {
    for (int32_t h : {16, 17, 63, 64, 65, 130, 200, 300}) {
      for (int32_t offset : {0, 4, 16, 20, 48, 60}) {
        SCOPED_TRACE(std::to_string(depth.bits) + " bits, height " + std::to_string(h) + ", offset " +
                     std::to_string(offset));
        const int32_t size[2] = {depth.w, h};
        const size_t bytes = static_cast<size_t>(depth.w) * depth.bits / 8 * h;
        std::vector<BYTE> store(bytes + 128);
        BYTE* at = store.data() + (64 - reinterpret_cast<uintptr_t>(store.data()) % 64) + offset;
        for (size_t i = 0; i < bytes; ++i) {
          seed = seed * 6364136223846793005ull + 1442695040888963407ull;
          at[i] = static_cast<BYTE>(seed >> 33);
        }
        Image src;
        src.Attach(new ImagePtr(size, depth.bits, depth.layout, at, false));
        ASSERT_EQ(static_cast<size_t>(src.GetImage()->rowBytes) * h, bytes);
        for (bool ccw : {true, false}) {
          ImageOps ops(&src);
          ASSERT_EQ(ops.Rotate90(ccw), 1);
          const Image want = ReferenceTurn(src.GetImage(), depth.layout, ccw);
          ASSERT_EQ(BufferSize(want.GetImage()), BufferSize(ops.GetImage()));
          EXPECT_EQ(0, std::memcmp(ops.GetImage()->pixels, want.GetImage()->pixels, bytes)) << (ccw ? "ccw" : "cw");
        }
      }
    }
  }
}

// Every odd width to past two destination pieces and every odd height to past two bytes of
// source rows, then heights about a band, and pictures past four bands (2048 rows) or past one
// visit to a row (four lines, 2048 columns; the widest, many visits) with ragged ends: the edges
// of the 1-bit kernels' blocks. The source's fill bits are set: the turn reads pixels only.
TEST(ImageOpsAgainstReference, BilevelTurnsOfRaggedShapesIgnoreTheSourceFill) {
  std::vector<Shape> shapes;
  for (int32_t n = 1; n <= 130; n += 2) {
    shapes.push_back({kImageLayoutGrey, 1, n, 67});
    shapes.push_back({kImageLayoutGrey, 1, 77, n});
  }
  for (int32_t h : {511, 513, 1025}) shapes.push_back({kImageLayoutGrey, 1, 40, h});
  for (auto [w, h] : {std::pair{1500, 2600}, {2100, 700}, {600, 4200}, {1025, 2049}, {4500, 520}, {10852, 600}})
    shapes.push_back({kImageLayoutGrey, 1, w, h});
  VectorKernelsAfter restore;
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  for (const Shape& s : shapes) {
    const int32_t size[2] = {s.w, s.h};
    Image src(size, 1, kImageLayoutGrey);
    ImagePtr* p = src.GetImage();
    for (int32_t y = 0; y < s.h; ++y) {
      BYTE* row = p->pixels + static_cast<size_t>(y) * p->rowBytes;
      for (int32_t i = 0; i < p->rowBytes; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        row[i] = static_cast<BYTE>(seed >> 33);
      }
      for (int64_t bit = s.w; bit < p->rowBytes * 8; ++bit) row[bit / 8] |= static_cast<BYTE>(0x80 >> (bit % 8));
    }
    for (bool ccw : {true, false}) {
      const Image want = ReferenceTurn(p, kImageLayoutGrey, ccw);
      for (bool vector : {true, false}) {
        ImageOpsUseVectorKernels(vector);
        ImageOps ops(&src);
        ASSERT_EQ(ops.Rotate90(ccw), 1);
        const ImagePtr* d = ops.GetImage();
        ASSERT_EQ(BufferSize(want.GetImage()), BufferSize(d));
        EXPECT_EQ(0, std::memcmp(d->pixels, want.GetImage()->pixels, BufferSize(d)))
            << Name(s) << (ccw ? " ccw" : " cw") << (vector ? " vector" : " portable");
      }
    }
  }
}

}  // namespace
