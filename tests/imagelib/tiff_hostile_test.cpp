// TIFF codec on hostile input: the crasher fixtures of tests/data/tiff, and every cut of valid
// files, each giving its named result without a crash, an overrun or a hang (run also under
// the sanitizer build).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "imagelib/imagefile.h"
#include "imagelib/tilecache.h"
#include "tests/imagelib/tiff_testkit.h"

namespace {

using namespace tiffkit;
using testkit::Held;

class TiffHostileTest : public TempDir {};

std::string Fixture(const char* name) { return std::string(QEL_TEST_DATA) + "/tiff/" + name; }

constexpr const char* kAlloc = "QELImage: 2D Load|Unable to allocate memory for image.\n";
constexpr const char* kOverLimit =
    "QELImage: 2D Load|The picture of 100000 x 100000 pixels is over the limit of 600000000 pixels "
    "(QEL_IMAGE_MAX_PIXELS).\n";

struct Outcome {
  bool loaded = false;
  std::vector<std::string> boxes;
  std::string err;
};

// Loads through the codec, flat and with the tiled-reading switch, and asks the probes too.
Outcome Attempt(const std::string& path, bool tiledReading = false) {
  Outcome o;
  Recorder rec;
  const uint8_t previous = image_set_tiled_reading(tiledReading ? 1 : 0);
  Held p(TiffCodec::Read(path.c_str(), CodecParams()));
  image_set_tiled_reading(previous);
  if (p) {
    o.loaded = true;
  }
  int32_t size[2] = {0, 0};
  uint16_t bits = 0;
  TiffCodec::GetInfo(path.c_str(), CodecParams(), size, &bits);
  TiffCodec::CountPages(path.c_str(), CodecParams());
  o.boxes = rec.boxes;
  o.err = rec.err;
  return o;
}

TEST_F(TiffHostileTest, CrasherFixturesGiveTheirNamedResults) {
  struct Case {
    const char* file;
    bool loads;
    const char* box;  // the one message shown, or null for none
  } cases[] = {
      // 40 GB of pixels are refused before any is asked for.
      {"bomb-rgb-100000x100000.tif", false, kOverLimit},
      // libtiff cannot read the directory: the file cannot be opened.
      {"truncated-ifd-past-end.tif", false, nullptr},
      // The loop ends the directory chain; the first directory reads.
      {"loop-ifd-self.tif", true, nullptr},
      // The tag's value cannot be read: libtiff drops it, the picture reads without comments.
      {"bomb-brax-count-2g.tif", true, nullptr},
      // Every line fails to read: the second failure ends the load, said on the error stream.
      {"strip-offset-past-end.tif", false, nullptr},
      // The tile cannot be read and is skipped.
      {"bomb-tile-bytecount-4g.tif", true, nullptr},
      // A line of 327 MB is refused.
      {"bomb-samples-65535.tif", false, kAlloc},
  };
  for (const Case& c : cases) {
    for (bool tiledReading : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (tiledReading ? " tiled" : " flat"));
      const Outcome o = Attempt(Fixture(c.file), tiledReading);
      EXPECT_EQ(o.loaded, c.loads);
      if (std::string(c.file) == "truncated-ifd-past-end.tif") {
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0], "QELImage: TIFF|Error opening image file '" + Fixture(c.file) + "'\n");
        EXPECT_EQ(o.err, "Error opening TIFF file!\n");
      } else if (c.box) {
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0], c.box);
      } else {
        EXPECT_TRUE(o.boxes.empty()) << o.boxes[0];
      }
    }
  }
  EXPECT_EQ(Attempt(Fixture("strip-offset-past-end.tif")).err,
            "The image data is damaged again at line 2.  Load failed.\n");
  EXPECT_EQ(TiffCodec::CountPages(Fixture("loop-ifd-self.tif").c_str(), CodecParams()), 1);
  ImageFile file;
  ASSERT_EQ(file.Load(Fixture("bomb-brax-count-2g.tif").c_str(), 0, 0), 1);
  EXPECT_EQ(file.GetImage()->GetCommentCount(), 0);
}

