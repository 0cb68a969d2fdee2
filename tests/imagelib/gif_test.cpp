// GIF reader: files made by Pillow, ImageMagick, pamtogif and gifbuild read with the pixels those
// tools decode; hand-built files for the block structure, tables, interlace, comments and LZW;
// truncated and hostile files giving clean failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/codecs/gifcodec.h"
#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

BYTE Gamma(int v) { return static_cast<BYTE>(static_cast<int>(255.0 * std::pow(v / 255.0, 1.5) + 0.5)); }

// Pixel (x, y) of the picture, y counted from the top, as R, G, B.
std::array<int, 3> PixelTop(const ImagePtr* image, int x, int y) {
  const BYTE* p = image->pixels + static_cast<size_t>(image->size[1] - 1 - y) * image->rowBytes + 3 * x;
  return {p[2], p[1], p[0]};
}

// ---------------------------------------------------------------------------------------------
// A small GIF writer for hand-built files: LZW with a growing code width, no clear codes after
// the first unless asked, so that a full table is decoded at 12 bits.

class BitWriter {
 public:
  void Put(int code, int width) {
    acc_ |= static_cast<uint32_t>(code) << n_;
    n_ += width;
    while (n_ >= 8) {
      out.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  void Flush() {
    if (n_ > 0) out.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    n_ = 0;
  }
  Bytes out;

 private:
  uint32_t acc_ = 0;
  int n_ = 0;
};

struct LzwStats {
  int maxWidth = 0;
  int codesAt12 = 0;
};

Bytes LzwEncode(const Bytes& indices, int minimum, LzwStats* stats = nullptr) {
  BitWriter w;
  const int clear = 1 << minimum;
  int next = clear + 2;
  int width = minimum + 1;
  std::map<std::pair<int, int>, int> table;
  auto emit = [&](int code) {
    w.Put(code, width);
    if (stats) {
      if (width > stats->maxWidth) stats->maxWidth = width;
      if (width == 12) ++stats->codesAt12;
    }
  };
  emit(clear);
  int prefix = -1;
  for (uint8_t v : indices) {
    if (prefix < 0) {
      prefix = v;
      continue;
    }
    auto it = table.find({prefix, v});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      table[{prefix, v}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    }
    prefix = v;
  }
  if (prefix >= 0) emit(prefix);
  emit(clear + 1);
  w.Flush();
  return w.out;
}

// Image data: the minimum code size, then the codes in sub-blocks of at most 255 bytes.
Bytes SubBlocks(const Bytes& data, int minimum) {
  Bytes out{static_cast<uint8_t>(minimum)};
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

struct Frame {
  int width = 0, height = 0;
  Bytes indices;     // file order
  Bytes localTable;  // 3 bytes an entry, power-of-two count; empty: none
  bool interlaced = false;
  int minimum = 8;
};

Bytes Header(const Bytes& globalTable, int screenW = 1, int screenH = 1) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, screenW);
  Put16(b, screenH);
  int bits = 0;
  while (globalTable.size() > static_cast<size_t>(3 << (bits + 1))) ++bits;
  b.push_back(globalTable.empty() ? 0 : static_cast<uint8_t>(0x80 | bits));
  b.push_back(0);
  b.push_back(0);
  b.insert(b.end(), globalTable.begin(), globalTable.end());
  return b;
}

void AppendFrame(Bytes& b, const Frame& f) {
  b.push_back(',');
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, f.width);
  Put16(b, f.height);
  int bits = 0;
  while (f.localTable.size() > static_cast<size_t>(3 << (bits + 1))) ++bits;
  uint8_t flags = f.interlaced ? 0x40 : 0;
  if (!f.localTable.empty()) flags |= static_cast<uint8_t>(0x80 | bits);
  b.push_back(flags);
  b.insert(b.end(), f.localTable.begin(), f.localTable.end());
  const Bytes data = SubBlocks(LzwEncode(f.indices, f.minimum), f.minimum);
  b.insert(b.end(), data.begin(), data.end());
}

void AppendComment(Bytes& b, const std::vector<std::string>& blocks) {
  b.push_back('!');
  b.push_back(0xFE);
  for (const std::string& s : blocks) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  b.push_back(0);
}

