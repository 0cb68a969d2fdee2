#include "support/qelstring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

TEST(QELString, ValueSemanticsAndConcatenation) {
  CQELString a("alpha");
  CQELString b(a);
  b = "beta";
  EXPECT_EQ(a.Compare("alpha"), 0);
  CQELString c = a + "-" + "gamma";
  EXPECT_EQ(c.Compare("alpha-gamma"), 0);
  EXPECT_EQ(a.Compare("alpha"), 0);  // operator+ makes a new string
  CQELString fromCString(CString("wing"));
  EXPECT_EQ(fromCString.Compare("wing"), 0);
  fromCString = CString("tail");
  EXPECT_EQ(fromCString.Compare("tail"), 0);
  CQELString fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
  EXPECT_STREQ(static_cast<LPCSTR>(fromNull), "");
  EXPECT_TRUE(c == "alpha-gamma");
  EXPECT_TRUE("alpha" == a);
  EXPECT_TRUE(a != "Alpha");
  EXPECT_TRUE(a == CQELString("alpha"));
}

TEST(QELString, CompareFindAndCaseFolding) {
  struct Case {
    const char* text;
    const char* other;
    int compare;  // sign
    int compareNoCase;
    int find;
  };
  const Case cases[] = {
      {"Wing.PRT", "Wing.PRT", 0, 0, 0},
      {"Wing.PRT", "wing.prt", -1, 0, -1},
      {"wing.prt", "WING", 1, 1, -1},
      {"abc", "abd", -1, -1, -1},
      {"model.prt", ".prt", 1, 1, 5},
      {"model.prt", "", 1, 1, 0},
      {"", "", 0, 0, 0},
      {"", "x", -1, -1, -1},
      {"Ä-part", "ä-part", -1, -1, -1},  // only ASCII letters fold
      {"a[z", "A{Z", 1, -1, -1},         // folded to lower case, "[" sorts before "{"
      {"abcabc", "ca", -1, -1, 2},
  };
  for (const Case& c : cases) {
    CQELString s(c.text);
    SCOPED_TRACE(std::string(c.text) + " / " + c.other);
    EXPECT_EQ(s.Compare(c.other), c.compare);
    EXPECT_EQ(s.CompareNoCase(c.other), c.compareNoCase);
    EXPECT_EQ(s.Find(c.other), c.find);
  }
}

struct CharCase {
  std::string bytes;
  int units;
};

const CharCase kCharCases[] = {
    {"", 0},
    {"plain", 5},
    {"\xC3\xA4", 1},          // U+00E4
    {"\xE2\x82\xAC", 1},      // U+20AC
    {"\xEF\xBF\xBF", 1},      // U+FFFF, the last of one unit
    {"\xF0\x90\x80\x80", 2},  // U+10000, the first of a surrogate pair
    {"\xF0\x9F\x98\x80", 2},  // U+1F600, a surrogate pair
    {"a\xF0\x9F\x98\x80"
     "b",
     4},
    {"\xFF", 1},      // never valid
    {"\xC3", 1},      // truncated
    {"\xE2\x82", 1},  // truncated three-byte sequence: one replacement
    {"\xE2\x82"
     "A",
     2},
    {"\xC0\xAF", 2},          // overlong lead byte, then a stray continuation
    {"\xE0\x80\xAF", 3},      // overlong three-byte form: each byte on its own
    {"\xED\xA0\x80", 3},      // an encoded surrogate
    {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
    {"\xF0\x9F\x98", 1},      // truncated four-byte sequence
    {"\x80\x80", 2},
    {"\xF8\x88\x80\x80\x80", 5},
};

TEST(QELString, CharCountIsTheUtf16LengthWithOneReplacementPerInvalidSequence) {
  for (const CharCase& c : kCharCases) {
    EXPECT_EQ(CQELString(c.bytes.c_str()).GetCharCount(), c.units) << "case of " << c.bytes.size() << " bytes";
  }
}

// Python's UTF-8 decoder replaces each maximal invalid subpart with one U+FFFD, as the
// platform's converter must; the counts above must agree with it.
TEST(QELString, CharCountAgreesWithPythonsDecoder) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  for (const CharCase& c : kCharCases) {
    std::string hex;
    for (unsigned char b : c.bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    std::string command = "/usr/bin/python3 -c \"import sys; print(len(bytes.fromhex('" + hex +
                          "').decode('utf-8','replace').encode('utf-16-le'))//2)\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int units = -1;
    ASSERT_EQ(std::fscanf(pipe, "%d", &units), 1);
    pclose(pipe);
    EXPECT_EQ(CQELString(c.bytes.c_str()).GetCharCount(), units) << "bytes " << hex;
  }
}

TEST(QELString, CharacterAtIndexesUtf16Positions) {
  CQELString s(
      "a\xC3\xA4\xF0\x9F\x98\x80"
      "b\xFF");
  ASSERT_EQ(s.GetCharCount(), 6);
  struct Case {
    int index;
    const char* character;
  };
  const Case cases[] = {
      {0, "a"},
      {1, "\xC3\xA4"},
      {2, "\xF0\x9F\x98\x80"},
      {3, "\xF0\x9F\x98\x80"},  // both halves of the pair
      {4, "b"},
      {5, "\xEF\xBF\xBD"},  // the invalid byte reads as U+FFFD
      {6, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(s.GetCharacterAt(c.index), c.character) << c.index;
}

}  // namespace

#include "platform/kernel.h"

namespace {

// The persisted size rules count GetCharCount units and then write the platform's conversion:
// the two must agree on every input, invalid ones included.
TEST(QELString, CharCountAgreesWithThePlatformConversion) {
  for (const CharCase& c : kCharCases) {
    if (c.bytes.empty()) continue;
    int units = MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0);
    EXPECT_EQ(CQELString(c.bytes.c_str()).GetCharCount(), units) << "case of " << c.bytes.size() << " bytes";
  }
}

}  // namespace
