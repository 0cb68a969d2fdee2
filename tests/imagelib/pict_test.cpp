// PICT writer: the picture's exact layout, PackBits rows and their counts, ImageMagick reading our
// files with our pixels, and failures (too large, cannot open, cannot write) as 0 with one
// message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/pictcodec.h"
#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

uint32_t Be16(const Bytes& b, size_t at) { return (b[at] << 8) | b[at + 1]; }
uint32_t Be32(const Bytes& b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }

// Where the rows begin: after the pixel map, its grey table and the two rectangles and mode.
constexpr size_t kGreyRows = 564 + 2 + 46 + 8 + 256 * 8 + 18;
constexpr size_t kColourRows = 564 + 2 + 4 + 46 + 18;

// PackBits decoding of n packed bytes at b[at].
Bytes Unpack(const Bytes& b, size_t at, size_t n) {
  Bytes out;
  const size_t end = at + n;
  while (at < end) {
    const int head = static_cast<int8_t>(b[at++]);
    if (head >= 0) {
      out.insert(out.end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + head + 1));
      at += head + 1;
    } else if (head != -128) {
      out.insert(out.end(), static_cast<size_t>(1 - head), b[at++]);
    }
  }
  return out;
}

// Grey pixel of picture row y (top first) of a flat grey picture.
uint8_t GreyAt(int x, int y) { return static_cast<uint8_t>((x * 29 + y * 7) % 256); }

class PictWriterTest : public testkit::ScratchTest {
 protected:
  ImagePtr* GreyPicture(int w, int h) {
    ImagePtr* p = NewPicture(w, h, 8, kImageLayoutGrey);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p->pixels[static_cast<size_t>(h - 1 - y) * p->rowBytes + x] = GreyAt(x, y);
    return p;
  }
  ImagePtr* ColourPicture(int w, int h) {
    ImagePtr* p = NewPicture(w, h, 32, kImageLayoutRGBA);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE* q = p->pixels + static_cast<size_t>(h - 1 - y) * p->rowBytes + 4 * x;
        q[0] = static_cast<BYTE>(x * 4), q[1] = static_cast<BYTE>(y * 9), q[2] = static_cast<BYTE>(x < 30 ? 200 : 17),
        q[3] = 77;
      }
    return p;
  }
};

TEST_F(PictWriterTest, PackBitsPackets) {
  BYTE out[PictCodec::kPackedBufferBytes];
  Bytes same(300, 0x5A);
  size_t n = PictCodec::PackBits(same.data(), same.size(), out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x81, 0x5A, 0x81, 0x5A, 0xD5, 0x5A}));
  Bytes alternating;
  for (int i = 0; i < 130; ++i) alternating.push_back(i % 2 ? 0x10 : 0x20);
  n = PictCodec::PackBits(alternating.data(), alternating.size(), out);
  ASSERT_EQ(n, 1 + 127 + 1 + 3u);
  EXPECT_EQ(out[0], 126);
  EXPECT_EQ(out[128], 2);
  // Two equal bytes stay literal; a lone last byte is a one-byte literal.
  const Bytes pair = {1, 2, 2, 3, 4, 4, 4, 9};
  n = PictCodec::PackBits(pair.data(), pair.size(), out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{3, 1, 2, 2, 3, 0xFE, 4, 0, 9}));
  // The worst case fills the whole packed buffer without passing it.
  Bytes worst(PictCodec::kRowBufferBytes);
  for (size_t i = 0; i < worst.size(); ++i) worst[i] = static_cast<uint8_t>(i % 2 ? i : 0xFF - (i % 5));
  n = PictCodec::PackBits(worst.data(), worst.size(), out);
  EXPECT_LE(n, PictCodec::kPackedBufferBytes);
  Bytes wrapped(out, out + n);
  EXPECT_EQ(Unpack(wrapped, 0, n), worst);
}

