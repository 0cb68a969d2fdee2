// SGI reader and writer: our files' exact bytes, files made by ImageMagick, Pillow and pnmtosgi
// (verbatim, run-length, 16-bit) read with their pixels, ours opening in those tools after a byte
// swap, and truncated or hostile files failing with one message and no exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/sgicodec.h"
#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/byteform.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// Colour of pixel (x, y), y from the top: R, G, B, A.
struct Rgba {
  // Plain ints let the brace lists below take int arithmetic without a narrowing error; the values
  // themselves stay within 0 to 255.
  int r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Each channel mixes x and y in its own way, so a swapped channel, a flipped row or a shifted
// column changes the result. Source(1, 1) is {48, 53, 1, 10}. Along a row, green stays constant,
// blue holds for three pixels and red changes at each pixel, which gives the run-length coder both
// runs and literals.
Rgba Source(int x, int y) {
  return {(x * 37 + y * 11) & 255, (y * 53) & 255, ((x / 3) * 90 + y) & 255, (x * y + 9) & 255};
}

// The test picture as R,G,B,A (layout 4), rows bottom first.
ImagePtr* RgbaPicture(int w, int h) {
  // The caller takes the returned picture; the tests hand it straight to a Held.
  ImagePtr* p = NewPicture(w, h, 32, kImageLayoutRGBA);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Row y from the top lies at stored row h - 1 - y: with h = 7, the top row is stored row 6.
      BYTE* q = p->pixels + static_cast<size_t>(h - 1 - y) * p->rowBytes + 4 * x;
      const Rgba c = Source(x, y);
      q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
    }
  return p;
}

// A pixel of a layout-5 (A,B,G,R) picture, y from the top.
Rgba AbgrAt(const ImagePtr* p, int x, int y) {
  // The same bottom-first flip as in RgbaPicture, so the tests can ask for a pixel by the
  // coordinates they gave Source.
  const BYTE* q = p->pixels + static_cast<size_t>(p->size[1] - 1 - y) * p->rowBytes + 4 * x;
  return {q[3], q[2], q[1], q[0]};
}

// Our low-byte-first file as other SGI readers expect it: the header's 16- and 32-bit fields and
// both tables turned over. Samples are bytes and stay.
Bytes ToHighByteFirst(Bytes f) {
  // f is a copy taken by value, so the caller's bytes keep their order.
  auto swap16 = [&](size_t at) { std::swap(f[at], f[at + 1]); };
  auto swap32 = [&](size_t at) {
    std::swap(f[at], f[at + 3]);
    std::swap(f[at + 1], f[at + 2]);
  };
  // These three must be read before any swap, while the fields are still low byte first. The
  // 16-bit type holds the storage kind in its high byte and the bytes per channel in its low byte;
  // swapping it puts storage at byte 2 and bytes per channel at byte 3.
  const int type = qel::LoadLe16(f.data() + 2);
  const int y = qel::LoadLe16(f.data() + 8);
  const int z = qel::LoadLe16(f.data() + 10);
  for (size_t at = 0; at < 12; at += 2) swap16(at);
  for (size_t at : {12, 16, 20, 104}) swap32(at);
  // Tables exist only in run-length files: y * z row starts, then y * z row lengths, four bytes
  // each, from offset 512. For 7 rows and 4 channels that is 56 entries, ending at 736. In a
  // verbatim file the same offsets hold samples, which must not be touched.
  if ((type >> 8) == 1)
    for (size_t i = 0; i < 2u * y * z; ++i) swap32(512 + 4 * i);
  return f;
}

// Pixels as a tool decodes them: R, G, B, A top row first (alpha 255 when the file has none).
Bytes PillowRgba(const std::string& file) {
  const std::string raw = file + ".raw";
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
      file + "' '" + raw + "'";
  // Empty bytes stand for a failed tool; the callers assert the size first, so the failure shows
  // there and not as an index out of range.
  if (RunCommand(cmd) != 0) return {};
  return ReadAll(raw);
}

Bytes MagickRgba(const std::string& file) {
  const std::string raw = file + ".im.rgba";
  // Depth 8 fixes the output at one byte per sample, so the raw file has exactly w * h * 4 bytes.
  if (RunCommand("convert '" + file + "' -depth 8 rgba:'" + raw + "'") != 0) return {};
  return ReadAll(raw);
}

