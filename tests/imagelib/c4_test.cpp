// C4 codec: a hand-built fixture read as its layout says, round trips flat and tiled, written
// tiles decoded by libtiff to the tile they came from, writer refusals and failed writes, and a
// table of truncated and hostile files that fail cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/c4codec.h"
#include "imagelib/codecs/g4.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "imagelib/tilecache.h"
#include "platform/msgbox.h"
#include "tests/imagelib/g4_testkit.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

const std::string kData = std::string(QEL_TEST_DATA) + "/c4/";

// A bilevel picture with line drawing over it and, when noise is set, random bits in the tile
// starting at (512, 0) so that one tile is stored raw.
ImagePtr* DrawnPicture(int32_t w, int32_t h, bool noise) {
  // Pixels are set over whole bytes, so for a width of 1001 the 7 spare bits of byte 125 hold
  // drawing too; comparisons have to stop at the picture's own width.
  ImagePtr* img = NewPicture(w, h);
  // The width is rounded up to whole bytes (1001 becomes 1008) so that the byte loop below stays
  // inside the drawing's rows.
  const g4kit::Bitmap drawing = g4kit::Drawing((w + 7) / 8 * 8, h, 11);
  // The fixed seed gives the same noise on each run, so which tile ends up raw does not change
  // between runs.
  g4kit::Rng rng(5);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom first: y counts from the top, so y = 0 lands in the last stored row,
    // h - 1.
    uint8_t* row = img->pixels + static_cast<size_t>(h - 1 - y) * img->rowBytes;
    for (int32_t b = 0; b < (w + 7) / 8; ++b) {
      uint8_t v = static_cast<uint8_t>(~drawing.bits[static_cast<size_t>(y) * drawing.RowBytes() + b]);
      // Bytes 64 to 127 of rows 0 to 511 are pixels 512 to 1023, exactly the second tile of the
      // top row. A narrower picture fills part of it: at 1000 wide the noise stops after byte 124.
      if (noise && b >= 64 && b < 128 && y < 512) v = static_cast<uint8_t>(rng.Next() >> 24);
      row[b] = v;
    }
  }
  return img;
}

// The parts of a C4 file.
struct C4File {
  uint32_t headerSize = 0;
  uint16_t height = 0, rowBytes = 0;
  struct Tile {
    // The first two bytes of a 4-byte table entry, followed by the count, low byte first.
    uint8_t zero, raw;
    uint16_t count;
    // Stays empty when the count runs past the end of the file.
    Bytes bytes;
  };
  std::vector<Tile> tiles;
  int32_t rows = 0, columns = 0;
};

// Splits a file into its parts without using the codec, so the writer is checked against the byte
// layout and not against its own reader. Under 128 bytes the result has no rows, columns or tiles.
C4File Parse(const Bytes& f) {
  C4File c;
  if (f.size() < 128) return c;
  c.headerSize = f[0] | f[1] << 8 | f[2] << 16 | static_cast<uint32_t>(f[3]) << 24;
  c.height = static_cast<uint16_t>(f[4] | f[5] << 8);
  c.rowBytes = static_cast<uint16_t>(f[6] | f[7] << 8);
  // Both divisions round up: 700 rows give (700 + 511) / 512 = 2 tile rows, and 125 bytes give
  // (125 + 63) / 64 = 2 columns.
  c.rows = (c.height + 511) / 512;
  c.columns = (c.rowBytes + 63) / 64;
  // Tile data starts right behind the table, at 128 + 4 * 4 = 144 for four tiles. The table holds
  // no offsets, so a tile's place is the sum of the counts before it.
  size_t at = 128 + 4 * static_cast<size_t>(c.rows * c.columns);
  for (int32_t t = 0; t < c.rows * c.columns; ++t) {
    const uint8_t* e = f.data() + 128 + 4 * t;
    C4File::Tile tile{e[0], e[1], static_cast<uint16_t>(e[2] | e[3] << 8), {}};
    if (at + tile.count <= f.size()) tile.bytes.assign(f.begin() + at, f.begin() + at + tile.count);
    // Moves on even when the bytes were not copied, so the place of the following tiles still
    // follows from the counts.
    at += tile.count;
    c.tiles.push_back(tile);
  }
  return c;
}

