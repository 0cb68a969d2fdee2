/*
 * Drives Image::SetLayout through its outcomes and checks what each does to the ImagePtr behind
 * the handle. Between layouts of equal depth the bytes are exchanged in place, so other handles on
 * the picture and a caller-supplied buffer see the change. From 24 to 32 bits the handle moves to
 * a newly allocated picture, and a pointer taken earlier with GetImage no longer shows what the
 * handle holds. A refused pair returns false and leaves picture, layout and bytes alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagelib/image.h"
#include "platform/msgbox.h"

namespace {

// A picture of width x 1 with the given pixel bytes; returns the handle holding it.
Image MakeRow(int32_t width, int32_t bits, int32_t layout, const std::vector<BYTE>& bytes) {
  const int32_t size[2] = {width, 1};
  Image h(size, bits, layout);
  // The copy is unpadded, which works because the picture has a single row: 2 pixels at 24 bits
  // are 6 bytes in an 8-byte row, and the 2 fill bytes come after them.
  std::memcpy(h.GetImage()->pixels, bytes.data(), bytes.size());
  return h;
}

std::vector<BYTE> Bytes(const ImagePtr* p, size_t n) { return std::vector<BYTE>(p->pixels, p->pixels + n); }

TEST(ImageLayoutTest, ConversionTable) {
  struct Case {
    int32_t from;
    int32_t width;
    std::vector<BYTE> in;
    int32_t to;
    std::vector<BYTE> out;
  };
  // Widening puts 255 in the alpha byte, and narrowing drops whatever alpha was there, 9 as well
  // as 255. ABGR is stored in that byte order, so R,G,B 10,20,30 becomes 255,30,20,10. The
  // two-pixel rows would expose an exchange that ran across a pixel boundary.
  const std::vector<Case> cases = {
      {kImageLayoutBGR, 2, {1, 2, 3, 4, 5, 6}, kImageLayoutRGB, {3, 2, 1, 6, 5, 4}},
      {kImageLayoutRGB, 2, {1, 2, 3, 4, 5, 6}, kImageLayoutBGR, {3, 2, 1, 6, 5, 4}},
      {kImageLayoutRGBA, 1, {1, 2, 3, 4}, kImageLayoutABGR, {4, 3, 2, 1}},
      {kImageLayoutABGR, 2, {1, 2, 3, 4, 5, 6, 7, 8}, kImageLayoutRGBA, {4, 3, 2, 1, 8, 7, 6, 5}},
      {kImageLayoutRGB, 1, {10, 20, 30}, kImageLayoutABGR, {255, 30, 20, 10}},
      {kImageLayoutRGB, 1, {10, 20, 30}, kImageLayoutRGBA, {10, 20, 30, 255}},
      {kImageLayoutBGR, 1, {10, 20, 30}, kImageLayoutRGBA, {30, 20, 10, 255}},
      {kImageLayoutBGR, 1, {10, 20, 30}, kImageLayoutABGR, {255, 10, 20, 30}},
      {kImageLayoutABGR, 1, {255, 30, 20, 10}, kImageLayoutBGR, {30, 20, 10}},
      {kImageLayoutABGR, 1, {9, 30, 20, 10}, kImageLayoutRGB, {10, 20, 30}},
      {kImageLayoutRGBA, 1, {10, 20, 30, 9}, kImageLayoutBGR, {30, 20, 10}},
      {kImageLayoutRGBA, 1, {10, 20, 30, 9}, kImageLayoutRGB, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    // Relies on the numeric order of the layout codes: RGB and BGR must not exceed
    // kImageLayoutBGR, and RGBA and ABGR must lie above it. Renumbering them would build pictures
    // of the wrong depth.
    const int32_t bits = c.from <= kImageLayoutBGR ? 24 : 32;
    Image h = MakeRow(c.width, bits, c.from, c.in);
    ASSERT_TRUE(h.SetLayout(c.to)) << c.from << "->" << c.to;
    const ImagePtr* p = h.GetImage();
    EXPECT_EQ(p->layout, c.to);
    EXPECT_EQ(p->bitsPerPixel, c.to <= kImageLayoutBGR ? 24 : 32);
    EXPECT_EQ(p->levels, 256);
    EXPECT_EQ(Bytes(p, c.out.size()), c.out) << c.from << "->" << c.to;
  }
}

TEST(ImageLayoutTest, RowPaddingIsRespected) {
  // 2 x 2 at 24 bits: 8 bytes a row, the last two are padding and must stay as they are.
  const int32_t size[2] = {2, 2};
  Image h(size, 24, kImageLayoutBGR);
  // p stays usable across the first SetLayout, which works in place, but not across the second,
  // which widens.
  ImagePtr* p = h.GetImage();
  ASSERT_EQ(p->rowBytes, 8);
  const BYTE rows[16] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  std::memcpy(p->pixels, rows, sizeof rows);
  ASSERT_TRUE(h.SetLayout(kImageLayoutRGB));
  const std::vector<BYTE> expected = {3, 2, 1, 6, 5, 4, 0xEE, 0xEE, 9, 8, 7, 12, 11, 10, 0xEE, 0xEE};
  EXPECT_EQ(Bytes(p, 16), expected);

  ASSERT_TRUE(h.SetLayout(kImageLayoutABGR));
  p = h.GetImage();
  // Four-byte pixels fill the 8-byte row exactly, so no fill is left: the R,G,B row 3,2,1,6,5,4
  // becomes 255,1,2,3,255,4,5,6.
  const std::vector<BYTE> widened = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12};
  EXPECT_EQ(Bytes(p, 16), widened);
}

TEST(ImageLayoutTest, RefusedPairsChangeNothing) {
  struct Case {
    int32_t layout;
    int32_t bits;
    int32_t target;
  };
  for (const Case& c : {Case{kImageLayoutGrey, 8, kImageLayoutRGB}, Case{kImageLayoutBGR, 24, kImageLayoutNoPixels},
                        Case{kImageLayoutBGR, 24, kImageLayoutGrey}, Case{kImageLayoutRGBA, 32, kImageLayoutTiled},
                        Case{kImageLayoutNoPixels, 0, kImageLayoutBGR}, Case{9, 24, kImageLayoutRGB},
                        Case{kImageLayoutBGR, 24, 9}, Case{kImageLayoutBGR, 24, -1},
                        // colour layouts at a depth that does not match their stride
                        Case{kImageLayoutRGB, 32, kImageLayoutBGR}, Case{kImageLayoutRGBA, 24, kImageLayoutABGR},
                        Case{kImageLayoutRGB, 8, kImageLayoutRGBA},
                        // adopting a layout from 0 needs the matching depth or tile tables
                        Case{kImageLayoutNone, 8, kImageLayoutRGB}, Case{kImageLayoutNone, 24, kImageLayoutRGBA},
                        Case{kImageLayoutNone, 1, kImageLayoutTiled}}) {
    const int32_t size[2] = {3, 2};
    Image h(size, c.bits, c.layout);
    ImagePtr* p = h.GetImage();
    // Starting at 1 gives each byte a distinct nonzero value, at most 24 here, so an exchange or a
    // clearing shows. The pixels test skips the case at depth 0, which has no buffer.
    for (int32_t i = 0; p->pixels && i < p->rowBytes * 2; ++i) p->pixels[i] = static_cast<BYTE>(i + 1);
    const std::vector<BYTE> before = p->pixels ? Bytes(p, static_cast<size_t>(p->rowBytes) * 2) : std::vector<BYTE>{};
    EXPECT_FALSE(h.SetLayout(c.target)) << c.layout << "@" << c.bits << "->" << c.target;
    EXPECT_EQ(h.GetImage(), p);
    EXPECT_EQ(p->layout, c.layout);
    if (p->pixels) {
      EXPECT_EQ(Bytes(p, static_cast<size_t>(p->rowBytes) * 2), before);
    }
  }
}

TEST(ImageLayoutTest, LayoutZeroAdoptsTarget) {
  const int32_t size[2] = {2, 2};
  Image grey(size, 8, kImageLayoutNone);
  EXPECT_EQ(grey.GetImage()->levels, 0);
  ASSERT_TRUE(grey.SetLayout(kImageLayoutGrey));
  EXPECT_EQ(grey.GetImage()->layout, kImageLayoutGrey);
  EXPECT_EQ(grey.GetImage()->levels, 256);  // so that put_pixel stores values again

  Image colour(size, 24, kImageLayoutNone);
  BYTE* before = colour.GetImage()->pixels;
  ASSERT_TRUE(colour.SetLayout(kImageLayoutBGR));
  EXPECT_EQ(colour.GetImage()->pixels, before);
  image_put_pixel(colour.GetImage(), 0, 0, 1, 2, 3, 0);
  // The arguments were given as R, G, B, so under the adopted B,G,R order the 3 lands in the first
  // byte.
  EXPECT_EQ(before[0], 3);
  EXPECT_TRUE(colour.SetLayout(kImageLayoutBGR));  // same layout: nothing to do
}

TEST(ImageLayoutTest, InPlaceExchangeIsSharedWideningIsNot) {
  BYTE caller[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  const int32_t size[2] = {2, 1};
  // A new picture counts no references; a and b each add one, so picture stays alive for the
  // checks as long as b holds it, even after a has moved on.
  auto* picture = new ImagePtr(size, 24, kImageLayoutBGR, caller, false);
  Image a(picture);
  Image b(picture);
  ASSERT_TRUE(a.SetLayout(kImageLayoutRGB));
  EXPECT_EQ(b.GetImage()->layout, kImageLayoutRGB);
  EXPECT_EQ(caller[0], 3);  // the caller's buffer changed in place

  picture->resolutionUnit = kImageUnitInch;
  picture->xDensity = 300.0f;
  picture->AddComment(ImgString("Title"), ImgString("capture"));
  ASSERT_TRUE(a.SetLayout(kImageLayoutRGBA));
  EXPECT_NE(a.GetImage(), picture);
  EXPECT_EQ(picture->refCount, 1);
  EXPECT_EQ(b.GetImage()->layout, kImageLayoutRGB);
  EXPECT_EQ(caller[0], 3);
  const ImagePtr* wide = a.GetImage();
  EXPECT_EQ(wide->resolutionUnit, kImageUnitInch);
  EXPECT_EQ(wide->xDensity, 300.0f);
  ImgString key, value;
  ASSERT_TRUE(wide->GetComment(0, key, value));
  EXPECT_EQ(key, "Title");
  EXPECT_EQ(value, "capture");
}

TEST(ImageLayoutTest, WideningThatCannotAllocateReports) {
  // 20000 x 30000 at 24 bits fits the limit; at 32 bits it does not. The caller's buffer is never
  // read because the new picture is refused before any pixel is touched.
  BYTE token[4] = {};
  // A row takes 60000 bytes at 24 bits and 80000 at 32, so the totals are 1.8e9 and 2.4e9 bytes;
  // the second is beyond a signed 32-bit count.
  const int32_t size[2] = {20000, 30000};
  auto* picture = new ImagePtr(size, 24, kImageLayoutRGB, token, false);
  ASSERT_EQ(picture->allocFailed, 0);
  Image h(picture);

  std::vector<MessageBoxRequest> seen;
  std::vector<std::string> texts;
  MessageBoxHandler old = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    texts.push_back(std::string(r.caption) + "|" + r.text);
    return IDOK;
  });
  EXPECT_FALSE(h.SetLayout(kImageLayoutABGR));
  // Put back before an ASSERT can leave the test, since the handler refers to locals that die with
  // it.
  SetMessageBoxHandler(old);
  EXPECT_EQ(h.GetImage(), picture);
  EXPECT_EQ(picture->layout, kImageLayoutRGB);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "QELImage: 2D Load|Unable to allocate memory for image.\n");
}

TEST(ImageLayoutTest, NothingHeldOrNoPixels) {
  Image empty;
  EXPECT_FALSE(empty.SetLayout(kImageLayoutRGB));

  // A picture whose allocation was refused has no pixels: conversions refuse, nothing crashes.
  const int32_t huge[2] = {70000, 70000};
  Image failed(huge, 24, kImageLayoutBGR);
  ASSERT_EQ(failed.GetImage()->allocFailed, 1);
  // The first target needs no new buffer and the second does, so both routes must cope with null
  // pixels.
  EXPECT_FALSE(failed.SetLayout(kImageLayoutRGB));
  EXPECT_FALSE(failed.SetLayout(kImageLayoutABGR));

  // A 0 x 0 picture converts trivially.
  const int32_t none[2] = {0, 0};
  Image zero(none, 24, kImageLayoutBGR);
  // Size zero is not a failed allocation: there is nothing to move, yet the layout must still
  // advance through both steps.
  EXPECT_TRUE(zero.SetLayout(kImageLayoutRGB));
  EXPECT_TRUE(zero.SetLayout(kImageLayoutRGBA));
  EXPECT_EQ(zero.GetImage()->layout, kImageLayoutRGBA);
}

}  // namespace