// A table of n entries where entry k is (k, 255 - k, k / 2) unless given.
Bytes Table(int n) {
  Bytes t;
  for (int k = 0; k < n; ++k) {
    t.push_back(static_cast<uint8_t>(k));
    t.push_back(static_cast<uint8_t>(255 - k));
    t.push_back(static_cast<uint8_t>(k / 2));
  }
  return t;
}

class GifReaderTest : public testkit::ScratchTest {
 protected:
  std::string Save(const std::string& name, const Bytes& b) const {
    WriteAll(Path(name), b);
    return Path(name);
  }
  Recorder quiet_;  // what the reader shows
};

// Pixels of a one-frame file as Pillow decodes it, R, G, B top row first; empty on failure.
Bytes PillowDecode(const std::string& gif, int* w, int* h) {
  const std::string raw = gif + ".rgb";
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]).convert('RGB'); "
      "open(sys.argv[2],'wb').write(im.tobytes()); print(im.size[0], im.size[1])\" '" +
      gif + "' '" + raw + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  if (std::fscanf(p, "%d %d", w, h) != 2) *w = *h = 0;
  pclose(p);
  return ReadAll(raw);
}

// A picture of 16 colours in blocks and noise, as a binary PPM.
Bytes SourcePpm(int w, int h) {
  std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes b(head.begin(), head.end());
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const int c = ((x / 5 + y / 3) + ((seed >> 16) % 3 == 0 ? (seed >> 20) % 16 : 0)) % 16;
      b.push_back(static_cast<uint8_t>(c * 17));
      b.push_back(static_cast<uint8_t>(255 - c * 13));
      b.push_back(static_cast<uint8_t>((c * 71) % 256));
    }
  return b;
}

bool IsInterlaced(const Bytes& gif) {
  // The first image descriptor's flags, after the header and the global table.
  if (gif.size() < 13) return false;
  size_t at = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
  while (at < gif.size()) {
    if (gif[at] == ',') return at + 9 < gif.size() && (gif[at + 9] & 0x40);
    if (gif[at] != '!') return false;
    at += 2;
    while (at < gif.size() && gif[at] != 0) at += gif[at] + 1;
    ++at;
  }
  return false;
}

// Checks our pixels against the tool's decode through the gamma curve.
void ExpectMatchesPillow(const std::string& gif) {
  int w = 0, h = 0;
  const Bytes ref = PillowDecode(gif, &w, &h);
  ASSERT_GT(w, 0) << gif;
  ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h * 3);
  Held image(GifCodec::Read(gif.c_str(), CodecParams()));
  ASSERT_TRUE(image) << gif;
  ASSERT_EQ(image->size[0], w);
  ASSERT_EQ(image->size[1], h);
  EXPECT_EQ(image->bitsPerPixel, 24);
  EXPECT_EQ(image->layout, kImageLayoutBGR);
  int bad = 0;
  for (int y = 0; y < h && bad < 5; ++y)
    for (int x = 0; x < w && bad < 5; ++x) {
      const auto px = PixelTop(image.Get(), x, y);
      const uint8_t* r = &ref[(static_cast<size_t>(y) * w + x) * 3];
      if (px[0] != Gamma(r[0]) || px[1] != Gamma(r[1]) || px[2] != Gamma(r[2])) {
        ADD_FAILURE() << gif << " pixel " << x << "," << y;
        ++bad;
      }
    }
}

TEST_F(GifReaderTest, ToolFilesReadWithTheirPixels) {
  if (!HavePillow()) GTEST_SKIP() << "no Pillow";
  const std::string ppm = Save("src.ppm", SourcePpm(203, 61));

  struct Case {
    const char* tool;
    std::string command;
    bool interlaced;
  };
  const std::string pil =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
      "interlace=%I)\" ";
  std::vector<Case> cases = {
      {"/usr/bin/python3",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" '" + ppm +
           "' '" + Path("pil.gif") + "'",
       true},
      {"/usr/bin/python3",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
       "interlace=False)\" '" +
           ppm + "' '" + Path("pil-flat.gif") + "'",
       false},
      {"convert", "convert '" + ppm + "' -interlace GIF '" + Path("im-interlaced.gif") + "'", true},
      {"convert", "convert '" + ppm + "' '" + Path("im.gif") + "'", false},
      {"pamtogif", "pamtogif '" + ppm + "' > '" + Path("pam.gif") + "'", false},
      {"pamtogif", "pamtogif -interlace '" + ppm + "' > '" + Path("pam-interlaced.gif") + "'", true},
  };
  const char* names[] = {"pil.gif", "pil-flat.gif", "im-interlaced.gif", "im.gif", "pam.gif", "pam-interlaced.gif"};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (!HaveTool(cases[i].tool)) continue;
    ASSERT_EQ(RunCommand(cases[i].command), 0);
    const std::string gif = Path(names[i]);
    EXPECT_EQ(IsInterlaced(ReadAll(gif)), cases[i].interlaced);  // the file really takes that path
    ExpectMatchesPillow(gif);
    int32_t size[2] = {0, 0};
    uint16_t bits = 0;
    EXPECT_EQ(GifCodec::GetInfo(gif.c_str(), CodecParams(), size, &bits), 1);
    EXPECT_EQ(size[0], 203);
    EXPECT_EQ(size[1], 61);
    EXPECT_EQ(bits, 24);
  }
  EXPECT_EQ(quiet_.boxes.size(), 0u);
}

