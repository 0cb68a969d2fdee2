// The Group 4 codec on its own: known codings, round trips, geometry and capacity limits, and
// damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/codecs/g4.h"
#include "imagelib/imgerror.h"
#include "tests/imagelib/g4_testkit.h"

namespace {

using g4kit::Bitmap;

std::vector<uint8_t> Encode(const Bitmap& b) {
  std::vector<uint8_t> out(6 * b.bits.size() + 64);
  uint64_t n = 0;
  g4_encode(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), &n);
  out.resize(n);
  return out;
}

// Decodes into a buffer prefilled with 0xA5 guarded on both sides; checks the guards.
struct Decoded {
  uint64_t length = 0;
  std::vector<uint8_t> bits;
};
Decoded Decode(const std::vector<uint8_t>& coded, int32_t width, int32_t height) {
  const size_t size = static_cast<size_t>(width / 8) * height;
  std::vector<uint8_t> buf(size + 64, 0xA5);
  Decoded d;
  // An exact-size copy of the input, so that the sanitizers see any read past its end.
  std::vector<uint8_t> input(coded);
  const uint8_t* in = input.empty() ? reinterpret_cast<const uint8_t*>("") : input.data();
  d.length = g4_decode(in, input.size(), width, height, buf.data() + 32, nullptr);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(buf[i], 0xA5) << "written before the output";
    EXPECT_EQ(buf[32 + size + i], 0xA5) << "written after the output";
  }
  d.bits.assign(buf.begin() + 32, buf.begin() + 32 + static_cast<long>(size));
  return d;
}

std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  char buf[4];
  for (uint8_t b : v) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

TEST(G4Codec, AllWhiteTileIs67Bytes) {
  const Bitmap white("white", 512, 512);
  const std::vector<uint8_t> coded = Encode(white);
  ASSERT_EQ(coded.size(), 67u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(coded[i], 0xFF) << i;
  EXPECT_EQ(coded[64], 0x00);
  EXPECT_EQ(coded[65], 0x10);
  EXPECT_EQ(coded[66], 0x01);
  Bitmap dirty = white;
  std::fill(dirty.bits.begin(), dirty.bits.end(), 0x5A);
  uint64_t length = 0;
  EXPECT_EQ(g4_decode(coded.data(), coded.size(), 512, 512, dirty.bits.data(), &length), 32768u);
  EXPECT_EQ(length, 32768u);
  EXPECT_EQ(dirty.bits, white.bits);
  EXPECT_EQ(g4_bytes_read(), 67u);
}

TEST(G4Codec, HorizontalModeLine) {
  Bitmap b("0F", 8, 1);
  b.bits[0] = 0x0F;
  EXPECT_EQ(Hex(Encode(b)), "36 C0 04 00 40 ");
  const Decoded d = Decode({0x36, 0xC0, 0x04, 0x00, 0x40}, 8, 1);
  EXPECT_EQ(d.length, 1u);
  EXPECT_EQ(d.bits[0], 0x0F);
}

// A white run of exactly 2560 inside a wider line: the 2560 extended make-up code and the white
// terminating code for 0.
TEST(G4Codec, Run2560UsesExtendedMakeupThenZero) {
  Bitmap b("2560", 2568, 1);
  b.Rect(2560, 0, 2567, 0);
  const std::vector<uint8_t> coded = Encode(b);
  // 001, 000000011111 (2560), 00110101 (white 0), then black 8: 000101.
  const std::string expect =
      "001"
      "000000011111"
      "00110101"
      "000101";
  std::string got;
  for (uint8_t v : coded)
    for (int i = 7; i >= 0; --i) got += ((v >> i) & 1) ? '1' : '0';
  EXPECT_EQ(got.substr(0, expect.size()), expect);
  EXPECT_EQ(Decode(coded, b.width, b.height).bits, b.bits);
}

TEST(G4Codec, RoundTripsRestoreEveryBit) {
  const std::vector<Bitmap> corpus = {g4kit::Drawing(512, 512),
                                      g4kit::DitheredGradient(640, 96),
                                      g4kit::Checkerboard(256, 64, 1),
                                      g4kit::Checkerboard(264, 40, 3),
                                      g4kit::Noise(136, 50),
                                      g4kit::LongRuns(2632, 24),
                                      g4kit::Noise(8, 1),
                                      g4kit::Noise(8, 2),
                                      g4kit::Noise(16, 1, 9),
                                      g4kit::LongRuns(5200, 12)};
  for (const Bitmap& b : corpus) {
    std::vector<uint8_t> out(g4_encode_bound(b.width, b.height));
    uint64_t n = 0;
    g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), out.size(), &n);
    ASSERT_GT(n, 0u) << b.name;
    out.resize(n);
    const Decoded d = Decode(out, b.width, b.height);
    EXPECT_EQ(d.length, b.bits.size()) << b.name;
    EXPECT_EQ(d.bits, b.bits) << b.name;
    EXPECT_EQ(g4_bytes_read(), n) << b.name;
  }
}

