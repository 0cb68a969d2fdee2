// TLC reader: the number code's worked examples, hand-built fixtures read as their layout says
// (flat and tiled), damaged-tile counting, the refused writer, and a table of truncated and
// hostile files (table outside the data, long runs of one bits) that fail cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/tlccodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "imagelib/tilecache.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

using Bits = std::vector<int>;

const std::string kData = std::string(QEL_TEST_DATA) + "/tlc/";
const std::string kDamagedOne = "QELImage: TLC|During the load process, 1 damaged tiles were detected and ignored.\n";
const std::string kBadFile = "QELImage: TLC|The TLC header or tile table does not match the file.\n";

Bytes Pack(const Bits& bits) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  return out;
}

// The two pictures are of one size and every pixel agrees.
void ExpectSamePixels(ImagePtr* a, ImagePtr* b) {
  ASSERT_EQ(a->size[0], b->size[0]);
  ASSERT_EQ(a->size[1], b->size[1]);
  testkit::ExpectSameBits(a, b, a->size[0], a->size[1]);
}

// The fixture's data (bytes from 512) under a header of the given lines.
Bytes WithHeader(const std::string& lines, const Bytes& file) {
  // The fixture's own 512-byte header block is replaced by the given lines.
  Bytes out(file);
  if (out.size() < 512) out.resize(512);
  std::fill(out.begin(), out.begin() + 512, 0);
  std::copy_n(lines.begin(), std::min<size_t>(lines.size(), 256), out.begin());
  return out;
}

std::string FixtureHeader(const std::string& replace = "", const std::string& with = "") {
  std::string h =
      "Quillane Size 600,520\nTiled 512,512\nTiles 2,2\nOrigin 0,0\nCompressed\nTable 7296,0\nDensity 200\n";
  if (!replace.empty()) {
    const size_t at = h.find(replace);
    if (at != std::string::npos) h.replace(at, replace.size(), with);
  }
  return h;
}

// ---------------------------------------------------------------------------------------------

