// BMP codec: files written by ImageMagick, netpbm and Pillow read with their pixels, our files
// open there with ours, the written headers, and hostile headers failing with their messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/codecs/bmpcodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "imagelib/palette.h"
#include "platform/byteform.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

using Rgb = std::array<int, 3>;

// Sets the reader option for one scope.
struct Expand {
  // The option belongs to the codec and not to one read, so it holds for each BmpCodec call made
  // while this object lives.
  explicit Expand(bool on) { BmpSetExpandToRgb(on); }
  // Switches the option off and does not bring back an earlier value, so scopes must not be
  // nested: the end of an inner one would also end the effect of the outer one.
  ~Expand() { BmpSetExpandToRgb(false); }
};

// A binary P6 picture: rows top first, R, G, B.
struct Ppm {
  // The rows carry no padding, so data holds exactly w * h * 3 bytes.
  int w = 0, h = 0;
  Bytes data;
  // There is no range check. In a picture 23 wide, pixel (2, 1) starts at byte (23 + 2) * 3 = 75.
  Rgb At(int x, int y) const {
    const uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// Accepts three-channel pictures alone and leaves *out untouched when it returns false. The pixels
// are moved out of the parsed picture, not copied.
bool ParsePpm(const Bytes& b, Ppm* out) {
  testkit::Pnm pnm;
  if (!testkit::ParsePnm(b, &pnm) || pnm.channels != 3) return false;
  out->w = pnm.w;
  out->h = pnm.h;
  out->data = std::move(pnm.data);
  return true;
}

Bytes MakePpm(const Ppm& p) { return testkit::MakePnm({p.w, p.h, 3, p.data}); }

// The colour of a read picture at (x, y from the top): 1-bit set is white, 8-bit is the value.
Rgb PixelOf(const ImagePtr* img, int x, int y) {
  const BYTE* row = img->pixels + static_cast<size_t>(img->size[1] - 1 - y) * img->rowBytes;
  if (img->bitsPerPixel == 1) {
    const int v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    return {v, v, v};
  }
  if (img->bitsPerPixel == 8) return {row[x], row[x], row[x]};
  const BYTE* p = row + x * (img->bitsPerPixel / 8);
  if (img->layout == kImageLayoutABGR) return {p[3], p[2], p[1]};
  return {p[2], p[1], p[0]};  // layout 3
}

void ExpectPicture(const ImagePtr* img, const Ppm& want) {
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->size[0], want.w);
  ASSERT_EQ(img->size[1], want.h);
  int bad = 0;
  for (int y = 0; y < want.h && bad < 5; ++y)
    for (int x = 0; x < want.w && bad < 5; ++x)
      if (PixelOf(img, x, y) != want.At(x, y)) {
        const Rgb g = PixelOf(img, x, y), w = want.At(x, y);
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << g[0] << "," << g[1] << "," << g[2] << " not " << w[0]
                      << "," << w[1] << "," << w[2];
        ++bad;
      }
}

// Three sources: many colours, sixteen colours, black and white.
Ppm Colours() {
  // A width of 23 makes padding matter: a 24-bit row is 69 bytes padded to 72, a 1-bit row 3 bytes
  // padded to 4. The products wrap at 256, so x = 7 gives a red of 259 - 256 = 3.
  Ppm p{23, 9, {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) p.data.insert(p.data.end(), {uint8_t(x * 37), uint8_t(y * 50), uint8_t((x + y) * 20)});
  return p;
}
Ppm Sixteen() {
  Ppm p{23, 9, {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) {
      // The index runs over 0 to 15 and shifts by three from row to row. The red value i * 16
      // differs for each index, so there are exactly sixteen colours even though i * 80 wraps, as
      // for i = 4, which gives 320 - 256 = 64.
      const int i = (x + y * 3) % 16;
      p.data.insert(p.data.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 80)});
    }
  return p;
}
Ppm BlackWhite() {
  Ppm p{23, 9, {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) {
      // White where x * (y + 1) divides by 3. Column 0 is all white and column 22 is not, row 8 is
      // all white and row 0 is not, so a picture mirrored either way fails the comparison.
      const uint8_t v = (x * y + x) % 3 == 0 ? 255 : 0;
      p.data.insert(p.data.end(), {v, v, v});
    }
  return p;
}

// A picture of the source: 24-bit B,G,R, or 1-bit with a set bit for white.
ImagePtr* PictureOf(const Ppm& p, int32_t bits) {
  // The 1-bit branch below only sets bits and neither branch writes the row padding, so the pixels
  // have to start as zeros.
  const int32_t size[2] = {p.w, p.h};
  auto* img = new ImagePtr(size, bits, bits == 1 ? kImageLayoutGrey : kImageLayoutBGR, nullptr, true);
  for (int y = 0; y < p.h; ++y) {
    BYTE* row = img->pixels + static_cast<size_t>(p.h - 1 - y) * img->rowBytes;
    for (int x = 0; x < p.w; ++x) {
      const Rgb c = p.At(x, y);
      if (bits == 1) {
        // Red alone decides, which is enough for a source whose three channels are equal; any
        // value but 0 becomes white.
        if (c[0]) row[x / 8] |= 0x80 >> (x % 8);
      } else {
        row[3 * x] = c[2], row[3 * x + 1] = c[1], row[3 * x + 2] = c[0];
      }
    }
  }
  return img;
}

// A BMP file from its fields; offset and size fields are computed unless given.
struct BmpSpec {
  uint32_t headerSize = 40;
  int32_t width = 4, height = 2;
  uint16_t bits = 24;
  uint32_t compression = 0;
  int64_t sizeImage = -1;  // -1: stride x |height|
  int32_t xPerMetre = 0, yPerMetre = 0;
  uint32_t coloursUsed = 0;
  Bytes table;          // B, G, R, 0 entries, right after the header
  Bytes pixels;         // -1 sized: filled with a pattern of stride x |height|
  int64_t offset = -1;  // -1: 14 + header + table
  // Set to false for sizes whose pattern would be huge; the file then ends after its headers and
  // table.
  bool fillPixels = true;
};

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes,
// and 5 pixels of 1 bit still take 4 bytes.
int32_t Stride(int32_t w, int32_t bits) { return ((w * bits + 31) / 32) * 4; }

Bytes BuildBmp(const BmpSpec& s) {
  Bytes pix = s.pixels;
  const int64_t h = s.height < 0 ? -int64_t(s.height) : s.height;
  if (pix.empty() && s.fillPixels)
    for (int64_t i = 0; i < Stride(s.width, s.bits) * h; ++i) pix.push_back(static_cast<uint8_t>(i * 7 + 1));
  const uint32_t offset = s.offset >= 0 ? uint32_t(s.offset) : 14 + s.headerSize + uint32_t(s.table.size());
  Bytes b(14 + std::max<uint32_t>(s.headerSize, 40), 0);
  auto put32 = [&](size_t at, uint32_t v) { qel::StoreLe32(b.data() + at, v); };
  b[0] = 'B', b[1] = 'M';
  put32(10, offset);
  put32(14, s.headerSize);
  put32(18, uint32_t(s.width));
  put32(22, uint32_t(s.height));
  b[26] = 1;
  qel::StoreLe16(b.data() + 28, s.bits);
  put32(30, s.compression);
  put32(34, s.sizeImage >= 0 ? uint32_t(s.sizeImage) : uint32_t(Stride(s.width, s.bits) * h));
  put32(38, uint32_t(s.xPerMetre));
  put32(42, uint32_t(s.yPerMetre));
  put32(46, s.coloursUsed);
  b.insert(b.end(), s.table.begin(), s.table.end());
  while (b.size() < offset && offset < b.size() + 256) b.push_back(0);  // an offset past the end stays so
  b.insert(b.end(), pix.begin(), pix.end());
  put32(2, uint32_t(b.size()));
  return b;
}

class BmpTest : public testkit::ScratchTest {
 protected:
  // Leaves the option off for the next test, whatever this one did with it.
  void TearDown() override { BmpSetExpandToRgb(false); }
  // Returns null when the read fails; otherwise the caller has to Release the picture.
  ImagePtr* Read(const std::string& name) { return BmpCodec::Read(Path(name).c_str(), CodecParams()); }
};

// Files of every variant the reader takes, from the three tools: with the expand option the
// palette files give their colours; without it they stay indices at their depth.
TEST_F(BmpTest, ReadsFilesOtherToolsWrite) {
  const bool magick = HaveTool("convert"), netpbm = HaveTool("ppmtobmp"), pillow = HavePillow();
  if (!magick && !netpbm && !pillow) GTEST_SKIP() << "no BMP tool installed";
  WriteAll(Path("a.ppm"), MakePpm(Colours()));
  WriteAll(Path("b.ppm"), MakePpm(Sixteen()));
  WriteAll(Path("c.ppm"), MakePpm(BlackWhite()));
  Shell("cd '" + dir_ +
        "' && /usr/bin/python3 -c \"from PIL import Image; Image.open('c.ppm').convert('1').save('c.pbm')\"");
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image; ";
  struct Case {
    bool have;
    const char* name;
    std::string cmd;
    Ppm source;
    int bits;
  } cases[] = {
      {magick, "im-v5-24.bmp", "convert a.ppm im-v5-24.bmp", Colours(), 24},
      {magick, "im-v3-24.bmp", "convert a.ppm BMP3:im-v3-24.bmp", Colours(), 24},
      {magick, "im-v5-4.bmp", "convert b.ppm -type Palette im-v5-4.bmp", Sixteen(), 4},
      {magick, "im-v4-1.bmp", "convert c.ppm -monochrome im-v4-1.bmp", BlackWhite(), 1},
      {netpbm, "nb-24.bmp", "ppmtobmp -bpp 24 a.ppm > nb-24.bmp", Colours(), 24},
      {netpbm, "nb-8.bmp", "ppmtobmp -bpp 8 b.ppm > nb-8.bmp", Sixteen(), 8},
      {netpbm, "nb-4.bmp", "ppmtobmp -bpp 4 b.ppm > nb-4.bmp", Sixteen(), 4},
      {netpbm, "nb-1.bmp", "ppmtobmp -bpp 1 c.pbm > nb-1.bmp", BlackWhite(), 1},
      {pillow, "pil-24.bmp", py + "Image.open('a.ppm').save('pil-24.bmp')\"", Colours(), 24},
      {pillow, "pil-32.bmp", py + "Image.open('a.ppm').convert('RGBA').save('pil-32.bmp')\"", Colours(), 32},
      {pillow, "pil-8.bmp",
       py + "Image.open('b.ppm').convert('P', palette=Image.ADAPTIVE, colors=16).save('pil-8.bmp')\"", Sixteen(), 8},
      {pillow, "pil-1.bmp", py + "Image.open('c.ppm').convert('1').save('pil-1.bmp')\"", BlackWhite(), 1},
  };
  for (const Case& c : cases) {
    if (!c.have) continue;
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Shell("cd '" + dir_ + "' && " + c.cmd), 0);
    {
      Expand on(true);
      if (c.bits != 32) {  // the option reads no 32-bit files
        Held img(Read(c.name));
        ExpectPicture(img, c.source);
      }
    }
    Held img(Read(c.name));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bitsPerPixel, c.bits);
    EXPECT_EQ(img->layout, c.bits < 24 ? kImageLayoutGrey : c.bits == 32 ? kImageLayoutABGR : kImageLayoutBGR);
    if (c.bits == 1 || c.bits >= 24) ExpectPicture(img, c.source);
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    EXPECT_EQ(BmpCodec::GetInfo(Path(c.name).c_str(), CodecParams(), size, &bits), 1);
    EXPECT_EQ(size[0], 23);
    EXPECT_EQ(size[1], 9);
    EXPECT_EQ(bits, c.bits);
  }
}