TEST_F(GifReaderTest, ImageMagickCommentsAndAnimation) {
  if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  const std::string c = Path("comment.gif");
  ASSERT_EQ(ShellQuiet("convert -size 9x4 xc:'rgb(128,64,255)' -set comment 'made for the test' '" + c + "'"), 0);
  Held image(GifCodec::Read(c.c_str(), CodecParams()));
  ASSERT_TRUE(image);
  ImgString key, value;
  ASSERT_EQ(image->GetCommentCount(), 1);
  ASSERT_TRUE(image->GetComment(0, key, value));
  EXPECT_STREQ(key.GetText(), "Comment 0");
  EXPECT_STREQ(value.GetText(), "made for the test");
  const auto px = PixelTop(image.Get(), 8, 3);
  EXPECT_EQ(px[0], 91);
  EXPECT_EQ(px[1], 32);
  EXPECT_EQ(px[2], 255);

  // Frames of different sizes: the last one at its own size; the probe gives the first's.
  const std::string a = Path("anim.gif");
  ASSERT_EQ(ShellQuiet("convert -size 10x8 xc:red -size 20x6 xc:lime -size 7x13 xc:blue '" + a + "'"), 0);
  Held last(GifCodec::Read(a.c_str(), CodecParams()));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size[0], 7);
  EXPECT_EQ(last->size[1], 13);
  for (int y : {0, 12}) {
    const auto p = PixelTop(last.Get(), 6, y);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
  }
  int32_t size[2] = {0, 0};
  uint16_t bits = 0;
  ASSERT_EQ(GifCodec::GetInfo(a.c_str(), CodecParams(), size, &bits), 1);
  EXPECT_EQ(size[0], 10);
  EXPECT_EQ(size[1], 8);
}

