// TIFF codec: pages and reduced-resolution directories, the private tag, the warning counter,
// the bilevel, grey and RGB paths in both directions, and the writer's tags as libtiff reads them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/imagefile.h"
#include "imagelib/tilecache.h"
#include "tests/imagelib/tiff_testkit.h"

namespace {

using namespace tiffkit;
using testkit::Held;

// Runs the TIFF codec in both directions with libtiff as the independent second reader. Writer
// tests build a picture in memory, save it, then look at the file through ReadTags and libtiff's
// own scanlines. Reader tests write a file from a Recipe, sometimes patch one field afterwards,
// and compare the loaded picture with the source bits. Pictures travel as Picture, which gives
// back one reference at scope end. The tiled-reading switch, the warning limit and libtiff's
// handlers outlive a single load, so a test that changes one puts it back before the next test
// runs.
class TiffTest : public TempDir {};

// Reads one page through the codec, held.
Held ReadPage(const std::string& path, int32_t page = 0) {
  CodecParams params;
  params.page = page;
  return Held(TiffCodec::Read(path.c_str(), params));
}

// Tags of a file as libtiff reads them.
struct Tags {
  // Stays false when libtiff cannot open the file, which tells a failed open apart from tags that
  // read as zero.
  bool ok = false;
  uint32_t width = 0, height = 0, rowsPerStrip = 0, strips = 0;
  uint16_t bps = 0, spp = 0, photometric = 0, compression = 0, planar = 0, orientation = 0, unit = 0;
  // Presence is kept apart from the value because a missing resolution and a resolution of 0 would
  // otherwise look the same.
  bool hasUnit = false, hasX = false, hasY = false, hasBrax = false;
  float x = 0, y = 0;
};

// Reads the first directory only. TIFFGetField leaves its target alone when a tag is absent, so an
// absent tag shows as the zero set in Tags and not as the default the TIFF standard gives it.
Tags ReadTags(const std::string& path) {
  Tags g;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return g;
  g.ok = true;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &g.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &g.height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &g.bps);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &g.spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &g.photometric);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &g.compression);
  TIFFGetField(t, TIFFTAG_PLANARCONFIG, &g.planar);
  TIFFGetField(t, TIFFTAG_ORIENTATION, &g.orientation);
  TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &g.rowsPerStrip);
  g.hasUnit = TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &g.unit) != 0;
  g.hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &g.x) != 0;
  g.hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &g.y) != 0;
  // The private tag is fetched as a count and a pointer. The pointer refers to memory of the open
  // TIFF handle, so only the tag's presence is kept past TIFFClose.
  uint32_t n = 0;
  const char* v = nullptr;
  g.hasBrax = TIFFGetField(t, kTiffTagBraxMetaData, &n, &v) != 0;
  g.strips = TIFFNumberOfStrips(t);
  TIFFClose(t);
  return g;
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST_F(TiffTest, BilevelPictureIsOneGroup4StripWithStoredBits) {
  const Bits bits = Drawing(203, 77);
  Held pic(BilevelPicture(bits));
  pic->xDensity = 300;
  pic->yDensity = 200;
  ImageFile file(pic.Get());
  const std::string path = Path("bilevel.tif");
  ASSERT_EQ(file.Save(path.c_str(), 0), 1);

  const Tags g = ReadTags(path);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.width, 203u);
  EXPECT_EQ(g.height, 77u);
  EXPECT_EQ(g.bps, 1);
  EXPECT_EQ(g.spp, 1);
  EXPECT_EQ(g.compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(g.photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(g.strips, 1u);
  EXPECT_EQ(g.rowsPerStrip, 77u);
  EXPECT_EQ(g.orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(g.planar, PLANARCONFIG_CONTIG);
  EXPECT_TRUE(g.hasUnit);
  EXPECT_EQ(g.unit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(g.x, 300);
  EXPECT_FLOAT_EQ(g.y, 200);
  EXPECT_FALSE(g.hasBrax);
  // MinIsBlack: the file's bits are the stored bits, top row first.
  EXPECT_TRUE(LibtiffBits(path) == bits);

  Held back(ReadPage(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bitsPerPixel, 1);
  EXPECT_EQ(back->layout, kImageLayoutGrey);
  EXPECT_TRUE(PictureBits(back.Get()) == bits);
  EXPECT_EQ(back->resolutionUnit, kImageUnitInch);
  EXPECT_FLOAT_EQ(back->xDensity, 300);
  EXPECT_FLOAT_EQ(back->yDensity, 200);
}

TEST_F(TiffTest, ColourPicturesAreUncompressedRgbWithoutAlpha) {
  // 24-bit B,G,R through the front end (it hands the writer R,G,B,A) and the direct writer fed
  // each colour layout: the same R,G,B samples in the file every time.
  const int32_t w = 37, h = 11;
  auto expected = [](int32_t x, int32_t y, int c) { return static_cast<uint8_t>((x * 7 + y * 13 + c * 80) & 0xFF); };
  for (int32_t layout : {kImageLayoutBGR, kImageLayoutRGB, kImageLayoutRGBA, kImageLayoutABGR}) {
    SCOPED_TRACE(layout);
    const int32_t size[2] = {w, h};
    const int32_t bits = layout >= kImageLayoutRGBA ? 32 : 24;
    Held pic(new ImagePtr(size, bits, layout, nullptr, true));
    const int32_t stride = bits / 8;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        BYTE* p = pic->GetRow(h - 1 - y) + x * stride;
        const uint8_t r = expected(x, y, 0), g = expected(x, y, 1), b = expected(x, y, 2);
        switch (layout) {
          case kImageLayoutBGR:
            p[0] = b, p[1] = g, p[2] = r;
            break;
          case kImageLayoutRGB:
            p[0] = r, p[1] = g, p[2] = b;
            break;
          case kImageLayoutRGBA:
            p[0] = r, p[1] = g, p[2] = b, p[3] = 9;
            break;
          default:
            p[0] = 9, p[1] = b, p[2] = g, p[3] = r;
        }
      }
    const std::string path = Path("colour" + std::to_string(layout) + ".tif");
    if (layout == kImageLayoutBGR) {
      ImageFile file(pic.Get());
      ASSERT_EQ(file.Save(path.c_str(), kFormatTIFF), 1);
    } else {
      ASSERT_EQ(TiffCodec::Write(path.c_str(), pic.Get(), CodecParams()), 1);
    }
    const Tags g = ReadTags(path);
    EXPECT_EQ(g.bps, 8);
    EXPECT_EQ(g.spp, 3);
    EXPECT_EQ(g.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(g.compression, COMPRESSION_NONE);
    EXPECT_EQ(g.rowsPerStrip, static_cast<uint32_t>(8192 / (3 * w)));
    // No resolution at all when both are 0.
    EXPECT_FALSE(g.hasUnit);
    EXPECT_FALSE(g.hasX);
    EXPECT_FALSE(g.hasY);

    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
    int bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      ASSERT_EQ(TIFFReadScanline(t, line.data(), static_cast<uint32_t>(y), 0), 1);
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) bad += line[x * 3 + c] != expected(x, y, c);
    }
    TIFFClose(t);
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(TiffTest, WideRgbRowsGetOneRowPerStripAtLeast) {
  const int32_t size[2] = {3000, 4};
  Held pic(new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true));
  const std::string path = Path("wide.tif");
  ASSERT_EQ(TiffCodec::Write(path.c_str(), pic.Get(), CodecParams()), 1);
  EXPECT_EQ(ReadTags(path).rowsPerStrip, 1u);
}

TEST_F(TiffTest, GreyPicturesAreWrittenAsEightBitGrey) {
  // 8-bit grey keeps its values; 16-bit grey with alpha keeps its grey byte.
  const int32_t w = 29, h = 6;
  for (int32_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const int32_t size[2] = {w, h};
    Held pic(new ImagePtr(size, bits, kImageLayoutGrey, nullptr, true));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        BYTE* p = pic->GetRow(h - 1 - y) + x * (bits / 8);
        p[0] = static_cast<BYTE>(x * 8 + y);
        if (bits == 16) p[1] = 0x55;
      }
    const std::string path = Path("grey" + std::to_string(bits) + ".tif");
    ImageFile file(pic.Get());
    ASSERT_EQ(file.Save(path.c_str(), 0), 1);
    const Tags g = ReadTags(path);
    EXPECT_EQ(g.bps, 8);
    EXPECT_EQ(g.spp, 1);
    EXPECT_EQ(g.photometric, PHOTOMETRIC_MINISBLACK);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
    int bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      ASSERT_EQ(TIFFReadScanline(t, line.data(), static_cast<uint32_t>(y), 0), 1);
      for (int32_t x = 0; x < w; ++x) bad += line[x] != static_cast<uint8_t>(x * 8 + y);
    }
    TIFFClose(t);
    EXPECT_EQ(bad, 0);

    // Grey files come back through the RGBA reader as R = G = B.
    ImageFile load;
    ASSERT_EQ(load.Load(path.c_str(), 0, 0), 1);
    ImagePtr* p = load.GetImage();
    EXPECT_EQ(p->layout, kImageLayoutBGR);
    EXPECT_EQ(p->GetRow(h - 1)[3 * 5 + 1], 5 * 8);
    EXPECT_EQ(p->GetRow(0)[3 * 2], 2 * 8 + h - 1);
  }
}

TEST_F(TiffTest, FractionalDensitiesAreWrittenTruncated) {
  Held pic(BilevelPicture(Drawing(16, 16)));
  pic->xDensity = 72.5f;
  pic->yDensity = 72.5f;
  ImageFile file(pic.Get());
  const std::string path = Path("d.tif");
  ASSERT_EQ(file.Save(path.c_str(), 0), 1);
  const Tags g = ReadTags(path);
  EXPECT_FLOAT_EQ(g.x, 72);
  EXPECT_FLOAT_EQ(g.y, 72);
  EXPECT_EQ(g.unit, RESUNIT_INCH);
}

// The codec's compression field starts as Deflate (32946); the writer chooses its own.
TEST_F(TiffTest, CodecCompressionFieldIsDeflate) {
  EXPECT_EQ(TiffCodec().compression, 32946);
  EXPECT_EQ(TiffCodec(COMPRESSION_DEFLATE, 0, 0).compression, 32946);
}

TEST_F(TiffTest, WriteFailuresAreFailures) {
  Held pic(BilevelPicture(Drawing(64, 64)));
  {
    Recorder rec;
    EXPECT_EQ(TiffCodec::Write(Path("missing/dir/x.tif").c_str(), pic.Get(), CodecParams()), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0], "QELImage: TIFF|Unable to open file.\n");
  }
  // A medium that is full: every write fails, whether in the rows or the directory.
  const int32_t size[2] = {40, 40};
  Held colour(new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true));
  Recorder rec;
  EXPECT_EQ(TiffCodec::Write("/dev/full", pic.Get(), CodecParams()), 0);
  EXPECT_EQ(TiffCodec::Write("/dev/full", colour.Get(), CodecParams()), 0);
}

