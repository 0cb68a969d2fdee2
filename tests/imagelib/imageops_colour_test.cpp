// Colour spaces, grey, masks, alpha, intensity mapping and combining of ImageOps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imageops.h"

namespace {

// Checks colour operations pixel by pixel on small pictures built in memory. PictureOf packs a
// list of colours into a picture, an ImageOps built on it does the work, and At reads single
// pixels back for comparison. Where an operation works in place the result is read through the
// original Image; where it attaches a new picture, as the masks do, it has to be read through the
// ImageOps object. Conversions there and back are allowed one level of error per channel, while
// alpha must match exactly.
struct Rgb {
  int32_t r, g, b, a = 0;
};

// The height is a whole-number division, so colours that do not fill a last row are dropped: 7
// colours at width 3 give 2 rows. Only the RGBA and ABGR layouts get 32 bits; the 24-bit default
// suits just the three-channel ones.
Image PictureOf(const std::vector<Rgb>& pixels, int32_t w, int32_t layout = kImageLayoutRGB) {
  const int32_t h = static_cast<int32_t>(pixels.size()) / w;
  const int32_t size[2] = {w, h};
  const int32_t bits = (layout == kImageLayoutRGBA || layout == kImageLayoutABGR) ? 32 : 24;
  Image img(size, bits, layout);
  ImagePtr* p = img.GetImage();
  for (int32_t i = 0; i < w * h; ++i) {
    const Rgb& c = pixels[i];
    // The pixel access takes the byte offset of the row and the column within it, so pixel 7 at
    // width 5 is at offset rowBytes, column 2. Using rowBytes skips any fill between rows.
    image_put_pixel(p, (i / w) * p->rowBytes, i % w, c.r, c.g, c.b, c.a);
  }
  return img;
}

// Takes the same running index as PictureOf, counted from stored row 0. The colour starts zeroed
// so that no field is ever read unset.
Rgb At(const ImagePtr* p, int32_t i) {
  Rgb c{};
  const int32_t w = p->size[0];
  image_get_pixel(p, (i / w) * p->rowBytes, i % w, c.r, c.g, c.b, c.a);
  return c;
}

// Colours over the whole cube, the extremes included.
std::vector<Rgb> ColourGrid(int32_t alpha = 0) {
  // Steps of 51, 17 and 15 all divide 255, giving 6 x 16 x 18 = 1728 colours. That is exactly 108
  // rows of 16, so the callers' width of 16 loses none, and the last entry is white. Alpha varies
  // with r and g, so a misplaced or constant alpha shows up.
  std::vector<Rgb> out;
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 17)
      for (int b = 0; b <= 255; b += 15) out.push_back({r, g, b, (alpha + r + g) & 0xFF});
  return out;
}

TEST(ImageOpsHsi, KnownColours) {
  Image img = PictureOf({{128, 128, 128}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}}, 5);
  ImageOps ops(&img);
  // The array is the caller's to free with delete[], hence the array form of unique_ptr.
  std::unique_ptr<float[]> planes(ops.RgbToHsi());
  ASSERT_TRUE(planes);
  const float* I = planes.get();
  // The planes follow one another, each one float per pixel: five intensities, five saturations,
  // then five hues in degrees. Another picture size would need other offsets.
  const float* S = I + 5;
  const float* H = I + 10;
  EXPECT_FLOAT_EQ(S[0], 0);
  EXPECT_FLOAT_EQ(H[0], 0);
  // Intensity is the mean of the channels on a 0 to 1 scale: (255 + 0 + 0) / 3 / 255 = 1/3.
  EXPECT_NEAR(I[1], 1.0 / 3, 1e-6);
  EXPECT_NEAR(S[1], 1, 1e-6);
  EXPECT_NEAR(H[1], 0, 1e-3);
  EXPECT_NEAR(H[2], 240, 1e-3);
  EXPECT_NEAR(H[3], 120, 1e-3);
  EXPECT_NEAR(I[4], 1, 1e-6);

  const int32_t size[2] = {5, 1};
  ASSERT_EQ(ops.HsiToRgb(planes.get(), size), 1);
  const Rgb white = At(ops.GetImage(), 4);
  EXPECT_EQ(white.r, 255);
  EXPECT_EQ(white.g, 255);
  EXPECT_EQ(white.b, 255);
  EXPECT_EQ(ops.HsiToRgb(nullptr, size), 0);
}

