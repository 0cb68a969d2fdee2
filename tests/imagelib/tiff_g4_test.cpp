// Group 4 strips read by the TIFF reader against libtiff's own decoding placed the way the
// reader's line loop has always placed it: same pixels (fill bits and bytes too), same polarity,
// same warnings and messages, on sound files and on damaged ones.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/imageops.h"
#include "tests/imagelib/tiff_testkit.h"

namespace {

using namespace tiffkit;
using testkit::Held;

// Checks the TIFF reader on Group 4 strips by loading each file twice, once through TiffCodec and
// once line by line through libtiff, and comparing the two results. A drawing or checkerboard is
// first encoded to a plain file, and its raw strips are pulled out, optionally damaged and written
// unchanged into a second file. A strip's byte count may then be overwritten in that file. Both
// loads run on that second file under the same warning limit, and their outcomes meet in one
// result type, so a refused file is compared as strictly as a loaded one.
class TiffG4Test : public TempDir {};

// The outcome of one load. A refused load keeps the defaults, empty pixels and polarity -1, on
// both paths, so those fields match when both refuse and only err and warnings can still differ.
struct Reading {
  bool loaded = false;
  Bytes pixels;  // rowBytes x height as the picture holds them
  int32_t polarity = -1;
  int32_t warnings = 0;
  std::string err;
};

// Runs the real reader with a Recorder alive, so its message text lands in err for comparison. A
// message box fails the test even if the load succeeds.
Reading ThroughCodec(const std::string& path) {
  Reading r;
  Recorder rec;
  Held p(TiffCodec::Read(path.c_str(), CodecParams()));
  r.warnings = TiffWarningCount();
  r.err = rec.err;
  EXPECT_TRUE(rec.boxes.empty()) << rec.boxes[0];
  if (!p) return r;
  r.loaded = true;
  r.pixels.assign(p->pixels, p->pixels + static_cast<size_t>(p->rowBytes) * p->size[1]);
  r.polarity = p->polarity;
  return r;
}

// libtiff's scanlines into one line buffer that a damaged line leaves as it is; a second failed
// line or a third warning ends the load. Rows are placed bottom-up, MinIsWhite is inverted and
// the ink decides the polarity, as the reader does.
Reading ThroughLibtiffLines(const std::string& path) {
  Reading r;
  TiffInstallHandlers();
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return r;
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  const int32_t size[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  Held p(new ImagePtr(size, 1, kImageLayoutGrey, nullptr, true));
  // Sized for the larger of a picture row and a libtiff scanline, because libtiff writes into it
  // and PutRow reads from it. It starts as zeros and is not cleared between lines, so what a
  // failed line does not overwrite comes from the line before.
  Bytes line(static_cast<size_t>(std::max<int64_t>(p->rowBytes, TIFFScanlineSize(t))) + 4, 0);
  int32_t failures = 0;
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    // The counter moves only when a read fails. The first failed line is still placed below; the
    // second ends the load before its row is stored.
    if (TIFFReadScanline(t, line.data(), y, 0) < 0 && ++failures > 1) {
      r.err = "The image data is damaged again at line " + std::to_string(y + 1) + ".  Load failed.\n";
      ok = false;
      break;
    }
    p->PutRow(line.data(), static_cast<int32_t>(height - 1 - y), 0, 0, false);
    // Tested after every line, so with a limit of 2 the load stops at the line that brings the
    // count to 3, even if later lines are sound.
    if (TiffWarningCount() > TiffWarningLimit()) {
      r.err = "Too many warnings.  Load failed.\n";
      ok = false;
    }
  }
  TIFFClose(t);
  r.warnings = TiffWarningCount();
  if (!ok) return r;
  if (photometric == PHOTOMETRIC_MINISWHITE) InvertBilevel(p.Get());
  r.loaded = true;
  r.pixels.assign(p->pixels, p->pixels + static_cast<size_t>(p->rowBytes) * height);
  // Must follow the inversion above, since the ink is judged on the final pixels.
  r.polarity = IsInkMinority(p.Get()) ? 1 : 0;
  return r;
}

// The raw strips of a file.
std::vector<Bytes> RawStrips(const std::string& path) {
  std::vector<Bytes> strips;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return strips;
  uint64_t* counts = nullptr;
  TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
  for (uint32_t s = 0; counts && s < TIFFNumberOfStrips(t); ++s) {
    Bytes b(static_cast<size_t>(counts[s]));
    // A failed read returns -1, which is clamped to 0 and leaves an empty strip instead of a huge
    // size.
    b.resize(static_cast<size_t>(std::max<tmsize_t>(TIFFReadRawStrip(t, s, b.data(), b.size()), 0)));
    strips.push_back(b);
  }
  TIFFClose(t);
  return strips;
}

// A Group 4 file of the recipe's tags holding the given raw strips.
bool WriteRawStrips(const std::string& path, const Recipe& s, uint32_t group4Options,
                    const std::vector<Bytes>& strips) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  // Has to come before the Group 4 options, a tag libtiff knows only once the fax codec is
  // selected.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
  // Zero in the recipe means one strip holding the whole height.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : s.height);
  TIFFSetField(t, TIFFTAG_GROUP4OPTIONS, group4Options);
  bool ok = true;
  for (uint32_t i = 0; i < strips.size() && ok; ++i)
    ok = TIFFWriteRawStrip(t, i, const_cast<uint8_t*>(strips[i].data()), static_cast<tmsize_t>(strips[i].size())) >= 0;
  // Writing the directory here, not leaving it to TIFFClose, lets a failure reach the return
  // value.
  ok = ok && TIFFWriteDirectory(t);
  TIFFClose(t);
  return ok;
}