// sgitopnm gives colour only; its P6 body.
Bytes NetpbmRgb(const std::string& file) {
  const std::string out = file + ".ppm";
  if (RunCommand("sgitopnm '" + file + "' > '" + out + "' 2>/dev/null") != 0) return {};
  Bytes b = ReadAll(out);
  // Skip the three header tokens and the single white space after the last.
  int tokens = 0;
  // The loop passes four words: P6, width, height and the maximum value. It leaves i on the white
  // space after the last one. For "P6\n23 9\n255\n" i ends at 11 and the body starts at 12. Only
  // that one byte is skipped, because a sample may itself have the value of a white space
  // character.
  size_t i = 0;
  while (i < b.size() && tokens < 4) {
    while (i < b.size() && isspace(b[i])) ++i;
    while (i < b.size() && !isspace(b[i])) ++i;
    ++tokens;
  }
  return Bytes(b.begin() + static_cast<long>(i) + 1, b.end());
}

class SgiCodecTest : public testkit::ScratchTest {
 protected:
};

TEST_F(SgiCodecTest, RoundTripAndTheBytesOfOurFiles) {
  // Collects the message boxes raised during the test, so the check at the end proves that a good
  // file raises none.
  Recorder boxes;
  Held picture(RgbaPicture(13, 7));
  const std::string path = Path("a.rgba");
  ASSERT_EQ(SgiCodec::Write(path.c_str(), picture.Get(), CodecParams()), 1);
  const Bytes f = ReadAll(path);
  // 736 bytes cover the header and both tables of 28 entries. This has to be an ASSERT, since the
  // checks below index straight into that range.
  ASSERT_GE(f.size(), 512u + 8 * 7 * 4);
  // The magic number 474 is 0x01DA, so a file written low byte first begins with DA 01.
  EXPECT_EQ(f[0], 0xDA);
  EXPECT_EQ(f[1], 0x01);
  // Run-length storage in the high byte, one byte per channel in the low byte.
  EXPECT_EQ(qel::LoadLe16(f.data() + 2), 0x0101u);
  EXPECT_EQ(qel::LoadLe16(f.data() + 4), 3u);
  EXPECT_EQ(qel::LoadLe16(f.data() + 6), 13u);
  EXPECT_EQ(qel::LoadLe16(f.data() + 8), 7u);
  EXPECT_EQ(qel::LoadLe16(f.data() + 10), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[24])), "no name");
  // Smallest and largest values written.
  int lo = 255, hi = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // The range is taken over all four channels, alpha included, and not over colour alone.
      const Rgba c = Source(x, y);
      for (int v : {c.r, c.g, c.b, c.a}) lo = std::min(lo, v), hi = std::max(hi, v);
    }
  EXPECT_EQ(qel::LoadLe32(f.data() + 12), static_cast<uint32_t>(lo));
  EXPECT_EQ(qel::LoadLe32(f.data() + 16), static_cast<uint32_t>(hi));
  // Rows follow the tables in the order written: row 0 of channel 0 first, then its channel 1.
  EXPECT_EQ(qel::LoadLe32(f.data() + 512), 512u + 8 * 28);
  // A table entry is channel * height + row, so entry 7 is row 0 of channel 1, and a row's length
  // lies 28 entries after its start. Start 7 equal to start 0 plus length 0 shows that the
  // channels of one row are stored next to each other, although the tables are ordered by channel.
  EXPECT_EQ(qel::LoadLe32(f.data() + 512 + 4 * 7),
            qel::LoadLe32(f.data() + 512) + qel::LoadLe32(f.data() + 512 + 4 * 28));
  // The last row written (channel 3, top row) ends the file.
  EXPECT_EQ(qel::LoadLe32(f.data() + 512 + 4 * 27) + qel::LoadLe32(f.data() + 512 + 4 * 55), f.size());
  // The writer's own byte order is the one that detection by header knows; the swapped copy
  // further down is not recognised there.
  EXPECT_EQ(image_format_from_header(path.c_str()), kFormatSGI);

  Held back(SgiCodec::Read(path.c_str(), CodecParams()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout, kImageLayoutABGR);
  EXPECT_EQ(back->bitsPerPixel, 32);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(AbgrAt(back.Get(), x, y), Source(x, y)) << x << "," << y;

  // The same picture high byte first reads the same.
  const std::string be = Path("be.rgba");
  WriteAll(be, ToHighByteFirst(f));
  // Detection and reading differ here: the header check does not name a high-byte-first file, but
  // SgiCodec::Read, called directly, must still decode it.
  EXPECT_EQ(image_format_from_header(be.c_str()), kFormatUnknown);
  Held other(SgiCodec::Read(be.c_str(), CodecParams()));
  ASSERT_TRUE(other);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(AbgrAt(other.Get(), x, y), Source(x, y));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SgiCodecTest, RunLengthPackets) {
  uint8_t out[1024];
  std::vector<uint16_t> same(300, 7);
  // A count byte with the top bit clear is a run and is followed by one value; 0 ends the row.
  // Runs stop at 126, so 300 equal values become 126 + 126 + 48: three pairs and the end mark, 7
  // units in all.
  ASSERT_EQ(rle_compact(same.data(), 2, out, 1, 300), 7);
  const uint8_t runs[] = {126, 7, 126, 7, 48, 7, 0};
  EXPECT_EQ(0, std::memcmp(out, runs, sizeof runs));

  const uint16_t three[] = {0, 1, 2};
  // The top bit marks a literal: 0x81 is one value copied as it stands. The last two values come
  // out as runs of one, so three values grow to 7 units. An output buffer therefore has to be
  // larger than the row.
  ASSERT_EQ(rle_compact(three, 2, out, 1, 3), 7);
  const uint8_t mixed[] = {0x81, 0x00, 0x01, 0x01, 0x01, 0x02, 0x00};
  EXPECT_EQ(0, std::memcmp(out, mixed, sizeof mixed));

  // Long literals split at 126 and come back whole; 16-bit units too.
  std::vector<uint16_t> ramp(400);
  // Neighbours differ by 151, also after masking to 8 bits, so no two are equal and the coder
  // finds no real runs. The largest value, 399 * 151 = 60249, still fits in 16 bits.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint16_t>(i * 151);
  for (int unit : {1, 2}) {
    SCOPED_TRACE(unit);
    std::vector<uint16_t> values(ramp);
    if (unit == 1)
      for (auto& v : values) v &= 0xFF;
    // The result counts units, not bytes, which is why the expansion below is given n * unit. With
    // nothing to compress, the count units push n above 400.
    const int32_t n = rle_compact(values.data(), 2, out, unit, 400);
    ASSERT_GT(n, 400);
    if (unit == 1) {
      EXPECT_EQ(out[0], 0x80 | 126);
    }
    // The filler 0xEEEE is 61166, above every value in the ramp, so an entry that the expansion
    // left unwritten cannot pass for a correct one.
    std::vector<uint16_t> back(400, 0xEEEE);
    ASSERT_EQ(rle_expand(out, static_cast<size_t>(n) * unit, unit, back.data(), 2, 400), 400);
    EXPECT_EQ(back, values);
  }
  // Expansion never passes the output it was given, nor the bytes it has.
  const uint8_t greedy[] = {0x7F, 9, 0x7F, 9, 0xFF, 1, 2};
  std::vector<uint16_t> small(10, 0);
  // The first packet asks for 127 values but there is room for 10, so it is cut to 10 and the
  // later packets are not needed.
  EXPECT_EQ(rle_expand(greedy, sizeof greedy, 1, small.data(), 2, 10), 10);
  EXPECT_EQ(rle_expand(greedy, 2, 1, small.data(), 2, 10), 10);
  // One byte holds a count but no value to repeat, so nothing is written and the result is 0, not
  // an error.
  EXPECT_EQ(rle_expand(greedy, 1, 1, small.data(), 2, 10), 0);
  // Only units of 1 or 2 bytes are coded in this test; 3 and 4 are refused with -1, which stays
  // distinct from a valid count of 0.
  EXPECT_EQ(rle_compact(three, 2, out, 3, 3), -1);
  EXPECT_EQ(rle_expand(greedy, sizeof greedy, 4, small.data(), 2, 10), -1);
}