// ---------------------------------------------------------------------------------------------
// Reader: bilevel paths

TEST_F(TiffTest, MinIsWhiteFileIsInvertedOnLoadAndWrittenBackMinIsBlack) {
  const Bits bits = Drawing(130, 40);
  const std::string path = Path("white.tif");
  ASSERT_TRUE(WriteBilevel(path, bits, BilevelSpec(bits, COMPRESSION_CCITTFAX4)));
  Held pic(ReadPage(path));
  ASSERT_TRUE(pic);
  // Set bits of the file are ink (black); stored set bits are white.
  EXPECT_TRUE(PictureBits(pic.Get()) == Inverted(bits));
  // The drawing's ink is the minority.
  EXPECT_EQ(pic->polarity, 0);

  const std::string back = Path("back.tif");
  ASSERT_EQ(TiffCodec::Write(back.c_str(), pic.Get(), CodecParams()), 1);
  EXPECT_EQ(ReadTags(back).photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_TRUE(LibtiffBits(back) == Inverted(bits));
}

TEST_F(TiffTest, FaxFileWhoseBitsPerSampleSaysEightReadsAsBilevel) {
  // Single strip, several strips and tiles: each is decoded with BitsPerSample 1.
  const Bits bits = Drawing(96, 70);
  struct Case {
    const char* name;
    uint16_t compression;
    uint32_t rowsPerStrip, tile;
  } cases[] = {{"g4", COMPRESSION_CCITTFAX4, 0, 0},
               {"g4strips", COMPRESSION_CCITTFAX4, 16, 0},
               {"g3", COMPRESSION_CCITTFAX3, 0, 0},
               {"g4tiles", COMPRESSION_CCITTFAX4, 0, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recipe s = BilevelSpec(bits, c.compression);
    s.rowsPerStrip = c.rowsPerStrip;
    s.tileWidth = s.tileLength = c.tile;
    const std::string path = Path(std::string(c.name) + ".tif");
    ASSERT_TRUE(WriteBilevel(path, bits, s));
    ASSERT_TRUE(RewriteField(path, TIFFTAG_BITSPERSAMPLE, 8));
    ASSERT_EQ(ReadTags(path).bps, 8);
    Held pic(ReadPage(path));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->bitsPerPixel, 1);
    EXPECT_TRUE(PictureBits(pic.Get()) == Inverted(bits));
    EXPECT_EQ(TiffWarningCount(), 0);
    int32_t size[2] = {0, 0};
    uint16_t depth = 0;
    EXPECT_EQ(TiffCodec::GetInfo(path.c_str(), CodecParams(), size, &depth), 1);
    EXPECT_EQ(depth, 1);
  }
}

TEST_F(TiffTest, TiledBilevelFilesReadFlatAndIntoTheTileCache) {
  // Tiles of the cache's size (Group 4 goes in still coded, others decoded), smaller tiles, and
  // a picture width that ends inside the last tile column.
  const Bits bits = Drawing(1100, 600);
  struct Case {
    const char* name;
    uint16_t compression, fillOrder;
    uint32_t tile;
  } cases[] = {{"g4-512", COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, 512},
               {"g4-512-lsb", COMPRESSION_CCITTFAX4, FILLORDER_LSB2MSB, 512},
               {"lzw-512", COMPRESSION_LZW, FILLORDER_MSB2LSB, 512},
               {"none-256", COMPRESSION_NONE, FILLORDER_MSB2LSB, 256},
               {"g4-128", COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recipe s = BilevelSpec(bits, c.compression);
    s.tileWidth = s.tileLength = c.tile;
    s.fillOrder = c.fillOrder;
    const std::string path = Path(std::string(c.name) + ".tif");
    ASSERT_TRUE(WriteBilevel(path, bits, s));
    Held flat(ReadPage(path));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->layout, kImageLayoutGrey);
    EXPECT_TRUE(PictureBits(flat.Get()) == Inverted(bits));

    const uint8_t previous = image_set_tiled_reading(1);
    Held tiled(ReadPage(path));
    image_set_tiled_reading(previous);
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->layout, kImageLayoutTiled);
    EXPECT_EQ(tiled->tilesTopDown & 1, 1);
    EXPECT_TRUE(PictureBits(tiled.Get()) == Inverted(bits));

    // A tiled picture handed to the writer directly is written from its rows.
    const std::string back = Path(std::string(c.name) + "-back.tif");
    ASSERT_EQ(TiffCodec::Write(back.c_str(), tiled.Get(), CodecParams()), 1);
    EXPECT_TRUE(LibtiffBits(back) == Inverted(bits));
  }
}