// The working arrays are kept between calls: a narrow line after a wide one, a wide one after a
// narrow one, and threads coding and decoding at once must each see only their own.
TEST(G4Codec, CallsOfDifferentWidthsAndThreadsKeepTheirOwnWork) {
  const std::vector<Bitmap> corpus = {g4kit::Drawing(5200, 40), g4kit::Noise(64, 30), g4kit::LongRuns(2632, 24),
                                      g4kit::Checkerboard(8, 16, 1), g4kit::Drawing(512, 512)};
  auto roundTrips = [&](size_t start) {
    bool same = true;
    for (int pass = 0; pass < 20; ++pass) {
      const Bitmap& b = corpus[(start + pass) % corpus.size()];
      std::vector<uint8_t> coded(g4_encode_bound(b.width, b.height));
      coded.resize(
          g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, coded.data(), coded.size(), nullptr));
      std::vector<uint8_t> back(b.bits.size(), 0xA5);
      const uint64_t n = g4_decode(coded.data(), coded.size(), b.width, b.height, back.data(), nullptr);
      same = same && !coded.empty() && n == b.bits.size() && back == b.bits && g4_bytes_read() == coded.size();
    }
    return same;
  };
  EXPECT_TRUE(roundTrips(0));
  bool results[4] = {};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = roundTrips(t); });
  for (std::thread& th : threads) th.join();
  for (bool r : results) EXPECT_TRUE(r);
}

TEST(G4Codec, GeometryThatCannotBeCodedGivesZero) {
  std::vector<uint8_t> in(4096, 0), out(65536, 0xEE);
  const int32_t cases[][2] = {{0, 8}, {-8, 8}, {12, 8}, {8, 0}, {8, -1}, {7, 1}};
  for (const auto& c : cases) {
    uint64_t n = 99;
    EXPECT_EQ(g4_encode(in.data(), in.size(), c[0], c[1], out.data(), &n), 0u) << c[0] << "x" << c[1];
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(g4_decode(in.data(), in.size(), c[0], c[1], out.data(), &n), 0u) << c[0] << "x" << c[1];
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(g4_encode_bound(c[0], c[1]), 0u);
  }
  EXPECT_EQ(out, std::vector<uint8_t>(65536, 0xEE));
}

TEST(G4Codec, MissingBuffersAreReported) {
  std::vector<std::string> lines;
  ImageTextSink old = image_set_text_sink([&](ImageTextStream s, const char* t) {
    if (s == ImageTextStream::Out) lines.push_back(t);
  });
  uint8_t buf[64] = {};
  uint64_t n = 5;
  EXPECT_EQ(g4_encode(nullptr, 8, 8, 1, buf, &n), 0u);
  EXPECT_EQ(g4_encode(buf, 8, 8, 1, nullptr, &n), 0u);
  EXPECT_EQ(g4_decode(nullptr, 8, 8, 1, buf, &n), 0u);
  EXPECT_EQ(g4_decode(buf, 8, 8, 1, nullptr, &n), 0u);
  EXPECT_EQ(n, 0u);
  image_set_text_sink(old);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\nNo memory allocated for input data!\n");
  EXPECT_EQ(lines[1], "\nMemory allocation error for compressed output data.\n");
  EXPECT_EQ(lines[2], "\nNo memory allocated for input data!\n");
  EXPECT_EQ(lines[3], "\nNo memory allocated for decompressed data!\n");
}