// Our 1-, 4-, 24- and 32-bit files decode in ImageMagick and Pillow to our pixels.
TEST_F(BmpTest, OurFilesOpenInOtherTools) {
  const bool magick = HaveTool("convert"), pillow = HavePillow();
  if (!magick && !pillow) GTEST_SKIP() << "neither ImageMagick nor Pillow installed";
  // 4 bits: index i shows entry i of the default 16-colour palette.
  const int32_t size[2] = {23, 9};
  auto* four = new ImagePtr(size, 4, kImageLayoutGrey, nullptr, true);
  Ppm fourWant{23, 9, {}};
  int32_t count = 0;
  // The expected colours come from the library's own table of R, G, B triples, so entry i starts
  // at byte 3 * i.
  const BYTE* table = RgbPalette::BuiltInTable(4, &count);
  ASSERT_EQ(count, 16);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) {
      const int i = (x + 5 * y) % 16;
      // Two pixels share a byte, the even x in the high half: x = 5 goes into the low half of byte
      // 2. Values are OR-ed in, so the picture must start as zeros. Row 8 - y puts the top row
      // last.
      four->pixels[(8 - y) * four->rowBytes + x / 2] |= (x & 1) ? i : i << 4;
      fourWant.data.insert(fourWant.data.end(), {table[3 * i], table[3 * i + 1], table[3 * i + 2]});
    }
  // 32 bits: R, G, B, A through the front end.
  Image rgba(PictureOf(Colours(), 24));
  // Has to come before the table of cases, which takes its picture from rgba after the layout has
  // changed.
  ASSERT_TRUE(rgba.SetLayout(kImageLayoutRGBA));

  struct Case {
    const char* name;
    ImagePtr* picture;
    Ppm want;
  } cases[] = {
      {"one.bmp", PictureOf(BlackWhite(), 1), BlackWhite()},
      {"four.bmp", four, fourWant},
      {"bgr.bmp", PictureOf(Colours(), 24), Colours()},
      {"rgba.bmp", rgba.GetImage(), Colours()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFile file(c.picture);
    ASSERT_EQ(file.Save(Path(c.name).c_str(), kFormatBMP), 1);
    std::vector<std::string> decoders;
    if (magick) decoders.push_back("convert '" + Path(c.name) + "' -depth 8 ppm:'" + Path("out.ppm") + "'");
    if (pillow)
      decoders.push_back("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + Path(c.name) +
                         "').convert('RGB').save('" + Path("out.ppm") + "')\"");
    for (const std::string& cmd : decoders) {
      SCOPED_TRACE(cmd);
      // Removes the result of the previous decoder; a tool that reports success without writing
      // would otherwise be judged by the old file.
      std::remove(Path("out.ppm").c_str());
      ASSERT_EQ(Shell(cmd), 0);
      Ppm got;
      ASSERT_TRUE(ParsePpm(ReadAll(Path("out.ppm")), &got));
      EXPECT_EQ(got.w, c.want.w);
      // An equal width and an equal byte count also settle the height, so that is not compared
      // separately.
      EXPECT_EQ(got.data, c.want.data);
    }
  }
}

