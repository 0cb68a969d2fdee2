// ImageFile::Save: pictures the library loaded save again, every refusal says why, and a failed
// save leaves nothing behind and damages nothing that was there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/tilecache.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

const std::string kData = std::string(QEL_TEST_DATA) + "/save/";

class SaveTest : public ScratchTest {
 protected:
  // Names in the scratch folder other than the given ones: temporary files left behind.
  std::vector<std::string> Others(std::initializer_list<std::string> expected) const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
    }
    return left;
  }
};

std::array<int32_t, 4> PixelTop(ImagePtr* img, int32_t x, int32_t y) {
  int32_t r = 0, g = 0, b = 0, a = 0;
  image_get_pixel(img, (img->size[1] - 1 - y) * img->rowBytes, x, r, g, b, a);
  return {r, g, b, a};
}

// A 32-bit bitmap loads with a stride that matches its depth: its pixels read right, and it
// saves as PNG, BMP and TIFF with the same colours.
TEST_F(SaveTest, ThirtyTwoBitBitmapReadsAndSavesAgain) {
  for (int32_t flags : {0, 3}) {
    SCOPED_TRACE(flags);
    ImageFile in;
    in.SetFlags(flags);
    ASSERT_EQ(in.Load((kData + "bgrx-4x3.bmp").c_str()), 1);
    EXPECT_EQ(in.GetImage()->rowBytes, in.GetImage()->bitsPerPixel == 32 ? 16 : 12);
    EXPECT_EQ(PixelTop(in.GetImage(), 3, 2)[0], 130);
    EXPECT_EQ(PixelTop(in.GetImage(), 3, 2)[1], 140);
    EXPECT_EQ(PixelTop(in.GetImage(), 3, 2)[2], 200);
    for (const char* name : {"a.png", "a.bmp", "a.tif"}) {
      SCOPED_TRACE(name);
      Recorder rec;
      ASSERT_EQ(in.Save(Path(name).c_str(), 0), 1);
      EXPECT_TRUE(rec.boxes.empty());
      ImageFile back;
      ASSERT_EQ(back.Load(Path(name).c_str()), 1);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
          const auto p = PixelTop(back.GetImage(), x, y);
          EXPECT_EQ((std::array<int32_t, 3>{p[0], p[1], p[2]}), (std::array<int32_t, 3>{40 * x + 10, 60 * y + 20, 200}))
              << x << "," << y;
        }
    }
  }
}

// A bilevel TIFF read with tiled reading on saves as TIFF (tiles as they are) and, through a
// flat copy, as PNG and BMP; the pixels come back the same.
TEST_F(SaveTest, TiledPictureSavesInEveryBilevelFormat) {
  const uint8_t was = image_set_tiled_reading(1);
  ImageFile tiled;
  ASSERT_EQ(tiled.Load((kData + "bilevel-70x40-g4.tif").c_str()), 1);
  image_set_tiled_reading(was);
  ASSERT_EQ(tiled.GetImage()->layout, kImageLayoutTiled);
  ImageFile flat;
  ASSERT_EQ(flat.Load((kData + "bilevel-70x40-g4.tif").c_str()), 1);
  for (const char* name : {"t.tif", "t.png", "t.bmp"}) {
    SCOPED_TRACE(name);
    Recorder rec;
    ASSERT_EQ(tiled.Save(Path(name).c_str(), 0), 1);
    EXPECT_TRUE(rec.boxes.empty());
    ImageFile back;
    ASSERT_EQ(back.Load(Path(name).c_str()), 1);
    ExpectSameBits(back.GetImage(), flat.GetImage(), 70, 40);
  }
}

// Every refusal names the file and the reason, and leaves no file where none was.
TEST_F(SaveTest, RefusalsSayWhyAndLeaveNothing) {
  Held bilevel(NewPicture(16, 4, 1));
  Held grey4(NewPicture(16, 4, 4));
  Held wide(NewPicture(70000, 1, 8));  // a row longer than a PostScript string
  struct Case {
    ImagePtr* picture;
    const char* name;
    const char* label;  // the caption's label of the report
  } cases[] = {
      {bilevel.Get(), "b.jpg", "JPG"},
      {bilevel.Get(), "b.tga", "Targa"},
      {grey4.Get(), "g.png", "PNG"},
      {wide.Get(), "w.eps", "Save"},  // a writer that refuses without a word of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    ImageFile file(c.picture);
    EXPECT_EQ(file.Save(Path(c.name).c_str(), 0), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].rfind(std::string("QELImage: ") + c.label + "|", 0), 0u) << rec.boxes[0];
    EXPECT_TRUE(Others({}).empty()) << Others({})[0];
  }
  // A picture that cannot be converted for the writer says so, naming the file.
  Held odd(NewPicture(16, 4, 24, kImageLayoutGrey));
  Recorder rec;
  ImageFile file(odd.Get());
  EXPECT_EQ(file.Save(Path("o.png").c_str(), 0), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_NE(rec.boxes[0].find(Path("o.png")), std::string::npos) << rec.boxes[0];
}

