// PNG codec: our files against libpng, ImageMagick and pngcheck; files made by ImageMagick read
// here with the pixels they were made from; hostile files giving clean failures.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/codecs/pngcodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// What a PNG file holds, as libpng sees it.
struct PngFacts {
  // Stays false when the file cannot be opened or libpng reports an error, so a test that needs
  // the other fields checks this one first.
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  // Zero means the file has no palette chunk: png_get_PLTE leaves the count alone in that case.
  int paletteCount = 0;
  std::vector<png_color> palette;
  bool hasTrns = false;
  // Parallel with compression: entry i of the three vectors describes the same text chunk, in file
  // order.
  std::vector<std::string> keys, texts;
  std::vector<int> compression;
};

// Kept apart from Inspect so that the frame libpng jumps back into owns nothing that needs
// freeing. The caller owns the file, both libpng structures and the facts, and releases them the
// same way whether the result is true or false.
bool InspectBody(png_structp png, png_infop info, FILE* f, PngFacts* facts) {
  // setjmp returns 0 the first time; a libpng error in any later call comes back here with a
  // nonzero value. It therefore has to come before the first call that reads the file.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // Stops at the first image data chunk, so text chunks placed after the pixels never reach the
  // facts.
  png_read_info(png, info);
  png_get_IHDR(png, info, &facts->width, &facts->height, &facts->depth, &facts->colorType, &facts->interlace, nullptr,
               nullptr);
  png_colorp pal = nullptr;
  // The pointer leads into memory that libpng frees along with its structures, so the entries are
  // copied out.
  if (png_get_PLTE(png, info, &pal, &facts->paletteCount) == PNG_INFO_PLTE)
    facts->palette.assign(pal, pal + facts->paletteCount);
  facts->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_textp text = nullptr;
  int n = 0;
  png_get_text(png, info, &text, &n);
  for (int i = 0; i < n; ++i) {
    facts->keys.push_back(text[i].key);
    // An empty string stands in for a null text pointer, which std::string could not be built
    // from.
    facts->texts.push_back(text[i].text ? text[i].text : "");
    facts->compression.push_back(text[i].compression);
  }
  return true;
}

PngFacts Inspect(const std::string& path) {
  PngFacts facts;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return facts;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error inside becomes an ordinary false return, so the two releases that follow run in
  // either case.
  facts.ok = InspectBody(png, info, f, &facts);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return facts;
}

// Pixels of a PNG decoded by libpng's simplified reader, top row first.
Bytes DecodeWithLibpng(const std::string& path, png_uint_32 format, png_uint_32* w = nullptr,
                       png_uint_32* h = nullptr) {
  // The simplified reader requires a zeroed structure with the version filled in before the first
  // call.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  // Must be set before the buffer is sized, since PNG_IMAGE_SIZE counts bytes from the format: 13
  // x 7 in R,G,B gives 13 * 7 * 3 = 273, in R,G,B,A 364.
  img.format = format;
  Bytes out(PNG_IMAGE_SIZE(img));
  // A stride of 0 asks for rows packed without padding, top row first. A failure gives an empty
  // result, which no test mistakes for pixels because each one compares contents or size.
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  if (w) *w = img.width;
  if (h) *h = img.height;
  return out;
}

// A picture whose pixels follow a pattern that differs in every channel, row and column.
ImagePtr* MakePicture(int32_t w, int32_t h, int32_t bits, int32_t layout) {
  // Returns a raw pointer: the callers give it to a Held, hand it to an ImageFile, or pair AddRef
  // and Release themselves.
  const int32_t size[2] = {w, h};
  auto* p = new ImagePtr(size, bits, layout, nullptr, true);
  // Row r counts from the bottom, as stored, and b runs over the whole stored row, including any
  // padding. Values wrap at 256; row 0 starts 3, 10, 17 and row 1 starts 34, 41, 48, so a swapped
  // channel or a flipped picture shows up at once.
  for (int32_t r = 0; r < h; ++r)
    for (int32_t b = 0; b < p->rowBytes; ++b) p->pixels[r * p->rowBytes + b] = static_cast<BYTE>(r * 31 + b * 7 + 3);
  return p;
}

// Byte c of pixel x in the picture's top row y (rows are stored bottom first).
BYTE At(const ImagePtr* p, int32_t y, int32_t x, int32_t c, int32_t bytesPerPixel) {
  // With 7 rows, y = 0 picks stored row 6 and y = 6 picks stored row 0. Neither y nor x is range
  // checked.
  return p->pixels[(p->size[1] - 1 - y) * p->rowBytes + x * bytesPerPixel + c];
}

