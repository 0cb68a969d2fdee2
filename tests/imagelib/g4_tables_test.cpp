// The generator of imagelib/codecs/g4tables.cpp and the test that regenerates and compares.
// Set QEL_G4_TABLES_OUT=<path> to write the generated source to path (run with
// --gtest_filter=G4Tables.MatchGenerator).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/codecs/g4tables.h"

namespace {

// The run-length code lists of ITU-T T.4, most significant bit first.
const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
// Make-up codes for 64 .. 1728.
const char* const kWhiteMakeup[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                                      "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                                      "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                                      "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                                      "010011010", "011000",    "010011011"};
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Extended make-up codes for 1792 .. 2560, shared by both colours.
const char* const kExtendedMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                                         "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                                         "000000011101", "000000011110", "000000011111"};
// Mode codes of T.6, in G4ModeKind order (VL3 .. VR3, pass, horizontal).
const char* const kModeCodes[9] = {"0000010", "000010", "010", "1", "011", "000011", "0000011", "0001", "001"};

struct RunCode {
  std::string bits;
  int value;
};

std::vector<RunCode> RunCodes(bool black) {
  std::vector<RunCode> codes;
  for (int i = 0; i < 64; ++i) codes.push_back({black ? kBlackTerm[i] : kWhiteTerm[i], i});
  for (int i = 0; i < 27; ++i) codes.push_back({black ? kBlackMakeup[i] : kWhiteMakeup[i], 64 * (i + 1)});
  for (int i = 0; i < 13; ++i) codes.push_back({kExtendedMakeup[i], 1792 + 64 * i});
  return codes;
}

G4Code ToCode(const std::string& s) {
  G4Code c{0, static_cast<uint8_t>(s.size())};
  for (char ch : s) c.code = static_cast<uint16_t>((c.code << 1) | (ch == '1' ? 1 : 0));
  return c;
}

// The first n bits of value (most significant first) as text.
std::string Bits(unsigned value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

struct Tables {
  G4Code whiteTerm[64], blackTerm[64], whiteMakeup[41], blackMakeup[41];
  uint8_t changeCount[256];
  uint8_t changePos[256][8];
  uint8_t modes[128];
  G4RunEntry whiteRuns[256], blackRuns[256];
  std::vector<G4RunEntry> whiteSub, blackSub;
};

void BuildRunTables(bool black, G4RunEntry primary[256], std::vector<G4RunEntry>& sub) {
  const std::vector<RunCode> codes = RunCodes(black);
  for (unsigned idx = 0; idx < 256; ++idx) {
    const std::string head = Bits(idx, 8);
    G4RunEntry e{0, 0, kG4RunInvalid};
    std::vector<const RunCode*> longer;
    for (const RunCode& c : codes) {
      if (c.bits.size() <= 8 && StartsWith(head, c.bits))
        e = {static_cast<uint16_t>(c.value), static_cast<uint8_t>(c.bits.size()), kG4RunCode};
      if (c.bits.size() > 8 && StartsWith(c.bits, head)) longer.push_back(&c);
    }
    if (e.kind == kG4RunInvalid && !longer.empty()) {
      size_t maxLen = 0;
      for (const RunCode* c : longer) maxLen = std::max(maxLen, c->bits.size());
      const int extra = static_cast<int>(maxLen) - 8;
      e = {static_cast<uint16_t>(sub.size()), static_cast<uint8_t>(extra), kG4RunSub};
      for (unsigned j = 0; j < (1u << extra); ++j) {
        const std::string full = head + Bits(j, extra);
        G4RunEntry s{0, 0, kG4RunInvalid};
        for (const RunCode* c : longer)
          if (StartsWith(full, c->bits))
            s = {static_cast<uint16_t>(c->value), static_cast<uint8_t>(c->bits.size()), kG4RunCode};
        sub.push_back(s);
      }
    }
    primary[idx] = e;
  }
}

Tables Generate() {
  Tables t{};
  for (int i = 0; i < 64; ++i) {
    t.whiteTerm[i] = ToCode(kWhiteTerm[i]);
    t.blackTerm[i] = ToCode(kBlackTerm[i]);
  }
  t.whiteMakeup[0] = t.blackMakeup[0] = G4Code{0, 0};
  for (int k = 1; k <= 40; ++k) {
    t.whiteMakeup[k] = ToCode(k <= 27 ? kWhiteMakeup[k - 1] : kExtendedMakeup[k - 28]);
    t.blackMakeup[k] = ToCode(k <= 27 ? kBlackMakeup[k - 1] : kExtendedMakeup[k - 28]);
  }
  // A changing element is a bit that differs from the bit before it; the bit before the most
  // significant one is taken as clear.
  for (unsigned v = 0; v < 256; ++v) {
    int n = 0;
    for (int p = 0; p < 8; ++p) t.changePos[v][p] = 8;
    unsigned prev = 0;
    for (int p = 0; p < 8; ++p) {
      const unsigned bit = (v >> (7 - p)) & 1;
      if (bit != prev) t.changePos[v][n++] = static_cast<uint8_t>(p);
      prev = bit;
    }
    t.changeCount[v] = static_cast<uint8_t>(n);
  }
  for (unsigned idx = 0; idx < 128; ++idx) {
    const std::string head = Bits(idx, 7);
    uint8_t e = static_cast<uint8_t>(kG4ModeInvalid << 4);
    if (head == "0000000") e = static_cast<uint8_t>(kG4ModeZeros << 4);
    for (int k = 0; k < 9; ++k)
      if (StartsWith(head, kModeCodes[k])) e = static_cast<uint8_t>((k << 4) | std::string(kModeCodes[k]).size());
    t.modes[idx] = e;
  }
  BuildRunTables(false, t.whiteRuns, t.whiteSub);
  BuildRunTables(true, t.blackRuns, t.blackSub);
  return t;
}

std::string CodeList(const G4Code* c, int n) {
  std::ostringstream o;
  for (int i = 0; i < n; ++i)
    o << (i % 8 == 0 ? "\n    " : " ") << "{0x" << std::hex << c[i].code << std::dec << ", " << int(c[i].bits) << "},";
  return o.str();
}

std::string RunList(const G4RunEntry* e, size_t n) {
  std::ostringstream o;
  for (size_t i = 0; i < n; ++i)
    o << (i % 6 == 0 ? "\n    " : " ") << "{" << e[i].value << ", " << int(e[i].bits) << ", " << int(e[i].kind) << "},";
  return o.str();
}

std::string ByteList(const uint8_t* b, int n, int perLine) {
  std::ostringstream o;
  for (int i = 0; i < n; ++i) o << (i % perLine == 0 ? "\n    " : " ") << int(b[i]) << ",";
  return o.str();
}

std::string Source(const Tables& t) {
  std::ostringstream o;
  o << "// Generated by tests/imagelib/g4_tables_test.cpp; do not edit.\n"
       "// clang-format off\n"
       "#include \"imagelib/codecs/g4tables.h\"\n\n";
  o << "const G4Code g4WhiteTerm[64] = {" << CodeList(t.whiteTerm, 64) << "\n};\n";
  o << "const G4Code g4BlackTerm[64] = {" << CodeList(t.blackTerm, 64) << "\n};\n";
  o << "const G4Code g4WhiteMakeup[41] = {" << CodeList(t.whiteMakeup, 41) << "\n};\n";
  o << "const G4Code g4BlackMakeup[41] = {" << CodeList(t.blackMakeup, 41) << "\n};\n";
  o << "const uint8_t g4ChangeCount[256] = {" << ByteList(t.changeCount, 256, 16) << "\n};\n";
  o << "const uint8_t g4ChangePos[256][8] = {";
  for (int v = 0; v < 256; ++v) {
    o << (v % 4 == 0 ? "\n    " : " ") << "{";
    for (int p = 0; p < 8; ++p) o << int(t.changePos[v][p]) << (p < 7 ? ", " : "");
    o << "},";
  }
  o << "\n};\n";
  o << "const uint8_t g4ModeTable[128] = {" << ByteList(t.modes, 128, 16) << "\n};\n";
  o << "const G4RunEntry g4WhiteRuns[256] = {" << RunList(t.whiteRuns, 256) << "\n};\n";
  o << "const G4RunEntry g4BlackRuns[256] = {" << RunList(t.blackRuns, 256) << "\n};\n";
  o << "const G4RunEntry g4WhiteRunsSub[" << t.whiteSub.size() << "] = {"
    << RunList(t.whiteSub.data(), t.whiteSub.size()) << "\n};\n";
  o << "const G4RunEntry g4BlackRunsSub[" << t.blackSub.size() << "] = {"
    << RunList(t.blackSub.data(), t.blackSub.size()) << "\n};\n";
  o << "const uint32_t g4WhiteRunsSubSize = " << t.whiteSub.size() << ";\n";
  o << "const uint32_t g4BlackRunsSubSize = " << t.blackSub.size() << ";\n";
  return o.str();
}

bool Same(const G4Code& a, const G4Code& b) { return a.code == b.code && a.bits == b.bits; }
bool Same(const G4RunEntry& a, const G4RunEntry& b) {
  return a.value == b.value && a.bits == b.bits && a.kind == b.kind;
}

// Decodes one run code through the committed tables, as the decoder does; -1 for no code.
int LookUpRun(bool black, const std::string& bits, int* length) {
  std::string s = bits + std::string(16, '0');
  const unsigned head = std::stoul(s.substr(0, 8), nullptr, 2);
  G4RunEntry e = (black ? g4BlackRuns : g4WhiteRuns)[head];
  if (e.kind == kG4RunSub) {
    const unsigned idx = e.bits ? std::stoul(s.substr(8, e.bits), nullptr, 2) : 0;
    e = (black ? g4BlackRunsSub : g4WhiteRunsSub)[e.value + idx];
  }
  if (e.kind != kG4RunCode) return -1;
  *length = e.bits;
  return e.value;
}

}  // namespace

TEST(G4Tables, MatchGenerator) {
  const Tables t = Generate();
  if (const char* out = std::getenv("QEL_G4_TABLES_OUT")) {
    std::ofstream(out) << Source(t);
  }
  for (int i = 0; i < 64; ++i) {
    EXPECT_TRUE(Same(t.whiteTerm[i], g4WhiteTerm[i])) << "white " << i;
    EXPECT_TRUE(Same(t.blackTerm[i], g4BlackTerm[i])) << "black " << i;
  }
  for (int k = 0; k <= 40; ++k) {
    EXPECT_TRUE(Same(t.whiteMakeup[k], g4WhiteMakeup[k])) << "white make-up " << k;
    EXPECT_TRUE(Same(t.blackMakeup[k], g4BlackMakeup[k])) << "black make-up " << k;
  }
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(t.changeCount[v], g4ChangeCount[v]) << v;
    for (int p = 0; p < 8; ++p) EXPECT_EQ(t.changePos[v][p], g4ChangePos[v][p]) << v << " " << p;
  }
  for (int i = 0; i < 128; ++i) EXPECT_EQ(t.modes[i], g4ModeTable[i]) << i;
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(Same(t.whiteRuns[i], g4WhiteRuns[i])) << i;
    EXPECT_TRUE(Same(t.blackRuns[i], g4BlackRuns[i])) << i;
  }
  ASSERT_EQ(t.whiteSub.size(), g4WhiteRunsSubSize);
  ASSERT_EQ(t.blackSub.size(), g4BlackRunsSubSize);
  for (size_t i = 0; i < t.whiteSub.size(); ++i) EXPECT_TRUE(Same(t.whiteSub[i], g4WhiteRunsSub[i])) << i;
  for (size_t i = 0; i < t.blackSub.size(); ++i) EXPECT_TRUE(Same(t.blackSub[i], g4BlackRunsSub[i])) << i;
}