// The coder never writes past its capacity: a single noisy line needs more than 6 bytes a row
// byte; a short input buffer is refused rather than read past.
TEST(G4Codec, CoderStaysInsideItsCapacity) {
  Bitmap line("55", 8, 1);
  line.bits[0] = 0x55;
  std::vector<uint8_t> out(64, 0xEE);
  uint64_t n = 99;
  EXPECT_EQ(g4_encode(line.bits.data(), 1, 8, 1, out.data(), &n), 0u);
  EXPECT_EQ(n, 0u);
  for (size_t i = 6; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
  // Every capacity from 0 up to the need either fits or gives 0, never a write past it.
  const Bitmap noise = g4kit::Noise(64, 2);
  std::vector<uint8_t> ref(g4_encode_bound(64, 2));
  uint64_t need = g4_encode_into(noise.bits.data(), noise.bits.size(), 64, 2, ref.data(), ref.size(), nullptr);
  ASSERT_GT(need, 0u);
  for (uint64_t cap = 0; cap <= need; ++cap) {
    std::vector<uint8_t> o(cap + 16, 0xEE);
    const uint64_t got = g4_encode_into(noise.bits.data(), noise.bits.size(), 64, 2, o.data(), cap, nullptr);
    EXPECT_EQ(got, cap == need ? need : 0u) << cap;
    for (uint64_t i = cap; i < o.size(); ++i) ASSERT_EQ(o[i], 0xEE) << cap;
  }
  EXPECT_EQ(g4_encode(noise.bits.data(), noise.bits.size() - 1, 64, 2, out.data(), &n), 0u);
}

// Bitmaps built to be expensive to code stay inside the bound the tile cache sizes its buffer by.
TEST(G4Codec, EncodeBoundHoldsForHardBitmaps) {
  std::vector<Bitmap> hard = {g4kit::Checkerboard(8, 1, 1), g4kit::Checkerboard(512, 1, 1),
                              g4kit::Checkerboard(512, 2, 1), g4kit::Noise(8, 1), g4kit::Noise(512, 3, 11)};
  Bitmap shifted("shifted", 512, 8);  // alternating lines shifted by three pixels
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = (y & 1) * 3; x < 512; x += 2) shifted.Set(x, y);
  hard.push_back(shifted);
  for (uint64_t seed = 1; seed < 40; ++seed) hard.push_back(g4kit::Noise(8 * (1 + seed % 5), 1 + seed % 3, seed));
  for (const Bitmap& b : hard) {
    std::vector<uint8_t> out(g4_encode_bound(b.width, b.height));
    const uint64_t n = g4_encode_into(b.bits.data(), b.bits.size(), b.width, b.height, out.data(), out.size(), nullptr);
    EXPECT_GT(n, 0u) << b.name << " " << b.width << "x" << b.height;
    out.resize(n);
    EXPECT_EQ(Decode(out, b.width, b.height).bits, b.bits) << b.name;
  }
}