bool BitAt(const ImagePtr* p, int32_t y, int32_t x) {
  // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x80 >> 2 = 0x20.
  return (p->pixels[(p->size[1] - 1 - y) * p->rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

class PngTest : public testkit::ScratchTest {
 protected:
};

// The capture's path: a 13 x 7 B,G,R picture saved as PNG through the front end.
TEST_F(PngTest, BgrPictureSavedAsPngReadsBackEverywhere) {
  ImagePtr* picture = MakePicture(13, 7, 24, kImageLayoutBGR);
  // Copied before the save, because saving reorders the held picture's bytes; this copy is the
  // only record of the B,G,R values that the later checks compare with.
  Held original(new ImagePtr(*picture));
  ImageFile file(picture);
  std::string path = Path("capture.png");
  ASSERT_EQ(file.Save(path.c_str(), kFormatPNG), 1);

  // The held picture was turned into R,G,B in place.
  EXPECT_EQ(file.GetImage(), picture);
  EXPECT_EQ(picture->layout, kImageLayoutRGB);
  // Channel c now holds what was byte 2 - c: red and blue trade places, green stays.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x)
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(At(picture, y, x, c, 3), At(original, y, x, 2 - c, 3));

  PngFacts facts = Inspect(path);
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(facts.width, 13u);
  EXPECT_EQ(facts.height, 7u);
  EXPECT_EQ(facts.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(facts.depth, 8);
  EXPECT_EQ(facts.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(facts.paletteCount, 0);
  EXPECT_TRUE(facts.keys.empty());

  // B,G,R in memory means the file's R is the picture's byte 2; the file's top row is the last stored row.
  Bytes expected;
  // Builds 273 bytes with no row padding, the same form in which the outside decoders deliver
  // their pixels, so whole buffers can be compared.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x)
      for (int32_t c = 0; c < 3; ++c) expected.push_back(At(original, y, x, 2 - c, 3));
  EXPECT_EQ(DecodeWithLibpng(path, PNG_FORMAT_RGB), expected);

  // A missing tool only leaves out its own comparison here; the libpng checks above have already
  // run, so the test is not skipped as a whole.
  if (HaveTool("convert")) {
    std::string raw = ShellOutput("convert '" + path + "' -depth 8 rgb:-");
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), expected) << "ImageMagick sees other pixels";
  }
  if (HaveTool("pngtopam")) {
    std::string pam = ShellOutput("pngtopam '" + path + "'");
    // pngtopam puts a text header before the samples. Taking the last 273 bytes avoids parsing it,
    // and this check keeps the subtraction below from wrapping when the output is shorter than
    // that.
    ASSERT_GE(pam.size(), expected.size());
    std::string tail = pam.substr(pam.size() - expected.size());
    EXPECT_EQ(Bytes(tail.begin(), tail.end()), expected) << "netpbm sees other pixels";
  }
}

TEST_F(PngTest, OurFilesPassPngcheck) {
  if (!HaveTool("pngcheck")) GTEST_SKIP() << "pngcheck not installed";
  struct Case {
    const char* name;
    int32_t bits, layout;
    bool comments;
  } cases[] = {
      {"bilevel.png", 1, kImageLayoutGrey, false},    {"grey.png", 8, kImageLayoutGrey, false},
      {"greyalpha.png", 16, kImageLayoutGrey, false}, {"rgb.png", 24, kImageLayoutRGB, true},
      {"rgba.png", 32, kImageLayoutRGBA, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A width of 21 leaves the 1-bit row with a partly used byte: 21 bits are two full bytes and 5
    // bits.
    Held p(MakePicture(21, 5, c.bits, c.layout));
    if (c.comments) {
      // One comment with text and one without, because the writer stores them in different chunk
      // types: compressed zTXt for the first, plain tEXt for the empty one. Both names are looked
      // for in the report below.
      p->AddComment("Title", "a 3D view");
      p->AddComment("Empty", "");
    }
    std::string path = Path(c.name);
    ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    int status = -1;
    // Error output is merged in, so that a failing check prints everything the tool said.
    std::string out = ShellOutput("pngcheck -v '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    if (c.comments) {
      EXPECT_NE(out.find("zTXt"), std::string::npos) << out;
      EXPECT_NE(out.find("tEXt"), std::string::npos) << out;
    }
  }
}

// Writer and reader agree for every depth the writer takes, and the file holds what a
// reference decoder expects.
TEST_F(PngTest, RoundTripsEveryWrittenDepth) {
  // bits counts a whole pixel while depth counts one sample: 16-bit grey is 8 bits of grey plus 8
  // of alpha. A 1-bit picture goes out as a two-colour palette file, yet must come back as 1-bit
  // grey.
  struct Case {
    int32_t bits, layout;
    int colorType, depth;
    int32_t readBits, readLayout;
  } cases[] = {
      {1, kImageLayoutGrey, PNG_COLOR_TYPE_PALETTE, 1, 1, kImageLayoutGrey},
      {8, kImageLayoutGrey, PNG_COLOR_TYPE_GRAY, 8, 8, kImageLayoutGrey},
      {16, kImageLayoutGrey, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 16, kImageLayoutGrey},
      {24, kImageLayoutRGB, PNG_COLOR_TYPE_RGB, 8, 24, kImageLayoutRGB},
      {32, kImageLayoutRGBA, PNG_COLOR_TYPE_RGB_ALPHA, 8, 32, kImageLayoutRGBA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Held p(MakePicture(19, 6, c.bits, c.layout));
    std::string path = Path("rt.png");
    ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    PngFacts facts = Inspect(path);
    EXPECT_EQ(facts.colorType, c.colorType);
    EXPECT_EQ(facts.depth, c.depth);
    if (c.bits == 1) {
      ASSERT_EQ(facts.paletteCount, 2);
      // Components are not negative, so a zero sum means all three are 0; in the next line, an AND
      // of 255 means all three are 255. Entry 0 is thus black and entry 1 white, which makes a set
      // bit white.
      EXPECT_EQ(facts.palette[0].red + facts.palette[0].green + facts.palette[0].blue, 0);
      EXPECT_EQ(facts.palette[1].red & facts.palette[1].green & facts.palette[1].blue, 255);
    }
    Held back(PngCodec::Read(path.c_str(), CodecParams()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->bitsPerPixel, c.readBits);
    EXPECT_EQ(back->layout, c.readLayout);
    // Bytes of a row that carry pixels, rounded up: 3 for 19 pixels of 1 bit, 57 for 24 bits.
    // Whatever padding follows in rowBytes is not compared.
    const int32_t used = (19 * c.bits + 7) / 8;
    for (int32_t r = 0; r < 6; ++r) {
      Bytes a(p->pixels + r * p->rowBytes, p->pixels + r * p->rowBytes + used);
      Bytes b(back->pixels + r * back->rowBytes, back->pixels + r * back->rowBytes + used);
      if (c.bits == 1) {  // the last byte's fill bits are not part of the picture
        // 19 pixels fill two bytes and the top 3 bits of the third, hence the mask 0xE0.
        a.back() &= 0xE0;
        b.back() &= 0xE0;
      }
      EXPECT_EQ(a, b) << "row " << r;
    }
    if (c.bits == 1) {
      // The reader sets polarity to 1 when fewer than half of the pixels are set. Of 19 * 6 = 114
      // pixels, 56 set ones give 1, while 57, exactly half, give 0.
      int32_t set = 0;
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 19; ++x) set += BitAt(back, y, x);
      EXPECT_EQ(back->polarity, set * 2 < 19 * 6 ? 1 : 0);
    }
  }
}

// A direct caller may hand B,G,R or A,B,G,R pictures: they are written in the right order.
TEST_F(PngTest, DirectWritesOfReversedLayouts) {
  for (int32_t layout : {kImageLayoutBGR, kImageLayoutABGR}) {
    SCOPED_TRACE(layout);
    const int32_t bpp = layout == kImageLayoutBGR ? 3 : 4;
    Held p(MakePicture(5, 3, bpp * 8, layout));
    std::string path = Path("rev.png");
    ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    // Both layouts are decoded to four channels, so one index formula serves them; a file without
    // alpha gets an opaque one. In the 8-bit formats libpng does not multiply colours by alpha, so
    // the stored values can be compared directly.
    Bytes rgba = DecodeWithLibpng(path, PNG_FORMAT_RGBA);
    ASSERT_EQ(rgba.size(), 5u * 3 * 4);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const uint8_t* px = &rgba[(y * 5 + x) * 4];
        if (bpp == 3) {
          EXPECT_EQ(px[0], At(p, y, x, 2, 3));
          EXPECT_EQ(px[2], At(p, y, x, 0, 3));
        } else {
          // In A,B,G,R order red is the last byte of a pixel and alpha the first.
          EXPECT_EQ(px[0], At(p, y, x, 3, 4));
          EXPECT_EQ(px[1], At(p, y, x, 2, 4));
          EXPECT_EQ(px[3], At(p, y, x, 0, 4));
        }
      }
  }
}

TEST_F(PngTest, CommentsBecomeTextChunksAndComeBack) {
  Held p(MakePicture(4, 4, 24, kImageLayoutRGB));
  p->AddComment("Title", "capture");
  p->AddComment("", "no key");  // not a valid keyword: skipped, the save goes on
  p->AddComment("Empty", "");
  p->AddComment("Author", "QEL");
  std::string path = Path("text.png");
  ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);

  PngFacts facts = Inspect(path);
  // The order of the comments is kept, and the one with the empty key leaves no gap and no chunk
  // behind.
  ASSERT_EQ(facts.keys, (std::vector<std::string>{"Title", "Empty", "Author"}));
  // Text is compressed only when there is some: the empty value is stored plain.
  EXPECT_EQ(facts.compression,
            (std::vector<int>{PNG_TEXT_COMPRESSION_zTXt, PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt}));
  // The reader has to take both chunk types back, inflating the compressed ones, and return the
  // comments in file order.
  Held back(PngCodec::Read(path.c_str(), CodecParams()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetCommentCount(), 3);
  const char* keys[] = {"Title", "Empty", "Author"};
  const char* values[] = {"capture", "", "QEL"};
  for (int32_t i = 0; i < 3; ++i) {
    ImgString k, v;
    ASSERT_TRUE(back->GetComment(i, k, v));
    EXPECT_STREQ(k.GetText(), keys[i]);
    EXPECT_STREQ(v.GetText(), values[i]);
  }
}

// An index past the palette's end reads as black, whatever the palette buffer held before.
TEST_F(PngTest, IndexPastThePaletteReadsAsBlack) {
  const std::string path = std::string(QEL_TEST_DATA) + "/png/index-past-palette.png";
  for (int round = 0; round < 2; ++round) {  // the second read follows one that filled a palette
    Recorder rec;
    ImagePtr* p = PngCodec::Read(path.c_str(), CodecParams());
    ASSERT_NE(p, nullptr);
    // Paired with the Release at the end of the round, so the picture stays alive while its pixels
    // are examined.
    p->AddRef();
    ASSERT_EQ(p->layout, kImageLayoutRGB);
    // Four R,G,B pixels of the first stored row: red, blue, then two black ones. The second round
    // must give the same bytes, which would fail if entries left from the first read leaked into
    // the palette.
    EXPECT_EQ(Bytes(p->pixels, p->pixels + 12), (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0}));
    p->Release();
  }
}

TEST_F(PngTest, WriterRefusalsAndFailures) {
  // Declared ahead of the writes so that it collects the messages of all of them; the list is
  // compared in one go at the end.
  Recorder rec;
  Held p(MakePicture(4, 4, 24, kImageLayoutRGB));
  EXPECT_EQ(PngCodec::Write(Path("no/such/folder/x.png").c_str(), p, CodecParams()), 0);
  // A null path is refused without a message, which is why four failed writes leave only three
  // boxes in the list below.
  EXPECT_EQ(PngCodec::Write(nullptr, p, CodecParams()), 0);
  // This device opens normally and then fails each write for lack of space, so the failure comes
  // after the open has succeeded.
  EXPECT_EQ(PngCodec::Write("/dev/full", p, CodecParams()), 0) << "a full medium is a failed write";
  ImagePtr* odd = MakePicture(4, 4, 4, kImageLayoutGrey);  // 4-bit grey: no mapping
  odd->AddRef();
  EXPECT_EQ(PngCodec::Write(Path("odd.png").c_str(), odd, CodecParams()), 0);
  EXPECT_NE(access(Path("odd.png").c_str(), F_OK), 0) << "a refusal leaves no file";
  // Each failure says why.
  EXPECT_EQ(rec.boxes, (std::vector<std::string>{
                           "QELImage: PNG|Error opening image file '" + Path("no/such/folder/x.png") + "'\n",
                           "QELImage: PNG|Failed to write the PNG file '/dev/full'\n",
                           "QELImage: PNG|A picture of 4 bits in layout 1 cannot be saved as PNG.\n",
                       }));
  EXPECT_TRUE(rec.err.empty()) << rec.err;
  odd->Release();
}

TEST_F(PngTest, ResolutionFromPhys) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  std::string cm = Path("cm.png"), none = Path("none.png");
  // The file stores pixels per metre as a whole number: 28.35 per centimetre becomes 2835.
  ShellOutput("convert -size 3x2 xc:red -units PixelsPerCentimeter -density 28.35 '" + cm + "'");
  // ImageMagick is told to leave the resolution chunk out, giving a file for which the reader must
  // report no unit and a density of 0.
  ShellOutput("convert -size 3x2 xc:red -define png:exclude-chunk=pHYs '" + none + "'");
  Held a(PngCodec::Read(cm.c_str(), CodecParams()));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->resolutionUnit, kImageUnitMetre);
  EXPECT_FLOAT_EQ(a->xDensity, 2835.0f);
  EXPECT_FLOAT_EQ(a->yDensity, 2835.0f);
  Held b(PngCodec::Read(none.c_str(), CodecParams()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->resolutionUnit, kImageUnitNone);
  EXPECT_EQ(b->xDensity, 0.0f);
}

// --- Files made by ImageMagick from pixels we chose ---------------------------------------------

struct Source {
  // px must hold w * h * channels bytes, one byte per sample; the PAM writer copies it without
  // checking.
  int w, h, channels;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  Bytes px;            // top row first
};

void WritePam(const std::string& path, const Source& s) {
  // Indexed by the channel count, 1 to 4; the empty first entry only shifts the others into place.
  static const char* types[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
  std::string head = "P7\nWIDTH " + std::to_string(s.w) + "\nHEIGHT " + std::to_string(s.h) + "\nDEPTH " +
                     std::to_string(s.channels) + "\nMAXVAL 255\nTUPLTYPE " + types[s.channels] + "\nENDHDR\n";
  Bytes all(head.begin(), head.end());
  all.insert(all.end(), s.px.begin(), s.px.end());
  WriteAll(path, all);
}

// Values 0..255 restricted to `levels` evenly spaced ones (exact at low depths).
Source Pattern(int w, int h, int channels, int levels, int colours = 0) {
  // A colours value above 0 limits the picture to that many distinct pixels, so that it fits a
  // palette of a given depth; 0 means no limit.
  Source s{w, h, channels, {}};
  // levels must be at least 2, or this divides by zero. 4 levels give steps of 85 (0, 85, 170,
  // 255) and 16 give steps of 17, exactly the values that 2-bit and 4-bit samples expand to, so
  // reading them back loses nothing.
  const int step = 255 / (levels - 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With colours = 3, k is 0, 1 or 2 and only three colours occur, which 2-bit indices can
      // hold.
      int k = colours ? (x + y) % colours : x * 5 + y * 3;
      // Channels differ by 3 levels: at 256 levels, k = 0 gives the pixel 0, 3, 6.
      for (int c = 0; c < channels; ++c) s.px.push_back(static_cast<uint8_t>(((k + c * 3) % levels) * step));
    }
  return s;
}

TEST_F(PngTest, ReadsFilesMadeByImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  struct Case {
    const char* name;
    Source src;
    const char* options;
    int colorType, depth;
    bool interlaced, trns;
  } cases[] = {
      {"grey8", Pattern(17, 9, 1, 256), "-define png:color-type=0 -define png:bit-depth=8", 0, 8, false, false},
      {"grey4", Pattern(17, 9, 1, 16), "-define png:color-type=0 -define png:bit-depth=4", 0, 4, false, false},
      {"grey2", Pattern(17, 9, 1, 4), "-define png:color-type=0 -define png:bit-depth=2", 0, 2, false, false},
      {"grey1", Pattern(17, 9, 1, 2), "-define png:color-type=0 -define png:bit-depth=1", 0, 1, false, false},
      {"grey16", Pattern(17, 9, 1, 256), "-depth 16 -define png:color-type=0 -define png:bit-depth=16", 0, 16, false,
       false},
      {"rgb16", Pattern(17, 9, 3, 256), "-depth 16 -define png:color-type=2 -define png:bit-depth=16", 2, 16, false,
       false},
      {"rgb-interlaced", Pattern(17, 9, 3, 256), "-interlace PNG -define png:color-type=2", 2, 8, true, false},
      {"palette8", Pattern(17, 9, 3, 256, 40), "-define png:color-type=3 -define png:bit-depth=8", 3, 8, false, false},
      {"palette4", Pattern(17, 9, 3, 256, 12), "-define png:color-type=3 -define png:bit-depth=4", 3, 4, false, false},
      {"palette2-interlaced", Pattern(17, 9, 3, 256, 3),
       "-interlace PNG -define png:color-type=3 -define png:bit-depth=2", 3, 2, true, false},
      {"greyalpha", Pattern(17, 9, 2, 256), "-define png:color-type=4", 4, 8, false, false},
      {"greyalpha16", Pattern(17, 9, 2, 256), "-depth 16 -define png:color-type=4 -define png:bit-depth=16", 4, 16,
       false, false},
      {"rgba", Pattern(17, 9, 4, 256), "-define png:color-type=6", 6, 8, false, false},
      {"rgba16-interlaced", Pattern(17, 9, 4, 256),
       "-depth 16 -interlace PNG -define png:color-type=6 -define png:bit-depth=16", 6, 16, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pam = Path(std::string(c.name) + ".pam"), png = Path(std::string(c.name) + ".png");
    WritePam(pam, c.src);
    // The options stand outside the quotes so that the shell splits them into separate arguments.
    // The tool's own result is not looked at; the facts read next show whether it made the file.
    ShellOutput("convert '" + pam + "' " + c.options + " '" + png + "' 2>&1");
    PngFacts facts = Inspect(png);
    ASSERT_TRUE(facts.ok);
    // ImageMagick may choose another colour type or depth than asked for. The case stops then,
    // since reading such a file would not exercise the conversion it is meant for.
    ASSERT_EQ(facts.colorType, c.colorType) << "the tool made another kind of file";
    ASSERT_EQ(facts.depth, c.depth);
    ASSERT_EQ(facts.interlace != 0, c.interlaced);

    Recorder rec;
    Held p(PngCodec::Read(png.c_str(), CodecParams()));
    ASSERT_NE(p, nullptr);
    // The streamed part is evaluated only when the check fails, that is, when there is a first box
    // to print.
    EXPECT_TRUE(rec.boxes.empty()) << rec.boxes.front();
    const int channels = c.src.channels;
    // Every source here comes back with 8 bits a channel: grey of 1, 2 or 4 bits is widened,
    // 16-bit samples are reduced and palette indices become R,G,B. A 1-bit grey file therefore
    // reads as 8 bits, unlike a black and white palette file.
    EXPECT_EQ(p->bitsPerPixel, channels * 8);
    EXPECT_EQ(p->layout, channels == 3 ? kImageLayoutRGB : channels == 4 ? kImageLayoutRGBA : kImageLayoutGrey);
    // Both sides count rows from the top: the source is stored that way, and At turns the
    // picture's bottom-first rows around.
    for (int y = 0; y < c.src.h; ++y)
      for (int x = 0; x < c.src.w; ++x)
        for (int k = 0; k < channels; ++k)
          ASSERT_EQ(At(p, y, x, k, channels), c.src.px[(y * c.src.w + x) * channels + k])
              << "pixel " << x << "," << y << " channel " << k;
  }
}

// Transparency is not turned into alpha: the pictures keep the depth of the table.
TEST_F(PngTest, TransparencyChunksAddNoChannel) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  struct Case {
    const char* name;
    Source src;
    const char* options;
    const char* prefix;
    int colorType, depth;
  } cases[] = {
      {"palette-trns", Pattern(11, 5, 3, 256, 6), "-transparent 'rgb(0,3,6)'", "PNG8:", 3, 8},
      {"grey1-trns", Pattern(11, 5, 1, 2), "-transparent black -define png:color-type=0 -define png:bit-depth=1", "", 0,
       1},
      {"grey8-trns", Pattern(11, 5, 1, 256), "-transparent black -define png:color-type=0 -define png:bit-depth=8", "",
       0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pam = Path(std::string(c.name) + ".pam"), png = Path(std::string(c.name) + ".png");
    WritePam(pam, c.src);
    ShellOutput("convert '" + pam + "' " + c.options + " '" + c.prefix + png + "' 2>&1");
    PngFacts facts = Inspect(png);
    ASSERT_EQ(facts.colorType, c.colorType);
    ASSERT_EQ(facts.depth, c.depth);
    // Without the chunk the case would pass for the wrong reason, having no transparency to
    // ignore.
    ASSERT_TRUE(facts.hasTrns) << "the tool wrote no transparency chunk";
    Held p(PngCodec::Read(png.c_str(), CodecParams()));
    ASSERT_NE(p, nullptr);
    const int channels = c.src.channels;
    // The palette file stays at 24 bits and the grey ones at 8; pixels marked transparent keep
    // their colour, as the loop below confirms.
    EXPECT_EQ(p->bitsPerPixel, channels * 8);
    for (int y = 0; y < c.src.h; ++y)
      for (int x = 0; x < c.src.w; ++x)
        for (int k = 0; k < channels; ++k)
          ASSERT_EQ(At(p, y, x, k, channels), c.src.px[(y * c.src.w + x) * channels + k]);
  }
}

// 1-bit palette files: black and white in either order stay bilevel with the right pixels;
// any other pair of colours is read as R,G,B.
TEST_F(PngTest, OneBitPalettesOfAnyColours) {
  struct Case {
    const char* name;
    png_color c0, c1;
    bool bilevel;
  } cases[] = {
      {"black-white", {0, 0, 0}, {255, 255, 255}, true},
      {"white-black", {255, 255, 255}, {0, 0, 0}, true},
      {"red-blue", {255, 0, 0}, {0, 0, 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten pixels take one full byte and two bits of a second, so the partly used byte is covered
    // as well.
    const int w = 10, h = 3;
    std::string path = Path(std::string(c.name) + ".png");
    // index(x, y) = 1 on a diagonal pattern
    auto index = [](int x, int y) { return (x * 3 + y) % 4 == 0 ? 1 : 0; };
    {
      // The file is written with libpng directly, so the palette order is the test's choice and
      // not the codec's. The block closes it before the codec opens it, which makes sure that the
      // buffered bytes are on disk.
      FILE* f = std::fopen(path.c_str(), "wb");
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, f);
      png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                   PNG_FILTER_TYPE_BASE);
      png_color pal[2] = {c.c0, c.c1};
      // Has to come before png_write_info, which is the call that writes the palette chunk.
      png_set_PLTE(png, info, pal, 2);
      png_write_info(png, info);
      for (int y = 0; y < h; ++y) {
        png_byte row[2] = {0, 0};
        for (int x = 0; x < w; ++x)
          if (index(x, y)) row[x / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
        png_write_row(png, row);
      }
      png_write_end(png, info);
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
    }
    Held p(PngCodec::Read(path.c_str(), CodecParams()));
    ASSERT_NE(p, nullptr);
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    // The red and blue file has a depth of 1 in its header but reads as 24 bits, so the probe must
    // look at the palette too and cannot rely on the header alone.
    ASSERT_EQ(PngCodec::GetInfo(path.c_str(), CodecParams(), size, &bits), 1);
    EXPECT_EQ(bits, p->bitsPerPixel) << "the probe and the reader agree on the depth";
    EXPECT_EQ(p->bitsPerPixel, c.bilevel ? 1 : 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const png_color& want = index(x, y) ? c.c1 : c.c0;
        if (c.bilevel) {
          // In the white and black file index 1 means black, so its bits must come back inverted,
          // while the black and white file's bits stay as they are.
          EXPECT_EQ(BitAt(p, y, x), want.red == 255) << x << "," << y;  // a set bit is white
        } else {
          EXPECT_EQ(At(p, y, x, 0, 3), want.red);
          EXPECT_EQ(At(p, y, x, 2, 3), want.blue);
        }
      }
  }
}

TEST_F(PngTest, HeaderProbe) {
  struct Case {
    int32_t bits, layout;
    uint16_t reported;
  } cases[] = {{1, kImageLayoutGrey, 1},
               {8, kImageLayoutGrey, 8},
               {16, kImageLayoutGrey, 16},
               {24, kImageLayoutRGB, 24},
               {32, kImageLayoutRGBA, 32}};
  for (const Case& c : cases) {
    Held p(MakePicture(33, 12, c.bits, c.layout));
    std::string path = Path("probe.png");
    ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    // The size and depth are reported as bits per pixel of the picture, not per sample: grey with
    // alpha gives 16, although the file's header says 8.
    ASSERT_EQ(PngCodec::GetInfo(path.c_str(), CodecParams(), size, &bits), 1);
    EXPECT_EQ(size[0], 33);
    EXPECT_EQ(size[1], 12);
    EXPECT_EQ(bits, c.reported);
  }
  int32_t size[2];
  uint16_t bits;
  EXPECT_EQ(PngCodec::GetInfo(Path("missing.png").c_str(), CodecParams(), size, &bits), 0);

  // On success the check leaves the file open and passes the handle out; closing it is the
  // caller's job.
  ImgFileHandle h = 0;
  std::string path = Path("probe.png");
  EXPECT_EQ(PngIsPngFile(path.c_str(), &h), 1);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(img_file_close(h), 0);
  // Two correct bytes of the eight in a signature: a short file must be refused, not taken as a
  // partial match. The handle is closed here after the refusal too.
  WriteAll(Path("short"), {0x89, 'P'});
  EXPECT_EQ(PngIsPngFile(Path("short").c_str(), &h), 0);
  img_file_close(h);
}

TEST_F(PngTest, ProgressiveFeed) {
  Held p(MakePicture(8, 20, 24, kImageLayoutRGB));
  std::string path = Path("prog.png");
  ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
  Bytes bytes = ReadAll(path);
  Recorder rec;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ASSERT_EQ(PngProgressiveStart(&png, &info), 1);
  // Pieces of 7 bytes are shorter than the signature and than a chunk's length and type together,
  // so the decoder has to carry its state from one call to the next. min shortens the last piece
  // to what is left.
  for (size_t at = 0; at < bytes.size(); at += 7)
    ASSERT_EQ(PngProgressiveFeed(png, info, bytes.data() + at, std::min<size_t>(7, bytes.size() - at)), 1);
  // After a successful feed the structures still belong to the caller. The call also clears both
  // pointers, ready for the second start.
  png_destroy_read_struct(&png, &info, nullptr);
  EXPECT_EQ(rec.err, std::string(20, '.')) << "one dot per row";

  ASSERT_EQ(PngProgressiveStart(&png, &info), 1);
  Bytes junk = bytes;
  junk[1] = 'X';  // not a PNG signature: a library error, structures gone
  // No destroy call follows this one, because the failing feed has already released both
  // structures.
  EXPECT_EQ(PngProgressiveFeed(png, info, junk.data(), junk.size()), 0);
}

// --- Hostile files -----------------------------------------------------------------------------

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts the data alone, while the checksum covers type and data but not the length.
  // For the 13 bytes of IHDR the length goes out as 0, 0, 0, 13; for IEND it is 0 and the checksum
  // covers just the four letters.
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
}

Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
  // Nothing is checked, so tests can build headers with illegal values whose checksum is still
  // right; the reader must then reject the value itself. The last three bytes are compression,
  // filter and interlace method.
  Bytes d;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<uint8_t>(v >> s));
  d.insert(d.end(), {depth, type, 0, 0, 0});
  return d;
}

Bytes Png(const Bytes& ihdr, const Bytes& raw) {
  // raw must already have the filter byte in front of each row, so a 2 x 2 picture with one byte a
  // pixel takes 2 * 3 bytes. It may hold fewer rows than ihdr announces.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(out, "IHDR", ihdr);
  // Starts as the largest size the compressed data can have; compress replaces it with the real
  // one, to which the buffer is then cut.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(n);
  compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(n);
  PutChunk(out, "IDAT", z);
  PutChunk(out, "IEND", {});
  return out;
}

TEST_F(PngTest, HostileFilesFailCleanly) {
  Held p(MakePicture(40, 30, 24, kImageLayoutRGB));
  std::string good = Path("good.png");
  ASSERT_EQ(PngCodec::Write(good.c_str(), p, CodecParams()), 1);
  const Bytes bytes = ReadAll(good);

  struct Case {
    std::string name;
    Bytes file;
    const char* caption;  // the box that must be shown
    const char* text;     // part of its text, or null
  };
  std::vector<Case> cases;
  // The cuts fall at an empty file, inside the signature, right after it (8), inside the header
  // chunk, right after that chunk (8 + 25 = 33), further on, and just before the 12 bytes of IEND.
  // The empty file is only required to fail; from 8 on, the box must also mention a read error.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{8}, size_t{20}, size_t{33}, size_t{60}, bytes.size() - 12})
    cases.push_back({"truncated at " + std::to_string(cut), Bytes(bytes.begin(), bytes.begin() + cut),
                     cut == 0 ? nullptr : "QELImage: PNG Library Error", cut >= 8 ? "Read Error" : nullptr});
  Bytes badCrc = bytes;
  // The chunk data starts at 8 + 4 + 4 = 16, width first, so byte 20 is the top byte of the
  // height.
  badCrc[20] ^= 0x01;  // inside IHDR's data
  cases.push_back({"IHDR CRC", badCrc, "QELImage: PNG Library Error", nullptr});
  Bytes badIdat = bytes;
  // IHDR ends at 33, so when the image data chunk comes next, its data begins at 41 and this byte
  // lies within it.
  badIdat[45] ^= 0xFF;
  cases.push_back({"IDAT damaged", badIdat, "QELImage: PNG Library Error", nullptr});
  Bytes badSig = bytes;
  badSig[3] = 'X';
  cases.push_back({"bad signature", badSig, "QELImage: PNG Library Error", nullptr});
  // Type 5 is not defined by PNG. The image data has the length the header implies, so only the
  // type is wrong.
  cases.push_back({"bad colour type", Png(Ihdr(2, 2, 8, 5), Bytes(2 * 3, 0)), "QELImage: PNG Library Error", nullptr});
  cases.push_back({"zero width", Png(Ihdr(0, 2, 8, 0), Bytes(2, 0)), "QELImage: PNG Library Error", nullptr});
  // A size that lies: 100000 x 100000 RGB would need 30 GB; refused before any allocation.
  cases.push_back(
      {"bomb", Png(Ihdr(100000, 100000, 8, 2), Bytes(300001, 0)), "QELImage: 2D Load", "is over the limit of"});
  // Fewer rows than the header says.
  cases.push_back(
      {"short image data", Png(Ihdr(4, 50, 8, 0), Bytes(5 * 3, 0)), "QELImage: PNG Library Error", nullptr});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path("hostile.png");
    WriteAll(path, c.file);
    // A fresh recorder for each case keeps a box from an earlier file from satisfying this one.
    Recorder rec;
    EXPECT_EQ(PngCodec::Read(path.c_str(), CodecParams()), nullptr);
    if (c.caption) {
      ASSERT_FALSE(rec.boxes.empty());
      // Boxes are recorded as caption, bar, text. One file may raise several, so any of them may
      // match: rfind from position 0 tests that the box starts with the caption, and the text may
      // stand anywhere in it.
      bool found = false;
      for (const std::string& b : rec.boxes)
        if (b.rfind(std::string(c.caption) + "|", 0) == 0 && (!c.text || b.find(c.text) != std::string::npos))
          found = true;
      EXPECT_TRUE(found) << rec.boxes.front();
    }
    // libpng's default handlers print to the error stream, so output there would mean that the
    // codec's own handlers were bypassed.
    EXPECT_TRUE(rec.err.empty()) << "libpng printed: " << rec.err;
    int32_t size[2];
    uint16_t bits;
    PngCodec::GetInfo(path.c_str(), CodecParams(), size, &bits);  // must not crash either
  }
}

TEST_F(PngTest, CommittedCrashers) {
  // The environment variable, when set, takes the place of the folder compiled in.
  const char* dir = std::getenv("QEL_TEST_DATA");
  std::string base = std::string(dir ? dir : QEL_TEST_DATA) + "/png/";
  for (const char* name : {"bomb-100000x100000.png", "truncated-idat.png", "crc-ihdr.png"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    // A missing fixture would also make the read return null, so its presence is checked
    // separately.
    ASSERT_FALSE(ReadAll(base + name).empty()) << "fixture missing";
    EXPECT_EQ(PngCodec::Read((base + name).c_str(), CodecParams()), nullptr);
    EXPECT_FALSE(rec.boxes.empty());
  }
  // A damaged length after the image data: libpng only warns about it, so the allocation it
  // asks for must be refused by us (a warning about memory), never made.
  Recorder rec;
  // The damage comes after the image data, yet the whole read fails and no picture is returned.
  EXPECT_EQ(PngCodec::Read((base + "bomb-text-length-after-idat.png").c_str(), CodecParams()), nullptr);
  // The box wanted here carries the warning caption, not the error one, and has to mention memory;
  // other boxes may appear beside it.
  bool refused = false;
  for (const std::string& b : rec.boxes)
    if (b.rfind("QELImage: PNG Library Warning|", 0) == 0 && b.find("memory") != std::string::npos) refused = true;
  EXPECT_TRUE(refused);
}

}  // namespace
