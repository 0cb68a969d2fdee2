// Detection of formats by file name and by the first bytes of a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/formats.h"
#include "imagelib/imagefile.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// Holds the process-wide vector setting at a value for one scope. The destructor writes 0 instead
// of the earlier value, so nested switches would leave the outer scope at 0. It also runs when an
// assertion ends a test early, so tests that expect 0 for names such as "drawing.dwg" do not
// depend on test order.
class VectorSwitch {
 public:
  explicit VectorSwitch(uint8_t v) { image_enable_vector_formats(v); }
  ~VectorSwitch() { image_enable_vector_formats(0); }
};

TEST(ImageFileDetect, ByNameEveryRow) {
  struct Case {
    const char* path;
    int32_t code;
  } cases[] = {
      {"a.rgb", 1},
      {"a.rgba", 1},
      {"a.bw", 1},
      {"a.bwa", 1},
      {"a.sgi", 1},
      {"a.jpg", 2},
      {"a.jpeg", 2},
      {"a.png", 5},
      {"a.c4", 6},
      {"a.tlc", 7},
      {"a.tif", 3},
      {"a.tiff", 3},
      {"a.tga", 4},
      {"a.pict", 9},
      {"a.pct", 9},
      {"a.ps", 11},
      {"a.eps", 11},
      {"a.bmp", 12},
      {"a.dib", 12},
      {"a.gif", 14},
      {"a.cgm", 15},
      {"a.ctx", 15},
      {"a.txt", 0},
      {"noextension", 0},
      // The name is lower-cased and the patterns are found anywhere, directories included.
      {"photo.JPG", 2},
      {"c:\\pics.png\\a.tif", 5},  // ".png" is tried before ".tif"
      {"x.rgb.png", 5},            // SGI patterns apply only when nothing else matches
      {"a.psd", 11},               // contains ".ps"
      {"scan.tiff", 3},
      {"/data/x.gif/pic.bmp", 12},  // BMP's row comes before GIF's
      {"drawing.dwg", 0},           // vector names need the switch
      {"plan.dxf", 0},
  };
  // None of these files is created, so each code comes from the path text alone.
  for (const Case& c : cases) EXPECT_EQ(image_format_from_name(c.path), c.code) << c.path;
  EXPECT_EQ(image_format_from_name(nullptr), 0);
}

TEST(ImageFileDetect, VectorNamesOnlyWithTheSwitchAtOne) {
  struct Case {
    const char* path;
    int32_t code;
  } cases[] = {
      {"a.dwf", 21},  {"a.adwf", 21},  {"a.igs", 17}, {"a.iges", 17}, {"a.dxf", 18},
      {"a.dwg", 19},  {"a.dgn", 22},   {"a.mi", 23},  {"a.hp", 20},   {"a.hpg", 20},
      {"a.hpgl", 20}, {"a.hpgl2", 20}, {"a.plt", 20}, {"a.cgm", 15},  {"a.png", 5},
  };
  {
    // The braces end this switch before the next one is built. The .dwf names get 21 here because
    // no such files exist whose bytes could say otherwise.
    VectorSwitch on(1);
    for (const Case& c : cases) EXPECT_EQ(image_format_from_name(c.path), c.code) << c.path;
  }
  {
    VectorSwitch two(2);  // only the value 1 counts
    EXPECT_EQ(image_format_from_name("a.dwg"), 0);
  }
  // Both switches are gone by now, so a name that gave 17 above is unknown again.
  EXPECT_EQ(image_format_from_name("a.igs"), 0);
}

class DetectFiles : public testkit::ScratchTest {
 protected:
  // The path is returned by value. Callers may use c_str() on it inside the same call expression,
  // since the temporary lives until that expression ends.
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteAll(Path(name), bytes);
    return Path(name);
  }
};