// The bits the file should hold for tile (i, j) of a picture: inverted, zero outside.
Bytes SourceTile(ImagePtr* img, int32_t i, int32_t j) {
  // 512 rows of 64 bytes. Starting from zero matters: the part beyond the picture must remain 0 in
  // the file's sense and must not be inverted with the pixels.
  Bytes tile(32768, 0);
  const int32_t rowBytes = (img->size[0] + 7) / 8;
  // Stops at the picture's last row: with 700 rows, tile row 1 copies rows 512 to 699, 188 of
  // them, and leaves the other 324 zero.
  for (int32_t r = 0; r < 512 && 512 * i + r < img->size[1]; ++r) {
    const uint8_t* row = TopRow(img, 512 * i + r);
    for (int32_t b = 0; b < 64 && 64 * j + b < rowBytes; ++b) tile[r * 64 + b] = static_cast<uint8_t>(~row[64 * j + b]);
  }
  return tile;
}

// The fixture's tiles as make_fixtures.py builds them, in the file's sense.
Bytes PatternTile(int seed) {
  Bytes t(32768);
  for (int r = 0; r < 512; ++r)
    for (int b = 0; b < 64; ++b) t[r * 64 + b] = static_cast<uint8_t>(((r * 7 + b * 13 + seed) * 0x9D) & 0xFF);
  return t;
}

// ---------------------------------------------------------------------------------------------

TEST(C4Codec, ReadsHandBuiltFixture) {
  Recorder rec;
  const std::string path = kData + "tiles-1000x700.c4";
  Held img(C4Codec::Read(path.c_str(), CodecParams()));
  ASSERT_TRUE(img.Get());
  EXPECT_EQ(img->size[0], 1000);
  EXPECT_EQ(img->size[1], 700);
  EXPECT_EQ(img->bitsPerPixel, 1);
  EXPECT_EQ(img->layout, kImageLayoutGrey);
  EXPECT_EQ(img->resolutionUnit, kImageUnitInch);
  EXPECT_EQ(img->xDensity, 200.0f);
  EXPECT_EQ(img->yDensity, 200.0f);
  EXPECT_EQ(img->polarity, 0);  // byte 40 is 0: inverted, polarity 0
  EXPECT_TRUE(rec.boxes.empty());

  // Top left and bottom right raw, the other two the white Group 4 tile (one with the raw flag
  // set but 67 bytes), every one inverted; the bottom row of tiles holds 188 rows and the right
  // column 61 bytes of each.
  const Bytes tiles[4] = {PatternTile(1), Bytes(32768, 0), Bytes(32768, 0), PatternTile(2)};
  for (int32_t y = 0; y < 700; ++y) {
    const uint8_t* row = TopRow(img.Get(), y);
    for (int32_t b = 0; b < 125; ++b) {
      // Tiles are numbered row by row, two to a row. For y = 600 and b = 70 this picks tile 1 * 2
      // + 1 = 3 and its byte 88 * 64 + 6 = 5638.
      const uint8_t want = static_cast<uint8_t>(~tiles[(y / 512) * 2 + b / 64][(y % 512) * 64 + b % 64]);
      // An assertion rather than an expectation, so a wrong picture stops at its first bad byte
      // instead of reporting up to 87500.
      ASSERT_EQ(row[b], want) << "row " << y << " byte " << b;
    }
  }

  int32_t format = 0, size[2] = {0, 0};
  uint16_t bits = 0;
  int32_t layout = 0;
  uint64_t bytes = 0;
  ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_EQ(format, kFormatC4);
  EXPECT_EQ(size[0], 1000);
  EXPECT_EQ(size[1], 700);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(layout, kImageLayoutGrey);
  // The 125 bytes of a row count as 128, as rows padded to a multiple of 4 bytes do, which makes
  // 89600 in total.
  EXPECT_EQ(bytes, 128u * 700u);

  ImageFile file;
  // No format is passed, so the front end has to find the C4 reader itself; the last format and
  // the pixels are then compared with the direct read.
  ASSERT_EQ(file.Load(path.c_str()), 1);
  EXPECT_EQ(image_get_last_format(), kFormatC4);
  testkit::ExpectSameBits(file.GetImage(), img.Get(), 1000, 700);
}