// Little-endian, so bytes 08 00 00 00 give 8. The top byte is made unsigned before its shift, as
// shifting it as an int could reach the sign bit.
uint32_t Load32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Sets the byte count of one strip in a little-endian file (counts stored as 32-bit values).
bool SetStripByteCount(const std::string& path, uint32_t strip, uint32_t value) {
  Bytes b = ReadAll(path);
  if (b.size() < 8 || b[0] != 'I') return false;
  const size_t ifd = Load32(b, 4);
  const size_t entries = b[ifd] | b[ifd + 1] << 8;
  for (size_t e = 0; e < entries; ++e) {
    // A directory is a 2-byte entry count followed by 12-byte entries: tag, type, number of
    // values, then value or offset. With the directory at 8, entry 1 starts at 22.
    const size_t at = ifd + 2 + 12 * e;
    if ((b[at] | b[at + 1] << 8) != TIFFTAG_STRIPBYTECOUNTS || (b[at + 2] | b[at + 3] << 8) != TIFF_LONG) continue;
    // A single 32-bit count sits inside the entry itself. Several are stored elsewhere and the
    // entry holds their offset, so strip 2 is 8 bytes into that array.
    const size_t place = Load32(b, at + 4) == 1 ? at + 8 : Load32(b, at + 8) + 4 * strip;
    for (int i = 0; i < 4; ++i) b[place + i] = static_cast<uint8_t>(value >> (8 * i));
    WriteAll(path, b);
    return true;
  }
  return false;
}