TEST_F(TiffTest, StripFilesOfEveryCompressionReadTheSameBits) {
  // LZW, JPEG-capable builds and the rest simply read; the strip path takes whatever libtiff
  // decodes.
  const Bits bits = Drawing(77, 45);
  for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE,
                               COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4, COMPRESSION_CCITTRLE}) {
    SCOPED_TRACE(compression);
    Recipe s = BilevelSpec(bits, compression);
    s.rowsPerStrip = 8;
    const std::string path = Path("c" + std::to_string(compression) + ".tif");
    ASSERT_TRUE(WriteBilevel(path, bits, s));
    Held pic(ReadPage(path));
    ASSERT_TRUE(pic);
    EXPECT_TRUE(PictureBits(pic.Get()) == Inverted(bits));
  }
}

// ---------------------------------------------------------------------------------------------
// Pages

TEST_F(TiffTest, PagesSkipReducedResolutionDirectories) {
  // Three pages of widths 40, 48, 56, each followed by a reduced image of width 8.
  std::vector<std::pair<Recipe, Bytes>> dirs;
  for (uint32_t w : {40u, 48u, 56u}) {
    const Bits page = Drawing(w, 20, w);
    dirs.push_back({BilevelSpec(page, COMPRESSION_CCITTFAX4), page.data});
    const Bits small = Drawing(8, 4);
    Recipe s = BilevelSpec(small);
    s.subfileType = FILETYPE_REDUCEDIMAGE;
    dirs.push_back({s, small.data});
  }
  const std::string path = Path("pages.tif");
  ASSERT_TRUE(WriteTiff(path, dirs));
  EXPECT_EQ(ImageFile::GetPageCount(path.c_str()), 3);

  struct Case {
    int32_t page, width;
  } cases[] = {{0, 40}, {1, 48}, {2, 56}, {-1, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Held p(ReadPage(path, c.page));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size[0], c.width);
  }
  Recorder rec;
  EXPECT_EQ(ReadPage(path, 3), nullptr);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: TIFF|Invalid page number: 3 (3 in file)\n");

  // Size queries count every directory: directory 1 is the first reduced image.
  int32_t format = 0, size[2] = {0, 0}, layout = 0;
  uint16_t bitsOut = 0;
  uint64_t bytes = 0;
  ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bitsOut, &layout, &bytes, 1));
  EXPECT_EQ(format, kFormatTIFF);
  EXPECT_EQ(size[0], 8);
  EXPECT_EQ(bitsOut, 1);
  EXPECT_EQ(layout, kImageLayoutGrey);
  ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bitsOut, &layout, &bytes, 2));
  EXPECT_EQ(size[0], 48);

  // Through the front end, page 2 is the third page.
  ImageFile file;
  ASSERT_EQ(file.Load(path.c_str(), 0, 2), 1);
  EXPECT_EQ(file.GetImage()->size[0], 56);
  EXPECT_EQ(file.GetImage()->levels, 2);
}