TEST_F(SgiCodecTest, DimensionsAndGreyPictures) {
  Recorder boxes;
  struct Case {
    int w, h, bits;
    int dimension;
  };
  // A single row is written as dimension 1 and a one-channel picture with more rows as dimension
  // 2. The odd widths 9 and 17 leave the last byte of a 1-bit row partly used.
  const Case cases[] = {{9, 1, 8, 1}, {9, 5, 8, 2}, {17, 3, 1, 2}, {6, 2, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.bits));
    Held picture(NewPicture(c.w, c.h, c.bits, kImageLayoutGrey));
    std::vector<int> grey;  // expected 8-bit value per pixel, stored row order
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x) {
        BYTE* row = picture->pixels + static_cast<size_t>(r) * picture->rowBytes;
        // The modulus keeps v within the pixel's depth: 0 to 255, 0 to 15, or 0 to 1.
        const int v = (x * 5 + r * 3) % (1 << c.bits);
        if (c.bits == 8) row[x] = static_cast<BYTE>(v), grey.push_back(v);
        // The left pixel of a pair sits in the high four bits. Multiplying by 17 spreads 0 to 15
        // over 0 to 255, so 15 becomes 255. The |= here and in the 1-bit case needs rows that
        // start as zeros.
        if (c.bits == 4) row[x / 2] |= static_cast<BYTE>(v << (x % 2 ? 0 : 4)), grey.push_back(v * 17);
        // The leftmost pixel is the top bit: pixel 5 goes to bit 2 of byte 0. A set bit is
        // expected back as 255.
        if (c.bits == 1) row[x / 8] |= static_cast<BYTE>(v << (7 - x % 8)), grey.push_back(v * 255);
      }
    const std::string path = Path("g.bw");
    ASSERT_EQ(SgiCodec::Write(path.c_str(), picture.Get(), CodecParams()), 1);
    const Bytes f = ReadAll(path);
    EXPECT_EQ(qel::LoadLe16(f.data() + 4), static_cast<uint32_t>(c.dimension));
    EXPECT_EQ(qel::LoadLe16(f.data() + 10), 1u);
    Held back(SgiCodec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(back);
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x) {
        // Both pictures are compared in stored row order, so no flip is needed; the grey value
        // must appear in blue, green and red alike.
        const BYTE* q = back->pixels + static_cast<size_t>(r) * back->rowBytes + 4 * x;
        const int v = grey[static_cast<size_t>(r) * c.w + x];
        ASSERT_EQ(q[1], v);
        ASSERT_EQ(q[2], v);
        ASSERT_EQ(q[3], v);
        ASSERT_EQ(q[0], 255);  // one channel: opaque
      }
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

