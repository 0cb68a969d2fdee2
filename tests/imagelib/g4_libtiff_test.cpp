// Our Group 4 codec against libtiff's: for every bitmap of a generated corpus our coding equals
// libtiff's raw strip byte for byte, we decode libtiff's strips to the source bitmap, and libtiff
// decodes ours to it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include "imagelib/codecs/g4.h"
#include "tests/imagelib/g4_testkit.h"

namespace {

using g4kit::Bitmap;

// The handler is process-wide, so tests that run later are silenced too; errors are still
// reported.
void QuietLibtiff() { TIFFSetWarningHandler(nullptr); }

// Each width is a multiple of 8, because Bitmap keeps width / 8 bytes per row.
std::vector<Bitmap> Corpus() {
  std::vector<Bitmap> c;
  c.push_back(g4kit::TextPage());
  c.push_back(g4kit::Drawing(512, 512));
  c.push_back(g4kit::DitheredGradient(1024, 256));
  c.push_back(g4kit::Checkerboard(512, 128, 1));
  c.push_back(g4kit::Checkerboard(520, 96, 5));
  c.push_back(g4kit::Noise(384, 96));
  c.push_back(Bitmap("all white", 1728, 64));
  for (int32_t w : {2552, 2560, 2568, 2616, 2624, 2632}) c.push_back(g4kit::LongRuns(w, 30));
  for (int32_t h : {1, 2}) {
    // With one shared seed the two-row bitmap would merely begin with the one-row bitmap again.
    c.push_back(g4kit::Noise(2624, h, 17 + h));
    c.push_back(g4kit::LongRuns(2560, h));
    c.push_back(g4kit::Drawing(1024, h));
    c.push_back(g4kit::Checkerboard(64, h, 1));
  }
  return c;
}

void CheckAgainstLibtiff(const Bitmap& b) {
  SCOPED_TRACE(b.name + " " + std::to_string(b.width) + "x" + std::to_string(b.height));
  std::vector<uint8_t> ours(g4_encode_bound(b.width, b.height));
  const uint64_t n = g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, ours.data(), ours.size(), nullptr);
  ASSERT_GT(n, 0u);
  ours.resize(n);
  const std::vector<uint8_t> theirs = g4kit::LibtiffEncode(b);
  // LibtiffEncode returns an empty vector on failure; the ASSERT ends only this bitmap, and the
  // corpus loop goes on.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs) << "coded bytes differ from libtiff's";

  // Where the 6 x bound holds, the plain entry point gives the same bytes.
  std::vector<uint8_t> plain(6 * b.bits.size());
  const uint64_t m = g4_encode(b.bits.data(), b.bits.size(), b.width, b.height, plain.data(), nullptr);
  if (n <= plain.size()) {
    EXPECT_EQ(m, n);
    plain.resize(m);
    EXPECT_TRUE(plain == ours);
  } else {
    // The 64 x 1 checkerboard lands here: it codes to 401 bits, so 51 bytes, against 6 * 8 = 48.
    EXPECT_EQ(m, 0u);
  }

  // The nonzero fill makes bytes the decoder leaves unwritten show as a mismatch, even in white
  // areas.
  std::vector<uint8_t> decoded(b.bits.size(), 0xA5);
  EXPECT_EQ(g4_decode(theirs.data(), theirs.size(), b.width, b.height, decoded.data(), nullptr), b.bits.size());
  EXPECT_TRUE(decoded == b.bits) << "libtiff's strip decodes to another bitmap";
  EXPECT_EQ(g4_bytes_read(), theirs.size());

  // A libtiff failure gives an empty vector, which fails the comparison below.
  const std::vector<uint8_t> back = g4kit::LibtiffDecode(b.width, b.height, ours.data(), ours.size());
  EXPECT_TRUE(back == b.bits) << "libtiff decodes our bytes to another bitmap";
}

TEST(G4Libtiff, CorpusMatchesLibtiff) {
  QuietLibtiff();
  for (const Bitmap& b : Corpus()) CheckAgainstLibtiff(b);
}

TEST(G4Libtiff, LargeDrawingMatchesLibtiff) {
  QuietLibtiff();
  CheckAgainstLibtiff(g4kit::Drawing(4096, 4096));
}

// The known equalities of libtiff's coder.
TEST(G4Libtiff, KnownCodings) {
  // Each white row takes one V0 bit and the end code 24 bits: 512 + 24 = 536 bits, or 67 bytes.
  const std::vector<uint8_t> white = g4kit::LibtiffEncode(Bitmap("white", 512, 512));
  EXPECT_EQ(white.size(), 67u);
  Bitmap line("0F", 8, 1);
  line.bits[0] = 0x0F;
  // Horizontal mode 001, white run 4 as 1011, black run 4 as 011, then two 12-bit EOLs: 34 bits,
  // zero-padded to 5 bytes.
  EXPECT_EQ(g4kit::LibtiffEncode(line), (std::vector<uint8_t>{0x36, 0xC0, 0x04, 0x00, 0x40}));
}

}  // namespace
