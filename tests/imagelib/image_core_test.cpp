/*
 * Exercises the picture core: the size arithmetic, the reference-counted pixel holder, the handles
 * onto it, pixel and row access, comments and progress callbacks. Most tests build an Image from a
 * size, depth and layout, take its ImagePtr with GetImage, and then compare the fields and raw
 * buffer bytes with values worked out by hand. The handle keeps the picture alive, so the raw
 * pointer is good only while some handle still refers to it. The message box handler and the
 * callbacks outlive a single call, so the tests that install them also put them back or clear
 * them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"

namespace {

// Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 30 bytes, stored as 32, and 10
// pixels at 1 bit are 2 bytes, stored as 4. A negative width, or a row too long for a signed
// 32-bit count, gives 0. The widest 1-bit row still fits, at 268435456 bytes.
TEST(ImageSizeTest, RowBytesAndLimits) {
  struct Case {
    int32_t width;
    int32_t bits;
    int32_t rowBytes;
  };
  for (const Case& c :
       {Case{10, 1, 4}, Case{10, 8, 12}, Case{10, 24, 32}, Case{10, 32, 40}, Case{1, 1, 4}, Case{0, 24, 0},
        Case{8, 16, 16}, Case{-1, 8, 0}, Case{0x7FFFFFFF, 8, 0}, Case{0x7FFFFFFF, 1, 268435456}}) {
    const int32_t size[2] = {c.width, 1};
    EXPECT_EQ(image_row_bytes(size, c.bits), c.rowBytes) << c.width << "x" << c.bits;
  }

  // Evaluated while compiling, so the check must stay usable in constant expressions. 10 pixels at
  // 24 bits make a 32-byte row, and 10 rows make 320 bytes.
  static_assert(image_check_size(10, 10, 24).ok && image_check_size(10, 10, 24).totalBytes == 320);
  struct Check {
    int64_t width, height, bits;
    bool ok;
  };
  // The limit applies to the padded total, which must fit in a signed 32-bit number. 46341 x 46341
  // at 8 bits pads each row to 46344 and comes out just above it, while 4 x 536870911 gives
  // 2147483644 and just fits. A width of 0xFFFFFFFF is refused even at 1 bit, where the row itself
  // would be small. Zero by zero is accepted with a total of 0.
  for (const Check& c : {Check{-1, 5, 8, false}, Check{5, -1, 8, false}, Check{5, 5, -1, false},
                         Check{65536, 65536, 8, false}, Check{46341, 46341, 8, false}, Check{1 << 30, 1, 8, true},
                         Check{0x7FFFFFFF, 1, 32, false}, Check{0xFFFFFFFFll, 1, 1, false},
                         Check{1, 0x7FFFFFFF, 8, false}, Check{4, 0x7FFFFFFF / 4, 8, true}, Check{0, 0, 24, true}}) {
    const ImageSizeCheck r = image_check_size(c.width, c.height, c.bits);
    EXPECT_EQ(r.ok, c.ok) << c.width << "x" << c.height << "x" << c.bits;
    if (r.ok) {
      EXPECT_EQ(r.totalBytes, static_cast<int64_t>(r.rowBytes) * c.height);
    } else {
      EXPECT_EQ(r.totalBytes, 0);
    }
  }
}

// Grey levels are 2 to the power of the depth, held at 0x7FFFFFFF from 31 bits up because 2^31 has
// no signed 32-bit form. Colour layouts report 256. Tiled and placeholder pictures get no buffer,
// yet a 1-bit tiled one still has its row length and 2 levels. An unlisted layout such as 12 gets
// a buffer like kImageLayoutNone, with 0 levels.
TEST(ImagePtrTest, ConstructionRules) {
  struct Case {
    int32_t width, height, bits, layout;
    bool pixels;
    int32_t rowBytes, levels;
  };
  for (const Case& c :
       {Case{7, 3, 24, kImageLayoutBGR, true, 24, 256}, Case{7, 3, 32, kImageLayoutABGR, true, 28, 256},
        Case{9, 2, 1, kImageLayoutGrey, true, 4, 2}, Case{5, 5, 4, kImageLayoutGrey, true, 4, 16},
        Case{5, 5, 16, kImageLayoutGrey, true, 12, 65536}, Case{5, 5, 31, kImageLayoutGrey, true, 20, 0x7FFFFFFF},
        Case{5, 5, 32, kImageLayoutGrey, true, 20, 0x7FFFFFFF}, Case{5, 5, 8, kImageLayoutTiled, false, 0, 0},
        Case{20, 5, 1, kImageLayoutTiled, false, 4, 2}, Case{5, 5, 0, kImageLayoutNoPixels, false, 0, 0},
        Case{5, 5, 24, kImageLayoutNone, true, 16, 0}, Case{5, 5, 24, 12, true, 16, 0}}) {
    const int32_t size[2] = {c.width, c.height};
    Image h(size, c.bits, c.layout);
    const ImagePtr* p = h.GetImage();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pixels != nullptr, c.pixels) << c.layout << "@" << c.bits;
    EXPECT_EQ(p->rowBytes, c.rowBytes) << c.layout << "@" << c.bits;
    EXPECT_EQ(p->levels, c.levels) << c.layout << "@" << c.bits;
    EXPECT_EQ(p->allocFailed, 0);
    EXPECT_EQ(p->polarity, 1);
    EXPECT_EQ(p->refCount, 1);
    if (p->pixels) {
      EXPECT_EQ(p->ownsPixels, 1);
      const std::vector<BYTE> zero(static_cast<size_t>(p->rowBytes) * c.height, 0);
      EXPECT_EQ(std::memcmp(p->pixels, zero.data(), zero.size()), 0) << "new buffers are zero-filled";
    }
  }
  // The default picture has no layout and no buffer but already reports 256 levels, unlike one
  // built with kImageLayoutNone and a size, which reports 0.
  Image def(new ImagePtr());
  EXPECT_EQ(def.GetImage()->levels, 256);
  EXPECT_EQ(def.GetImage()->layout, kImageLayoutNone);
  EXPECT_EQ(def.GetImage()->pixels, nullptr);
}

TEST(ImagePtrTest, SizesThatLieAreRefused) {
  struct Case {
    int32_t width, height, bits;
  };
  // 10 x 10 at 70000 bits would need only 875000 bytes, so there it is the depth itself that is
  // refused and not the total.
  for (const Case& c : {Case{-1, 5, 8}, Case{5, -3, 24}, Case{70000, 70000, 24}, Case{0x7FFFFFFF, 2, 32},
                        Case{46341, 46341, 8}, Case{10, 10, 70000}, Case{10, 10, -8}}) {
    const int32_t size[2] = {c.width, c.height};
    // A buffer handed over with owns = true is freed when the size is refused (no leak).
    auto* given = static_cast<BYTE*>(std::malloc(16));
    // Ownership of the buffer passes to the constructor whatever the outcome, so the test must not
    // free it. The object itself still exists after a refusal, and allocFailed is how a caller
    // finds out.
    auto* p = new ImagePtr(size, c.bits, kImageLayoutBGR, given, true);
    Image h(p);
    EXPECT_EQ(p->allocFailed, 1) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(p->pixels, nullptr);
    EXPECT_EQ(p->GetRow(0), nullptr);
    // The calls below must cope with a picture that has no buffer: reads leave the colour outputs
    // as they were, writes do nothing, and Clone still returns a handle.
    int32_t r = -1, g = -1, b = -1, a = -1;
    image_get_pixel(p, 0, 0, r, g, b, a);
    EXPECT_EQ(r, -1);
    image_put_pixel(p, 0, 0, 1, 2, 3, 4);
    BYTE row[64] = {};
    p->PutRow(row, 0, 0, 0, false);
    Image* clone = h.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetImage()->pixels, nullptr);
    clone->Release();
  }
  // A dropped buffer of a placeholder picture is freed too when owned.
  const int32_t size[2] = {4, 4};
  Image placeholder(new ImagePtr(size, 0, kImageLayoutNoPixels, static_cast<BYTE*>(std::malloc(8)), true));
  EXPECT_EQ(placeholder.GetImage()->pixels, nullptr);
  EXPECT_EQ(placeholder.GetImage()->ownsPixels, 0);
}

// Watches a picture's end through a comment string that shares the test's block.
struct EndWatch {
  ImgString marker{"marker"};
  void Attach(ImagePtr* p) { p->AddComment(marker, marker); }
  bool Ended() const { return marker.GetRefCount() == 1; }
};

TEST(ImageHandleTest, AttachAssignAndRelease) {
  const int32_t size[2] = {2, 2};
  EndWatch firstWatch, secondWatch;
  auto* first = new ImagePtr(size, 8, kImageLayoutGrey, nullptr, true);
  auto* second = new ImagePtr(size, 8, kImageLayoutGrey, nullptr, true);
  firstWatch.Attach(first);
  secondWatch.Attach(second);
  {
    // Three handles come to share the first picture, through a raw pointer, a copy and a pointer
    // to another handle, taking its count from 1 to 3.
    Image a(first);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(a.Attach(first), 1);  // the image already held: unchanged
    Image b(a);
    EXPECT_EQ(first->refCount, 2);
    Image c(&b);
    EXPECT_EQ(first->refCount, 3);
    // A null handle pointer leaves the current picture in place. A null ImagePtr, tried further
    // down, instead drops it and returns 0.
    c.Attach(static_cast<const Image*>(nullptr));
    EXPECT_EQ(c.GetImage(), first);
    Image& same = c;
    // Self-assignment must not change the count. The reference hides from the compiler that both
    // sides are the same object.
    c = same;
    EXPECT_EQ(first->refCount, 3);

    Image d(second);
    // Assignment releases the old picture and takes the new one: first falls to 2, held by a and
    // c, and second rises to 2, held by b and d. The next two switches take first to 0 and second
    // to 4.
    b = d;
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(second->refCount, 2);
    c.Attach(&d);
    a.Attach(second);
    EXPECT_TRUE(firstWatch.Ended());  // the last reference went with a's switch
    EXPECT_EQ(second->refCount, 4);
    EXPECT_EQ(a.Attach(static_cast<ImagePtr*>(nullptr)), 0);
    EXPECT_EQ(second->refCount, 3);
  }
  EXPECT_TRUE(secondWatch.Ended());

  // A picture released without any holder (a reader's failure path) ends at once.
  EndWatch loose;
  // A new picture starts with no reference counted, so a release without any holder goes to -1 and
  // must still destroy it.
  auto* orphan = new ImagePtr(size, 8, kImageLayoutGrey, nullptr, true);
  loose.Attach(orphan);
  EXPECT_EQ(orphan->Release(), -1);
  EXPECT_TRUE(loose.Ended());

  // Heap handles end with their own Release.
  auto* handle = new Image(size, 24, kImageLayoutBGR);
  // The handle has a count of its own, apart from the picture's. It also starts at 0: two AddRefs
  // make 2, and the releases return 1 and then 0. The last one frees the handle, so it must not be
  // used or deleted afterwards.
  handle->AddRef();
  handle->AddRef();
  EXPECT_EQ(handle->Release(), 1);
  EXPECT_EQ(handle->Release(), 0);

  Image base;
  EXPECT_EQ(base.GetType(), kImageTypeImage);
  EXPECT_TRUE(base.IsKindOf(kImageTypeImage));
  EXPECT_FALSE(base.IsKindOf(kImageTypeFile));
  EXPECT_FALSE(base.IsKindOf(kImageTypeOps));
}

TEST(ImageHandleTest, CloneAndCopyNeverSharePixels) {
  const int32_t size[2] = {3, 2};
  Image h(size, 24, kImageLayoutBGR);
  ImagePtr* p = h.GetImage();
  // 3 pixels at 24 bits take 9 bytes, padded to 12, so two rows are 24 bytes and the largest value
  // is 23 * 7 = 161. Byte 0 is 0, which lets the later write of 99 show whether the clone shares
  // the buffer.
  for (int32_t i = 0; i < p->rowBytes * 2; ++i) p->pixels[i] = static_cast<BYTE>(i * 7);
  p->resolutionUnit = kImageUnitCentimetre;
  p->yDensity = 118.0f;
  p->polarity = 0;
  p->AddComment(ImgString("k1"), ImgString("v1"));
  // A comment with an empty value still counts as an entry and must survive the clone.
  p->AddComment(ImgString("k2"), ImgString(""));

  Image* clone = h.Clone();
  ASSERT_NE(clone, nullptr);
  const ImagePtr* q = clone->GetImage();
  ASSERT_NE(q, p);
  ASSERT_NE(q->pixels, p->pixels);
  EXPECT_EQ(std::memcmp(q->pixels, p->pixels, static_cast<size_t>(p->rowBytes) * 2), 0);
  EXPECT_EQ(q->ownsPixels, 1);
  EXPECT_EQ(q->refCount, 1);
  EXPECT_EQ(q->resolutionUnit, kImageUnitCentimetre);
  EXPECT_EQ(q->yDensity, 118.0f);
  EXPECT_EQ(q->polarity, 0);
  EXPECT_EQ(q->GetCommentCount(), 2);
  p->pixels[0] = 99;
  EXPECT_NE(q->pixels[0], 99);
  clone->Release();

  Image none;
  Image* emptyClone = none.Clone();
  ASSERT_NE(emptyClone, nullptr);
  EXPECT_EQ(emptyClone->GetImage(), nullptr);
  emptyClone->Release();

  // Copying a tiled picture is reported and gives a copy without tile data.
  std::vector<std::string> shown;
  // The handler refers to a local vector, so the old one is put back before the first ASSERT. A
  // failing ASSERT leaves the test at once and would otherwise leave a handler pointing at a dead
  // variable.
  MessageBoxHandler old = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    shown.push_back(std::string(r.caption) + "|" + r.text);
    return IDOK;
  });
  const int32_t tiledSize[2] = {1000, 600};
  Image tiled(tiledSize, 1, kImageLayoutTiled);
  Image* tiledClone = tiled.Clone();
  SetMessageBoxHandler(old);
  ASSERT_NE(tiledClone, nullptr);
  EXPECT_EQ(tiledClone->GetImage()->layout, kImageLayoutTiled);
  EXPECT_EQ(tiledClone->GetImage()->pixels, nullptr);
  // The row length is kept although there are no pixels: 1000 bits are 125 bytes, padded to 128.
  EXPECT_EQ(tiledClone->GetImage()->rowBytes, 128);
  tiledClone->Release();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "QELImage: error|ImagePtr::ImagePtr(ImagePtr* image) ");
}

TEST(ImagePixelTest, GetAndPutByLayout) {
  const int32_t size[2] = {10, 2};
  Image bilevel(size, 1, kImageLayoutGrey);
  ImagePtr* p = bilevel.GetImage();
  const int32_t row1 = p->rowBytes;
  // The second argument is the byte offset of the row, not its number. At 1 bit, pixel 9 is the
  // second-highest bit of the row's second byte, hence 0x40. One non-zero channel is enough to set
  // it, here blue with 7, and reading it back gives 255 in all three colours.
  image_put_pixel(p, row1, 9, 0, 0, 7, 0);
  EXPECT_EQ(p->pixels[row1 + 1], 0x40);
  int32_t r = 0, g = 0, b = 0, a = 5;
  image_get_pixel(p, row1, 9, r, g, b, a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(a, 0);
  image_put_pixel(p, row1, 9, 0, 0, 0, 0);
  EXPECT_EQ(p->pixels[row1 + 1], 0);

  Image grey(size, 8, kImageLayoutGrey);
  // Values outside a byte are clamped, not wrapped: 300 becomes 255 where a plain cast would give
  // 44.
  image_put_pixel(grey.GetImage(), 0, 3, 300, 0, 0, 0);
  EXPECT_EQ(grey.GetImage()->pixels[3], 255);
  image_put_pixel(grey.GetImage(), 0, 3, -5, 0, 0, 0);
  EXPECT_EQ(grey.GetImage()->pixels[3], 0);

  Image abgr(size, 32, kImageLayoutABGR);
  const BYTE px[4] = {9, 8, 7, 6};
  std::memcpy(abgr.GetImage()->pixels + 4, px, 4);
  image_get_pixel(abgr.GetImage(), 0, 1, r, g, b, a);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(g, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(a, 9);

  struct Case {
    int32_t layout, bits;
    std::vector<BYTE> stored;
  };
  // Channels are passed as r, g, b, a whatever the layout, and the stored bytes show the real
  // order. Layouts without alpha ignore the value written and read back 0.
  for (const Case& c : {Case{kImageLayoutRGB, 24, {10, 20, 30}}, Case{kImageLayoutBGR, 24, {30, 20, 10}},
                        Case{kImageLayoutRGBA, 32, {10, 20, 30, 40}}, Case{kImageLayoutABGR, 32, {40, 30, 20, 10}}}) {
    Image h(size, c.bits, c.layout);
    ImagePtr* q = h.GetImage();
    image_put_pixel(q, q->rowBytes, 2, 10, 20, 30, 40);
    const BYTE* at = q->pixels + q->rowBytes + 2 * (c.bits / 8);
    EXPECT_EQ(std::vector<BYTE>(at, at + c.stored.size()), c.stored) << c.layout;
    image_get_pixel(q, q->rowBytes, 2, r, g, b, a);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(a, c.bits == 32 ? 40 : 0);
    image_put_pixel(q, 0, 0, 999, -1, 128, 256);
    image_get_pixel(q, 0, 0, r, g, b, a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);
    EXPECT_EQ(a, c.bits == 32 ? 255 : 0);
  }
}

TEST(ImagePixelTest, OutOfBoundsAccessTouchesNothing) {
  const int32_t size[2] = {3, 2};
  for (int32_t bits : {1, 8, 24, 32}) {
    const int32_t layout = bits == 24 ? kImageLayoutBGR : bits == 32 ? kImageLayoutABGR : kImageLayoutGrey;
    Image h(size, bits, layout);
    ImagePtr* p = h.GetImage();
    const size_t total = static_cast<size_t>(p->rowBytes) * 2;
    struct Where {
      int32_t offset, x;
    };
    // x is checked against the width and not just the buffer: at 8 bits, x = 3 would land in the
    // row's padding. Offsets and x of INT32_MAX check that adding them up does not overflow into a
    // valid position. The 1-bit case starts one byte later because x = 2 stays within the byte at
    // the offset, and the last byte would still be inside the buffer.
    for (const Where& w : {Where{0, -1}, Where{0, 3}, Where{-1, 0}, Where{p->rowBytes * 2, 0},
                           Where{p->rowBytes * 2 - (bits == 1 ? 0 : 1), 2}, Where{INT32_MAX, 0}, Where{0, INT32_MAX}}) {
      image_put_pixel(p, w.offset, w.x, 255, 255, 255, 255);
      int32_t r = -1, g = -1, b = -1, a = -1;
      image_get_pixel(p, w.offset, w.x, r, g, b, a);
      // A refused read leaves the colours untouched but still sets alpha to 0.
      EXPECT_EQ(r, -1) << bits << " at " << w.offset << "," << w.x;
      EXPECT_EQ(a, 0);
    }
    for (size_t i = 0; i < total; ++i) EXPECT_EQ(p->pixels[i], 0) << bits << " byte " << i;
  }
  image_put_pixel(nullptr, 0, 0, 1, 1, 1, 1);
  int32_t r = 0, g = 0, b = 0, a = 0;
  image_get_pixel(nullptr, 0, 0, r, g, b, a);
}

TEST(ImagePixelTest, CopyPixelsAndAddresses) {
  const int32_t size[2] = {4, 2};  // 24 bits: 12 bytes a row, no padding
  Image src(size, 24, kImageLayoutBGR), dst(size, 24, kImageLayoutBGR), grey(size, 8, kImageLayoutGrey);
  ImagePtr* s = src.GetImage();
  ImagePtr* d = dst.GetImage();
  for (int32_t i = 0; i < 24; ++i) s->pixels[i] = static_cast<BYTE>(i + 1);
  // The arguments are count, source pixel and target pixel, counted through the whole buffer.
  // Pixels 3 to 5 are bytes 9 to 17, holding 10 to 18.
  EXPECT_TRUE(d->CopyPixels(s, 3, 3, 0));  // across the row seam
  EXPECT_EQ(d->pixels[0], 10);
  EXPECT_EQ(d->pixels[8], 18);
  EXPECT_TRUE(d->CopyPixels(s, 8, 0, 0));
  // The picture has 8 pixels, so a count of 9, a start of 8 on either side or a negative count is
  // refused. INT32_MAX would overflow if multiplied by 3 bytes before being checked.
  EXPECT_FALSE(d->CopyPixels(s, 9, 0, 0));
  EXPECT_FALSE(d->CopyPixels(s, 1, 8, 0));
  EXPECT_FALSE(d->CopyPixels(s, 1, 0, 8));
  EXPECT_FALSE(d->CopyPixels(s, -1, 0, 0));
  EXPECT_FALSE(d->CopyPixels(s, INT32_MAX, 0, 0));
  EXPECT_FALSE(d->CopyPixels(grey.GetImage(), 1, 0, 0));  // depths differ
  EXPECT_FALSE(d->CopyPixels(nullptr, 1, 0, 0));
  // Bytes 0 to 11 move to 6 to 17, so byte 6 takes the first value, 1.
  EXPECT_TRUE(s->CopyPixels(s, 4, 0, 2));  // overlapping within one buffer
  EXPECT_EQ(s->pixels[6], 1);

  EXPECT_EQ(s->GetPixelAddress(5), s->pixels + 15);
  EXPECT_EQ(s->GetPixelAddress(8), nullptr);
  EXPECT_EQ(s->GetPixelAddress(-1), nullptr);
  Image bilevel(size, 1, kImageLayoutGrey);
  EXPECT_EQ(bilevel.GetImage()->GetPixelAddress(5), bilevel.GetImage()->pixels);
  EXPECT_EQ(s->GetBytesPerPixel(), 3);
  EXPECT_EQ(grey.GetImage()->GetBytesPerPixel(), 1);
}

TEST(ImageRowTest, PutAndGetRows) {
  const int32_t size[2] = {5, 3};
  Image h(size, 8, kImageLayoutGrey);
  ImagePtr* p = h.GetImage();
  ASSERT_EQ(p->rowBytes, 8);
  BYTE row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  p->PutRow(row, 2, 0, 0, false);
  EXPECT_EQ(p->GetRow(2), p->pixels + 16);
  EXPECT_EQ(p->pixels[16 + 4], 5);
  p->PutRow(row, 1, 0, 0, true);
  // With the last argument true the caller's own row is changed, so 1 becomes 0xFE in both places.
  // A caller that reuses the row must allow for that.
  EXPECT_EQ(row[0], 0xFE);  // inverted in place first
  EXPECT_EQ(p->pixels[8], 0xFE);
  p->PutRow(row, 3, 0, 0, false);
  p->PutRow(row, -1, 0, 0, false);
  p->PutRow(nullptr, 0, 0, 0, false);
  EXPECT_EQ(p->GetRow(3), nullptr);
  EXPECT_EQ(p->GetRow(-1), nullptr);
  // Row 0 was never a valid target above, so it must still be zero after the refused rows and the
  // null source.
  EXPECT_EQ(p->pixels[0], 0);

  Image placeholder(size, 0, kImageLayoutNoPixels);
  EXPECT_EQ(placeholder.GetImage()->GetRow(0), nullptr);
  EXPECT_EQ(placeholder.GetImage()->GetMemorySize(), sizeof(ImagePtr));
  // Three rows of 8 bytes plus the object itself; the placeholder counts only the object.
  EXPECT_EQ(p->GetMemorySize(), 24u + sizeof(ImagePtr));
}

TEST(ImageCommentTest, ListsStayInStep) {
  const int32_t size[2] = {1, 1};
  Image h(size, 8, kImageLayoutGrey);
  ImagePtr* p = h.GetImage();
  ASSERT_TRUE(p->AddComment(ImgString("Author"), ImgString("me")));
  ASSERT_TRUE(p->AddComment(ImgString("Title"), ImgString("t")));
  p->commentKeys.AddTail(ImgString("orphan"));  // a reader that filled only the keys
  // With 3 keys and 2 values the count reports 3, so it is no promise that GetComment succeeds for
  // every index below it. Callers must look at the result, and on failure their strings keep their
  // old contents.
  EXPECT_EQ(p->GetCommentCount(), 3);
  ImgString key("k"), value("v");
  EXPECT_FALSE(p->GetComment(2, key, value));  // the shorter list's length
  EXPECT_EQ(key, "k");
  EXPECT_FALSE(p->GetComment(-1, key, value));
  ASSERT_TRUE(p->GetComment(1, key, value));
  EXPECT_EQ(key, "Title");
  // The returned string shares its block with the stored one instead of copying the text.
  EXPECT_TRUE(key.SharesBlockWith(*p->commentKeys.GetAt(1)));
  EXPECT_TRUE(p->SetComment(0, ImgString("Software"), ImgString("qel")));
  EXPECT_FALSE(p->SetComment(2, ImgString("x"), ImgString("y")));
  ASSERT_TRUE(p->GetComment(0, key, value));
  EXPECT_EQ(key, "Software");
  EXPECT_EQ(value, "qel");
}

// The callbacks are plain function pointers and cannot capture anything, so they report through
// globals. The counters are not reset, and the checks rely on their starting at 0.
int g_status = 0, g_progress = 0, g_done = 0;
std::string g_text;
void OnStatus(const char* text, int32_t steps) {
  g_text = text;
  g_status += steps;
}
void OnProgress() { ++g_progress; }
void OnDone() { ++g_done; }
// Exists only to have a different address from OnStatus, so that a partial replacement could be
// noticed.
void OtherStatus(const char*, int32_t) {}

TEST(ImageCallbackTest, SetTogetherOrNotAtAll) {
  image_set_callbacks(OnStatus, OnProgress, OnDone);
  image_status("Loading ...", 10);
  image_progress();
  image_done();
  EXPECT_EQ(g_text, "Loading ...");
  EXPECT_EQ(g_status, 10);
  EXPECT_EQ(g_progress, 1);
  EXPECT_EQ(g_done, 1);

  image_set_callbacks(OtherStatus, nullptr, nullptr);  // a mix: nothing changes
  ImageStatusCallback s = nullptr;
  ImageProgressCallback pr = nullptr;
  ImageDoneCallback d = nullptr;
  image_get_callbacks(&s, &pr, &d);
  EXPECT_EQ(s, &OnStatus);
  EXPECT_EQ(pr, &OnProgress);
  EXPECT_EQ(d, &OnDone);

  // Three nulls together are accepted and clear the set. Afterwards the notifying calls must do
  // nothing, so the counters keep their values, and later tests start without callbacks.
  image_set_callbacks(nullptr, nullptr, nullptr);
  EXPECT_FALSE(image_has_callbacks());
  image_status("Saving ...", 10);
  image_progress();
  image_done();
  EXPECT_EQ(g_status, 10);
  EXPECT_EQ(g_progress, 1);
}

}  // namespace