// A save that fails part way (here a file-size limit below the new file's size) keeps the old
// file byte for byte and leaves no temporary file; a save that succeeds keeps the file's mode.
TEST_F(SaveTest, FailedSaveKeepsTheOldFile) {
  Held small(NewPicture(8, 8, 24, kImageLayoutBGR));
  ImageFile first(small.Get());
  const std::string target = Path("keep.png");
  ASSERT_EQ(first.Save(target.c_str(), 0), 1);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const Bytes before = ReadAll(target);

  Held big(NewPicture(300, 300, 24, kImageLayoutBGR));
  uint32_t noise = 12345;  // pixels that do not compress
  for (int32_t i = 0; i < big->rowBytes * 300; ++i)
    big->pixels[i] = static_cast<BYTE>((noise = noise * 1103515245u + 12345u) >> 24);
  ImageFile second(big.Get());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  sighandler_t oldSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit capped = old;
  capped.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  Recorder rec;
  const int32_t saved = second.Save(target.c_str(), 0);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(saved, 0);
  EXPECT_FALSE(rec.boxes.empty());
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_EQ(Others({"keep.png"}), std::vector<std::string>{});

  ASSERT_EQ(second.Save(target.c_str(), 0), 1);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Others({"keep.png"}), std::vector<std::string>{});
}

// A symbolic link is written through, in place: it still points where it did.
TEST_F(SaveTest, SymbolicLinkIsWrittenThrough) {
  Held pic(NewPicture(8, 8, 24, kImageLayoutBGR));
  ImageFile file(pic.Get());
  ASSERT_EQ(file.Save(Path("real.png").c_str(), 0), 1);
  ASSERT_EQ(symlink(Path("real.png").c_str(), Path("link.png").c_str()), 0);
  Held other(NewPicture(16, 4, 24, kImageLayoutBGR));
  ImageFile second(other.Get());
  ASSERT_EQ(second.Save(Path("link.png").c_str(), 0), 1);
  struct stat st;
  ASSERT_EQ(lstat(Path("link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ImageFile back;
  ASSERT_EQ(back.Load(Path("real.png").c_str()), 1);
  EXPECT_EQ(back.GetImage()->size[0], 16);
  EXPECT_EQ(Others({"real.png", "link.png"}), std::vector<std::string>{});
}

// A device is written in place, and a full one fails with a report.
TEST_F(SaveTest, DeviceIsWrittenInPlace) {
  Held pic(NewPicture(64, 64, 24, kImageLayoutBGR));
  ImageFile file(pic.Get());
  Recorder rec;
  EXPECT_EQ(file.Save("/dev/full", kFormatPNG), 0);
  EXPECT_FALSE(rec.boxes.empty());
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(file.Save("/dev/null", kFormatPNG), 1);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Densities per metre are written to TIFF per inch.
TEST_F(SaveTest, TiffResolutionIsPerInch) {
  ImageFile in;
  ASSERT_EQ(in.Load((kData + "density-11811x5906.png").c_str()), 1);
  ASSERT_EQ(in.GetImage()->resolutionUnit, kImageUnitMetre);
  ASSERT_EQ(in.Save(Path("d.tif").c_str(), 0), 1);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(Path("d.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint16_t unit = 0;
  float x = 0, y = 0;
  EXPECT_EQ(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
  EXPECT_EQ(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x), 1);
  EXPECT_EQ(TIFFGetField(t, TIFFTAG_YRESOLUTION, &y), 1);
  TIFFClose(t);
  EXPECT_EQ(unit, RESUNIT_INCH);
  EXPECT_NEAR(x, 300.0f, 0.5f);
  EXPECT_NEAR(y, 150.0f, 0.5f);
}

}  // namespace

namespace {

int g_progressCalls = 0;

// A long load or save reports its progress in about the steps its status call announces,
// spread over the rows rather than once a row.
TEST_F(SaveTest, ProgressComesInTheAnnouncedSteps) {
  Held pic(NewPicture(30, 100, 24, kImageLayoutBGR));
  struct Case {
    const char* name;
    bool reads;
  } cases[] = {{"p.png", true}, {"p.bmp", true}, {"p.tga", true}, {"p.sgi", true}, {"p.pict", false}, {"p.eps", false}};
  static int32_t announced = 0;
  image_set_callbacks([](const char*, int32_t steps) { announced = steps; }, [] { ++g_progressCalls; }, [] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_progressCalls = 0;
    ImageFile out(pic.Get());
    ASSERT_EQ(out.Save(Path(c.name).c_str(), 0), 1);
    EXPECT_EQ(g_progressCalls, announced);
    if (!c.reads) continue;
    g_progressCalls = 0;
    ImageFile in;
    ASSERT_EQ(in.Load(Path(c.name).c_str()), 1);
    EXPECT_EQ(g_progressCalls, announced);
  }
  image_set_callbacks(nullptr, nullptr, nullptr);
  EXPECT_EQ(announced, 10);
}

}  // namespace