// Every prefix of a file that libtiff cannot open fails with the open message; every other
// prefix either loads or fails without a message. Nothing may crash or read past the cut.
void CheckAllCuts(const std::string& dir, const Bytes& whole, bool tiledReading) {
  const std::string cut = dir + "/cut.tif";
  for (size_t n = 0; n < whole.size(); n += (n < 64 ? 1 : 7)) {
    SCOPED_TRACE(n);
    WriteAll(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    const bool opens = [&] {
      TIFF* t = TIFFOpen(cut.c_str(), "r");
      if (t) TIFFClose(t);
      return t != nullptr;
    }();
    const Outcome o = Attempt(cut, tiledReading);
    if (!opens) {
      EXPECT_FALSE(o.loaded);
      ASSERT_EQ(o.boxes.size(), 1u);
      EXPECT_EQ(o.boxes[0], "QELImage: TIFF|Error opening image file '" + cut + "'\n");
    } else {
      EXPECT_TRUE(o.boxes.empty());
    }
  }
}

TEST_F(TiffHostileTest, EveryCutOfValidFilesFailsCleanly) {
  const Bits bits = Drawing(600, 90);
  struct Case {
    const char* name;
    Recipe recipe;
  };
  std::vector<Case> cases;
  cases.push_back({"g4 strip", BilevelSpec(bits, COMPRESSION_CCITTFAX4)});
  Recipe strips = BilevelSpec(bits, COMPRESSION_LZW);
  strips.rowsPerStrip = 16;
  cases.push_back({"lzw strips", strips});
  Recipe tiles = BilevelSpec(bits, COMPRESSION_CCITTFAX4);
  tiles.tileWidth = tiles.tileLength = 512;
  cases.push_back({"g4 tiles", tiles});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("whole.tif");
    ASSERT_TRUE(WriteBilevel(path, bits, c.recipe));
    const Bytes whole = ReadAll(path);
    CheckAllCuts(dir_, whole, false);
    CheckAllCuts(dir_, whole, true);
  }

  Recipe rgb;
  rgb.width = 40;
  rgb.height = 30;
  rgb.bitsPerSample = 8;
  rgb.samples = 3;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.compression = COMPRESSION_ADOBE_DEFLATE;
  rgb.rowsPerStrip = 4;
  const std::string path = Path("rgb.tif");
  ASSERT_TRUE(WriteTiff(path, {{rgb, Bytes(40 * 30 * 3, 77)}}));
  CheckAllCuts(dir_, ReadAll(path), false);
}

TEST_F(TiffHostileTest, CorruptBytesNeverCrash) {
  // Every byte of the directory and the first data bytes flipped in turn.
  const Bits bits = Drawing(96, 40);
  for (bool tiled : {false, true}) {
    Recipe s = BilevelSpec(bits, COMPRESSION_CCITTFAX4);
    if (tiled) s.tileWidth = s.tileLength = 32;
    const std::string path = Path("whole.tif");
    ASSERT_TRUE(WriteBilevel(path, bits, s));
    const Bytes whole = ReadAll(path);
    const std::string bad = Path("bad.tif");
    for (size_t i = 0; i < whole.size(); ++i) {
      for (uint8_t flip : {0xFF, 0x80}) {
        Bytes b = whole;
        b[i] ^= flip;
        WriteAll(bad, b);
        Attempt(bad, false);
        Attempt(bad, true);
      }
    }
  }
}

TEST_F(TiffHostileTest, AFileSizeLimitFailsTheWriteAfterItsHeader) {
  // The header fits, the rows and the directory do not.
  const int32_t size[2] = {300, 300};
  Held colour(new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true));
  Held bilevel(BilevelPicture(Drawing(2000, 2000)));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t colourResult = TiffCodec::Write(Path("c.tif").c_str(), colour, CodecParams());
  const int32_t bilevelResult = TiffCodec::Write(Path("b.tif").c_str(), bilevel, CodecParams());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(colourResult, 0);
  EXPECT_EQ(bilevelResult, 0);
}

}  // namespace