// A verbatim high-byte-first file of the given channels and bytes per channel; sample (x, r, c)
// is value(x, r, c).
Bytes Verbatim(int w, int h, int z, int bpc, int dimension, int (*value)(int, int, int)) {
  Bytes f(512, 0);
  auto put16 = [&](size_t at, int v) { f[at] = static_cast<uint8_t>(v >> 8), f[at + 1] = static_cast<uint8_t>(v); };
  // High byte first, so the file begins 01 DA, the reverse of what our writer makes.
  put16(0, 474);
  // Storage 0 means verbatim: there are no tables, and the samples start right at offset 512.
  f[2] = 0;
  f[3] = static_cast<uint8_t>(bpc);
  put16(4, dimension);
  put16(6, w);
  put16(8, h);
  put16(10, z);
  // Whole channels follow one another, so a sample lies at 512 + ((c * h + r) * w + x) * bpc. With
  // w = 4, h = 3 and one byte each, channel 1, row 2, pixel 3 is at 535.
  for (int c = 0; c < z; ++c)
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const int v = value(x, r, c);
        // A 16-bit sample also goes high byte first, to match the header.
        if (bpc == 2) f.push_back(static_cast<uint8_t>(v >> 8));
        f.push_back(static_cast<uint8_t>(v));
      }
  return f;
}

