// JPEG codec: our files against cjpeg byte for byte, our decodes against djpeg, the JFIF density,
// the front end's layouts, and damaged files failing cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/jpegcodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// A smooth picture with detail in every channel, so that the encoder has real work.
Pnm Pattern(int w, int h, int channels) {
  Pnm p{w, h, channels, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        p.data.push_back(static_cast<uint8_t>((x * (5 + c) + y * (3 + 2 * c) + (x * y) % 17) & 0xFF));
  return p;
}

// The pattern as a picture: 24-bit B,G,R or 8-bit grey, rows bottom first.
ImagePtr* PictureOf(const Pnm& p) {
  const int32_t size[2] = {p.w, p.h};
  auto* img =
      new ImagePtr(size, p.channels == 1 ? 8 : 24, p.channels == 1 ? kImageLayoutGrey : kImageLayoutBGR, nullptr, true);
  for (int y = 0; y < p.h; ++y) {
    BYTE* row = img->pixels + static_cast<size_t>(p.h - 1 - y) * img->rowBytes;
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.data[(static_cast<size_t>(y) * p.w + x) * p.channels];
      if (p.channels == 1) {
        row[x] = s[0];
      } else {
        row[3 * x] = s[2];
        row[3 * x + 1] = s[1];
        row[3 * x + 2] = s[0];
      }
    }
  }
  return img;
}

// Compares a read picture (32-bit R,G,B,A, rows bottom first) with a PNM (rows top first).
void ExpectPixels(const ImagePtr* img, const Pnm& want) {
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->size[0], want.w);
  ASSERT_EQ(img->size[1], want.h);
  ASSERT_EQ(img->bitsPerPixel, 32);
  ASSERT_EQ(img->layout, kImageLayoutRGBA);
  int bad = 0;
  for (int y = 0; y < want.h && bad < 5; ++y)
    for (int x = 0; x < want.w && bad < 5; ++x) {
      const BYTE* p = img->pixels + static_cast<size_t>(want.h - 1 - y) * img->rowBytes + 4 * x;
      const uint8_t* s = &want.data[(static_cast<size_t>(y) * want.w + x) * want.channels];
      const uint8_t r = s[0], g = want.channels == 3 ? s[1] : s[0], b = want.channels == 3 ? s[2] : s[0];
      if (p[0] != r || p[1] != g || p[2] != b || p[3] != 255) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                      << "," << int(p[3]) << " not " << int(r) << "," << int(g) << "," << int(b) << ",255";
        ++bad;
      }
    }
}

class JpegTest : public testkit::ScratchTest {
 protected:
  // Our decode of a file, compared with djpeg's.
  void ExpectSameAsDjpeg(const std::string& jpg) {
    SCOPED_TRACE(jpg);
    ASSERT_EQ(Shell("djpeg -pnm '" + jpg + "' > '" + jpg + ".pnm'"), 0);
    Pnm want;
    ASSERT_TRUE(ParsePnm(ReadAll(jpg + ".pnm"), &want));
    Held img(JpegCodec::Read(jpg.c_str(), CodecParams()));
    ExpectPixels(img, want);
  }
};

// The writer's file is the one cjpeg makes of the same pixels with the same quality; the
// front end hands colour pictures over as R,G,B,A and grey ones as they are. Qualities outside
// 25..100 write at 85.
TEST_F(JpegTest, WriterMatchesCjpegByteForByte) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg not installed";
  struct Case {
    int channels, quality, cjpegQuality;
  } cases[] = {{3, 75, 75},  {3, 25, 25}, {3, 100, 100}, {3, 24, 85},
               {3, 101, 85}, {1, 75, 75}, {1, 50, 50},   {1, 0, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + " quality " + std::to_string(c.quality));
    // Sizes that leave partial blocks at the right and bottom edges.
    const Pnm src = Pattern(45, 29, c.channels);
    WriteAll(Path("in.pnm"), MakePnm(src));
    ASSERT_EQ(Shell("cjpeg -quality " + std::to_string(c.cjpegQuality) + " -baseline '" + Path("in.pnm") + "' > '" +
                    Path("cjpeg.jpg") + "'"),
              0);
    ImageFile file(PictureOf(src));
    file.SetQuality(c.quality);
    ASSERT_EQ(file.Save(Path("ours.jpg").c_str(), kFormatJPEG), 1);
    const Bytes ours = ReadAll(Path("ours.jpg"));
    EXPECT_EQ(ours, ReadAll(Path("cjpeg.jpg")));
    // The held 24-bit picture went over as a new 32-bit one and is left as it was.
    if (c.channels == 3) {
      EXPECT_EQ(file.GetImage()->bitsPerPixel, 24);
      EXPECT_EQ(file.GetImage()->layout, kImageLayoutBGR);
    }
  }
}