TEST_F(TiffTest, FileOfOnlyReducedImagesHasNoPagesButReadsItsFirstDirectory) {
  std::vector<std::pair<Recipe, Bytes>> dirs;
  for (uint32_t w : {24u, 16u}) {
    const Bits b = Drawing(w, 10);
    Recipe s = BilevelSpec(b);
    s.subfileType = FILETYPE_REDUCEDIMAGE;
    dirs.push_back({s, b.data});
  }
  const std::string path = Path("reduced.tif");
  ASSERT_TRUE(WriteTiff(path, dirs));
  EXPECT_EQ(ImageFile::GetPageCount(path.c_str()), 0);
  Held p(ReadPage(path));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size[0], 24);
  Recorder rec;
  EXPECT_EQ(ReadPage(path, 1), nullptr);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: TIFF|Invalid page number: 1 (1 in file)\n");
}

// ---------------------------------------------------------------------------------------------
// The private tag

std::string Strings(int n, const char* stem = "value") {
  // Each string keeps its terminator inside the result: two of them give "value1", a zero byte,
  // "value2" and a zero byte, 14 bytes in all. The zero is appended as a single char because
  // appending a literal would stop before it.
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(stem) + std::to_string(i + 1) + '\0';
  return s;
}

std::vector<std::pair<std::string, std::string>> Comments(ImagePtr* p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int32_t i = 0; i < p->GetCommentCount(); ++i) {
    ImgString k, v;
    p->GetComment(i, k, v);
    // The value is taken with its stored length, so a stray zero byte inside it would make the
    // comparison fail and not go unseen.
    out.push_back({std::string(k.GetText()), std::string(v.GetText(), static_cast<size_t>(v.GetLength()))});
  }
  return out;
}