// Inversion and the polarity field are separate outcomes of byte 40: 0x01 gives polarity 1 like
// 0xFF, yet its bits are still inverted like those of 0x00.
TEST(C4Codec, PolarityByteDecidesInversion) {
  struct Case {
    uint8_t byte40;
    bool inverted;
    uint8_t polarity;
  };
  const Case cases[] = {{0x00, true, 0}, {0xFF, false, 1}, {0x01, true, 1}};
  ScratchDir dir;
  const Bytes original = ReadAll(kData + "tiles-1000x700.c4");
  const Bytes tile = PatternTile(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte40));
    Bytes f = original;
    // The tile data stays as it was, so a difference between the cases comes from this byte alone.
    f[40] = c.byte40;
    const std::string path = dir.File("p.c4");
    WriteAll(path, f);
    Held img(C4Codec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(img.Get());
    EXPECT_EQ(img->polarity, c.polarity);
    const uint8_t* top = TopRow(img.Get(), 0);
    EXPECT_EQ(top[0], c.inverted ? static_cast<uint8_t>(~tile[0]) : tile[0]);
    // Byte 100 lies in the second tile, whose decoded bytes are 0, so inversion turns it into
    // 0xFF.
    EXPECT_EQ(top[100], c.inverted ? 0xFF : 0x00);  // the white tile
  }
}

TEST(C4Codec, WrittenFileHasTheHeaderFieldsAndTable) {
  ScratchDir dir;
  const std::string path = dir.File("w.c4");
  Held img(DrawnPicture(1000, 700, true));
  ASSERT_EQ(C4Codec::Write(path.c_str(), img.Get(), CodecParams()), 1);
  const Bytes f = ReadAll(path);
  ASSERT_GE(f.size(), 128u + 16u);
  // The whole block is compared, so a stray value in a byte not set here fails the test as well.
  Bytes header(128, 0);
  header[0] = 128;
  // 700 is 0x02BC, stored low byte first as BC 02.
  header[4] = 700 & 0xFF;
  header[5] = 700 >> 8;
  header[6] = 125;
  header[29] = 1;  // 256, bytes 00 01
  header[36] = 4;
  EXPECT_TRUE(Bytes(f.begin(), f.begin() + 128) == header);

  const C4File c = Parse(f);
  ASSERT_EQ(c.rows, 2);
  ASSERT_EQ(c.columns, 2);
  // Header and table are 144 bytes. Adding the counts must give the file size exactly, which rules
  // out gaps between tiles and bytes left over at the end.
  size_t total = 128 + 16;
  for (const auto& t : c.tiles) {
    EXPECT_EQ(t.zero, 0);
    EXPECT_GT(t.count, 0);
    // The raw flag must go with a count of exactly 32768, the size of an uncompressed tile.
    EXPECT_EQ(t.raw, t.count == 32768 ? 1 : 0);
    total += t.count;
  }
  EXPECT_EQ(total, f.size());
  // The noise tile does not compress; the drawn ones do, far below the raw size.
  EXPECT_EQ(c.tiles[1].raw, 1);
  EXPECT_EQ(c.tiles[1].count, 32768);
  EXPECT_LT(c.tiles[2].count, 8000);
}