// The information block and offsets of each written depth.
TEST_F(BmpTest, WrittenHeaders) {
  struct Case {
    int32_t bits;
    uint32_t block, coloursUsed;
  } cases[] = {{1, 48, 2}, {4, 104, 16}, {16, 40, 0}, {24, 40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const int32_t size[2] = {5, 3};
    Image h(new ImagePtr(size, c.bits, c.bits == 24 ? kImageLayoutBGR : kImageLayoutGrey, nullptr, true));
    for (int32_t i = 0; i < h.GetImage()->rowBytes * 3; ++i) h.GetImage()->pixels[i] = static_cast<BYTE>(i * 13);
    ASSERT_EQ(BmpCodec::Write(Path("w.bmp").c_str(), h.GetImage(), CodecParams()), 1);
    const Bytes b = ReadAll(Path("w.bmp"));
    const uint32_t stride = static_cast<uint32_t>(Stride(5, c.bits));
    ASSERT_EQ(b.size(), 14 + c.block + stride * 3);
    EXPECT_EQ(qel::LoadLe32(b.data() + 2), b.size());
    EXPECT_EQ(qel::LoadLe32(b.data() + 10), 14 + c.block);
    EXPECT_EQ(qel::LoadLe32(b.data() + 14), 40u);
    EXPECT_EQ(qel::LoadLe32(b.data() + 18), 5u);
    EXPECT_EQ(qel::LoadLe32(b.data() + 22), 3u);
    EXPECT_EQ(qel::LoadLe16(b.data() + 26), 1);
    EXPECT_EQ(qel::LoadLe16(b.data() + 28), c.bits);
    EXPECT_EQ(qel::LoadLe32(b.data() + 30), 0u);
    EXPECT_EQ(qel::LoadLe32(b.data() + 34), stride * 3);
    EXPECT_EQ(qel::LoadLe32(b.data() + 46), c.coloursUsed);
    // Rows as stored, padding included.
    EXPECT_EQ(0, std::memcmp(b.data() + 14 + c.block, h.GetImage()->pixels, stride * 3));
    if (c.bits == 1) {
      EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    }
    if (c.bits == 4) {
      // Entry 14 is (255, 225, 255), stored B, G, R, 0.
      EXPECT_EQ(Bytes(b.begin() + 54 + 14 * 4, b.begin() + 54 + 15 * 4), (Bytes{255, 225, 255, 0}));
      EXPECT_EQ(Bytes(b.begin() + 54 + 2 * 4, b.begin() + 54 + 3 * 4), (Bytes{255, 0, 0, 0}));  // (0, 0, 255)
    }
  }
}

// 32-bit R,G,B,A through the front end: B, G, R, A in the file, and back as layout 5 (a 4-byte
// stride, so that pixels read right and the picture saves again).
TEST_F(BmpTest, ThirtyTwoBitsRoundTrip) {
  const int32_t size[2] = {3, 2};
  Image h(new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true));
  for (int32_t i = 0; i < 24; ++i) h.GetImage()->pixels[i] = static_cast<BYTE>(10 + i);
  ImageFile file(h.GetImage());
  ASSERT_EQ(file.Save(Path("t.bmp").c_str(), kFormatBMP), 1);
  const Bytes b = ReadAll(Path("t.bmp"));
  ASSERT_EQ(b.size(), 54u + 24);
  EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 58), (Bytes{12, 11, 10, 13}));
  ImageFile loaded;
  loaded.SetFlags(0);
  ASSERT_EQ(loaded.Load(Path("t.bmp").c_str()), 1);
  EXPECT_EQ(loaded.GetImage()->bitsPerPixel, 32);
  EXPECT_EQ(loaded.GetImage()->layout, kImageLayoutABGR);
  EXPECT_EQ(Bytes(loaded.GetImage()->pixels, loaded.GetImage()->pixels + 4), (Bytes{13, 12, 11, 10}));
  int32_t red = 0, green = 0, blue = 0, alpha = 0;
  image_get_pixel(loaded.GetImage(), loaded.GetImage()->rowBytes, 1, red, green, blue, alpha);  // stored row 1, pixel 1
  EXPECT_EQ((std::array<int32_t, 4>{red, green, blue, alpha}), (std::array<int32_t, 4>{26, 27, 28, 29}));
  // Saved again in every format that takes 32 bits.
  for (const char* name : {"again.png", "again.bmp", "again.tif"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    EXPECT_EQ(loaded.Save(Path(name).c_str(), 0), 1);
    EXPECT_TRUE(rec.boxes.empty());
  }
  ImageFile flat;  // the default flags drop the alpha byte
  ASSERT_EQ(flat.Load(Path("t.bmp").c_str()), 1);
  EXPECT_EQ(flat.GetImage()->layout, kImageLayoutBGR);
  EXPECT_EQ(flat.GetImage()->bitsPerPixel, 24);
  EXPECT_EQ(flat.Save(Path("flat.png").c_str(), 0), 1);
}