TEST(ImageOpsHsi, RoundTripWithinOneLevelKeepingAlpha) {
  for (int32_t layout : {kImageLayoutRGB, kImageLayoutBGR, kImageLayoutRGBA, kImageLayoutABGR}) {
    const std::vector<Rgb> grid = ColourGrid(9);
    const int32_t w = 16;
    Image img = PictureOf(grid, w, layout);
    ImageOps ops(&img);
    std::unique_ptr<float[]> planes(ops.RgbToHsi());
    ASSERT_TRUE(planes);
    const int32_t size[2] = {img.GetImage()->size[0], img.GetImage()->size[1]};
    ASSERT_EQ(ops.HsiToRgb(planes.get(), size), 1);
    // With an unchanged size the result goes into the attached picture itself, which is why img
    // can be read below and why the old alpha is still there.
    ASSERT_EQ(ops.GetImage(), img.GetImage());
    const bool alpha = layout == kImageLayoutRGBA || layout == kImageLayoutABGR;
    for (size_t i = 0; i < grid.size() / w * w; ++i) {
      const Rgb c = At(img.GetImage(), static_cast<int32_t>(i));
      ASSERT_NEAR(c.r, grid[i].r, 1) << i;
      ASSERT_NEAR(c.g, grid[i].g, 1) << i;
      ASSERT_NEAR(c.b, grid[i].b, 1) << i;
      if (alpha) {
        ASSERT_EQ(c.a, grid[i].a) << i;
      }
    }
  }
}

TEST(ImageOpsHsi, NewSizeAttachesANewPicture) {
  Image img = PictureOf({{1, 2, 3}, {4, 5, 6}}, 2);
  ImageOps ops(&img);
  const int32_t size[2] = {3, 2};
  // Three planes of 3 x 2 = 6 floats. Only the intensities are filled in; saturation 0 makes the
  // pixels grey, and 0.5 * 255 = 127.5 is cut to 127.
  std::vector<float> planes(18, 0.0f);
  for (int k = 0; k < 6; ++k) planes[k] = 0.5f;  // grey 127
  ASSERT_EQ(ops.HsiToRgb(planes.data(), size), 1);
  ASSERT_NE(ops.GetImage(), img.GetImage());
  EXPECT_EQ(ops.GetImage()->size[0], 3);
  EXPECT_EQ(ops.GetImage()->layout, kImageLayoutRGB);
  EXPECT_EQ(At(ops.GetImage(), 5).g, 127);
  // The original handle must still hold its two-pixel picture after ops has moved on to the new
  // one.
  EXPECT_EQ(img.GetImage()->size[0], 2);
}

TEST(ImageOpsHsi, OutOfGamutSaturatesInsteadOfWrapping) {
  Image img = PictureOf({{0, 0, 0}}, 1);
  ImageOps ops(&img);
  // By the usual HSI formula red is 0.9 * (1 + 1 / 0.5) = 2.7, or about 688 on the byte scale.
  // Keeping just the low byte would give 176 instead of 255.
  const float planes[3] = {0.9f, 1.0f, 0.0f};  // pure red far brighter than the gamut allows
  const int32_t size[2] = {1, 1};
  ASSERT_EQ(ops.HsiToRgb(planes, size), 1);
  const Rgb c = At(img.GetImage(), 0);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
}

TEST(ImageOpsYCbCr, BlackAndRoundTrip) {
  Image black = PictureOf({{0, 0, 0}}, 1);
  ImageOps b(&black);
  ASSERT_EQ(b.RgbToYCbCr(), 1);
  Rgb c = At(black.GetImage(), 0);
  // Y, Cb and Cr are stored in the r, g and b places, with the chroma channels centred on 128, so
  // a colourless pixel reads 128 in both.
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.g, 128);
  EXPECT_EQ(c.b, 128);
  ASSERT_EQ(b.YCbCrToRgb(), 1);
  c = At(black.GetImage(), 0);
  EXPECT_EQ(c.r + c.g + c.b, 0);

  const std::vector<Rgb> grid = ColourGrid(3);
  Image img = PictureOf(grid, 16, kImageLayoutABGR);
  ImageOps ops(&img);
  ASSERT_EQ(ops.RgbToYCbCr(), 1);
  // The last grid colour is white, which must reach the full Y of 255 in this range.
  const Rgb white = At(img.GetImage(), static_cast<int32_t>(grid.size()) - 1);
  EXPECT_EQ(white.r, 255);
  ASSERT_EQ(ops.YCbCrToRgb(), 1);
  for (size_t i = 0; i < grid.size(); ++i) {
    const Rgb d = At(img.GetImage(), static_cast<int32_t>(i));
    ASSERT_NEAR(d.r, grid[i].r, 1) << i;
    ASSERT_NEAR(d.g, grid[i].g, 1) << i;
    ASSERT_NEAR(d.b, grid[i].b, 1) << i;
    ASSERT_EQ(d.a, grid[i].a) << i;
  }

  ImageOps none;
  EXPECT_EQ(none.RgbToYCbCr(), 0);
  EXPECT_EQ(none.YCbCrToRgb(), 0);
}

