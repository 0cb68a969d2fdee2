// TIFF codec against the outside tools: files that tiffcp and pamtotiff make read right here, and
// our files pass tiffinfo, show the expected tags in tiffdump and open in Pillow and tiff2rgba.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <map>
#include <regex>
#include <string>

#include "imagelib/imagefile.h"
#include "imagelib/tilecache.h"
#include "tests/imagelib/tiff_testkit.h"

namespace {

using namespace tiffkit;

// Checks the codec in both directions by running command-line tools through the shell. In one, a
// tool makes the file and ImageFile loads it, so the pixels can be compared with known ones; in
// the other, a picture built in memory is saved and the tools' exit status and printed text are
// compared. Picture rows count from the bottom while files and Bits start at the top, so pixel
// checks flip the row index. Each test skips itself when the tool it needs is missing, and works
// on files in the fixture's scratch directory.
class TiffToolsTest : public TempDir {};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The bits of a file loaded through the front end (flat), or empty bits.
Bits LoadedBits(const std::string& path) {
  ImageFile file;
  // A failed load gives a 0 x 0 bitmap, which compares unequal to any real drawing, so callers
  // need no separate status check.
  if (file.Load(path.c_str(), 0, 0) != 1) return Bits{};
  return PictureBits(file.GetImage());
}

// tiffdump's entries of the first directory: tag number -> "TYPE count<values>".
std::map<int, std::string> DumpTags(const std::string& path) {
  std::map<int, std::string> tags;
  const std::string out = ShellOutput("tiffdump " + Quote(path) + " 2>&1");
  // "Name (tag) TYPE (n) count<values>"; tags libtiff has no name for: "tag (0xhex) ...".
  static const std::regex line(R"(^(\S+) \((\w+)\) (\S+) \(\d+\) (\d+)<(.*)>$)");
  size_t start = 0;
  int directories = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // A last line without a newline is still parsed; start then moves past the end and stops the
    // loop.
    if (end == std::string::npos) end = out.size();
    const std::string l = out.substr(start, end - start);
    start = end + 1;
    // The second "Directory " line ends the parse, so tags of later pages cannot overwrite those
    // of the first.
    if (l.rfind("Directory ", 0) == 0 && ++directories > 1) break;
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    // A hex number in parentheses means the decimal tag stands in the name's place: "34967
    // (0x8897)" gives 34967 from the first group. Base-10 stoi on "0x8897" would stop at the x and
    // return 0.
    const int tag = m[2].str().rfind("0x", 0) == 0 ? std::stoi(m[1]) : std::stoi(m[2]);
    tags[tag] = m[3].str() + " " + m[4].str() + "<" + m[5].str() + ">";
  }
  return tags;
}

TEST_F(TiffToolsTest, FilesMadeByTiffcpReadRight) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  // 1030 is no multiple of 8 or 512: rows end in 2 fill bits, and 512-pixel tiles need 3 across
  // and 2 down, with only 6 pixels used in the last column.
  const Bits bits = Drawing(1030, 700);
  const std::string source = Path("source.tif");
  ASSERT_TRUE(WriteBilevel(source, bits, BilevelSpec(bits)));
  const Bits expected = Inverted(bits);  // MinIsWhite: the file's set bits are ink
  // Covers the compression schemes with strips, tiles and both fill orders; "-r 7" cuts the 700
  // rows into 100 strips.
  const char* options[] = {"-c none",
                           "-c lzw",
                           "-c packbits",
                           "-c zip",
                           "-c g3",
                           "-c g3:2d",
                           "-c g4",
                           "-c g4 -t -w 512 -l 512",
                           "-c none -t -w 512 -l 512",
                           "-c g4 -f lsb2msb",
                           "-c g3 -f lsb2msb",
                           "-c g4 -t -w 512 -l 512 -f lsb2msb",
                           "-c lzw -r 7"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    const std::string made = Path("made.tif");
    int status = 0;
    ShellOutput("tiffcp " + std::string(option) + " " + Quote(source) + " " + Quote(made) + " 2>&1", &status);
    // Every option writes the same file name, so going on after a failed tiffcp could test the
    // previous option's file.
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(LoadedBits(made) == expected);

    // The tiled-reading switch gives the same picture from the tile cache.
    const uint8_t previous = image_set_tiled_reading(1);
    ImageFile tiled;
    const int32_t loaded = tiled.Load(made.c_str(), 0, 0);
    // Restored before the assertion, because a failing ASSERT leaves the test at once and the
    // switch would stay on for later tests.
    image_set_tiled_reading(previous);
    ASSERT_EQ(loaded, 1);
    // Without this check a load that ignored the switch would pass, as a flat picture has the same
    // bits.
    EXPECT_EQ(tiled.GetImage()->layout, kImageLayoutTiled);
    EXPECT_TRUE(PictureBits(tiled.GetImage()) == expected);
  }
}