TEST_F(BmpTest, WriterRefusalsAndFailures) {
  const int32_t size[2] = {4, 4};
  {
    Recorder rec;
    Image grey(new ImagePtr(size, 8, kImageLayoutGrey, nullptr, true));
    EXPECT_EQ(BmpCodec::Write(Path("g.bmp").c_str(), grey.GetImage(), CodecParams()), 0);
    EXPECT_EQ(rec.boxes, (std::vector<std::string>{"QELImage: Bitmap|Can't save 8-bit images.\n"}));
  }
  Image two(new ImagePtr(size, 2, kImageLayoutGrey, nullptr, true));
  EXPECT_EQ(BmpCodec::Write(Path("two.bmp").c_str(), two.GetImage(), CodecParams()), 0);
  EXPECT_NE(access(Path("two.bmp").c_str(), F_OK), 0);
  Image big(PictureOf(Colours(), 24));
  {
    Recorder rec;
    EXPECT_EQ(BmpCodec::Write(Path("no/dir/x.bmp").c_str(), big.GetImage(), CodecParams()), 0);
    EXPECT_EQ(rec.boxes,
              (std::vector<std::string>{"QELImage: Bitmap|Error opening image file '" + Path("no/dir/x.bmp") + "'\n"}));
  }
  if (access("/dev/full", W_OK) == 0) {
    Recorder rec;
    EXPECT_EQ(BmpCodec::Write("/dev/full", big.GetImage(), CodecParams()), 0);
    EXPECT_EQ(rec.boxes, (std::vector<std::string>{"QELImage: Bitmap|Failed to write the bitmap file header\n"}));
  }
}