// A code stream written as text, zero-filled to a byte.
std::vector<uint8_t> Bits(const std::string& s) {
  std::vector<uint8_t> v((s.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') v[i / 8] |= 0x80 >> (i % 8);
  return v;
}
const std::string kEofb = "000000000001000000000001";

// Damaged streams: each gives output length 0, without a read past the input (the sanitizer
// build checks that) or a write outside the output (the guards check that).
TEST(G4Codec, DamagedStreamsGiveZero) {
  const std::vector<uint8_t> white = Encode(Bitmap("w", 512, 4));
  const std::vector<uint8_t> line = {0x36, 0xC0, 0x04, 0x00, 0x40};
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t width, height;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 8, 1},
      {"ends before EOFB", {0xFF}, 512, 512},
      {"ends inside a horizontal run", {0x36}, 8, 1},
      {"ends inside EOFB", {0x36, 0xC0, 0x04}, 8, 2},
      {"seven zeros then a one", {0x01, 0x00, 0x00, 0x00}, 8, 4},
      {"extension code 0000001", {0x03, 0xFF, 0xFF}, 8, 4},
      {"second EOL of EOFB broken", {0x00, 0x10, 0x03}, 8, 2},
      {"VR1 past the width", Bits("011" + kEofb), 8, 1},
      {"pass with b1 at the line's end", Bits("0001" + kEofb), 8, 1},
      {"second pass after the reference line's last change",
       Bits("001"
            "0111"
            "11"
            "1"
            "0001"
            "0001" +
            kEofb),
       8, 2},
      {"VL3 moves a0 back",
       Bits("001"
            "1011"
            "11"
            "0000010" +
            kEofb),
       8, 1},
      {"white run past the width",
       Bits("001"
            "10100"
            "11" +
            kEofb),
       8, 1},
      {"white make-up past the width",
       Bits("001"
            "11011"
            "00110101" +
            kEofb),
       8, 1},
      {"second run past the width",
       Bits("001"
            "1011"
            "0011" +
            kEofb),
       8, 1},
      {"no black run code",
       Bits("001"
            "1000"
            "000000000000" +
            kEofb),
       8, 1},
      {"EOL inside a white run",
       Bits("001"
            "000000000001" +
            kEofb),
       8, 1},
      {"stream of zeros", std::vector<uint8_t>(64, 0), 64, 8},
      {"stream of ones", std::vector<uint8_t>(64, 0xFF), 64, 1024},
      {"truncated white lines", std::vector<uint8_t>(white.begin(), white.end() - 2), 512, 5},
      {"truncated line", std::vector<uint8_t>(line.begin(), line.end() - 1), 8, 2},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.data, c.width, c.height);
    EXPECT_EQ(d.length, 0u) << c.name;
  }
}

// Codes that would repeat a changing element: not a valid T.6 line, and unchecked they would
// let a line record more changes than it has pixels.
TEST(G4Codec, RepeatedChangingElementsAreRefused) {
  struct Case {
    const char* name;
    std::string codes;  // separated by spaces
    int32_t width, height;
    uint64_t length;  // 0: refused
  };
  const Case cases[] = {
      {"control: H(white 4, black 4), V0 to the end", "001 1011 011 1", 16, 1, 2},
      {"control: VL3 at the line start", "0000010", 16, 1, 2},
      {"VL3 twice: the second lands on the first's position", "0000010 0000010", 16, 1, 0},
      {"H(white 4, black 0) inside the line", "001 1011 0000110111 1", 16, 1, 0},
      {"H(white 0, black 0) at the line start", "001 00110101 0000110111", 16, 1, 0},
      // Runs short enough to be read as one pair.
      {"control: VL3 to 13, H(black 2, white 1) ends the line", "0000010 001 11 000111", 16, 1, 2},
      {"VL3 to 13, H(black 2, white 0) repeats 15", "0000010 001 11 00110101", 16, 1, 0},
      {"below pixels 4 to 7: VL3 to 1, V0 to 8, H(white 0, black 2) repeats 8",
       "001 1011 011 1 0000010 1 001 00110101 11", 16, 2, 0},
  };
  for (const Case& c : cases) {
    std::string bits = c.codes + kEofb;
    std::erase(bits, ' ');
    EXPECT_EQ(Decode(Bits(bits), c.width, c.height).length, c.length) << c.name;
  }
}