TEST_F(TiffToolsTest, ColourFilesMadeByTiffcpRead) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  const uint32_t w = 45, h = 31;
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // The largest values are 220, 240 and 200, so nothing wraps, and each channel has its own
      // gradient, which exposes swapped channels or flipped rows.
      p[0] = static_cast<uint8_t>(x * 5), p[1] = static_cast<uint8_t>(y * 8), p[2] = static_cast<uint8_t>(200 - x);
    }
  Recipe s;
  s.width = w;
  s.height = h;
  s.bitsPerSample = 8;
  s.samples = 3;
  s.photometric = PHOTOMETRIC_RGB;
  const std::string source = Path("rgb.tif");
  ASSERT_TRUE(WriteTiff(source, {{s, rgb}}));
  // JPEG is lossy; every other scheme gives the samples back exactly. Debian's libtiff decodes
  // JPEG, so such files simply read.
  struct Case {
    const char* option;
    // Largest difference allowed in any one sample.
    int tolerance;
  } cases[] = {{"-c none", 0},     {"-c lzw:2", 0},    {"-c zip", 0},
               {"-c packbits", 0}, {"-c jpeg:95", 24}, {"-c zip -t -w 16 -l 16", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string made = Path("made.tif");
    int status = 0;
    ShellOutput("tiffcp " + std::string(c.option) + " " + Quote(source) + " " + Quote(made) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    ImageFile file;
    ASSERT_EQ(file.Load(made.c_str(), 0, 0), 1);
    ImagePtr* p = file.GetImage();
    // The loop below steps 3 bytes per pixel, which holds only for this layout.
    ASSERT_EQ(p->layout, kImageLayoutBGR);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // File row 0 is picture row 30, the topmost.
        const BYTE* q = p->GetRow(static_cast<int32_t>(h - 1 - y)) + x * 3;
        const uint8_t* e = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        // Pixels are stored B, G, R, so red (ch 0) is compared with q[2].
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(q[2 - ch]) - int(e[ch])));
      }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(TiffToolsTest, Group4FileMadeByPamtotiffReads) {
  if (!HaveTool("pamtotiff") || !HaveTool("pbmmake")) GTEST_SKIP() << "netpbm missing";
  const std::string made = Path("pam.tif");
  int status = 0;
  // A 50 x 30 grey-dithered bitmap: pbmmake -g gives alternate pixels set.
  ShellOutput("pbmmake -g 50 30 | pamtotiff -g4 > " + Quote(made) + " 2>/dev/null", &status);
  // A pipeline's status is that of its last command, pamtotiff; the size checks below also catch
  // bad input from pbmmake.
  ASSERT_EQ(status, 0);
  const Bits loaded = LoadedBits(made);
  // These must be assertions: after a failed load the bitmap is empty and Get would read outside
  // its data.
  ASSERT_EQ(loaded.width, 50u);
  ASSERT_EQ(loaded.height, 30u);
  // pbm's set bits (odd x + y) are ink: stored clear.
  int bad = 0;
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 50; ++x) bad += loaded.Get(x, y) != ((x + y) % 2 == 0);
  EXPECT_EQ(bad, 0);
}

TEST_F(TiffToolsTest, OurFilesPassTiffinfoAndShowTheirTagsInTiffdump) {
  if (!HaveTool("tiffinfo") || !HaveTool("tiffdump")) GTEST_SKIP() << "libtiff-tools missing";
  const Bits bits = Drawing(203, 77);
  ImageFile bilevel(BilevelPicture(bits));
  // The density is set only here; the colour picture keeps its defaults and must come out without
  // resolution tags.
  bilevel.GetImage()->xDensity = 300;
  bilevel.GetImage()->yDensity = 300;
  const std::string g4 = Path("g4.tif");
  ASSERT_EQ(bilevel.Save(g4.c_str(), 0), 1);

  const int32_t size[2] = {50, 20};
  ImageFile colour(new ImagePtr(size, 24, kImageLayoutBGR, nullptr, true));
  const std::string rgb = Path("rgb.tif");
  ASSERT_EQ(colour.Save(rgb.c_str(), 0), 1);

  for (const std::string& path : {g4, rgb}) {
    SCOPED_TRACE(path);
    int status = 0;
    // The order of the redirections matters: the error stream goes to the captured output first,
    // then normal output is dropped. Reversed, both would be lost. -D makes tiffinfo decode the
    // image data as well as the tags.
    const std::string out = ShellOutput("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");  // nothing on the error stream: no warnings, no errors
  }

  // Looking up an absent tag with [] yields an empty string, so a missing entry fails its
  // comparison.
  auto g = DumpTags(g4);
  EXPECT_EQ(g[256], "SHORT 1<203>");
  EXPECT_EQ(g[257], "SHORT 1<77>");
  EXPECT_EQ(g[258], "SHORT 1<1>");
  EXPECT_EQ(g[259], "SHORT 1<4>");
  // Photometric 1 is MinIsBlack, in line with the stored form where a clear bit is ink.
  EXPECT_EQ(g[262], "SHORT 1<1>");
  EXPECT_EQ(g[274], "SHORT 1<1>");
  EXPECT_EQ(g[277], "SHORT 1<1>");
  EXPECT_EQ(g[278], "SHORT 1<77>");
  EXPECT_EQ(g[284], "SHORT 1<1>");
  EXPECT_EQ(g[296], "SHORT 1<2>");
  EXPECT_EQ(g[282], "RATIONAL 1<300>");
  EXPECT_EQ(g[283], "RATIONAL 1<300>");
  // The strip offset after "<" depends on the file's layout, so only type and count are compared.
  EXPECT_EQ(g[273].substr(0, 7), "LONG 1<");  // one strip
  EXPECT_EQ(g.count(34967), 0u);

  auto c = DumpTags(rgb);
  EXPECT_EQ(c[258], "SHORT 3<8 8 8>");
  EXPECT_EQ(c[259], "SHORT 1<1>");
  EXPECT_EQ(c[262], "SHORT 1<2>");
  EXPECT_EQ(c[277], "SHORT 1<3>");
  // A row takes 50 * 3 = 150 bytes and 8192 / 150 gives 54 rows, more than the 20 present, so one
  // strip holds the picture.
  EXPECT_EQ(c[278], "SHORT 1<" + std::to_string(8192 / 150) + ">");
  EXPECT_EQ(c.count(282) + c.count(283) + c.count(296), 0u);
}