TEST(TlcNumberCode, DecodesTheWorkedExamples) {
  struct Case {
    Bits bits;
    int64_t value;
    uint64_t used;
  };
  const Case cases[] = {
      {{0}, 0, 1},
      {{1, 0}, 1, 2},
      {{1, 1, 0, 1}, 3, 4},
      {{1, 1, 0, 0}, 2, 4},
      {{1, 1, 1, 0, 0, 1, 0}, 5, 7},
      // Widths 0, 1 (bit 0: 2), 2 (bits 1, 0: 5), 5 (bits 0 x 5: 32): a width of 32 is the error.
      {{1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, kTlcNumberError, 14},
      // 2^31 + 5 needs 64 bits: widths 0, 1 (bit 0: 2), 2 (bits 0, 0: 4), 4 (bits 1 x 4: 31),
      // then 31 bits of 5.
      {{1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       (int64_t{1} << 31) + 5,
       44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bits));
    const Bytes buf = Pack(c.bits);
    TlcSetBits(buf.data(), c.bits.size());
    EXPECT_EQ(TlcReadNumber(), c.value);
    EXPECT_EQ(TlcBits().overruns, 0u);
    if (c.value >= 0) {
      EXPECT_EQ(TlcBits().position, c.used);
    }
  }
  TlcSetBits(nullptr, 0);
}

TEST(TlcNumberCode, StopsAtTheLimitAndOnLongRunsOfOnes) {
  // Past the limit every bit is 0 and counts an overrun.
  const Bytes one = Pack({1});
  TlcSetBits(one.data(), 1);
  EXPECT_EQ(TlcReadNumber(), 1);
  EXPECT_EQ(TlcBits().overruns, 1u);
  EXPECT_EQ(TlcReadBit(), 0);
  EXPECT_EQ(TlcBits().overruns, 2u);

  // A megabyte of one bits is an error at once, not a descent through eight million levels.
  const Bytes ones(1 << 20, 0xFF);
  TlcSetBits(ones.data(), uint64_t{ones.size()} * 8);
  EXPECT_EQ(TlcReadNumber(), kTlcNumberError);
  EXPECT_LE(TlcBits().position, 8u);
  TlcSetBits(nullptr, 0);
}

TEST(TlcNumberCode, DecodesATileAndItsRowDifferences) {
  // Start colour 0, runs 262143 and 1: only the last pixel is set, and the row differences
  // keep it (every row above is clear).
  Bits bits = {0};
  auto number = [&bits](auto&& self, uint64_t v) -> void {
    if (v == 0) {
      bits.push_back(0);
      return;
    }
    int n = 63 - __builtin_clzll(v);
    bits.push_back(1);
    self(self, static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) bits.push_back(static_cast<int>(((v - (uint64_t{1} << n)) >> i) & 1));
  };
  number(number, 262142);
  number(number, 0);
  const Bytes buf = Pack(bits);
  Bytes tile(32768, 0);
  TlcSetBits(buf.data(), bits.size());
  EXPECT_EQ(TlcDecodeTile(tile.data()), -1);
  Bytes want(32768, 0);
  want[32767] = 0x01;
  EXPECT_TRUE(tile == want);

  // Bits that end after two runs of 1024: damaged at pixel 2048, rows 1 to 3 undone only.
  bits.clear();
  number(number, 1);
  number(number, 1023);
  number(number, 1023);
  const Bytes cut = Pack(bits);
  std::fill(tile.begin(), tile.end(), 0);
  TlcSetBits(cut.data(), bits.size());
  EXPECT_EQ(TlcDecodeTile(tile.data()), 2048);
  want.assign(32768, 0);
  std::fill(want.begin(), want.begin() + 64, 0xFF);  // row 0 FF; rows 1..3 FF^FF, 0^0, 0^0
  EXPECT_TRUE(tile == want);

  // Runs of 512 and 512 then the end: rows 0 and 1 restored (FF, FF), the rows after the
  // damage left as decoded (clear), not run on from the row above.
  bits.clear();
  number(number, 1);
  number(number, 511);
  number(number, 511);
  const Bytes two = Pack(bits);
  std::fill(tile.begin(), tile.end(), 0);
  TlcSetBits(two.data(), bits.size());
  EXPECT_EQ(TlcDecodeTile(tile.data()), 1024);
  want.assign(32768, 0);
  std::fill(want.begin(), want.begin() + 128, 0xFF);
  EXPECT_TRUE(tile == want);
  TlcSetBits(nullptr, 0);
}

// The fixture's four tiles: a last-pixel tile, an all-set tile whose rows then alternate, an
// all-clear tile at a position counted from the file start, and a damaged tile; all inverted.
TEST(TlcCodec, ReadsHandBuiltFixture) {
  Recorder rec;
  const std::string path = kData + "tiles-600x520.tlc";
  Held img(TlcCodec::Read(path.c_str(), CodecParams()));
  ASSERT_TRUE(img.Get());
  EXPECT_EQ(img->size[0], 600);
  EXPECT_EQ(img->size[1], 520);
  EXPECT_EQ(img->bitsPerPixel, 1);
  EXPECT_EQ(img->layout, kImageLayoutGrey);
  EXPECT_EQ(img->resolutionUnit, kImageUnitInch);
  EXPECT_EQ(img->xDensity, 200.0f);
  EXPECT_EQ(img->polarity, 0);  // mostly set: ink is not the minority
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], kDamagedOne);

  for (int32_t y = 0; y < 520; ++y) {
    for (int32_t x = 0; x < 600; ++x) {
      bool want;
      if (y < 512 && x < 512)
        want = !(x == 511 && y == 511);
      else if (y < 512)
        want = (y % 2) == 1;
      else if (x < 512)
        want = true;
      else
        want = y != 512;
      ASSERT_EQ(Bit(img.Get(), x, y), want) << "x " << x << " y " << y;
    }
  }

  int32_t format = 0, size[2] = {0, 0};
  uint16_t bits = 0;
  int32_t layout = 0;
  uint64_t bytes = 0;
  ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_EQ(format, kFormatTLC);
  EXPECT_EQ(size[0], 600);
  EXPECT_EQ(size[1], 520);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(layout, kImageLayoutGrey);
  ImageFile file;
  EXPECT_EQ(file.Load(path.c_str()), 1);
  EXPECT_EQ(image_get_last_format(), kFormatTLC);
}

