// OverlayBilevel, InvertBilevel and IsInkMinority on flat bilevel pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imageops.h"

namespace {

Image Bilevel(int32_t w, int32_t h, uint32_t seed) {
  const int32_t size[2] = {w, h};
  Image img(size, 1, kImageLayoutGrey);
  ImagePtr* p = img.GetImage();
  for (int32_t i = 0; i < p->rowBytes * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    p->pixels[i] = static_cast<BYTE>(seed >> 16);
  }
  return img;
}

int Bit(const ImagePtr* p, int32_t x, int32_t y) { return (p->pixels[y * p->rowBytes + x / 8] >> (7 - x % 8)) & 1; }
int Nibble(const ImagePtr* p, int32_t x, int32_t y) {
  const BYTE v = p->pixels[y * p->rowBytes + x / 2];
  return x % 2 ? v & 0x0F : v >> 4;
}

TEST(ImageOpsOverlayBilevel, TwoBitsPerPixelAcrossWidths) {
  // Width 1 has a 4-byte 1-bit row but a 4-byte 4-bit row too: the output row decides how far
  // the writing goes.
  for (int32_t w : {1, 7, 8, 9, 13, 32, 33, 65}) {
    const int32_t h = 3;
    Image a = Bilevel(w, h, 1), b = Bilevel(w, h, 2);
    const int32_t size[2] = {w, h + 1};
    Image out(size, 4, kImageLayoutGrey);
    ImagePtr* o = out.GetImage();
    std::memset(o->pixels, 0xEE, static_cast<size_t>(o->rowBytes) * (h + 1));
    OverlayBilevel(a.GetImage(), b.GetImage(), o);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(Nibble(o, x, y), 2 * Bit(a.GetImage(), x, y) + Bit(b.GetImage(), x, y)) << w << " " << x << "," << y;
    // The output's extra row has no input row: untouched.
    for (int32_t k = 0; k < o->rowBytes; ++k) ASSERT_EQ(o->pixels[h * o->rowBytes + k], 0xEE) << w;
  }
}

TEST(ImageOpsOverlayBilevel, RefusesMismatchedPictures) {
  Image a = Bilevel(16, 2, 1), b = Bilevel(40, 2, 2);
  const int32_t size[2] = {16, 2};
  Image out(size, 4, kImageLayoutGrey);
  Image out8(size, 8, kImageLayoutGrey);
  OverlayBilevel(a.GetImage(), b.GetImage(), out.GetImage());     // b is wider
  OverlayBilevel(a.GetImage(), out8.GetImage(), out.GetImage());  // b is not bilevel
  OverlayBilevel(a.GetImage(), a.GetImage(), out8.GetImage());    // output is not 4-bit
  OverlayBilevel(a.GetImage(), a.GetImage(), nullptr);
  OverlayBilevel(nullptr, a.GetImage(), out.GetImage());
  for (int32_t k = 0; k < out.GetImage()->rowBytes * 2; ++k) EXPECT_EQ(out.GetImage()->pixels[k], 0);
  for (int32_t k = 0; k < out8.GetImage()->rowBytes * 2; ++k) EXPECT_EQ(out8.GetImage()->pixels[k], 0);

  // An output taller than the inputs gets only the rows they have (the extra row stays clear).
  const int32_t tall[2] = {16, 5};
  Image big(tall, 4, kImageLayoutGrey);
  OverlayBilevel(a.GetImage(), a.GetImage(), big.GetImage());
  EXPECT_EQ(Nibble(big.GetImage(), 0, 0), 3 * Bit(a.GetImage(), 0, 0));
  for (int32_t k = 0; k < big.GetImage()->rowBytes; ++k)
    EXPECT_EQ(big.GetImage()->pixels[4 * big.GetImage()->rowBytes + k], 0);
}

TEST(ImageOpsInvertBilevel, EveryByteIncludingRowFill) {
  Image a = Bilevel(13, 3, 7);
  ImagePtr* p = a.GetImage();
  const std::vector<BYTE> before(p->pixels, p->pixels + p->rowBytes * 3);
  InvertBilevel(p);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(p->pixels[i], static_cast<BYTE>(~before[i])) << i;

  const int32_t size[2] = {3, 3};
  Image grey(size, 8, kImageLayoutGrey);
  grey.GetImage()->pixels[0] = 9;
  InvertBilevel(grey.GetImage());
  EXPECT_EQ(grey.GetImage()->pixels[0], 9);
  InvertBilevel(nullptr);
}

TEST(ImageOpsIsInkMinority, CountsAgainstHalfThePixels) {
  const int32_t size[2] = {32, 1};
  Image img(size, 1, kImageLayoutGrey);
  ImagePtr* p = img.GetImage();
  EXPECT_TRUE(IsInkMinority(p));
  std::memset(p->pixels, 0xFF, 4);
  EXPECT_FALSE(IsInkMinority(p));

  // 10 pixels: 4 set is a minority, 5 is not; set fill bits count as well.
  const int32_t ten[2] = {10, 1};
  Image t(ten, 1, kImageLayoutGrey);
  ImagePtr* q = t.GetImage();
  q->pixels[0] = 0xF0;
  EXPECT_TRUE(IsInkMinority(q));
  q->pixels[0] = 0xF8;
  EXPECT_FALSE(IsInkMinority(q));
  q->pixels[0] = 0xF0;
  q->pixels[3] = 0x01;  // a fill bit
  EXPECT_FALSE(IsInkMinority(q));

  const int32_t gs[2] = {4, 4};
  Image grey(gs, 8, kImageLayoutGrey);
  EXPECT_FALSE(IsInkMinority(grey.GetImage()));
  EXPECT_FALSE(IsInkMinority(nullptr));
}

}  // namespace