TEST_F(SgiCodecTest, ChannelMappingOfFilesWeDidNotWrite) {
  Recorder boxes;
  // Two channels: grey and alpha; five: the fifth is ignored; 16-bit: the high byte counts.
  const Bytes two = Verbatim(3, 2, 2, 1, 3, [](int x, int r, int c) { return c == 0 ? 10 + x + r : 200 + x; });
  WriteAll(Path("two.sgi"), two);
  Held a(SgiCodec::Read(Path("two.sgi").c_str(), CodecParams()));
  ASSERT_TRUE(a);
  // In A,B,G,R order p[0] is the second channel, 200 + 2, while blue and red both repeat the grey
  // value 10 + 2 + 0.
  const BYTE* p = a->pixels + 4 * 2;  // stored row 0, pixel 2
  EXPECT_EQ(p[0], 202);
  EXPECT_EQ(p[1], 12);
  EXPECT_EQ(p[3], 12);

  const Bytes five = Verbatim(4, 3, 5, 1, 3, [](int x, int r, int c) { return c * 40 + x + r; });
  // Dropping 4 * 3 bytes removes exactly the fifth channel. The file must still read, so the check
  // against the end of the file may cover only the channels that are used.
  WriteAll(Path("five.sgi"), Bytes(five.begin(), five.end() - 4 * 3));  // the fifth channel may even be missing
  Held b(SgiCodec::Read(Path("five.sgi").c_str(), CodecParams()));
  ASSERT_TRUE(b);
  const BYTE* q = b->pixels + b->rowBytes * 1 + 4 * 3;  // row 1, pixel 3: x + r = 4
  // Channel c holds c * 40 + 4 here, so red, green, blue and alpha are 4, 44, 84 and 124.
  EXPECT_EQ(q[3], 4);
  EXPECT_EQ(q[2], 44);
  EXPECT_EQ(q[1], 84);
  EXPECT_EQ(q[0], 124);

  // Pixel 1 has the high bytes 1, 51 and 101. A reader that took the low byte would give 0xAB
  // everywhere. With three channels, alpha has to be filled in as 255.
  const Bytes wide = Verbatim(2, 1, 3, 2, 3, [](int x, int, int c) { return (c * 50 + x) * 256 + 0xAB; });
  WriteAll(Path("wide.sgi"), wide);
  Held c(SgiCodec::Read(Path("wide.sgi").c_str(), CodecParams()));
  ASSERT_TRUE(c);
  const BYTE* s = c->pixels + 4;
  EXPECT_EQ(s[3], 1);
  EXPECT_EQ(s[2], 51);
  EXPECT_EQ(s[1], 101);
  EXPECT_EQ(s[0], 255);
  EXPECT_TRUE(boxes.boxes.empty());

  int32_t size[2] = {0, 0};
  uint16_t bits = 0;
  int32_t channels = 0;
  // Works on the shortened file too. It reports the channel count of the header, 5, although Read
  // uses four, and 32 bits for the picture that Read makes.
  ASSERT_EQ(SgiCodec::GetInfo(Path("five.sgi").c_str(), size, &bits, &channels), 1);
  EXPECT_EQ(size[0], 4);
  EXPECT_EQ(size[1], 3);
  EXPECT_EQ(channels, 5);
  EXPECT_EQ(bits, 32);
}