// Origin (13, 4): x rounds down to 8; the tile's rows go FF FF 00 00 ... and are inverted.
TEST(TlcCodec, PlacesTheTileAtTheOriginAndStopsAtMiniview) {
  Recorder rec;
  Held img(TlcCodec::Read((kData + "origin-13x4-miniview.tlc").c_str(), CodecParams()));
  ASSERT_TRUE(img.Get());
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(img->size[0], 500);
  EXPECT_EQ(img->size[1], 508);
  EXPECT_EQ(img->xDensity, 300.0f);
  for (int32_t y = 0; y < 508; ++y)
    for (int32_t x = 0; x < 500; x += 7) ASSERT_EQ(Bit(img.Get(), x, y), (y + 4) % 4 >= 2) << "x " << x << " y " << y;
}

TEST(TlcCodec, TiledReadingMatchesFlat) {
  for (const char* name : {"tiles-600x520.tlc", "origin-13x4-miniview.tlc"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    const std::string path = kData + name;
    Held flat(TlcCodec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(flat.Get());
    ASSERT_EQ(image_tiled_image_count(), 0);
    const uint8_t was = image_set_tiled_reading(1);
    Held tiled(TlcCodec::Read(path.c_str(), CodecParams()));
    image_set_tiled_reading(was);
    ASSERT_TRUE(tiled.Get());
    EXPECT_EQ(tiled->layout, kImageLayoutTiled);
    EXPECT_EQ(tiled->polarity, flat->polarity);
    ExpectSamePixels(flat.Get(), tiled.Get());
  }
}

// A "Tiles" grid larger than the size and origin need is clipped: the picture is the one the
// needed tiles make, in flat and in tiled reading.
TEST(TlcCodec, LargerGridIsClipped) {
  Held want(TlcCodec::Read((kData + "tiles-600x520.tlc").c_str(), CodecParams()));
  ASSERT_TRUE(want.Get());
  for (uint8_t tiledReading : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(tiledReading));
    Recorder rec;
    const uint8_t was = image_set_tiled_reading(tiledReading);
    Held got(TlcCodec::Read((kData + "grid-3x3-for-2x2.tlc").c_str(), CodecParams()));
    image_set_tiled_reading(was);
    ASSERT_TRUE(got.Get());
    EXPECT_EQ(got->size[0], 600);
    EXPECT_EQ(got->size[1], 520);
    ExpectSamePixels(want.Get(), got.Get());
    EXPECT_EQ(rec.boxes, std::vector<std::string>{kDamagedOne});  // tile 3 only, as in the 2 x 2 file
  }
}

TEST(TlcCodec, WritingIsRefused) {
  ScratchDir dir;
  const std::string path = dir.File("out.tlc");
  const int32_t size[2] = {16, 16};
  Held img(new ImagePtr(size, 1, kImageLayoutGrey, nullptr, true));
  Recorder rec;
  EXPECT_EQ(TlcCodec::Write(path.c_str(), img.Get(), CodecParams()), 0);
  ImageFile file(img.Get());
  EXPECT_EQ(file.Save(path.c_str()), 0);
  ASSERT_EQ(rec.boxes.size(), 2u);
  EXPECT_EQ(rec.boxes[0], "QELImage: TLC|saving has not yet been implemented");
  EXPECT_EQ(rec.boxes[1], rec.boxes[0]);
  EXPECT_TRUE(ReadAll(path).empty());
}

TEST(TlcCodec, HostileFilesFailCleanly) {
  const Bytes good = ReadAll(kData + "tiles-600x520.tlc");
  ASSERT_EQ(good.size(), 929u);
  struct Case {
    std::string name;
    Bytes bytes;
    bool image;
    std::string box;  // the one message expected; empty: no message at all
  };
  const std::string tileSize = "QELImage: TLC|Only TLC files of 512 x 512 tiles can be read.\n";
  std::vector<Case> cases = {
      {"table-outside-data.tlc", ReadAll(kData + "table-outside-data.tlc"), false, kBadFile},
      {"ones-run-table.tlc", ReadAll(kData + "ones-run-table.tlc"), false, kBadFile},
      {"ones-run-tile.tlc", ReadAll(kData + "ones-run-tile.tlc"), true, kDamagedOne},
      {"unterminated-header.tlc", ReadAll(kData + "unterminated-header.tlc"), true, kDamagedOne},
      {"tile-past-data.tlc", ReadAll(kData + "tile-past-data.tlc"), true, kDamagedOne},
      {"wrong magic", WithHeader("Quillane size 600,520\n" + FixtureHeader().substr(22), good), false, ""},
      {"tiles of 256", WithHeader(FixtureHeader("Tiled 512,512", "Tiled 256,256"), good), false, tileSize},
      {"no Tiled", WithHeader(FixtureHeader("Tiled 512,512", ""), good), false, tileSize},
      {"a grid its table cannot hold", WithHeader(FixtureHeader("Tiles 2,2", "Tiles 9,9"), good), false, kBadFile},
      {"fewer tiles than the picture", WithHeader(FixtureHeader("Tiles 2,2", "Tiles 1,2"), good), false, kBadFile},
      {"zero size", WithHeader(FixtureHeader("Size 600,520", "Size 0,0"), good), false, kBadFile},
      {"negative size", WithHeader(FixtureHeader("Size 600,520", "Size -600,-520"), good), false, kBadFile},
      {"huge size", WithHeader(FixtureHeader("Size 600,520", "Size 2000000000,2000000000"), good), false, kBadFile},
      {"size over 32 bits", WithHeader(FixtureHeader("Size 600,520", "Size 99999999999,520"), good), false, kBadFile},
      {"negative origin", WithHeader(FixtureHeader("Origin 0,0", "Origin -8,0"), good), false, kBadFile},
      {"table past the data", WithHeader(FixtureHeader("Table 7296,0", "Table 999999,0"), good), false, kBadFile},
      {"negative table", WithHeader(FixtureHeader("Table 7296,0", "Table -8,0"), good), false, kBadFile},
      {"Miniview inside the header", WithHeader(FixtureHeader() + "Miniview 100\n", good), false, kBadFile},
      {"Miniview before the table", WithHeader(FixtureHeader() + "Miniview 900\n", good), false, kBadFile},
      {"Miniview past the end", WithHeader(FixtureHeader() + "Miniview 99999\n", good), true, kDamagedOne},
  };
  for (size_t cut : {size_t{0}, size_t{12}, size_t{255}, size_t{256}, size_t{511}, size_t{512}, size_t{600},
                     size_t{911}, size_t{915}, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut), false, "?"});

  ScratchDir dir;
  const std::string path = dir.File("h.tlc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(path, c.bytes);
    for (uint8_t tiledReading : {uint8_t{0}, uint8_t{1}}) {
      Recorder rec;
      const uint8_t was = image_set_tiled_reading(tiledReading);
      Held img(TlcCodec::Read(path.c_str(), CodecParams()));
      image_set_tiled_reading(was);
      if (c.box == "?") continue;  // truncations: no crash, whatever the outcome
      EXPECT_EQ(img.Get() != nullptr, c.image);
      if (c.box.empty()) {
        EXPECT_TRUE(rec.boxes.empty());
      } else {
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0], c.box);
      }
    }
  }

  // A tile past the data stays blank: its corner reads set after the inversion, where the
  // fixture's damaged tile reads clear.
  WriteAll(path, ReadAll(kData + "tile-past-data.tlc"));
  {
    Recorder rec;
    Held img(TlcCodec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(img.Get());
    EXPECT_TRUE(Bit(img.Get(), 512, 512));
  }
  // The unterminated header reads as the fixture does.
  {
    Recorder rec;
    Held a(TlcCodec::Read((kData + "unterminated-header.tlc").c_str(), CodecParams()));
    Held b(TlcCodec::Read((kData + "tiles-600x520.tlc").c_str(), CodecParams()));
    ASSERT_TRUE(a.Get() && b.Get());
    ExpectSamePixels(a.Get(), b.Get());
  }
  Recorder rec;
  EXPECT_EQ(TlcCodec::Read("/nonexistent-folder-qel/x.tlc", CodecParams()), nullptr);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: TLC|Unable to open file.\n");
  int32_t size[2];
  uint16_t bits;
  EXPECT_EQ(TlcCodec::GetInfo((kData + "tiles-600x520.tlc").c_str(), CodecParams(), size, &bits), 1);
  EXPECT_EQ(TlcCodec::GetInfo(path.c_str(), CodecParams(), size, &bits), 1);
  WriteAll(path, Bytes{'Q', 'u', 'i'});
  EXPECT_EQ(TlcCodec::GetInfo(path.c_str(), CodecParams(), size, &bits), 0);
}

}  // namespace