TEST(ImageOpsYCbCr, SaturatedValuesClampInsteadOfWrapping) {
  // Y 255 with Cr 255 asks for red far above 255: it must come out bright, not wrapped dark.
  Image img = PictureOf({{255, 128, 255}, {0, 128, 0}}, 2);
  ImageOps ops(&img);
  ASSERT_EQ(ops.YCbCrToRgb(), 1);
  // Red is about 255 + 1.402 * 127 = 433, which would wrap to 177. The second pixel tests the
  // other end: Cr 0 pulls red to about -179, clamped to 0, while the same Cr raises green to about
  // 91.
  EXPECT_EQ(At(img.GetImage(), 0).r, 255);
  EXPECT_EQ(At(img.GetImage(), 1).r, 0);
  EXPECT_GT(At(img.GetImage(), 1).g, 0);
}

TEST(ImageOpsGrey, WeightsAndDepth) {
  Image img = PictureOf({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {100, 150, 200}}, 4, kImageLayoutBGR);
  ImageOps ops(&img);
  ASSERT_EQ(ops.ToGrey(), 1);
  // The weighted sums are truncated, not rounded: 0.587 * 255 = 149.685 gives 149, and the mixed
  // colour's 140.75 gives 140. Pure primaries in a BGR picture also reveal swapped red and blue
  // weights.
  const int want[4] = {76, 149, 29, static_cast<int>(0.299 * 100 + 0.587 * 150 + 0.114 * 200)};
  for (int i = 0; i < 4; ++i) {
    const Rgb c = At(img.GetImage(), i);
    EXPECT_EQ(c.r, want[i]) << i;
    EXPECT_EQ(c.g, want[i]) << i;
    EXPECT_EQ(c.b, want[i]) << i;
  }
  const int32_t size[2] = {3, 1};
  Image grey(size, 8, kImageLayoutGrey);
  ImageOps g(&grey);
  EXPECT_EQ(g.ToGrey(), 0);
  ImageOps none;
  EXPECT_EQ(none.ToGrey(), 0);
}

TEST(ImageOpsMask, ColourWindowAndNonBlack) {
  // 13 pixels wide so that the mask row has fill bits after its last pixel.
  std::vector<Rgb> px = {{100, 100, 100}, {96, 96, 96}, {104, 104, 104}, {95, 100, 100},  {100, 105, 100},
                         {100, 100, 94},  {0, 0, 0},    {0, 0, 1},       {255, 255, 255}, {104, 96, 100},
                         {0, 0, 0},       {1, 0, 0},    {100, 100, 100}};
  // A bit is clear where all three channels lie within 4 of the requested 100 and set elsewhere:
  // 96 and 104 still match, while a single channel at 95, 105 or 94 is enough to set it.
  const bool colourSet[13] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0};
  const bool nonBlack[13] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
  for (int which = 0; which < 2; ++which) {
    Image img = PictureOf(px, 13, which ? kImageLayoutRGBA : kImageLayoutRGB);
    ImagePtr* before = img.GetImage();
    ImageOps ops(&img);
    ASSERT_EQ(which ? ops.MaskNonBlack() : ops.MaskColour(100, 100, 100), 1);
    const ImagePtr* m = ops.GetImage();
    ASSERT_NE(m, before);
    EXPECT_EQ(img.GetImage(), before);
    ASSERT_EQ(m->layout, kImageLayoutGrey);
    ASSERT_EQ(m->bitsPerPixel, 1);
    ASSERT_EQ(m->size[0], 13);
    for (int i = 0; i < 13; ++i) {
      // Mask bits run from the highest bit down, so pixel 9 is bit 6 of the second byte.
      const bool bit = (m->pixels[i / 8] >> (7 - i % 8)) & 1;
      EXPECT_EQ(bit, which ? nonBlack[i] : colourSet[i]) << "pixel " << i << " mask " << which;
    }
  }
  const int32_t size[2] = {2, 2};
  Image grey(size, 8, kImageLayoutGrey);
  ImageOps g(&grey);
  EXPECT_EQ(g.MaskNonBlack(), 0);
  EXPECT_EQ(g.MaskColour(1, 2, 3), 0);
  // A refused mask must leave the attached picture in place, not detach or replace it.
  EXPECT_EQ(g.GetImage(), grey.GetImage());
}