// With the switch on, a .dwf name is not decided by its extension alone. The banner turns the code
// into 16, while a file without it, or one that is missing, stays at 21.
TEST_F(DetectFiles, DwfBannerDecidesTheKind) {
  VectorSwitch on(1);
  std::vector<uint8_t> plain(300, ' ');
  EXPECT_EQ(image_format_from_name(Put("plain.dwf", plain).c_str()), 21);
  const std::string banner = "(QEL vector producer) drawing web format, binary  ";
  // The banner may start at any of the offsets 8 to 11. Each round starts from fresh blanks, so no
  // earlier copy can cause the match.
  for (size_t offset : {8, 9, 10, 11}) {
    std::vector<uint8_t> b(300, ' ');
    std::copy(banner.begin(), banner.end(), b.begin() + offset);
    EXPECT_EQ(image_format_from_name(Put("b.dwf", b).c_str()), 16) << offset;
  }
  // Offset 12 is one past the last accepted start, so the same text no longer counts.
  std::vector<uint8_t> late(300, ' ');
  std::copy(banner.begin(), banner.end(), late.begin() + 12);
  EXPECT_EQ(image_format_from_name(Put("late.dwf", late).c_str()), 21);
  EXPECT_EQ(image_format_from_name((dir_ + "/missing.dwf").c_str()), 21);
}

TEST_F(DetectFiles, ByContentEveryRowInOrder) {
  // Makes a head exactly 10 bytes long with "JFIF" at bytes 6 to 9, so one file can match two
  // signatures. {'M','M',0x00,0x2A} becomes those four bytes, two of 0x11, then the mark; the
  // result 3 proves that TIFF is tested before JFIF.
  auto jfif = [](std::vector<uint8_t> head) {
    head.resize(10, 0x11);
    std::copy_n("JFIF", 4, head.begin() + 6);
    return head;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"sgi", {0xDA, 0x01, 0x00, 0x01}, 1},
      {"sgi-other-order", {0x01, 0xDA, 0x00, 0x01}, 0},  // found only by its name
      {"tiff-le", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, 3},
      {"tiff-be", {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, 3},
      {"tiff-short", {'I', 'I', 0x2A}, 0},
      {"jpeg", jfif({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}), 2},
      {"tiff-before-jfif", jfif({'M', 'M', 0x00, 0x2A}), 3},
      {"sgi-before-jfif", jfif({0xDA, 0x01}), 1},
      {"jfif-before-targa", jfif({0x00, 0x00}), 2},
      {"jfif-cut", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I'}, 0},
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 5},
      {"png-any-first-byte", {'x', 'P', 'N', 'G'}, 5},
      {"gif", {'G', 'I', 'F', '8', '9', 'a'}, 14},
      {"targa", {0x00, 0x00}, 4},
      {"one-zero", {0x00}, 0},
      {"empty", {}, 0},
      {"text", {'h', 'e', 'l', 'l', 'o'}, 0},
  };
  // The case names double as file names and carry no extension, so a match has to come from the
  // bytes.
  for (const Case& c : cases) EXPECT_EQ(image_format_from_header(Put(c.name, c.bytes).c_str()), c.code) << c.name;
  EXPECT_EQ(image_format_from_header((dir_ + "/missing").c_str()), 0);
  EXPECT_EQ(image_format_from_header(dir_.c_str()), 0) << "a directory is no file";
}

// The table is the one place codes are described: every code has one row, and rows without an
// entry point say so by a null.
TEST(ImageFileDetect, TableHasOneRowPerCode) {
  size_t count = 0;
  const ImageFormat* table = image_format_table(&count);
  std::vector<int32_t> codes;
  for (size_t i = 0; i < count; ++i) codes.push_back(table[i].code);
  // Sorting makes the row order irrelevant, yet a duplicated code would still show up as an extra
  // element.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
  // 8, 10 and 13 are gaps inside the range. 0 is also the answer for an unrecognised file, so
  // looking that answer up gives null.
  for (int32_t none : {0, 8, 10, 13, 24, -1}) EXPECT_EQ(image_format_find(none), nullptr) << none;
  EXPECT_NE(image_format_find(kFormatPNG)->read, nullptr);
}

}  // namespace