TEST_F(TiffTest, PrivateTagStringsBecomeLabelledComments) {
  const std::string longFirst = std::string(70000, 'x') + '\0' + "second" + '\0';
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::vector<std::string> expected;  // empty: no comments at all
  } cases[] = {
      {"twelve",
       Strings(12),
       {"value1", "value2", "value3", "value4", "value5", "value6", "value7", "value8", "value9", "value10", "value11",
        "value12"}},
      {"three", Strings(3), {"value1", "value2", "value3", "", "", "", "", "", "", "", "", ""}},
      {"none", std::nullopt, {}},
      // The last string ends with the value, without its terminator (libtiff puts one in place
      // of its last byte).
      {"unterminated", std::string("ab\0cd", 5), {"ab", "c", "", "", "", "", "", "", "", "", "", ""}},
      // More strings than labels: the extra ones are not comments.
      {"fourteen",
       Strings(14),
       {"value1", "value2", "value3", "value4", "value5", "value6", "value7", "value8", "value9", "value10", "value11",
        "value12"}},
      // Positions past 65535 bytes: the walk counts in the field's 32-bit count type.
      {"long", longFirst, {std::string(70000, 'x'), "second", "", "", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bits b = Drawing(16, 8);
    Recipe s = BilevelSpec(b);
    s.brax = c.value;
    const std::string path = Path(std::string(c.name) + ".tif");
    ASSERT_TRUE(WriteBilevel(path, b, s));
    Held p(ReadPage(path));
    ASSERT_TRUE(p);
    const auto comments = Comments(p.Get());
    ASSERT_EQ(comments.size(), c.expected.size());
    for (size_t i = 0; i < comments.size(); ++i) {
      EXPECT_EQ(comments[i].first, kTiffMetaDataLabels[i]);
      EXPECT_EQ(comments[i].second, c.expected[i]) << i;
    }
  }
  EXPECT_STREQ(kTiffMetaDataLabels[0], "Part Number");
  EXPECT_STREQ(kTiffMetaDataLabels[7], "Raster Method Used to create original TIFF");
  EXPECT_STREQ(kTiffMetaDataLabels[11], "Part ID");
}

TEST_F(TiffTest, CommentsAreNotWritten) {
  Held p(BilevelPicture(Drawing(16, 8)));
  p->AddComment("Part Number", "123");
  const std::string path = Path("c.tif");
  ASSERT_EQ(TiffCodec::Write(path.c_str(), p.Get(), CodecParams()), 1);
  EXPECT_FALSE(ReadTags(path).hasBrax);
}

// ---------------------------------------------------------------------------------------------
// Counting of libtiff's messages

// A block of ink in the middle of white rows.
Bits Box(uint32_t w, uint32_t h) {
  // Starts all white and then sets columns 10 to 29 in the middle half of the rows: for a height
  // of 40, rows 10 to 29. The width must be at least 30 for the box to fit.
  Bits b{w, h, Bytes(static_cast<size_t>((w + 7) / 8) * h, 0)};
  for (uint32_t y = h / 4; y < h * 3 / 4; ++y)
    for (uint32_t x = 10; x < 30; ++x) b.Set(x, y, true);
  return b;
}

// A fax file coded at width 64 whose ImageWidth says 60. Group 3 warns at every line (each
// white run reaches past the width); Group 4 of an inverted box warns once, at its first line.
std::string MismatchedFaxFile(const std::string& path, uint32_t height, uint16_t compression) {
  const Bits b = compression == COMPRESSION_CCITTFAX3 ? Box(64, height) : Inverted(Box(64, height));
  // Failure is passed back as an empty path, since googletest's ASSERT macros work only in
  // functions that return void. Callers check for it.
  if (!WriteBilevel(path, b, BilevelSpec(b, compression))) return "";
  if (!RewriteField(path, TIFFTAG_IMAGEWIDTH, 60u)) return "";
  return path;
}

// Warnings raised while the first directory is read count once, not again when the page is
// selected: two of them stay within the default limit.
TEST_F(TiffTest, DirectoryWarningsCountOnce) {
  const std::string path = std::string(QEL_TEST_DATA) + "/tiff/two-directory-warnings.tif";
  Recorder rec;
  Held p(ReadPage(path));
  EXPECT_TRUE(p);
  EXPECT_EQ(TiffWarningCount(), 2);
  EXPECT_EQ(rec.err, "");
  ImageFile file;
  EXPECT_EQ(file.Load(path.c_str()), 1);
}

TEST_F(TiffTest, WarningsAboveTheLimitFailABilevelLoad) {
  const std::string manyWarnings = MismatchedFaxFile(Path("g3.tif"), 40, COMPRESSION_CCITTFAX3);
  // Group 4 reports a mismatched width once.
  const std::string oneWarning = MismatchedFaxFile(Path("g4.tif"), 40, COMPRESSION_CCITTFAX4);
  ASSERT_FALSE(manyWarnings.empty());
  ASSERT_FALSE(oneWarning.empty());
  {
    Recorder rec;
    EXPECT_EQ(ReadPage(manyWarnings), nullptr);
    EXPECT_EQ(rec.err, "Too many warnings.  Load failed.\n");
    EXPECT_TRUE(rec.boxes.empty());
    // The load stopped at the line of the third warning.
    EXPECT_EQ(TiffWarningCount(), 3);
    Held one(ReadPage(oneWarning));
    EXPECT_TRUE(one);
    EXPECT_EQ(TiffWarningLimit(), 2);
  }
  {
    WarningLimit limit("0");
    Recorder rec;
    EXPECT_EQ(ReadPage(oneWarning), nullptr);
    EXPECT_EQ(rec.err, "Too many warnings.  Load failed.\n");
  }
  {
    WarningLimit limit("100");
    Held many(ReadPage(manyWarnings));
    EXPECT_TRUE(many);
    EXPECT_EQ(TiffWarningCount(), 40);
  }
  // The limit stays when the variable goes away.
  {
    WarningLimit limit("7");
    TiffInstallHandlers();
    unsetenv("QEL_TIFF_MAX_WARNINGS");
    TiffInstallHandlers();
    EXPECT_EQ(TiffWarningLimit(), 7);
  }
  EXPECT_EQ(TiffWarningLimit(), 2);
}

TEST_F(TiffTest, ColourLoadNeverFailsOnWarnings) {
  // An RGB file whose private tag has no terminator: libtiff warns while reading the directory.
  const int32_t w = 8, h = 4;
  Recipe s;
  s.width = w;
  s.height = h;
  s.bitsPerSample = 8;
  s.samples = 3;
  s.photometric = PHOTOMETRIC_RGB;
  s.brax = std::string("abc", 3);
  const std::string path = Path("rgb.tif");
  ASSERT_TRUE(WriteTiff(path, {{s, Bytes(w * h * 3, 100)}}));
  WarningLimit limit("0");
  Held p(ReadPage(path));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->layout, kImageLayoutRGBA);
  EXPECT_EQ(p->GetRow(0)[0], 100);
  EXPECT_EQ(p->GetRow(0)[3], 255);
}