TEST(ImageOpsAlpha, SetAndInRange) {
  for (int32_t layout : {kImageLayoutRGBA, kImageLayoutABGR}) {
    Image img = PictureOf({{10, 20, 30, 5}, {60, 60, 60, 5}, {200, 10, 10, 5}, {255, 255, 255, 5}}, 4, layout);
    ImageOps ops(&img);
    const float range[2] = {0.2f, 0.5f};  // 51 .. 128
    ASSERT_EQ(ops.SetAlphaInRange(range, 1.0f), 1);
    // The range applies to the channels singly, not to their mean: {200, 10, 10} averages 73,
    // inside 51 to 128, yet keeps its alpha of 5. Only {60, 60, 60} qualifies.
    const int32_t want[4] = {5, 255, 5, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(img.GetImage(), i).a, want[i]) << layout << " " << i;
    ASSERT_EQ(ops.SetAlpha(0.5f), 1);
    // 0.5 * 255 = 127.5 is truncated to 127. The colour checks after this make sure that only
    // alpha was written.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(img.GetImage(), i).a, 127);
    EXPECT_EQ(At(img.GetImage(), 2).r, 200);
    EXPECT_EQ(At(img.GetImage(), 0).b, 30);
  }
  Image rgb = PictureOf({{1, 2, 3}}, 1);
  ImageOps ops(&rgb);
  const float range[2] = {0, 1};
  EXPECT_EQ(ops.SetAlpha(1), 0);
  EXPECT_EQ(ops.SetAlphaInRange(range, 1), 0);
}

float Identity(float v) { return v; }
float Double(float v) { return 2 * v; }
// Converting NaN to an integer is undefined in C++, so the mapping has to handle it explicitly;
// the test expects black.
float NotANumber(float) { return NAN; }
float Sum(float a, float b) { return a + b; }
float Difference(float a, float b) { return a - b; }

TEST(ImageOpsMapIntensity, TableThroughIntensity) {
  const std::vector<Rgb> grid = ColourGrid();
  Image img = PictureOf(grid, 16);
  ImageOps ops(&img);
  ASSERT_EQ(ops.MapIntensity(Identity), 1);
  for (size_t i = 0; i < grid.size(); ++i) {
    const Rgb c = At(img.GetImage(), static_cast<int32_t>(i));
    ASSERT_NEAR(c.r, grid[i].r, 1) << i;
    ASSERT_NEAR(c.g, grid[i].g, 1) << i;
    ASSERT_NEAR(c.b, grid[i].b, 1) << i;
  }

  Image grey = PictureOf({{30, 30, 30}, {100, 100, 100}, {200, 200, 200}}, 3);
  ImageOps g(&grey);
  ASSERT_EQ(g.MapIntensity(Double), 1);
  EXPECT_NEAR(At(grey.GetImage(), 0).r, 60, 1);
  EXPECT_NEAR(At(grey.GetImage(), 1).r, 200, 1);
  EXPECT_EQ(At(grey.GetImage(), 2).r, 255);  // table entries are clamped to the top level

  // Runs on the already doubled picture, whose middle pixel is near 200, so reading 0 proves that
  // the pixel was rewritten.
  ASSERT_EQ(g.MapIntensity(NotANumber), 1);
  EXPECT_EQ(At(grey.GetImage(), 1).r, 0);
  EXPECT_EQ(g.MapIntensity(nullptr), 0);
}

TEST(ImageOpsCombine, ChannelsModulo256) {
  Image a = PictureOf({{200, 10, 0}, {5, 6, 7}}, 2);
  Image b = PictureOf({{100, 20, 0}, {10, 6, 1}}, 2);
  ImageOps ops(&a);
  ASSERT_EQ(ops.Combine(&b, Sum), 1);
  Rgb c = At(a.GetImage(), 0);
  // 200 + 100 = 300 wraps to 44; unlike the colour conversions, combining does not clamp.
  EXPECT_EQ(c.r, 44);
  EXPECT_EQ(c.g, 30);
  // Subtracting the same picture undoes the sum even where it wrapped, so a is back to its first
  // values, and the 200 checked after the refusals below relies on that.
  ASSERT_EQ(ops.Combine(&b, Difference), 1);
  c = At(a.GetImage(), 1);
  EXPECT_EQ(c.r, 5);  // (15 - 10)
  EXPECT_EQ(c.b, 7);
  c = At(a.GetImage(), 0);
  EXPECT_EQ(c.r, 200);  // (44 - 100) mod 256

  // A picture of another shape is refused without touching this one.
  Image wide = PictureOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 3);
  // Same size and depth as a, so only the layout can be the reason for refusing it.
  Image bgr = PictureOf({{1, 1, 1}, {1, 1, 1}}, 2, kImageLayoutBGR);
  EXPECT_EQ(ops.Combine(&wide, Sum), 0);
  EXPECT_EQ(ops.Combine(&bgr, Sum), 0);
  EXPECT_EQ(ops.Combine(nullptr, Sum), 0);
  EXPECT_EQ(ops.Combine(&b, nullptr), 0);
  EXPECT_EQ(At(a.GetImage(), 0).r, 200);
}

}  // namespace