TEST(C4Codec, RoundTripsFlatPictures) {
  struct Case {
    int32_t w, h;
    bool noise;
  };
  // The sizes probe the edges: 1001 x 513 has a partly used last byte and a single row in its
  // second tile row, 8 x 1 is one byte, 512 x 512 fills one tile exactly, and 1600 x 1100 needs 4
  // x 3 tiles.
  const Case cases[] = {{1000, 700, true}, {1001, 513, false}, {8, 1, false}, {512, 512, false}, {1600, 1100, true}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = dir.File("r.c4");
    Held img(DrawnPicture(c.w, c.h, c.noise));
    ASSERT_EQ(C4Codec::Write(path.c_str(), img.Get(), CodecParams()), 1);
    Held back(C4Codec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(back.Get());
    // The header stores the width in bytes, so the exact pixel width is lost: 1001 needs 126
    // bytes, and 126 * 8 = 1008. The bits are therefore compared over the source width.
    EXPECT_EQ(back->size[0], (c.w + 7) / 8 * 8);  // 1001 reads back 1008 wide
    EXPECT_EQ(back->polarity, 0);
    testkit::ExpectSameBits(img.Get(), back.Get(), c.w, c.h);
  }

  // Through the front end, found by name both ways.
  const std::string path = dir.File("front.c4");
  Held img(DrawnPicture(700, 600, false));
  ImageFile out(img.Get());
  ASSERT_EQ(out.Save(path.c_str()), 1);
  ImageFile in;
  ASSERT_EQ(in.Load(path.c_str()), 1);
  testkit::ExpectSameBits(img.Get(), in.GetImage(), 700, 600);
}

TEST(C4Libtiff, WrittenTilesDecodeInLibtiffToTheSourceTile) {
  // The handler belongs to the whole process, so libtiff's warnings stay off for tests that run
  // after this one too.
  TIFFSetWarningHandler(nullptr);
  ScratchDir dir;
  const std::string path = dir.File("t.c4");
  Held img(DrawnPicture(1100, 700, true));
  ASSERT_EQ(C4Codec::Write(path.c_str(), img.Get(), CodecParams()), 1);
  const C4File c = Parse(ReadAll(path));
  // 1100 pixels are 138 bytes, hence 3 columns, and 700 rows make 2 tile rows.
  ASSERT_EQ(c.rows * c.columns, 6);
  int coded = 0;
  for (int32_t t = 0; t < c.rows * c.columns; ++t) {
    SCOPED_TRACE("tile " + std::to_string(t));
    const auto& tile = c.tiles[t];
    const Bytes want = SourceTile(img.Get(), t / c.columns, t % c.columns);
    if (tile.raw) {
      // A raw tile holds the source bits directly and has nothing for libtiff to decode.
      EXPECT_TRUE(tile.bytes == want);
      continue;
    }
    ++coded;
    const Bytes theirs = g4kit::LibtiffDecode(512, 512, tile.bytes.data(), tile.bytes.size());
    EXPECT_TRUE(theirs == want) << "libtiff decodes the tile to other bits";
  }
  // The noise tile alone may be raw. Without this count a writer that stored everything raw would
  // pass without libtiff decoding a tile.
  EXPECT_EQ(coded, 5);
}

// The tiled reader keeps the file's tiles; reading them back through the cache gives the flat
// reader's picture, and writing the tiled picture gives the flat writer's file.
TEST(C4Codec, TiledReadingMatchesFlat) {
  ScratchDir dir;
  const std::string path = kData + "tiles-1000x700.c4";
  Held flat(C4Codec::Read(path.c_str(), CodecParams()));
  ASSERT_TRUE(flat.Get());
  const std::string flatOut = dir.File("flat.c4");
  ASSERT_EQ(C4Codec::Write(flatOut.c_str(), flat.Get(), CodecParams()), 1);
  const Bytes flatBytes = ReadAll(flatOut);

  struct Geometry {
    int32_t width, rows;
  };
  // The first size equals the file's own tiles; with the second, a file tile covers 2 x 4 = 8
  // smaller ones, so the reader has to cut it up.
  for (const Geometry g : {Geometry{512, 512}, Geometry{256, 128}}) {
    SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.rows));
    // The tile size is a global setting, so it is changed here with no tiled picture alive. The
    // inner block below releases this pass's picture before the next pass checks again.
    ASSERT_EQ(image_tiled_image_count(), 0);
    ASSERT_TRUE(image_set_tile_size(g.width, g.rows));
    const uint8_t was = image_set_tiled_reading(1);
    {
      Held tiled(C4Codec::Read(path.c_str(), CodecParams()));
      // Restored before the first assertion that could leave the test, so a failed read does not
      // leave tiled reading on for later tests.
      image_set_tiled_reading(was);
      ASSERT_TRUE(tiled.Get());
      EXPECT_EQ(tiled->layout, kImageLayoutTiled);
      EXPECT_EQ(tiled->polarity, 0);
      testkit::ExpectSameBits(flat.Get(), tiled.Get(), 1000, 700);
      const std::string out = dir.File("tiled.c4");
      ASSERT_EQ(C4Codec::Write(out.c_str(), tiled.Get(), CodecParams()), 1);
      EXPECT_TRUE(ReadAll(out) == flatBytes);
    }
    image_set_tiled_reading(was);
  }
  // The loop ends with 256 x 128 in force; later tests that build tiled pictures count on 512 x
  // 512.
  ASSERT_TRUE(image_set_tile_size(512, 512));
}