TEST_F(TiffToolsTest, TiffdumpShowsThePrivateTagWeRead) {
  if (!HaveTool("tiffdump")) GTEST_SKIP() << "tiffdump missing";
  const Bits b = Drawing(16, 8);
  Recipe s = BilevelSpec(b);
  // The explicit length keeps the embedded NULs; built from the literal alone, the string would
  // end after "A1".
  s.brax = std::string("A1\0B2\0C3\0", 9);
  const std::string path = Path("brax.tif");
  ASSERT_TRUE(WriteBilevel(path, b, s));
  // tiffdump prints the value with its embedded NULs as escapes.
  const auto tags = DumpTags(path);
  ASSERT_EQ(tags.count(34967), 1u);
  EXPECT_EQ(tags.at(34967), "ASCII 9<A1\\0B2\\0C3\\0>");
  ImageFile file;
  ASSERT_EQ(file.Load(path.c_str(), 0, 0), 1);
  ImgString key, value;
  ASSERT_EQ(file.GetImage()->GetCommentCount(), 12);
  // Comments are numbered from 0, so index 2 takes the tag's third string.
  ASSERT_TRUE(file.GetImage()->GetComment(2, key, value));
  EXPECT_STREQ(key.GetText(), "ZELS Number");
  EXPECT_STREQ(value.GetText(), "C3");
}

TEST_F(TiffToolsTest, PillowAndTiff2rgbaOpenOurFiles) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  const Bits bits = Drawing(61, 23);
  ImageFile bilevel(BilevelPicture(bits));
  const std::string g4 = Path("g4.tif");
  ASSERT_EQ(bilevel.Save(g4.c_str(), 0), 1);
  // Pillow: mode "1" with white where our stored bit is set.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
      "print(im.mode, im.size[0], im.size[1], ''.join('1' if im.getpixel((x, y)) else '0' "
      "for y in range(im.size[1]) for x in range(im.size[0])))\n";
  const std::string py = Path("p.py");
  // Run from a file, the script's quotes and newlines need no shell escaping.
  WriteAll(py, Bytes(script.begin(), script.end()));
  std::string expected;
  // Same order as the script's loops: row by row from the top, left to right.
  for (uint32_t y = 0; y < bits.height; ++y)
    for (uint32_t x = 0; x < bits.width; ++x) expected += bits.Get(x, y) ? '1' : '0';
  int status = 0;
  EXPECT_EQ(ShellOutput("/usr/bin/python3 " + Quote(py) + " " + Quote(g4), &status), "1 61 23 " + expected + "\n");
  EXPECT_EQ(status, 0);

  // Colour: Pillow sees our R,G,B.
  const int32_t size[2] = {3, 2};
  ImageFile colour(new ImagePtr(size, 24, kImageLayoutBGR, nullptr, true));
  // Row 1 of 2 is the top one, so these bytes must appear at Pillow's (0, 0).
  BYTE* top = colour.GetImage()->GetRow(1);
  top[0] = 10, top[1] = 20, top[2] = 30;  // B, G, R of the top-left pixel
  const std::string rgb = Path("rgb.tif");
  ASSERT_EQ(colour.Save(rgb.c_str(), 0), 1);
  EXPECT_EQ(ShellOutput("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + rgb +
                        "'); print(im.mode, im.getpixel((0, 0)), im.getpixel((2, 1)))\""),
            "RGB (30, 20, 10) (0, 0, 0)\n");

  // Optional: without tiff2rgba the Pillow checks above still count. Only its exit status is
  // tested, not the picture it writes.
  if (HaveTool("tiff2rgba")) {
    for (const std::string& path : {g4, rgb}) {
      ShellOutput("tiff2rgba " + Quote(path) + " " + Quote(Path("o.tif")) + " 2>&1", &status);
      EXPECT_EQ(status, 0) << path;
    }
  }
}

}  // namespace