TEST(G4Codec, EofbAndHeightEndDecoding) {
  // Two white lines then EOFB, decoded with height 4: success, lines 2 and 3 keep what was there.
  const std::vector<uint8_t> two = Encode(Bitmap("w", 16, 2));
  std::vector<uint8_t> out(8, 0x77);
  uint64_t n = 0;
  EXPECT_EQ(g4_decode(two.data(), two.size(), 16, 4, out.data(), &n), 8u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0x77, 0x77, 0x77, 0x77}));
  // More lines than the height: decoding stops after height lines.
  const Bitmap tall = g4kit::Drawing(64, 64);
  const std::vector<uint8_t> coded = Encode(tall);
  const Decoded d = Decode(coded, 64, 16);
  EXPECT_EQ(d.length, 128u);
  EXPECT_EQ(d.bits, std::vector<uint8_t>(tall.bits.begin(), tall.bits.begin() + 128));
  EXPECT_LT(g4_bytes_read(), coded.size());
  // Starting with seven zeros and a one fails.
  EXPECT_EQ(Decode({0x01, 0xFF, 0xFF}, 8, 1).length, 0u);
}

// The line decoder: lines into rows anywhere (here bottom-up, 3 guard bytes after each row), a
// few lines a call, the same bits as the whole decode; after damage or EOFB it decodes nothing.
// Its arrays are sized for the stream's bits where those are fewer than the width (the wide
// sparse page; the sanitizer build checks that they are never passed).
TEST(G4LineDecoder, DecodesPiecesIntoRowsAsTheWholeDecode) {
  Bitmap sparse("wide sparse", 8192, 6);
  for (int32_t i = 0; i < 40; ++i) sparse.Rect(i * 200, i % 6, i * 200 + 2, i % 6);
  for (const Bitmap& b : {g4kit::Drawing(64, 40), g4kit::Checkerboard(136, 24, 1), g4kit::Noise(512, 31), sparse}) {
    SCOPED_TRACE(b.name);
    const std::vector<uint8_t> coded = Encode(b);
    const int64_t rowBytes = b.RowBytes(), stride = rowBytes + 3;
    std::vector<uint8_t> rows(static_cast<size_t>(stride * b.height), 0xA5);
    G4LineDecoder d;
    ASSERT_TRUE(d.Reserve(b.width, coded.size()));
    d.Start(coded.data(), coded.size());
    for (int32_t y = 0; y < b.height;) {
      const int32_t n = std::min(7, b.height - y);
      ASSERT_EQ(d.Decode(rows.data() + (b.height - 1 - y) * stride, -stride, n), n);
      y += n;
    }
    EXPECT_EQ(d.Decode(rows.data(), stride, 1), 0);  // EOFB
    for (int32_t y = 0; y < b.height; ++y) {
      const uint8_t* row = rows.data() + (b.height - 1 - y) * stride;
      EXPECT_TRUE(std::equal(row, row + rowBytes, b.bits.begin() + y * rowBytes)) << "line " << y;
      EXPECT_EQ(std::vector<uint8_t>(row + rowBytes, row + stride), std::vector<uint8_t>(3, 0xA5)) << "line " << y;
    }
    // The same decoder serves the next stream, cut short: it stops inside it and stays stopped.
    const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.size() / 2));
    d.Start(cut.data(), cut.size());
    EXPECT_LT(d.Decode(rows.data() + (b.height - 1) * stride, -stride, b.height), b.height);
    EXPECT_EQ(d.Decode(rows.data(), stride, 1), 0);
    // A stream longer than the decoder was reserved for decodes nothing.
    std::vector<uint8_t> longer(coded);
    longer.push_back(0);
    d.Start(longer.data(), longer.size());
    EXPECT_EQ(d.Decode(rows.data() + (b.height - 1) * stride, -stride, 1), 0);
  }
  G4LineDecoder none;
  EXPECT_FALSE(none.Reserve(0, 100));
  EXPECT_EQ(none.Decode(nullptr, 0, 1), 0);
}

}  // namespace