// A tiled picture built by a library user: untouched tiles are written as their fill, so every
// table entry names real bytes and the file reads back whole.
TEST(C4Codec, TiledPictureWithAbsentTilesRoundTrips) {
  ScratchDir dir;
  const std::string path = dir.File("absent.c4");
  struct Case {
    uint8_t polarity;
    int32_t topDown;
  };
  for (const Case c : {Case{1, 0}, Case{0, 0}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE("polarity " + std::to_string(c.polarity) + " top down " + std::to_string(c.topDown));
    const uint8_t polarity = c.polarity;
    Held tiled(NewPicture(1100, 600, 1, kImageLayoutTiled));
    ASSERT_TRUE(tiled->tileData);
    tiled->polarity = polarity;
    tiled->tilesTopDown = c.topDown;
    Bytes row(static_cast<size_t>(tiled->rowBytes), 0);
    for (int32_t y = 0; y < 300; y += 3) {  // only the top left tile gets drawn into
      for (size_t b = 0; b < 64; ++b) row[b] = static_cast<uint8_t>(y * 31 + b);
      // Row numbers count from the bottom, so y from the top becomes size[1] - 1 - y. Pixels 0 to
      // 511, both ends included, are the 64 bytes filled above.
      tiled->PutRow(row.data(), tiled->size[1] - 1 - y, 0, 511, false);
    }
    ASSERT_EQ(C4Codec::Write(path.c_str(), tiled.Get(), CodecParams()), 1);
    const C4File file = Parse(ReadAll(path));
    ASSERT_EQ(file.tiles.size(), 6u);
    // A count of 0 is refused by the reader, so tiles that were not drawn into need real bytes as
    // well.
    for (const auto& t : file.tiles) EXPECT_GT(t.count, 0);
    Held back(C4Codec::Read(path.c_str(), CodecParams()));
    ASSERT_TRUE(back.Get());
    testkit::ExpectSameBits(tiled.Get(), back.Get(), 1100, 600);
    // The bottom right pixel lies in a tile that was not drawn into, so it shows the fill: 0 for
    // polarity 1 and 1 for polarity 0.
    EXPECT_EQ(Bit(back.Get(), 1099, 599), polarity == 1 ? 0 : 1);
  }
}

TEST(C4Codec, WriterRefusesWhatTheHeaderCannotHold) {
  struct Case {
    const char* name;
    int32_t w, h, bits;
    const char* message;
  };
  // The header has 16 bits each for height and bytes per row, so 65535 is the largest value. 65536
  // rows is one too many, and so is a width of 524288, which is 65536 * 8. A null message means
  // that just the box title is checked.
  const Case cases[] = {
      {"8-bit grey", 16, 16, 8, "Only 1-bit pictures can be saved as C4.\n"},
      {"65536 rows", 8, 65536, 1, nullptr},
      {"65536 bytes a row", 524288, 1, 1, nullptr},
  };
  ScratchDir dir;
  const std::string path = dir.File("keep.c4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Known contents are put back before each case, so a writer that opened or truncated the file
    // before refusing would be caught.
    WriteAll(path, Bytes{'k', 'e', 'e', 'p'});
    Recorder rec;
    Held img(NewPicture(c.w, c.h, c.bits));
    EXPECT_EQ(C4Codec::Write(path.c_str(), img.Get(), CodecParams()), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].rfind("QELImage: C4|", 0), 0u);
    if (c.message) {
      EXPECT_EQ(rec.boxes[0], std::string("QELImage: C4|") + c.message);
    }
    EXPECT_TRUE(ReadAll(path) == (Bytes{'k', 'e', 'e', 'p'})) << "a refused write touched the file";
  }
  Recorder rec;
  EXPECT_EQ(C4Codec::Write(path.c_str(), nullptr, CodecParams()), 0);

  // A colour picture through the front end is refused the same way.
  Held colour(NewPicture(16, 16, 24, kImageLayoutBGR));
  ImageFile file(colour.Get());
  EXPECT_EQ(file.Save(path.c_str(), kFormatC4), 0);
  EXPECT_TRUE(ReadAll(path) == (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(C4Codec, FailedWritesReportFailure) {
  Held img(DrawnPicture(600, 520, false));
  {
    Recorder rec;
    // Opening /dev/full succeeds and writing to it fails for lack of space, so this reaches the
    // write errors; the missing folder below reaches the open error.
    EXPECT_EQ(C4Codec::Write("/dev/full", img.Get(), CodecParams()), 0);
  }
  Recorder rec;
  const std::string missing = "/nonexistent-folder-qel/x.c4";
  EXPECT_EQ(C4Codec::Write(missing.c_str(), img.Get(), CodecParams()), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: C4|Error opening image file '" + missing + "'\n");
}

// Truncated and hostile files: no crash, no hang, a null picture (or, for a tile that does not
// decode, the picture with the decompressor warning).
TEST(C4Codec, HostileFilesFailCleanly) {
  const Bytes good = ReadAll(kData + "tiles-1000x700.c4");
  // The cuts and patched offsets below rely on this layout: header, table, raw tile, two 67-byte
  // coded tiles, raw tile.
  ASSERT_EQ(good.size(), 128u + 16u + 2 * 32768u + 2 * 67u);
  struct Case {
    std::string name;
    Bytes bytes;
    // Whether a picture is expected, from the flat and the tiled reader alike.
    bool image;
    const char* box;  // expected single message, or null for none checked
  };
  std::vector<Case> cases;
  for (const char* name : {"truncated-last-tile.c4", "table-past-end-65535x65535.c4", "zero-height.c4"})
    cases.push_back({name, ReadAll(kData + name), false, nullptr});
  cases.push_back(
      {"header-size-64.c4", ReadAll(kData + "header-size-64.c4"), false, "QELImage: C4|not a C4 image file\n"});
  cases.push_back({"bad-g4-tile.c4", ReadAll(kData + "bad-g4-tile.c4"), true,
                   "QELImage: C4|0 bytes returned from decompressor, 32768 expected.\n"});
  // The cuts fall around the boundaries: inside the header, at its end (128), inside the table, at
  // its end (144), one byte into the first tile, at that tile's end, one byte short of the second
  // tile's 67, and one byte short of the whole file.
  for (size_t cut : {size_t{0}, size_t{50}, size_t{127}, size_t{128}, size_t{130}, size_t{144}, size_t{145},
                     size_t{144 + 32768}, size_t{144 + 32768 + 66}, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut), false, nullptr});
  Bytes zeroWidth = good;
  zeroWidth[6] = zeroWidth[7] = 0;
  cases.push_back({"zero bytes per row", zeroWidth, false, "QELImage: C4|not a C4 image file\n"});
  Bytes zeroCount = good;
  // The count of the first table entry, at bytes 2 and 3 of the entry.
  zeroCount[128 + 2] = zeroCount[128 + 3] = 0;
  cases.push_back({"tile of zero bytes", zeroCount, false, nullptr});
  Bytes bigCount = good;
  // The second entry now claims 65535 bytes from offset 144 + 32768 = 32912, which would end at
  // 98447 in a file of 65814.
  bigCount[128 + 4 + 2] = bigCount[128 + 4 + 3] = 0xFF;
  cases.push_back({"count past the end", bigCount, false, nullptr});

  ScratchDir dir;
  const std::string path = dir.File("h.c4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(path, c.bytes);
    Recorder rec;
    Held img(C4Codec::Read(path.c_str(), CodecParams()));
    EXPECT_EQ(img.Get() != nullptr, c.image);
    if (c.box) {
      // Checked before the tiled read below, which reports into the same recorder and could add a
      // second box.
      ASSERT_EQ(rec.boxes.size(), 1u);
      EXPECT_EQ(rec.boxes[0], c.box);
    }
    // The same bytes go through the tiled reader, which has to agree on whether there is a
    // picture; its messages are not compared.
    const uint8_t was = image_set_tiled_reading(1);
    Held tiled(C4Codec::Read(path.c_str(), CodecParams()));
    image_set_tiled_reading(was);
    EXPECT_EQ(tiled.Get() != nullptr, c.image);
  }
  Recorder rec;
  EXPECT_EQ(C4Codec::Read("/nonexistent-folder-qel/x.c4", CodecParams()), nullptr);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: C4|Unable to open file!\n");
  int32_t size[2];
  uint16_t bits;
  // The probe must refuse a zero height by itself, as it is called here without a read before it.
  EXPECT_EQ(C4Codec::GetInfo((kData + "zero-height.c4").c_str(), CodecParams(), size, &bits), 0);
}

}  // namespace