TEST_F(TiffTest, UnknownPrivateTagsAreNotWarnings) {
  const Bits b = Drawing(32, 16);
  Recipe s = BilevelSpec(b, COMPRESSION_CCITTFAX4);
  s.unknownTags = 30;
  const std::string path = Path("private.tif");
  ASSERT_TRUE(WriteBilevel(path, b, s));
  WarningLimit limit("0");
  Held p(ReadPage(path));
  ASSERT_TRUE(p);
  EXPECT_EQ(TiffWarningCount(), 0);
  EXPECT_EQ(TiffErrorCount(), 0);
}

TEST_F(TiffTest, LibtiffMessagesReachAHandlerInstalledBeforeButNeverTheUser) {
  // A handler that replaced the hook is called on after counting; libtiff's own printer is not.
  static int forwarded = 0;
  forwarded = 0;
  TIFFSetWarningHandler([](const char*, const char*, va_list) { ++forwarded; });
  const std::string path = MismatchedFaxFile(Path("g4.tif"), 20, COMPRESSION_CCITTFAX4);
  ASSERT_FALSE(path.empty());
  Recorder rec;
  Held p(ReadPage(path));
  EXPECT_TRUE(p);
  EXPECT_EQ(TiffWarningCount(), 1);
  EXPECT_EQ(forwarded, 1);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_TRUE(rec.err.empty());
  TIFFSetWarningHandler(nullptr);
  TiffInstallHandlers();
}

// ---------------------------------------------------------------------------------------------
// Failures of the reader and the probes

TEST_F(TiffTest, OpenFailuresAreReportedWithTheirMessages) {
  const std::string missing = Path("missing.tif");
  Recorder rec;
  EXPECT_EQ(ReadPage(missing), nullptr);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: TIFF|Error opening image file '" + missing + "'\n");
  int32_t size[2] = {5, 5};
  uint16_t bits = 0;
  EXPECT_EQ(TiffCodec::GetInfo(missing.c_str(), CodecParams(), size, &bits), 0);
  // Read has already run by now, so this exact text also shows that Read reports through the
  // message box alone and GetInfo through the error stream.
  EXPECT_EQ(rec.err, "Error opening TIFF file!\n");
  EXPECT_EQ(TiffCodec::CountPages(missing.c_str(), CodecParams()), 0);
  EXPECT_TRUE(rec.out.empty());
}

}  // namespace