// A binary PPM (maxval 255 or 65535) of Source's colours, and the values it holds, top first.
Bytes SourcePpm(int w, int h, bool wide, std::vector<Rgba>* expect) {
  // With a maximum value of 65535, each PPM sample takes two bytes, high byte first. A value of 48
  // is stored as 48, 207 and is expected back as 48.
  std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + (wide ? "\n65535\n" : "\n255\n");
  Bytes b(head.begin(), head.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = Source(x, y);
      for (int v : {c.r, c.g, c.b}) {
        b.push_back(static_cast<uint8_t>(v));
        if (wide) b.push_back(static_cast<uint8_t>(255 - v));  // a low byte that must not count
      }
      // PPM has no alpha, so the reader must supply 255.
      expect->push_back({c.r, c.g, c.b, 255});
    }
  return b;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on to its
// next file.
void ExpectPicture(const std::string& file, int w, int h, const std::vector<Rgba>& expect) {
  Held image(SgiCodec::Read(file.c_str(), CodecParams()));
  ASSERT_TRUE(image) << file;
  ASSERT_EQ(image->size[0], w);
  ASSERT_EQ(image->size[1], h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(AbgrAt(image.Get(), x, y), expect[static_cast<size_t>(y) * w + x]) << file << " " << x << "," << y;
}

// This and the next helper suit high-byte-first files, as the outside tools write them. In a
// low-byte-first file the two bytes change places.
int Storage(const std::string& file) { return ReadAll(file)[2]; }
int BytesPerChannel(const std::string& file) { return ReadAll(file)[3]; }

TEST_F(SgiCodecTest, FilesOfOtherToolsRead) {
  Recorder boxes;
  const int w = 41, h = 17;
  std::vector<Rgba> narrow, wide;
  WriteAll(Path("src.ppm"), SourcePpm(w, h, false, &narrow));
  WriteAll(Path("src16.ppm"), SourcePpm(w, h, true, &wide));
  // Set by each tool that is present, so the test is skipped, not passed, when there was nothing
  // to compare with.
  bool ran = false;
  if (HaveTool("pnmtosgi")) {
    ran = true;
    ASSERT_EQ(RunCommand("pnmtosgi '" + Path("src.ppm") + "' > '" + Path("p-rle.sgi") + "'"), 0);
    ASSERT_EQ(RunCommand("pnmtosgi -verbatim '" + Path("src.ppm") + "' > '" + Path("p-verb.sgi") + "'"), 0);
    ASSERT_EQ(RunCommand("pnmtosgi '" + Path("src16.ppm") + "' > '" + Path("p-rle16.sgi") + "'"), 0);
    // Shows that the tool really chose the storage asked for; otherwise the run-length and
    // verbatim paths of the reader might not both be tried.
    EXPECT_EQ(Storage(Path("p-rle.sgi")), 1);
    EXPECT_EQ(Storage(Path("p-verb.sgi")), 0);
    EXPECT_EQ(BytesPerChannel(Path("p-rle16.sgi")), 2);
    ExpectPicture(Path("p-rle.sgi"), w, h, narrow);
    ExpectPicture(Path("p-verb.sgi"), w, h, narrow);
    ExpectPicture(Path("p-rle16.sgi"), w, h, wide);
  }
  if (HaveTool("convert")) {
    ran = true;
    ASSERT_EQ(RunCommand("convert '" + Path("src.ppm") + "' -compress RLE 'sgi:" + Path("m-rle.sgi") + "'"), 0);
    ASSERT_EQ(RunCommand("convert '" + Path("src.ppm") + "' -compress None 'sgi:" + Path("m-verb.sgi") + "'"), 0);
    ASSERT_EQ(RunCommand("convert '" + Path("src16.ppm") + "' -depth 16 -compress None 'sgi:" + Path("m-16.sgi") + "'"),
              0);
    EXPECT_EQ(Storage(Path("m-rle.sgi")), 1);
    EXPECT_EQ(BytesPerChannel(Path("m-16.sgi")), 2);
    ExpectPicture(Path("m-rle.sgi"), w, h, narrow);
    ExpectPicture(Path("m-verb.sgi"), w, h, narrow);
    ExpectPicture(Path("m-16.sgi"), w, h, wide);
  }
  if (HavePillow()) {
    ran = true;
    ASSERT_EQ(
        RunCommand(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" '" +
            Path("src.ppm") + "' '" + Path("pil.sgi") + "'"),
        0);
    ExpectPicture(Path("pil.sgi"), w, h, narrow);
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                         "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])\" '" +
                         Path("src.ppm") + "' '" + Path("pil-grey.sgi") + "'"),
              0);
    Held grey(SgiCodec::Read(Path("pil-grey.sgi").c_str(), CodecParams()));
    ASSERT_TRUE(grey);
    // The grey conversion is Pillow's own, rounding included, so the expected values come from
    // Pillow reading its own file back and not from Source.
    const Bytes ref = PillowRgba(Path("pil-grey.sgi"));
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* r = &ref[(static_cast<size_t>(y) * w + x) * 4];
        ASSERT_EQ(AbgrAt(grey.Get(), x, y), (Rgba{r[0], r[1], r[2], 255}));
      }
  }
  if (!ran) GTEST_SKIP() << "no outside SGI writer";
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SgiCodecTest, OurFilesOpenInOtherToolsAfterAByteSwap) {
  const int w = 23, h = 9;
  Held picture(RgbaPicture(w, h));
  ASSERT_EQ(SgiCodec::Write(Path("ours.rgba").c_str(), picture.Get(), CodecParams()), 1);
  const std::string swapped = Path("swapped.sgi");
  WriteAll(swapped, ToHighByteFirst(ReadAll(Path("ours.rgba"))));
  bool ran = false;
  // Compares a tool's output, top row first, with Source. The size assertion catches a tool that
  // failed and returned no bytes. With three channels alpha is left out, as sgitopnm gives none.
  auto check = [&](const Bytes& got, int channels, const char* tool) {
    ASSERT_EQ(got.size(), static_cast<size_t>(w) * h * channels) << tool;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = &got[(static_cast<size_t>(y) * w + x) * channels];
        const Rgba c = Source(x, y);
        ASSERT_EQ(q[0], c.r) << tool << " " << x << "," << y;
        ASSERT_EQ(q[1], c.g) << tool;
        ASSERT_EQ(q[2], c.b) << tool;
        if (channels == 4) {
          ASSERT_EQ(q[3], c.a) << tool;
        }
      }
  };
  if (HaveTool("convert")) ran = true, check(MagickRgba(swapped), 4, "ImageMagick");
  if (HavePillow()) ran = true, check(PillowRgba(swapped), 4, "Pillow");
  if (HaveTool("sgitopnm")) ran = true, check(NetpbmRgb(swapped), 3, "sgitopnm");
  if (!ran) GTEST_SKIP() << "no outside SGI reader";
}