TEST_F(JpegTest, CodecKeepsTheCorrectedQuality) {
  JpegCodec codec(101);
  const Pnm src = Pattern(8, 8, 1);
  Held img(PictureOf(src));
  EXPECT_EQ(codec.Write(Path("q.jpg").c_str(), img), 1);
  EXPECT_EQ(codec.GetQuality(), 85);
  JpegCodec kept(25);
  EXPECT_EQ(kept.Write(Path("q.jpg").c_str(), img), 1);
  EXPECT_EQ(kept.GetQuality(), 25);
}

// Direct callers may hand any 24- or 32-bit colour layout: the samples are the same.
TEST_F(JpegTest, ColourLayoutsGiveTheSameFile) {
  const Pnm src = Pattern(19, 11, 3);
  ImageFile base(PictureOf(src));
  ASSERT_EQ(base.Save(Path("base.jpg").c_str(), kFormatJPEG), 1);
  const Bytes want = ReadAll(Path("base.jpg"));
  for (int32_t layout : {kImageLayoutRGB, kImageLayoutBGR, kImageLayoutRGBA, kImageLayoutABGR}) {
    SCOPED_TRACE(layout);
    Image h(PictureOf(src));
    ASSERT_TRUE(h.SetLayout(layout));
    EXPECT_EQ(JpegCodec::Write(Path("l.jpg").c_str(), h.GetImage(), CodecParams()), 1);
    EXPECT_EQ(ReadAll(Path("l.jpg")), want);
  }
}

TEST_F(JpegTest, ReaderMatchesDjpeg) {
  if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs not installed";
  WriteAll(Path("c.ppm"), MakePnm(Pattern(61, 37, 3)));
  WriteAll(Path("g.pgm"), MakePnm(Pattern(33, 20, 1)));
  const std::pair<const char*, const char*> variants[] = {
      {"plain.jpg", "-quality 80 c.ppm"},
      {"grey.jpg", "g.pgm"},
      {"greyed.jpg", "-grayscale c.ppm"},
      {"progressive.jpg", "-progressive c.ppm"},
      {"restart.jpg", "-restart 1 c.ppm"},
      {"full.jpg", "-sample 1x1 c.ppm"},
      {"optimised.jpg", "-optimize -quality 30 c.ppm"},
  };
  for (const auto& [name, args] : variants) {
    ASSERT_EQ(Shell("cd '" + dir_ + "' && cjpeg " + args + " > " + name), 0) << name;
    ExpectSameAsDjpeg(Path(name));
  }
}

// Grey files give R = G = B; the first scanline of the file is the last stored row.
TEST_F(JpegTest, GreyRoundTripKeepsOrientation) {
  Pnm src{16, 16, 1, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) src.data.push_back(y < 8 ? 0 : 255);  // top half black
  ImageFile file(PictureOf(src));
  file.SetQuality(100);
  ASSERT_EQ(file.Save(Path("g.jpg").c_str(), kFormatJPEG), 1);
  Held img(JpegCodec::Read(Path("g.jpg").c_str(), CodecParams()));
  ASSERT_NE(img, nullptr);
  const BYTE* top = img->pixels + 15 * img->rowBytes;
  const BYTE* bottom = img->pixels;
  EXPECT_LT(top[0], 8);
  EXPECT_GT(bottom[0], 247);
  EXPECT_EQ(top[0], top[1]);
  EXPECT_EQ(top[1], top[2]);
  EXPECT_EQ(top[3], 255);

  // Through the front end a load ends as 24-bit B,G,R; the probe reports 32 bits, shown as 3.
  ImageFile loaded;
  ASSERT_EQ(loaded.Load(Path("g.jpg").c_str()), 1);
  EXPECT_EQ(loaded.GetImage()->bitsPerPixel, 24);
  EXPECT_EQ(loaded.GetImage()->layout, kImageLayoutBGR);
  int32_t format = 0, size[2] = {0, 0}, layout = 0;
  uint16_t bits = 0;
  uint64_t count = 0;
  EXPECT_TRUE(ImageFile::GetInfo(Path("g.jpg").c_str(), &format, size, &bits, &layout, &count));
  EXPECT_EQ(format, kFormatJPEG);
  EXPECT_EQ(size[0], 16);
  EXPECT_EQ(size[1], 16);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(layout, kImageLayoutBGR);
}