// Each case builds its file, reads it both ways and compares every field of the two readings.
TEST_F(TiffG4Test, StripsReadAsLibtiffDecodesThem) {
  struct Case {
    const char* name;
    // The expected outcome, stated separately so that a case cannot pass merely because both paths
    // refuse it.
    bool loads;
    uint32_t width, height, rowsPerStrip;
    uint16_t photometric, fillOrder;
    uint32_t group4Options;
    std::function<void(std::vector<Bytes>&)> damage;  // on the raw strips
    int32_t cutCountOfStrip = -1;                     // the strip whose byte count lies
    const char* warningLimit = "2";
    bool checkerboard = false;  // a change at every pixel instead of a drawing
  };
  const auto none = [](std::vector<Bytes>&) {};
  // Heights that do not divide evenly give a short last strip: 90 rows in strips of 16 make five
  // full strips and one of 10. Widths such as 13 leave fill bits, here 3 in the second byte, which
  // are compared too.
  const Case cases[] = {
      {"one strip", true, 600, 90, 0, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none},
      {"bits reversed, strips of 16", true, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB, 0, none},
      {"odd width, a last strip of 5 rows", true, 77, 45, 8, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none},
      {"MinIsBlack, width 13", true, 13, 20, 7, PHOTOMETRIC_MINISBLACK, FILLORDER_LSB2MSB, 0, none},
      {"checkerboard of width 13", true, 13, 20, 7, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none, -1, "2", true},
      {"checkerboard of width 203", true, 203, 9, 0, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB, 0, none, -1, "2", true},
      {"one-row strips", true, 301, 12, 1, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB, 0, none},
      {"rows per strip beyond the height", true, 64, 30, 1000, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none},
      {"uncompressed mode allowed", true, 96, 40, 8, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, GROUP4OPT_UNCOMPRESSED,
       none},
      // Damage: a strip that ends early loses its last lines with warnings; one that ends soon
      // after its start warns too often; a strip of garbage fails its lines.
      {"last strip short of its end code", true, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) { s.back().resize(s.back().size() - 3); }},
      {"last strip short of 6 bytes", false, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) { s.back().resize(s.back().size() - 6); }},
      {"last strip short of 6 bytes, warnings allowed", true, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) { s.back().resize(s.back().size() - 6); }, -1, "100"},
      {"second strip cut to 10 bytes", false, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB, 0,
       [](std::vector<Bytes>& s) { s[1].resize(10); }},
      {"middle of a strip flipped", false, 600, 90, 16, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) {
         // Alters the bytes from a third to half of the strip and keeps its length, so a strip of
         // 90 bytes changes at 30 to 44.
         for (size_t i = s[2].size() / 3; i < s[2].size() / 2; ++i) s[2][i] ^= 0x5A;
       }},
      {"middle of a strip flipped, warnings allowed", true, 600, 90, 16, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) {
         // Same damage as the case before, but with the warning limit at 100. Only warnings are
         // relaxed; a second failed line would still end the load.
         for (size_t i = s[2].size() / 3; i < s[2].size() / 2; ++i) s[2][i] ^= 0x5A;
       },
       -1, "100"},
      {"every strip garbage", false, 96, 40, 8, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0,
       [](std::vector<Bytes>& s) {
         for (Bytes& b : s) std::fill(b.begin(), b.end(), 0x0D);
       }},
      {"a byte count past the end of the file", false, 600, 90, 16, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none,
       2},
      {"the only byte count past the end", false, 600, 90, 0, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, 0, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bits bits = Drawing(c.width, c.height, c.width);
    // When asked for, the checkerboard overwrites every pixel of the drawing.
    for (uint32_t y = 0; c.checkerboard && y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) bits.Set(x, y, (x + y) % 2 == 0);
    Recipe s = BilevelSpec(bits, COMPRESSION_CCITTFAX4);
    s.rowsPerStrip = c.rowsPerStrip;
    s.photometric = c.photometric;
    s.fillOrder = c.fillOrder;
    const std::string plain = Path("plain.tif");
    ASSERT_TRUE(WriteBilevel(plain, bits, s));
    std::vector<Bytes> strips = RawStrips(plain);
    ASSERT_FALSE(strips.empty());
    c.damage(strips);
    const std::string path = Path("case.tif");
    // Undamaged cases are repacked as well, so all cases take the same route. The Group 4 options
    // change just the tag here, not the strips already encoded.
    ASSERT_TRUE(WriteRawStrips(path, s, c.group4Options, strips));
    if (c.cutCountOfStrip >= 0) {
      // Only the stored count changes; the strip's data stays in place.
      ASSERT_TRUE(SetStripByteCount(path, c.cutCountOfStrip, 0x7FFFFFF0u));
    }

    const WarningLimit limit(c.warningLimit);
    const Reading expected = ThroughLibtiffLines(path);
    const Reading ours = ThroughCodec(path);
    EXPECT_EQ(ours.loaded, expected.loaded);
    EXPECT_EQ(ours.err, expected.err);
    EXPECT_EQ(ours.warnings, expected.warnings);
    EXPECT_EQ(ours.polarity, expected.polarity);
    // Compared as a plain truth value, so a mismatch does not print both pixel arrays.
    EXPECT_TRUE(ours.pixels == expected.pixels);
    EXPECT_EQ(ours.loaded, c.loads);
  }
}

}  // namespace
