// EPS writer: placement and bounding box, the file's text line by line, the hexadecimal sample
// lines, Ghostscript rendering our files at 72 dpi to our pixels and its bounding-box device
// agreeing with ours, and failures as 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/codecs/epscodec.h"
#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// std::getline makes no extra empty entry for a final line end, so the last element is the last
// written line and the tests can count back from the end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A picture whose pixel (x, y from the top) is easy to predict, in any colour layout.
void Fill(ImagePtr* p) {
  const int w = p->size[0], h = p->size[1];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stored bottom-up, so the top row, y = 0, starts at (h - 1) * rowBytes.
      const int32_t offset = (h - 1 - y) * p->rowBytes;
      image_put_pixel(p, offset, x, (x * 23 + y) & 255, (y * 41) & 255, (x / 4 * 60 + 5) & 255, 99);
    }
}

class EpsWriterTest : public testkit::ScratchTest {
 protected:
};

TEST_F(EpsWriterTest, PlacementOnThePage) {
  struct Case {
    int w, h, rotate, fit;
    float width, height;
  };
  // The area of 8 by 10.5 inches is 576 by 756 points. Fitting takes the smaller ratio: 800x600
  // gives min(576/800, 756/600) = 0.72, so 576x432; 600x800 gives min(0.96, 0.945), so 567x756.
  // Without fitting the 300 dpi decides: 800 * 72 / 300 = 192.
  const Case cases[] = {
      {800, 600, 0, 1, 576.0f, 432.0f},
      {600, 800, 0, 1, 567.0f, 756.0f},
      {800, 600, 0, 0, 192.0f, 144.0f},
      {600, 800, 1, 1, 576.0f, 432.0f},  // turned: as wide as the page
  };
  for (const Case& c : cases) {
    EpsCodec codec(8.0f, 10.5f, 0.25f, 0.25f, 300, c.rotate, c.fit);
    float w = 0, h = 0;
    int32_t x = 0, y = 0;
    codec.ComputePlacement(c.w, c.h, &w, &h, &x, &y);
    EXPECT_FLOAT_EQ(w, c.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(h, c.height) << c.w << "x" << c.h;
    // The margin of 0.25 inch is 18 points, whatever the rotation or fit.
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 18);
  }
}