// Orientation, computed sizes, resolution and palettes of hand-made files.
TEST_F(BmpTest, HeaderFieldsShapeThePicture) {
  BmpSpec up;
  up.width = 3, up.height = 4, up.xPerMetre = 3000, up.yPerMetre = 3000;
  WriteAll(Path("up.bmp"), BuildBmp(up));
  Held a(Read("up.bmp"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->resolutionUnit, kImageUnitMetre);
  EXPECT_EQ(a->xDensity, 3000.0f);
  EXPECT_EQ(a->yDensity, 3000.0f);

  // Rows stored top first give the same picture; a size field of 0 is computed.
  BmpSpec down = up;
  down.height = -4;
  down.sizeImage = 0;
  const int32_t stride = Stride(3, 24);
  const Bytes upFile = BuildBmp(up);
  const Bytes upPixels(upFile.begin() + 54, upFile.end());
  for (int r = 3; r >= 0; --r)
    down.pixels.insert(down.pixels.end(), upPixels.begin() + r * stride, upPixels.begin() + (r + 1) * stride);
  WriteAll(Path("down.bmp"), BuildBmp(down));
  Held b(Read("down.bmp"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size[1], 4);
  EXPECT_EQ(0, std::memcmp(a->pixels, b->pixels, stride * 4));

  // An 8-bit palette file behind a 124-byte header: indices without the option, the colours of
  // the table that follows the long header with it.
  BmpSpec pal;
  pal.headerSize = 124, pal.width = 4, pal.height = 1, pal.bits = 8, pal.coloursUsed = 3;
  pal.table = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
  pal.pixels = {2, 0, 1, 2};
  WriteAll(Path("pal.bmp"), BuildBmp(pal));
  Held idx(Read("pal.bmp"));
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->bitsPerPixel, 8);
  EXPECT_EQ(Bytes(idx->pixels, idx->pixels + 4), (Bytes{2, 0, 1, 2}));
  Expand on(true);
  Held rgb(Read("pal.bmp"));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->bitsPerPixel, 24);
  EXPECT_EQ(rgb->layout, kImageLayoutBGR);
  EXPECT_EQ(Bytes(rgb->pixels, rgb->pixels + 12), (Bytes{70, 80, 90, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // Indices past a short table read as black, never past the block.
  BmpSpec shortTable = pal;
  shortTable.coloursUsed = 100000;
  shortTable.table.resize(8);
  WriteAll(Path("short.bmp"), BuildBmp(shortTable));
  Held s(Read("short.bmp"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Bytes(s->pixels, s->pixels + 12), (Bytes{0, 0, 0, 10, 20, 30, 40, 50, 60, 0, 0, 0}));
}

// A 2-bit file reads as it is stored, without the expand option; the option refuses it.
TEST_F(BmpTest, TwoBitFilesReadAsStored) {
  BmpSpec two;
  two.width = 5, two.height = 2, two.bits = 2, two.coloursUsed = 4;
  two.table = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
  two.pixels = {0x1B, 0x40, 0, 0, 0xE4, 0xC0, 0, 0};
  WriteAll(Path("two.bmp"), BuildBmp(two));
  Held img(Read("two.bmp"));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->bitsPerPixel, 2);
  EXPECT_EQ(img->layout, kImageLayoutGrey);
  EXPECT_EQ(img->rowBytes, 4);
  EXPECT_EQ(Bytes(img->pixels, img->pixels + 8), two.pixels);
  Recorder rec;
  Expand on(true);
  EXPECT_EQ(Read("two.bmp"), nullptr);
  EXPECT_EQ(rec.boxes, (std::vector<std::string>{"QELImage: Bitmap|Unable to load 2 bit bitmap.\n"}));
}

// A table of white then black means a clear bit is white: the picture is turned round so that
// a set bit is white, as in every other bilevel picture of the library.
TEST_F(BmpTest, OneBitPolarity) {
  BmpSpec one;
  one.width = 8, one.height = 1, one.bits = 1;
  one.pixels = {0xF0, 0, 0, 0};
  one.table = {0, 0, 0, 0, 255, 255, 255, 0};
  WriteAll(Path("bw.bmp"), BuildBmp(one));
  one.table = {255, 255, 255, 0, 0, 0, 0, 0};
  WriteAll(Path("wb.bmp"), BuildBmp(one));
  Held bw(Read("bw.bmp"));
  Held wb(Read("wb.bmp"));
  ASSERT_NE(bw, nullptr);
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(bw->pixels[0], 0xF0);
  EXPECT_EQ(wb->pixels[0], 0x0F);
}

// Every hostile header gives its message and no picture; none reads outside the file.
TEST_F(BmpTest, HostileFilesFailCleanly) {
  const std::string bmp = "QELImage: Bitmap|";
  const std::string info = bmp + "Error reading the bitmap info header\n";
  BmpSpec ok;
  const Bytes good = BuildBmp(ok);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;  // empty: the probe succeeds
    bool probeFails;
  };
  std::vector<Case> cases;
  auto refused = [&](const char* what, auto change, std::string message, bool probeFails = true) {
    BmpSpec s;
    change(s);
    cases.push_back({what, BuildBmp(s), message, probeFails});
  };
  cases.push_back({"empty", {}, bmp + "Error reading file header\n", true});
  cases.push_back(
      {"cut file header", Bytes(good.begin(), good.begin() + 9), bmp + "Error reading file header\n", true});
  Bytes sig = good;
  sig[1] = 'A';
  cases.push_back({"signature", sig, bmp + "File '" + Path("bad.bmp") + "' is not a bitmap file\n", true});
  cases.push_back({"cut info header", Bytes(good.begin(), good.begin() + 40), info, true});
  refused(
      "offset inside the file header", [](BmpSpec& s) { s.offset = 20; }, info);
  refused(
      "offset past the end", [](BmpSpec& s) { s.offset = 5000; }, info);
  refused(
      "core header",
      [](BmpSpec& s) {
        s.headerSize = 12;
        s.offset = 54;
      },
      info);
  refused(
      "header longer than its block",
      [](BmpSpec& s) {
        s.headerSize = 124;
        s.offset = 60;
      },
      info);
  refused(
      "zero width", [](BmpSpec& s) { s.width = 0; }, info);
  refused(
      "negative width",
      [](BmpSpec& s) {
        s.width = -4;
        s.fillPixels = false;
      },
      info);
  refused(
      "zero height", [](BmpSpec& s) { s.height = 0; }, info);
  refused(
      "most negative height",
      [](BmpSpec& s) {
        s.height = INT32_MIN;
        s.fillPixels = false;
      },
      info);
  refused(
      "run-length", [](BmpSpec& s) { s.compression = 1; }, bmp + "Currently unable to read compressed bitmap images\n");
  refused(
      "bit fields",
      [](BmpSpec& s) {
        s.compression = 3;
        s.bits = 32;
      },
      bmp + "Currently unable to read compressed bitmap images\n");
  refused(
      "3 bits", [](BmpSpec& s) { s.bits = 3; }, bmp + "Unable to load 3 bit bitmap.\n", false);
  refused(
      "0 bits",
      [](BmpSpec& s) {
        s.bits = 0;
        s.fillPixels = false;
      },
      bmp + "Unable to load 0 bit bitmap.\n", false);
  refused(
      "rows missing", [](BmpSpec& s) { s.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}; },
      bmp + "Error reading the bitmap image (got 13 bytes, not 24)\n", false);
  refused(
      "a size over the pixel limit",
      [](BmpSpec& s) {
        s.width = 30000;
        s.height = 30000;
        s.fillPixels = false;
      },
      "QELImage: 2D Load|The picture of 30000 x 30000 pixels is over the limit of 600000000 pixels "
      "(QEL_IMAGE_MAX_PIXELS).\n",
      false);
  refused(
      "400 MB claimed by a tiny file",
      [](BmpSpec& s) {
        s.width = 20000;
        s.height = 20000;
        s.bits = 8;
        s.fillPixels = false;
      },
      bmp + "Error reading the bitmap image (got 0 bytes, not 400000000)\n", false);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(Path("bad.bmp"), c.bytes);
    {
      Recorder rec;
      EXPECT_EQ(Read("bad.bmp"), nullptr);
      EXPECT_EQ(rec.boxes, (std::vector<std::string>{c.message}));
    }
    Recorder rec;
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    EXPECT_EQ(BmpCodec::GetInfo(Path("bad.bmp").c_str(), CodecParams(), size, &bits), c.probeFails ? 0 : 1);
    // The probe is silent about compressed files.
    if (c.message.find("compressed") != std::string::npos) {
      EXPECT_TRUE(rec.boxes.empty());
    }
  }

  // A size field larger than the rows (as some tools write): exactly the rows are read.
  BmpSpec padded;
  padded.sizeImage = 1000;
  Bytes b = BuildBmp(padded);
  b.push_back(0), b.push_back(0);
  WriteAll(Path("padded.bmp"), b);
  Recorder rec;
  Held img(Read("padded.bmp"));
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(BmpTest, CommittedHostileFiles) {
  const char* env = std::getenv("QEL_TEST_DATA");
  const std::string base = std::string(env ? env : QEL_TEST_DATA) + "/bmp/";
  for (const char* name : {"bomb-30000x30000.bmp", "lie-20000x20000-tiny.bmp", "offset-past-end.bmp",
                           "colour-table-overrun.bmp", "height-int-min.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(ReadAll(base + name).empty()) << "fixture missing";
    for (bool expand : {false, true}) {
      Expand option(expand);
      Recorder rec;
      Held img(BmpCodec::Read((base + name).c_str(), CodecParams()));
      // Only the table overrun is a readable picture: its indices past the block read black.
      if (std::string(name) == "colour-table-overrun.bmp") {
        ASSERT_NE(img, nullptr);
      } else {
        EXPECT_EQ(img, nullptr);
        EXPECT_EQ(rec.boxes.size(), 1u);
      }
    }
  }
}

}  // namespace