TEST_F(JpegTest, JfifDensityBecomesTheResolution) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  struct Case {
    const char* args;
    int32_t unit;
    float x, y;
  } cases[] = {
      {"-density 300 -units PixelsPerInch", kImageUnitInch, 300.0f, 300.0f},
      {"-density 120x80 -units PixelsPerCentimeter", kImageUnitCentimetre, 120.0f, 80.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Shell(std::string("convert -size 10x6 gradient: ") + c.args + " '" + Path("d.jpg") + "'"), 0);
    Held img(JpegCodec::Read(Path("d.jpg").c_str(), CodecParams()));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->resolutionUnit, c.unit);
    EXPECT_EQ(img->xDensity, c.x);
    EXPECT_EQ(img->yDensity, c.y);
  }
  // Our own files carry unit 0 with densities 1 and 1; a file without the JFIF segment gives the
  // same. The APP0 segment sits right after the start marker.
  const Pnm src = Pattern(8, 8, 3);
  ImageFile file(PictureOf(src));
  ASSERT_EQ(file.Save(Path("o.jpg").c_str(), kFormatJPEG), 1);
  Bytes b = ReadAll(Path("o.jpg"));
  ASSERT_GT(b.size(), 20u);
  ASSERT_EQ(b[2], 0xFF);
  ASSERT_EQ(b[3], 0xE0);
  const size_t app0 = 2 + (static_cast<size_t>(b[4]) << 8 | b[5]);
  Bytes stripped(b.begin(), b.begin() + 2);
  stripped.insert(stripped.end(), b.begin() + 2 + app0, b.end());
  WriteAll(Path("nojfif.jpg"), stripped);
  for (const char* name : {"o.jpg", "nojfif.jpg"}) {
    SCOPED_TRACE(name);
    Held img(JpegCodec::Read(Path(name).c_str(), CodecParams()));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->resolutionUnit, kImageUnitNone);
    EXPECT_EQ(img->xDensity, 1.0f);
    EXPECT_EQ(img->yDensity, 1.0f);
  }
}

// The pixels the library decodes before it reaches a cut are no picture: the read fails.
TEST_F(JpegTest, DamagedFilesFailCleanly) {
  const Pnm src = Pattern(64, 48, 3);
  ImageFile file(PictureOf(src));
  ASSERT_EQ(file.Save(Path("good.jpg").c_str(), kFormatJPEG), 1);
  const Bytes good = ReadAll(Path("good.jpg"));
  ASSERT_GT(good.size(), 400u);

  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
  Bytes notJpeg = good;
  notJpeg[0] = 'X';
  Bytes zeroWidth = good;
  for (size_t i = 2; i + 9 < zeroWidth.size(); ++i)
    if (zeroWidth[i] == 0xFF && zeroWidth[i + 1] == 0xC0) {
      zeroWidth[i + 7] = zeroWidth[i + 8] = 0;  // width field of the frame header
      break;
    }
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"two bytes", cut(2)},
      {"inside the header", cut(100)},
      {"inside the scan", cut(good.size() / 2)},
      {"four bytes short", cut(good.size() - 4)},
      // Even with every row's data present the library reads past it for the end marker.
      {"no end marker", cut(good.size() - 2)},
      {"not a JPEG", notJpeg},
      {"zero width", zeroWidth},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteAll(Path("bad.jpg"), bytes);
    Recorder rec;
    EXPECT_EQ(JpegCodec::Read(Path("bad.jpg").c_str(), CodecParams()), nullptr);
    int32_t size[2] = {7, 7};
    uint16_t bits = 0;
    const std::string w = what;
    if (w != "inside the scan" && w != "four bytes short" && w != "no end marker") {
      EXPECT_EQ(JpegCodec::GetInfo(Path("bad.jpg").c_str(), CodecParams(), size, &bits), 0);
      EXPECT_EQ(size[0], 0);
      EXPECT_EQ(size[1], 0);
    }
    EXPECT_TRUE(rec.boxes.empty());  // library errors go to the error stream only
    EXPECT_FALSE(rec.err.empty());
    EXPECT_EQ(rec.err.back(), '\n');
  }

  Recorder rec;
  EXPECT_EQ(JpegCodec::Read(Path("missing.jpg").c_str(), CodecParams()), nullptr);
  EXPECT_TRUE(rec.err.empty());
  EXPECT_TRUE(rec.boxes.empty());
}