TEST_F(PictWriterTest, GreyPictureLayout) {
  Held picture(GreyPicture(100, 5));
  const std::string path = Path("g.pict");
  ASSERT_EQ(PictCodec::Write(path.c_str(), picture.Get(), CodecParams()), 1);
  const Bytes f = ReadAll(path);
  ASSERT_GT(f.size(), kGreyRows);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(f[i], 0);
  EXPECT_EQ(Be16(f, 512), (f.size() - 512) & 0xFFFF);
  EXPECT_EQ(Be32(f, 528), f.size() - 512);
  EXPECT_EQ(Be16(f, 518), 5u);    // frame bottom
  EXPECT_EQ(Be16(f, 520), 100u);  // frame right
  EXPECT_EQ(Be16(f, 522), 0x0011u);
  EXPECT_EQ(Be16(f, 524), 0x02FFu);
  EXPECT_EQ(Be16(f, 526), 0x0C00u);
  EXPECT_EQ(Be32(f, 540), 5u << 16);
  EXPECT_EQ(Be16(f, 552), 1u);
  EXPECT_EQ(Be16(f, 554), 10u);
  EXPECT_EQ(Be16(f, 564), 0x0098u);
  EXPECT_EQ(Be16(f, 566), 0x8000u | 100);
  EXPECT_EQ(Be32(f, 584), 0x00480000u);  // 72 dpi
  EXPECT_EQ(Be16(f, 592), 0u);           // pixel type
  EXPECT_EQ(Be16(f, 594), 8u);           // pixel size
  // Grey table: size 255, entry 0 white, entry 255 black.
  const size_t table = 564 + 2 + 46;
  EXPECT_EQ(Be16(f, table + 6), 255u);
  EXPECT_EQ(Be16(f, table + 8), 0u);
  EXPECT_EQ(Be16(f, table + 10), 0xFFFFu);
  EXPECT_EQ(Be16(f, table + 8 + 255 * 8), 255u);
  EXPECT_EQ(Be16(f, table + 8 + 255 * 8 + 2), 0u);
  EXPECT_EQ(Be16(f, table + 8 + 128 * 8 + 4), 0xFFFFu - 257 * 128);
  EXPECT_EQ(Be16(f, kGreyRows - 2), 0u);  // copy mode
  // Rows top first, each a one-byte count and packed inverted samples.
  size_t at = kGreyRows;
  for (int y = 0; y < 5; ++y) {
    const size_t n = f[at++];
    const Bytes row = Unpack(f, at, n);
    at += n;
    ASSERT_EQ(row.size(), 100u);
    for (int x = 0; x < 100; ++x) ASSERT_EQ(row[x], 255 - GreyAt(x, y)) << x << "," << y;
  }
  if (at & 1) {
    EXPECT_EQ(f[at], 0);
    ++at;
  }
  EXPECT_EQ(Be16(f, at), 0x00FFu);
  EXPECT_EQ(at + 2, f.size());
}

TEST_F(PictWriterTest, RowCountWidthsAndRawRows) {
  // Three pixels: R = 4, rows go raw (inverted samples and a zero), no count.
  Held narrow(GreyPicture(3, 2));
  ASSERT_EQ(PictCodec::Write(Path("n.pict").c_str(), narrow.Get(), CodecParams()), 1);
  Bytes f = ReadAll(Path("n.pict"));
  EXPECT_EQ(Be16(f, 566), 0x8000u | 4);
  for (int y = 0; y < 2; ++y) {
    const size_t at = kGreyRows + 4 * y;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(f[at + x], 255 - GreyAt(x, y));
    EXPECT_EQ(f[at + 3], 0);
  }
  EXPECT_EQ(Be16(f, kGreyRows + 8), 0x00FFu);

  // Colour 63 wide: R = 252 > 250, two-byte counts; three planes red, green, blue.
  Held colour(ColourPicture(63, 3));
  ASSERT_EQ(PictCodec::Write(Path("c.pict").c_str(), colour.Get(), CodecParams()), 1);
  f = ReadAll(Path("c.pict"));
  EXPECT_EQ(Be16(f, 564), 0x009Au);
  EXPECT_EQ(Be32(f, 566), 0xFFu);
  EXPECT_EQ(Be16(f, 570), 0x8000u | 252);
  EXPECT_EQ(Be16(f, 582), 4u);   // pack type
  EXPECT_EQ(Be16(f, 596), 16u);  // pixel type
  EXPECT_EQ(Be16(f, 598), 32u);  // pixel size
  EXPECT_EQ(Be16(f, 600), 3u);   // components
  EXPECT_EQ(Be16(f, kColourRows - 2), 64u);
  size_t at = kColourRows;
  for (int y = 0; y < 3; ++y) {
    const size_t n = Be16(f, at);
    at += 2;
    const Bytes row = Unpack(f, at, n);
    at += n;
    ASSERT_EQ(row.size(), 3u * 63);
    for (int x = 0; x < 63; ++x) {
      const BYTE* q = colour->pixels + static_cast<size_t>(2 - y) * colour->rowBytes + 4 * x;
      ASSERT_EQ(row[x], q[0]);
      ASSERT_EQ(row[63 + x], q[1]);
      ASSERT_EQ(row[126 + x], q[2]);
    }
  }
  EXPECT_EQ(Be16(f, at + (at & 1)), 0x00FFu);

  // A white grey picture: index 0 everywhere, packed as runs.
  Held white(NewPicture(200, 1, 8, kImageLayoutGrey));
  std::memset(white->pixels, 255, white->rowBytes);
  ASSERT_EQ(PictCodec::Write(Path("w.pict").c_str(), white.Get(), CodecParams()), 1);
  f = ReadAll(Path("w.pict"));
  EXPECT_EQ(Bytes(f.begin() + kGreyRows, f.begin() + kGreyRows + 5), (Bytes{4, 0x81, 0, 0xB9, 0}));
}