TEST_F(EpsWriterTest, TheFileLineByLine) {
  Held picture(NewPicture(800, 600, 32, kImageLayoutRGBA));
  Fill(picture.Get());
  const std::string path = Path("a.eps");
  // The default CodecParams must give the same placement as the first case of PlacementOnThePage,
  // which the box and scale lines below rely on.
  ASSERT_EQ(EpsCodec::Write(path.c_str(), picture.Get(), CodecParams()), 1);
  const std::vector<std::string> lines = Lines(ReadText(path));
  ASSERT_GT(lines.size(), 40u);
  EXPECT_EQ(lines[0], "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_EQ(lines[1], "%%Title: " + path);
  EXPECT_EQ(lines[2], "%%Creator: QEL Image Library (Built on Aug 12 2002)");
  // The date has the ctime layout, where a day below 10 is padded with a space, hence [ 0-9]
  // before the digit.
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex("%%CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << lines[3];
  // The corners are offset and offset plus size: 18 + 576 = 594 and 18 + 432 = 450.
  EXPECT_EQ(lines[4], "%%BoundingBox: 18 18 594 450");
  EXPECT_EQ(lines[5], "%%EndComments");
  EXPECT_EQ(lines[6], "gsave");
  EXPECT_EQ(lines[7], "10 dict begin");
  EXPECT_EQ(lines[8], "/bwproc {");
  EXPECT_EQ(lines[23], "/colorimage where {pop} {");
  EXPECT_EQ(lines[24], "  /colorimage {pop pop /rgbproc exch def {bwproc} image} bind def");
  EXPECT_EQ(lines[25], "} ifelse");
  // The string holds one row of samples: 800 pixels of 3 bytes.
  EXPECT_EQ(lines[26], "/oneline 2400 string def");
  EXPECT_EQ(lines[27], "18 18 translate");
  EXPECT_EQ(lines[28], "576.000000 432.000000 scale");
  EXPECT_EQ(lines[29], "800 600 8");
  // The negative height in the image matrix makes the first row of data the top of the picture.
  EXPECT_EQ(lines[30], "[800 0 0 -600 0 600]");
  // readhexstring skips line ends and fills the whole string, so the data lines need not match the
  // picture's rows.
  EXPECT_EQ(lines[31], "{currentfile oneline readhexstring pop} bind");
  EXPECT_EQ(lines[32], "false 3 colorimage");
  // 11 pixels of 6 digits a line; alpha (99 = "63") never written as a sample.
  const size_t data = 33;
  const size_t pixels = 800 * 600;
  // Rounded up: 480000 pixels at 11 a line need 43637 lines.
  const size_t dataLines = (pixels + 10) / 11;
  ASSERT_EQ(lines.size(), data + dataLines + 5);
  for (size_t i = data; i < data + dataLines - 1; ++i) ASSERT_EQ(lines[i].size(), 66u) << i;
  // The last line takes what is left: 480000 - 11 * 43636 = 4 pixels, so 24 digits.
  EXPECT_EQ(lines[data + dataLines - 1].size(), 6 * (pixels - 11 * (dataLines - 1)));
  // The first pixel is the top-left one: red 0, green 0, blue 5.
  EXPECT_EQ(lines[data].substr(0, 6), "000005");
  // The line end before "end" closes the last data line.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"end", "grestore", "showpage", "%%Trailer", "%%EOF"}));
}

// A grey line holds 35 samples, or 70 digits, and is not broken at a row's end. The 80 samples
// here therefore fill lines of 35, 35 and 10.
TEST_F(EpsWriterTest, GreyLinesCarryTheBudgetAcrossRows) {
  Held picture(NewPicture(40, 2, 8, kImageLayoutGrey));
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 40; ++x) picture->pixels[r * picture->rowBytes + x] = static_cast<BYTE>(r * 100 + x);
  EpsCodec codec(8.0f, 10.5f, 0.25f, 0.25f, 300, 0, 1);
  ASSERT_EQ(codec.Write(Path("g.eps").c_str(), picture.Get()), 1);
  const std::vector<std::string> lines = Lines(ReadText(Path("g.eps")));
  ASSERT_EQ(lines[26], "/oneline 40 string def");
  ASSERT_EQ(lines[32], "image");
  ASSERT_EQ(lines[33].size(), 70u);
  ASSERT_EQ(lines[34].size(), 70u);
  ASSERT_EQ(lines[35].size(), 20u);
  // Top row (stored row 1: 100 + x) first; the second line ends it and starts the next.
  EXPECT_EQ(lines[33].substr(0, 4), "6465");
  // The top row's samples 35 to 39 are 135 to 139, hex 87 to 8b; the other 30 samples of this line
  // come from the next row.
  EXPECT_EQ(lines[34].substr(0, 10), "8788898a8b");
  EXPECT_EQ(lines[34].substr(10, 4), "0001");
  // Samples 30 to 39 of the bottom row, hex 1e to 27.
  EXPECT_EQ(lines[35], "1e1f2021222324252627");
  EXPECT_EQ(lines[36], "end");
}

TEST_F(EpsWriterTest, RotationTurnsThePicture) {
  Held picture(NewPicture(600, 800, 24, kImageLayoutBGR));
  EpsCodec codec(8.0f, 10.5f, 0.25f, 0.25f, 300, 1, 1);
  ASSERT_EQ(codec.Write(Path("r.eps").c_str(), picture.Get()), 1);
  const std::vector<std::string> lines = Lines(ReadText(Path("r.eps")));
  EXPECT_EQ(lines[4], "%%BoundingBox: 18 18 594 450");
  EXPECT_EQ(lines[26], "/oneline 1800 string def");
  // After the turn x runs up the page and y runs left. Moving y by -612 and then both by 18 puts
  // the origin at page point (594, 18); the picture reaches 576 left and 432 up, which is the box
  // above. The extra line moves the later header lines down by one.
  EXPECT_EQ(lines[27], "90 rotate 0 -612.000000 translate");
  EXPECT_EQ(lines[28], "18 18 translate");
  // The sides are swapped against the box because the scale applies in the turned axes.
  EXPECT_EQ(lines[29], "432.000000 576.000000 scale");
  EXPECT_EQ(lines[30], "600 800 8");
}

// Ghostscript's rendering of an EPS at 72 dpi cropped to its box: R, G, B top row first.
Bytes Render(const std::string& eps, int* w, int* h) {
  const std::string ppm = eps + ".ppm";
  if (ShellQuiet("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dEPSCrop -sOutputFile='" + ppm + "' '" + eps +
                 "'") != 0)
    return {};
  const std::string text = ReadText(ppm);
  // Four header tokens (comment lines skipped), then one white space before the samples.
  int values[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int token = 0; token < 4; ++token) {
    // Loops because a comment may be followed by more white space or another comment.
    for (;;) {
      while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at < text.size() && text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const size_t start = at;
    while (at < text.size() && !isspace(static_cast<unsigned char>(text[at]))) ++at;
    // Token 0 is the format's magic number, not a value; the others are width, height and maximum
    // sample.
    if (token > 0) values[token] = std::atoi(text.substr(start, at - start).c_str());
  }
  // Exactly one byte is skipped, since a sample may itself have the value of a white space
  // character.
  ++at;
  *w = values[1];
  *h = values[2];
  return Bytes(text.begin() + static_cast<long>(at), text.end());
}

TEST_F(EpsWriterTest, GhostscriptRendersOurPixels) {
  if (!HaveTool("gs")) GTEST_SKIP() << "no Ghostscript";
  ImagePtr* bilevel = NewPicture(19, 7, 1, kImageLayoutGrey);
  for (int r = 0; r < 7; ++r)
    for (int x = 0; x < 19; ++x)
      if ((x * r) % 5 == 1) bilevel->pixels[r * bilevel->rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  ImagePtr* grey = NewPicture(33, 12, 8, kImageLayoutGrey);
  // The cast wraps the sum at 256: the largest, 32 * 7 + 11 * 13 = 367, is stored as 111.
  for (int r = 0; r < 12; ++r)
    for (int x = 0; x < 33; ++x) grey->pixels[r * grey->rowBytes + x] = static_cast<BYTE>(x * 7 + r * 13);
  ImagePtr* bgr = NewPicture(27, 9, 24, kImageLayoutBGR);
  ImagePtr* rgba = NewPicture(14, 10, 32, kImageLayoutRGBA);
  Fill(bgr);
  Fill(rgba);
  Held pictures[] = {Held(bilevel), Held(grey), Held(bgr), Held(rgba)};
  // One point per pixel, at the page's corner.
  EpsCodec codec(8.0f, 10.5f, 0.0f, 0.0f, 72, 0, 0);
  // One point per pixel at 72 dpi gives one device pixel for each picture pixel, so samples can be
  // compared exactly, without tolerance.
  for (Held& p : pictures) {
    const int pw = p->size[0], ph = p->size[1];
    SCOPED_TRACE(std::to_string(pw) + "x" + std::to_string(ph) + "@" + std::to_string(p->bitsPerPixel));
    const std::string path = Path("gs.eps");
    ASSERT_EQ(codec.Write(path.c_str(), p.Get()), 1);
    int w = 0, h = 0;
    const Bytes got = Render(path, &w, &h);
    ASSERT_EQ(w, pw);
    ASSERT_EQ(h, ph);
    // Must hold before the loop below, which indexes got by these dimensions.
    ASSERT_EQ(got.size(), static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t r, g, b, a;
        // The rendering runs top-down and the picture bottom-up, so the row is mirrored. Alpha is
        // read but not compared, as the file carries none.
        image_get_pixel(p.Get(), (ph - 1 - y) * p->rowBytes, x, r, g, b, a);
        const uint8_t* q = &got[(static_cast<size_t>(y) * w + x) * 3];
        ASSERT_EQ(q[0], r) << x << "," << y;
        ASSERT_EQ(q[1], g) << x << "," << y;
        ASSERT_EQ(q[2], b) << x << "," << y;
      }
  }
}

TEST_F(EpsWriterTest, GhostscriptBoundingBoxAgrees) {
  if (!HaveTool("gs")) GTEST_SKIP() << "no Ghostscript";
  struct Case {
    int w, h;
    const char* box;
  };
  // The second case is limited by height: 756 / 80 = 9.45 makes it 567 wide, so the box ends at 18
  // + 567 = 585 and 18 + 756 = 774.
  for (const Case& c : {Case{80, 60, "18 18 594 450"}, Case{60, 80, "18 18 585 774"}}) {
    Held picture(NewPicture(c.w, c.h, 24, kImageLayoutBGR));
    Fill(picture.Get());
    const std::string path = Path("box.eps");
    ImageFile file(picture.Get());
    ASSERT_EQ(file.Save(path.c_str(), 0), 1);
    EXPECT_NE(ReadText(path).find(std::string("%%BoundingBox: ") + c.box + "\n"), std::string::npos);
    // The bbox device reports on standard error, so that stream is merged into the captured
    // output.
    const std::string out = ShellOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + path + "' 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("%%BoundingBox: (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)"))) << out;
    int ours[4];
    std::sscanf(c.box, "%d %d %d %d", &ours[0], &ours[1], &ours[2], &ours[3]);
    // One point of difference is allowed for the rounding of the measured box to whole points.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stoi(m[i + 1]), ours[i], 1) << out;
  }
}

TEST_F(EpsWriterTest, FailuresGiveZero) {
  Held none(NewPicture(4, 4, 0, kImageLayoutNoPixels));
  EXPECT_EQ(EpsCodec::Write(Path("none.eps").c_str(), none.Get(), CodecParams()), 0);
  // A refused picture must leave no file behind, not even an empty one.
  EXPECT_NE(access(Path("none.eps").c_str(), F_OK), 0);
  // A colour row of 21846 pixels passes PostScript's 65535-byte string; grey of that width not.
  Held longColour(NewPicture(21846, 1, 24, kImageLayoutBGR));
  // 21846 * 3 = 65538 bytes a row; 21845 pixels would give exactly 65535.
  EXPECT_EQ(EpsCodec::Write(Path("long.eps").c_str(), longColour.Get(), CodecParams()), 0);
  EXPECT_NE(access(Path("long.eps").c_str(), F_OK), 0);
  Held longGrey(NewPicture(21846, 1, 8, kImageLayoutGrey));
  EXPECT_EQ(EpsCodec::Write(Path("longgrey.eps").c_str(), longGrey.Get(), CodecParams()), 1);
  Held ok(NewPicture(300, 200, 24, kImageLayoutBGR));
  EXPECT_EQ(EpsCodec::Write(Path("no/such/dir.eps").c_str(), ok.Get(), CodecParams()), 0);
  // This device opens normally but fails every write for lack of space, so the error has to be
  // noticed when the data is written out.
  EXPECT_EQ(EpsCodec::Write("/dev/full", ok.Get(), CodecParams()), 0);
}

}  // namespace