// A typing slip in the code lists would break decoding in ways a round trip can hide (our
// encoder and decoder sharing the slip); the lists must form complete-enough prefix codes.
TEST(G4Tables, CodeListsArePrefixFree) {
  for (bool black : {false, true}) {
    const std::vector<RunCode> codes = RunCodes(black);
    for (size_t i = 0; i < codes.size(); ++i)
      for (size_t j = 0; j < codes.size(); ++j)
        if (i != j) {
          EXPECT_FALSE(StartsWith(codes[j].bits, codes[i].bits)) << codes[i].value << " " << codes[j].value;
        }
    // EOL is no run code in either colour.
    int len = 0;
    EXPECT_EQ(LookUpRun(black, "000000000001", &len), -1);
  }
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      if (i != j) {
        EXPECT_FALSE(StartsWith(kModeCodes[j], kModeCodes[i]));
      }
}

TEST(G4Tables, EveryRunCodeDecodesToItsValue) {
  for (bool black : {false, true}) {
    for (const RunCode& c : RunCodes(black)) {
      int len = 0;
      EXPECT_EQ(LookUpRun(black, c.bits, &len), c.value) << (black ? "black " : "white ") << c.bits;
      EXPECT_EQ(len, static_cast<int>(c.bits.size()));
    }
  }
}