// Pixels ImageMagick decodes from our file: R, G, B top row first.
Bytes MagickRgb(const std::string& file) {
  const std::string raw = file + ".rgb";
  if (Shell("convert 'pict:" + file + "' -depth 8 'rgb:" + raw + "'") != 0) return {};
  return ReadAll(raw);
}

TEST_F(PictWriterTest, ImageMagickReadsOurPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  // Grey of two widths (packed and raw), 1-bit widened to grey, colour of two count widths.
  struct Case {
    const char* name;
    ImagePtr* picture;
  };
  ImagePtr* bilevel = NewPicture(21, 6, 1, kImageLayoutGrey);
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < 21; ++x)
      if ((x + r) % 3 == 0)
        bilevel->pixels[static_cast<size_t>(r) * bilevel->rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  Held pictures[] = {Held(GreyPicture(37, 9)), Held(GreyPicture(3, 4)), Held(bilevel), Held(ColourPicture(40, 7)),
                     Held(ColourPicture(70, 5))};
  for (Held& p : pictures) {
    const int w = p->size[0], h = p->size[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(p->bitsPerPixel));
    const std::string path = Path("m.pict");
    ASSERT_EQ(PictCodec::Write(path.c_str(), p.Get(), CodecParams()), 1);
    const Bytes got = MagickRgb(path);
    ASSERT_EQ(got.size(), static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t r, g, b, a;
        image_get_pixel(p.Get(), (h - 1 - y) * p->rowBytes, x, r, g, b, a);
        const uint8_t* q = &got[(static_cast<size_t>(y) * w + x) * 3];
        ASSERT_EQ(q[0], r) << x << "," << y;
        ASSERT_EQ(q[1], g) << x << "," << y;
        ASSERT_EQ(q[2], b) << x << "," << y;
      }
  }
}

TEST_F(PictWriterTest, FailuresGiveZeroAndOneMessage) {
  Recorder boxes;
  Held wide(NewPicture(2731, 1, 8, kImageLayoutGrey));
  EXPECT_EQ(PictCodec::Write(Path("wide.pict").c_str(), wide.Get(), CodecParams()), 0);
  Held tall(NewPicture(1, 32768, 8, kImageLayoutGrey));
  EXPECT_EQ(PictCodec::Write(Path("tall.pict").c_str(), tall.Get(), CodecParams()), 0);
  EXPECT_EQ(boxes.boxes,
            (std::vector<std::string>{"QELImage: PICT|Image too large\n", "QELImage: PICT|Image too large\n"}));
  EXPECT_NE(access(Path("wide.pict").c_str(), F_OK), 0);

  boxes.boxes.clear();
  Held ok(GreyPicture(2730, 2));
  EXPECT_EQ(PictCodec::Write(Path("no/such/dir.pict").c_str(), ok.Get(), CodecParams()), 0);
  EXPECT_EQ(boxes.boxes,
            (std::vector<std::string>{"QELImage: PICT|Error opening image file '" + Path("no/such/dir.pict") + "'\n"}));

  // A full medium: one message however many writes fail.
  for (int w : {5, 2730}) {
    boxes.boxes.clear();
    Held big(ColourPicture(w, 300));
    EXPECT_EQ(PictCodec::Write("/dev/full", big.Get(), CodecParams()), 0);
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"QELImage: PICT|Error on write\n"}));
  }
  // Layouts without samples are refused before anything is opened.
  boxes.boxes.clear();
  Held none(NewPicture(4, 4, 0, kImageLayoutNoPixels));
  EXPECT_EQ(PictCodec::Write(Path("none.pict").c_str(), none.Get(), CodecParams()), 0);
  EXPECT_NE(access(Path("none.pict").c_str(), F_OK), 0);
}

TEST_F(PictWriterTest, FrontEndWritesButNeverReads) {
  Recorder boxes;
  Held bgr(NewPicture(10, 4, 24, kImageLayoutBGR));
  for (int i = 0; i < bgr->rowBytes * 4; ++i) bgr->pixels[i] = static_cast<BYTE>(i * 3);
  ImageFile file(bgr.Get());
  const std::string path = Path("front.pct");
  ASSERT_EQ(file.Save(path.c_str(), 0), 1);
  const Bytes f = ReadAll(path);
  EXPECT_EQ(Be16(f, 564), 0x009Au);  // colour: a direct pixel map
  ImageFile in;
  EXPECT_EQ(in.Load(path.c_str(), kFormatPICT, 0), 0);
  int32_t format = kFormatPICT, size[2];
  uint16_t bits;
  int32_t layout;
  uint64_t bytes;
  EXPECT_FALSE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