TEST_F(SgiCodecTest, WriterFailuresAreResultsNotExits) {
  Recorder boxes;
  Held picture(RgbaPicture(5, 4));
  // No file can be made here: 0 and nothing shown.
  EXPECT_EQ(SgiCodec::Write(Path("missing/x.rgb").c_str(), picture.Get(), CodecParams()), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  // A directory: the open message once, then 0; the process goes on.
  mkdir(Path("folder.rgb").c_str(), 0700);
  EXPECT_EQ(SgiCodec::Write(Path("folder.rgb").c_str(), picture.Get(), CodecParams()), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The part after the bar is the message text, the kind of string an error handler would receive
  // by itself.
  EXPECT_EQ(boxes.boxes[0], "QELImage: RGB|iopen: error opening image file '" + Path("folder.rgb") + "'\n");
  // A medium that is full.
  boxes.boxes.clear();
  // On Linux this device opens normally but refuses the data with "no space left", so the error
  // appears while writing or flushing. One message or none is accepted; success is not.
  EXPECT_EQ(SgiCodec::Write("/dev/full", picture.Get(), CodecParams()), 0);
  EXPECT_LE(boxes.boxes.size(), 1u);
  // Sizes the format cannot hold; layouts without samples.
  Held tall(NewPicture(1, 65536, 8, kImageLayoutGrey));
  EXPECT_EQ(SgiCodec::Write(Path("tall.rgb").c_str(), tall.Get(), CodecParams()), 0);
  Held none(NewPicture(4, 4, 0, kImageLayoutNoPixels));
  EXPECT_EQ(SgiCodec::Write(Path("none.rgb").c_str(), none.Get(), CodecParams()), 0);
  // A refused picture must not leave a file behind under its name.
  EXPECT_NE(access(Path("tall.rgb").c_str(), F_OK), 0);
}

TEST_F(SgiCodecTest, ErrorHandlerGetsTheTextInstead) {
  // The handler is a plain function pointer, so the lambda cannot capture and needs a static list.
  // It is cleared because a static keeps its contents if the test is repeated in one process.
  static std::vector<std::string> texts;
  texts.clear();
  Recorder boxes;
  SgiErrorHandler old = SgiSetErrorHandler([](const char* t) { texts.push_back(t); });
  // 600 bytes are enough for a full 512-byte header, so the magic number is what fails and not the
  // header read. The value 0x1111 is the same in either byte order.
  WriteAll(Path("bad.sgi"), Bytes(600, 0x11));
  EXPECT_EQ(SgiCodec::Read(Path("bad.sgi").c_str(), CodecParams()), nullptr);
  // The old handler goes back before the first ASSERT, which could leave the test early and let
  // this handler reach later tests.
  SgiSetErrorHandler(old);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "iopen: bad magic in image file 1111\n");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SgiCodecTest, FrontEndSavesAndLoads) {
  Recorder boxes;
  // A 24-bit B,G,R picture goes to the writer as R,G,B,A: four channels.
  Held bgr(NewPicture(6, 3, 24, kImageLayoutBGR));
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 6; ++x) {
      BYTE* q = bgr->pixels + static_cast<size_t>(r) * bgr->rowBytes + 3 * x;
      // Blue varies with x and green with the row while red is fixed, so a mix-up of channels or
      // rows is visible.
      q[0] = static_cast<BYTE>(x * 40), q[1] = static_cast<BYTE>(r * 70), q[2] = 33;
    }
  ImageFile out(bgr.Get());
  const std::string path = Path("pic.rgb");
  ASSERT_EQ(out.Save(path.c_str(), 0), 1);
  EXPECT_EQ(qel::LoadLe16(ReadAll(path).data() + 10), 4u);
  ImageFile in;
  ASSERT_EQ(in.Load(path.c_str(), 0, 0), 1);
  EXPECT_EQ(image_get_last_format(), kFormatSGI);
  ImagePtr* got = in.GetImage();
  // The load turns the reader's A,B,G,R back into B,G,R, so the rows can be compared byte for byte
  // with the source picture.
  ASSERT_EQ(got->layout, kImageLayoutBGR);  // the default load flags
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 6; ++x) {
      const BYTE* a = got->pixels + static_cast<size_t>(r) * got->rowBytes + 3 * x;
      const BYTE* b = bgr->pixels + static_cast<size_t>(r) * bgr->rowBytes + 3 * x;
      ASSERT_EQ(0, std::memcmp(a, b, 3));
    }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SgiCodecTest, HostileFilesFailOnceWithTheirMessage) {
  const std::string data = std::string(QEL_TEST_DATA) + "/sgi/";
  // Three outcomes are covered: refused with exactly one message, refused in silence (zero width),
  // and read without any message in spite of damaged run-length rows.
  struct Case {
    const char* file;
    const char* message;  // null: no message; "" with image: reads
    bool image;
  };
  const Case cases[] = {
      {"bad-magic.sgi", "iopen: bad magic in image file 3412\n", false},
      {"truncated-header.sgi", "iopen: error on read of image header\n", false},
      {"truncated-rowstart.sgi", "iopen: error on read of rowstart\n", false},
      {"bomb-tables-65535x65535.sgi", "iopen: error on read of rowstart\n", false},
      {"zero-channels.sgi", "iopen: no channels in image file\n", false},
      {"bomb-65535x65535.sgi", "iopen: image data beyond end of file\n", false},
      {"truncated-verbatim.sgi", "iopen: image data beyond end of file\n", false},
      {"rle-row-beyond-eof.sgi", "iopen: image data beyond end of file\n", false},
      {"weird-bpp.sgi", "getrow: weird bpp\n", false},
      {"weird-dim.sgi", "img_seek: weird dim\n", false},
      {"weird-type.sgi", "img_seek: weird image type\n", false},
      {"zero-width.sgi", nullptr, false},
      {"crash-rle-overrun.sgi", nullptr, true},
      {"rle-row-too-long.sgi", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new recorder for each case, so a second message for one file cannot be hidden by the count
    // of another.
    Recorder boxes;
    const std::string path = data + c.file;
    // A missing data file would also give no picture; this check keeps it from being taken for a
    // correct refusal.
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    Held image(SgiCodec::Read(path.c_str(), CodecParams()));
    EXPECT_EQ(static_cast<bool>(image), c.image);
    if (c.message) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0], std::string("QELImage: RGB|") + c.message);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
  }
}

TEST_F(SgiCodecTest, EveryTruncationOfARunLengthFileIsClean) {
  Recorder boxes;
  Held picture(RgbaPicture(11, 5));
  ASSERT_EQ(SgiCodec::Write(Path("full.rgb").c_str(), picture.Get(), CodecParams()), 1);
  const Bytes full = ReadAll(Path("full.rgb"));
  // Starts with an empty file and stops before the full length. The step of 7 lets the cuts fall
  // in the header, in both tables and in the row data, often in the middle of a field.
  for (size_t n = 0; n < full.size(); n += 7) {
    WriteAll(Path("cut.rgb"), Bytes(full.begin(), full.begin() + static_cast<long>(n)));
    Held image(SgiCodec::Read(Path("cut.rgb").c_str(), CodecParams()));
    // The last row written ends the file, so even the loss of its final byte leaves a row
    // incomplete.
    EXPECT_FALSE(image) << n;
  }
  // Every cut was refused with a message: none read as a partial picture.
  EXPECT_EQ(boxes.boxes.size(), (full.size() + 6) / 7);
}

}  // namespace