TEST_F(GifReaderTest, GifbuildLocalTablesAndComments) {
  if (!HaveTool("gifbuild")) GTEST_SKIP() << "no gifbuild";
  // Two images: the first with a local table; the second uses the global table again.
  const std::string text =
      "screen width 5\nscreen height 3\nscreen colors 4\nscreen background 0\npixel aspect byte 0\n\n"
      "screen map\n\tsort flag off\n\trgb 000 000 000 is 0\n\trgb 255 255 255 is 1\n"
      "\trgb 128 064 255 is 2\n\trgb 064 128 192 is 3\nend\n\n"
      "comment\nfirst words\nend\n\n"
      "image # 1\nimage left 0\nimage top 0\nimage map\n\tsort flag off\n\trgb 010 020 030 is 0\n"
      "\trgb 040 050 060 is 1\nend\n\nimage bits 5 by 3\n01010\n10101\n01010\n\n"
      "image # 2\nimage left 0\nimage top 0\nimage interlaced\nimage bits 4 by 10\n"
      "0000\n1111\n2222\n3333\n0123\n3210\n1111\n2222\n0000\n3333\n";
  WriteAll(Path("in.txt"), Bytes(text.begin(), text.end()));
  ASSERT_EQ(RunCommand("gifbuild '" + Path("in.txt") + "' > '" + Path("built.gif") + "'"), 0);
  const std::string gif = Path("built.gif");
  if (HavePillow()) {
    // Pillow composes frames; only the geometry is compared here, the pixels below.
    int w = 0, h = 0;
    PillowDecode(gif, &w, &h);
    EXPECT_EQ(w, 5);
  }
  Held image(GifCodec::Read(gif.c_str(), CodecParams()));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size[0], 4);
  ASSERT_EQ(image->size[1], 10);
  const int expectRows[10][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {0, 1, 2, 3},
                                 {3, 2, 1, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}, {3, 3, 3, 3}};
  const int table[4][3] = {{0, 0, 0}, {255, 255, 255}, {128, 64, 255}, {64, 128, 192}};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 4; ++x) {
      const auto p = PixelTop(image.Get(), x, y);
      const int* c = table[expectRows[y][x]];
      EXPECT_EQ(p[0], Gamma(c[0])) << x << "," << y;
      EXPECT_EQ(p[1], Gamma(c[1])) << x << "," << y;
      EXPECT_EQ(p[2], Gamma(c[2])) << x << "," << y;
    }
  ASSERT_GE(image->GetCommentCount(), 1);
  ImgString key, value;
  image->GetComment(0, key, value);
  EXPECT_STREQ(key.GetText(), "Comment 0");
  EXPECT_NE(std::string(value.GetText()).find("first words"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Hand-built files

TEST_F(GifReaderTest, GammaCurveOfTheTableEntries) {
  BYTE table[256];
  GifCodec::BuildGammaTable(table, 1.5);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[64], 32);
  EXPECT_EQ(table[128], 91);
  EXPECT_EQ(table[192], 167);
  EXPECT_EQ(table[255], 255);
}

TEST_F(GifReaderTest, InterlacedRowsGoToTheirPictureRows) {
  // Decoded row i holds index i; the picture order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  Frame f;
  f.width = 3;
  f.height = 10;
  f.interlaced = true;
  for (int i = 0; i < 10; ++i)
    for (int x = 0; x < 3; ++x) f.indices.push_back(static_cast<uint8_t>(i));
  Bytes gif = Header(Table(16));
  AppendFrame(gif, f);
  gif.push_back(';');
  Held image(GifCodec::Read(Save("i.gif", gif).c_str(), CodecParams()));
  ASSERT_TRUE(image);
  const int fileRowOfPictureRow[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
  for (int y = 0; y < 10; ++y) EXPECT_EQ(PixelTop(image.Get(), 1, y)[0], Gamma(fileRowOfPictureRow[y])) << y;
}

TEST_F(GifReaderTest, LocalTableThenGlobalAgainAndColourlessFiles) {
  Frame withLocal;
  withLocal.width = 2;
  withLocal.height = 1;
  withLocal.indices = {1, 1};
  withLocal.localTable = {9, 9, 9, 200, 100, 50};
  Frame plain = withLocal;
  plain.localTable.clear();

  Bytes local = Header(Table(4));
  AppendFrame(local, withLocal);
  local.push_back(';');
  Held a(GifCodec::Read(Save("local.gif", local).c_str(), CodecParams()));
  ASSERT_TRUE(a);
  EXPECT_EQ(PixelTop(a.Get(), 0, 0)[0], Gamma(200));

  Bytes both = Header(Table(4));
  AppendFrame(both, withLocal);
  AppendFrame(both, plain);
  both.push_back(';');
  Held b(GifCodec::Read(Save("both.gif", both).c_str(), CodecParams()));
  ASSERT_TRUE(b);
  const auto p = PixelTop(b.Get(), 1, 0);
  EXPECT_EQ(p[0], Gamma(1));
  EXPECT_EQ(p[1], Gamma(254));
  EXPECT_EQ(p[2], Gamma(0));

  // A local table of 2 entries and an index beyond it: black, not a colour of an earlier table.
  Frame beyond = withLocal;
  beyond.indices = {3, 3};
  beyond.minimum = 2;
  Bytes stale = Header(Table(4));
  AppendFrame(stale, plain);
  AppendFrame(stale, beyond);
  Held c(GifCodec::Read(Save("stale.gif", stale).c_str(), CodecParams()));
  ASSERT_TRUE(c);
  EXPECT_EQ(PixelTop(c.Get(), 0, 0), (std::array<int, 3>{0, 0, 0}));

  Bytes none = Header({});
  AppendFrame(none, plain);
  none.push_back(';');
  EXPECT_EQ(GifCodec::Read(Save("none.gif", none).c_str(), CodecParams()), nullptr);
  Bytes noImage = Header(Table(4));
  AppendComment(noImage, {"only words"});
  noImage.push_back(';');
  EXPECT_EQ(GifCodec::Read(Save("noimage.gif", noImage).c_str(), CodecParams()), nullptr);
  int32_t size[2];
  uint16_t bits;
  EXPECT_EQ(GifCodec::GetInfo(Path("noimage.gif").c_str(), CodecParams(), size, &bits), 0);
}

TEST_F(GifReaderTest, CommentSubBlocksAreNumberedAcrossExtensions) {
  Frame f;
  f.width = 1;
  f.height = 1;
  f.indices = {0};
  Bytes gif = Header(Table(2));
  AppendComment(gif, {"abc", "de"});
  std::string withZero("x\0y", 3);
  AppendComment(gif, {withZero});
  AppendFrame(gif, f);
  gif.push_back(';');
  Held image(GifCodec::Read(Save("c.gif", gif).c_str(), CodecParams()));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->GetCommentCount(), 3);
  const char* keys[] = {"Comment 0", "Comment 1", "Comment 2"};
  const char* values[] = {"abc", "de", "x"};
  for (int i = 0; i < 3; ++i) {
    ImgString k, v;
    ASSERT_TRUE(image->GetComment(i, k, v));
    EXPECT_STREQ(k.GetText(), keys[i]);
    EXPECT_STREQ(v.GetText(), values[i]);
  }
  // A second read starts counting again.
  Held again(GifCodec::Read(Path("c.gif").c_str(), CodecParams()));
  ASSERT_TRUE(again);
  ImgString k, v;
  again->GetComment(0, k, v);
  EXPECT_STREQ(k.GetText(), "Comment 0");
}

TEST_F(GifReaderTest, FullTableDecodesAtTwelveBitsWithoutClear) {
  // Enough varied data to fill the table; the encoder then goes on at 12 bits without a clear.
  Frame f;
  f.width = 300;
  f.height = 200;
  uint32_t seed = 7;
  for (int i = 0; i < f.width * f.height; ++i) {
    seed = seed * 1664525 + 1013904223;
    f.indices.push_back(static_cast<uint8_t>((seed >> 24) % 7 == 0 ? (seed >> 8) & 255 : (i / 17) & 255));
  }
  LzwStats stats;
  LzwEncode(f.indices, 8, &stats);
  ASSERT_EQ(stats.maxWidth, 12);
  ASSERT_GT(stats.codesAt12, 1000);
  Bytes table;
  for (int k = 0; k < 256; ++k) table.insert(table.end(), {static_cast<uint8_t>(k), 0, static_cast<uint8_t>(255 - k)});
  Bytes gif = Header(table);
  AppendFrame(gif, f);
  gif.push_back(';');
  Held image(GifCodec::Read(Save("big.gif", gif).c_str(), CodecParams()));
  ASSERT_TRUE(image);
  int bad = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (PixelTop(image.Get(), x, y)[0] != Gamma(f.indices[static_cast<size_t>(y) * f.width + x])) ++bad;
  EXPECT_EQ(bad, 0);
}

TEST_F(GifReaderTest, FrontEndLoadsAndProbes) {
  Frame f;
  f.width = 6;
  f.height = 4;
  f.indices.assign(24, 2);
  Bytes gif = Header(Table(4));
  AppendComment(gif, {"note"});
  AppendFrame(gif, f);
  gif.push_back(';');
  // Found by content under a name that says nothing.
  const std::string path = Save("picture.bin", gif);
  EXPECT_EQ(image_format_from_header(path.c_str()), kFormatGIF);
  ImageFile file;
  ASSERT_EQ(file.Load(path.c_str(), 0, 0), 1);
  EXPECT_EQ(image_get_last_format(), kFormatGIF);
  EXPECT_EQ(file.GetImage()->layout, kImageLayoutBGR);
  EXPECT_EQ(file.GetImage()->GetCommentCount(), 1);
  int32_t format = 0, size[2] = {0, 0}, layout = 0;
  uint16_t bits = 0;
  uint64_t bytes = 0;
  ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_EQ(format, kFormatGIF);
  EXPECT_EQ(size[0], 6);
  EXPECT_EQ(size[1], 4);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(layout, kImageLayoutBGR);
  EXPECT_EQ(bytes, 4u * 20u);
  // No writer: the front end says so.
  EXPECT_EQ(file.Save(Path("out.gif").c_str(), 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Truncated and hostile files

// A valid small file with a comment and one frame.
Bytes SmallValid() {
  Frame f;
  f.width = 20;
  f.height = 9;
  for (int i = 0; i < 180; ++i) f.indices.push_back(static_cast<uint8_t>((i * 7) % 16));
  Bytes gif = Header(Table(16));
  AppendComment(gif, {"hello"});
  AppendFrame(gif, f);
  gif.push_back(';');
  return gif;
}

TEST_F(GifReaderTest, EveryTruncationFailsWithAReasonOrReadsWhole) {
  const Bytes full = SmallValid();
  // Byte offsets: header 13 + table 48 = 61; comment 61..69; descriptor from 70.
  const size_t imageDataStart = 61 + 9 + 10 + 1;
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string path = Save("cut.gif", Bytes(full.begin(), full.begin() + n));
    Recorder boxes;
    Held image(GifCodec::Read(path.c_str(), CodecParams()));
    // Up to half the file the picture cannot be complete: its undecoded part is not made up.
    if (n < imageDataStart || n <= full.size() / 2) {
      EXPECT_FALSE(image);
    }
    if (image) {
      EXPECT_EQ(image->size[0], 20);
      EXPECT_EQ(image->size[1], 9);
      EXPECT_TRUE(boxes.boxes.empty());
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].rfind("QELImage: GIF|", 0), 0u) << boxes.boxes[0];
    }
    int32_t size[2];
    uint16_t bits;
    GifCodec::GetInfo(path.c_str(), CodecParams(), size, &bits);
  }
}

TEST_F(GifReaderTest, HostileFixturesFailCleanly) {
  const std::string data = std::string(QEL_TEST_DATA) + "/gif/";
  struct Case {
    const char* file;
    bool image;  // a picture is still expected
  };
  const Case cases[] = {
      {"truncated-in-extension.gif", false},   // the file ends inside a comment's sub-block
      {"loop-extension-eof.gif", false},       // an extension whose sub-blocks run off the end
      {"codesize-30.gif", false},              // minimum code size 30
      {"codesize-0.gif", false},               // minimum code size 0
      {"first-code-above-clear.gif", false},   // clear + 2 right after a clear is no code yet
      {"first-code-clear-plus-3.gif", false},  // the same with clear + 3
      {"code-beyond-table.gif", false},        // a code above the next free one
      {"cut-at-half.gif", false},              // a 16 x 16 picture whose file stops halfway
      {"overlong-data.gif", true},             // more indices than width x height
      {"bomb-65535x65535.gif", false},         // a picture beyond the size limit
      {"bomb-65535x10495.gif", false},         // within the limit, but more than the data can fill
      {"no-colour-table.gif", false},
      {"no-image.gif", false},
      {"truncated-in-descriptor.gif", false},
      {"truncated-in-table.gif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = data + c.file;
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    Held image(GifCodec::Read(path.c_str(), CodecParams()));
    EXPECT_EQ(static_cast<bool>(image), c.image);
    ImageFile file;
    EXPECT_EQ(file.Load(path.c_str(), kFormatGIF, 0), c.image ? 1 : 0);
  }
  // Every refusal above says why, once per read.
  size_t refusals = 0;
  for (const Case& c : cases) refusals += c.image ? 0 : 2;
  ASSERT_EQ(quiet_.boxes.size(), refusals);
  for (const std::string& box : quiet_.boxes)
    EXPECT_TRUE(box.rfind("QELImage: GIF|", 0) == 0 || box.rfind("QELImage: 2D Load|The picture of ", 0) == 0) << box;
}

TEST_F(GifReaderTest, DecodingStopsAtThePictureEvenWithMoreData) {
  // Fixture check beyond "no crash": the overlong file's extra indices are dropped and the
  // picture holds the first width x height of them.
  const std::string path = std::string(QEL_TEST_DATA) + "/gif/overlong-data.gif";
  Held image(GifCodec::Read(path.c_str(), CodecParams()));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size[0], 4);
  ASSERT_EQ(image->size[1], 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelTop(image.Get(), x, 1)[0], Gamma((x + 4) * 17)) << x;
}

}  // namespace