// Committed hostile files: a frame header claiming 65500 x 65500 pixels (16 GiB as R,G,B,A) is
// refused before any memory is tried or any row decoded, without a message.
TEST_F(JpegTest, CommittedHostileFiles) {
  const char* env = std::getenv("QEL_TEST_DATA");
  const std::string base = std::string(env ? env : QEL_TEST_DATA) + "/jpeg/";
  {
    Recorder rec;
    const std::string bomb = base + "bomb-65500x65500.jpg";
    ASSERT_FALSE(ReadAll(bomb).empty()) << "fixture missing";
    EXPECT_EQ(JpegCodec::Read(bomb.c_str(), CodecParams()), nullptr);
    EXPECT_TRUE(rec.err.empty()) << rec.err;
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    EXPECT_EQ(JpegCodec::GetInfo(bomb.c_str(), CodecParams(), size, &bits), 1);
    EXPECT_EQ(size[0], 65500);
    EXPECT_EQ(size[1], 65500);
    EXPECT_EQ(bits, 32);
  }
  for (const char* name : {"truncated-scan.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    ASSERT_FALSE(ReadAll(base + name).empty()) << "fixture missing";
    EXPECT_EQ(JpegCodec::Read((base + name).c_str(), CodecParams()), nullptr);
    EXPECT_FALSE(rec.err.empty());
  }
}

TEST_F(JpegTest, WriterRefusalsAndFailures) {
  const int32_t size[2] = {8, 8};
  for (int32_t bits : {1, 16}) {
    SCOPED_TRACE(bits);
    auto* p = new ImagePtr(size, bits, kImageLayoutGrey, nullptr, true);
    p->AddRef();
    EXPECT_EQ(JpegCodec::Write(Path("r.jpg").c_str(), p, CodecParams()), 0);
    EXPECT_NE(access(Path("r.jpg").c_str(), F_OK), 0) << "refused before the file is made";
    p->Release();
  }
  Image h(PictureOf(Pattern(300, 300, 3)));
  {
    Recorder rec;
    EXPECT_EQ(JpegCodec::Write((dir_ + "/no/such/dir/x.jpg").c_str(), h.GetImage(), CodecParams()), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0], "QELImage: JPG|Error opening image file '" + dir_ + "/no/such/dir/x.jpg'\n");
  }
  if (access("/dev/full", W_OK) == 0) {
    Recorder rec;
    EXPECT_EQ(JpegCodec::Write("/dev/full", h.GetImage(), CodecParams()), 0);
    EXPECT_FALSE(rec.err.empty());
  }
  EXPECT_EQ(JpegCodec::Write(Path("n.jpg").c_str(), nullptr, CodecParams()), 0);
}

TEST_F(JpegTest, ProgressIsReportedWhileDecoding) {
  static int calls = 0;
  calls = 0;
  ImageFile file(PictureOf(Pattern(16, 40, 3)));
  ASSERT_EQ(file.Save(Path("p.jpg").c_str(), kFormatJPEG), 1);
  image_set_callbacks([](const char*, int32_t) {}, [] { ++calls; }, [] {});
  Held img(JpegCodec::Read(Path("p.jpg").c_str(), CodecParams()));
  image_set_callbacks(nullptr, nullptr, nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_GT(calls, 0);
  EXPECT_LE(calls, 40);
}

}  // namespace
