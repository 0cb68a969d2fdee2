// The inset key table: the bytes a paste writes against an independent generator, and the
// reading rules.
#include "module/insets/insetkeys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "tests/insets/memoryattribute.h"

namespace {

using lorimark::InsetKeyValues;
using lorimark::InsetOutlineForm;

// One byte per char with no closing zero added: Bytes("M22") has three bytes.
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Two upper-case digits per byte, high half first: 0x1A gives digits[1] and digits[10], "1A". The
// case of the letters matters, since the result is compared as text with keys.txt.
std::string Hex(const std::vector<BYTE>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// tests/data/insets/keys.txt: "# case", then "key HEX" lines.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> GeneratedKeys() {
  // If the file cannot be opened the loop never runs and the map comes back empty, which the
  // caller's size check reports.
  std::ifstream in(std::string(QEL_TEST_DATA) + "/insets/keys.txt");
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> cases;
  std::string line, current;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // plain prefix test.
    if (line.rfind("# ", 0) == 0) {
      current = line.substr(2);
      continue;
    }
    std::istringstream words(line);
    // A key with nothing after it leaves hex empty, which is also what Hex gives for a zero-byte
    // value. A blank line would be stored too, as a pair of empty strings.
    std::string key, hex;
    words >> key >> hex;
    // A vector keeps the file's order, so the comparison covers the order of the keys as well as
    // their bytes.
    cases[current].emplace_back(key, hex);
  }
  return cases;
}

// The same three annotations the generator describes.
std::map<std::string, InsetKeyValues> Annotations() {
  // The three cases differ in outline: image has none, cgm carries drawing data, and old carries
  // separate blobs. Changing a value here needs the same change in keys.txt.
  std::map<std::string, InsetKeyValues> cases;
  InsetKeyValues image;
  image.sessionData = {1, 2, 3};
  image.annotationId = *qel::GuidFromString("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  image.baseModelName = u"Bracket.prt";
  image.modelCount = 2;
  image.imageWidth = 120;
  image.imageHeight = 90;
  // RGB keeps red in the lowest byte, so this is 0x00563412.
  image.backgroundColor = RGB(0x12, 0x34, 0x56);
  image.restoreData = Bytes("\x89PNG\r\n\x1a\n");
  cases["image"] = image;

  InsetKeyValues cgm;
  cgm.annotationId = *qel::GuidFromString("{FFEEDDCC-BBAA-9988-7766-554433221100}");
  cgm.modelCount = 1;
  // A negative width, to cover the bytes of a signed value.
  cgm.imageWidth = -1;
  cgm.imageHeight = 7;
  cgm.outlinePresent = 1;
  cgm.outlineDisplay = 1;
  cgm.backgroundColor = RGB(0xFF, 0, 0x80);
  cgm.outlineForm = InsetOutlineForm::Cgm;
  // Contains zero bytes, so code that treated the drawing as a zero-terminated string would give a
  // shorter value.
  cgm.outlineCGM = {0x00, 0x22, 0x00, 0x40};
  cgm.restoreData = Bytes("P");
  cases["cgm"] = cgm;

  InsetKeyValues old;
  old.sessionData = Bytes("SSSSS");
  old.annotationId = *qel::GuidFromString("{01020304-0506-0708-090A-0B0C0D0E0F10}");
  old.baseModelName = u"Gear\u00e9";
  old.modelCount = 3;
  old.imageWidth = 64;
  old.imageHeight = 48;
  old.outlinePresent = 1;
  old.outlineForm = InsetOutlineForm::Old;
  // The three blobs have lengths 2, 3 and 4, so two of them written under each other's keys would
  // show.
  old.outlineVecs = Bytes("V1");
  old.outlineMargs = Bytes("M22");
  old.outlineAttr = Bytes("A333");
  old.outlineColors = 1;
  old.outlineThickness = 3;
  old.restoreData = {1, 2};
  cases["old"] = old;
  return cases;
}

TEST(InsetKeys, ListMatchesTheIndependentGeneratorByteForByte) {
  auto expected = GeneratedKeys();
  // Stops early when cases are absent, since expected[name] would otherwise quietly create an
  // empty list for them.
  ASSERT_EQ(expected.size(), 3u) << "tests/data/insets/keys.txt is missing or incomplete";
  for (const auto& [name, values] : Annotations()) {
    SCOPED_TRACE(name);
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& k : lorimark::BuildInsetKeyList(values)) ours.emplace_back(k.definition->key, Hex(k.bytes));
    EXPECT_EQ(ours, expected[name]);
  }
}

TEST(InsetKeys, WritesEveryKeyInOrderAndEndsOnlyAtAKeyThatMust) {
  auto values = Annotations()["old"];
  auto list = lorimark::BuildInsetKeyList(values);
  insettest::MemoryAttribute set;
  ASSERT_EQ(lorimark::WriteInsetKeys(&set, 7, list), S_OK);
  // The set is a map by key, so equal sizes also prove that no key occurs twice in the list.
  EXPECT_EQ(set.values.size(), list.size());
  EXPECT_TRUE(set.values.count("KGT_OutlineATAnnos"));  // a zero-byte key is a key
  EXPECT_TRUE(set.values["KGT_OutlineATAnnos"].empty());

  // A writer whose n-th write fails: the write of a key that must be there ends the writing.
  struct Failing : insettest::MemoryAttribute {
    int failAt = 0, calls = 0;
    STDMETHOD(AddValue)(ULONG e, LPCSTR key, const BYTE* v, ULONG n) override {
      // Counts from one and returns before storing, so the refused key is absent from values. A
      // failAt of 0 never matches.
      if (++calls == failAt) return E_ACCESSDENIED;
      return MemoryAttribute::AddValue(e, key, v, n);
    }
  };
  // Each key in turn is the one refused. If the third must be there, writing stops with two
  // stored; if it need not be, the result is S_OK and all but that one are stored.
  for (size_t at = 1; at <= list.size(); ++at) {
    Failing failing;
    failing.failAt = static_cast<int>(at);
    HRESULT hr = lorimark::WriteInsetKeys(&failing, 7, list);
    const bool ends = list[at - 1].definition->writeEndsPaste;
    SCOPED_TRACE(list[at - 1].definition->key);
    EXPECT_EQ(hr, ends ? E_ACCESSDENIED : S_OK);
    EXPECT_EQ(failing.values.size(), ends ? at - 1 : list.size() - 1);
  }
}

TEST(InsetKeys, ModelNameComesFromTheUnicodeKeyUnlessItIsEmpty) {
  struct Case {
    const char* name;
    std::vector<BYTE> unicode;  // empty: no such key
    std::vector<BYTE> narrow;
    std::string expected;
  };
  // In the first row the units are 0x41, 0xE9, 0 and 'x': reading stops at the zero, and 0xE9
  // becomes the two UTF-8 bytes C3 A9. The {0, 0} row has a Unicode key holding an empty name,
  // which wins over the narrow one. With three bytes, only the first whole unit counts.
  const Case cases[] = {
      {"unicode", {'A', 0, 0xE9, 0, 0, 0, 'x', 0}, Bytes("ignored"), "A\xC3\xA9"},
      {"empty unicode name is not a fallback", {0, 0}, Bytes("narrow"), ""},
      {"no unicode key", {}, Bytes("narrow\0tail"), "narrow"},
      {"narrow without zero", {}, Bytes("abc"), "abc"},
      {"odd unicode byte count", {'B', 0, 'C'}, {}, "B"},
      {"nothing at all", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    insettest::MemoryAttribute set;
    if (!c.unicode.empty()) set.values[INSETKEY_MODEL_DATA_UNICODE] = c.unicode;
    if (!c.narrow.empty()) set.values[INSETKEY_MODEL_DATA] = c.narrow;
    // Filled beforehand, so the rows that expect an empty name prove that the reader clears it.
    std::string name = "stale";
    EXPECT_EQ(lorimark::ReadInsetModelName(&set, 1, &name), S_OK);
    EXPECT_EQ(name, c.expected);
  }
}

TEST(InsetKeys, FourByteKeysOfAnotherWidthAreNotUsed) {
  struct Case {
    std::vector<BYTE> stored;  // empty: missing
    UI4 expected;
    bool used;
  };
  // Bytes are read lowest first: 12 34 56 00 gives 0x563412. Two bytes, five bytes or no key give
  // the fallback 99 passed in the call.
  const Case cases[] = {
      {{1, 0, 0, 0}, 1, true}, {{0x12, 0x34, 0x56, 0}, 0x563412, true},
      {{1, 0}, 99, false},     {{1, 0, 0, 0, 0}, 99, false},
      {{}, 99, false},
  };
  for (const Case& c : cases) {
    insettest::MemoryAttribute set;
    if (!c.stored.empty()) set.values[INSETKEY_OUTLINE_DISPLAY] = c.stored;
    UI4 value = 0;
    bool used = true;
    // A wrong width is no failure: the call returns S_OK, and only used tells a stored value from
    // the fallback.
    EXPECT_EQ(lorimark::ReadInsetU32(&set, 1, INSETKEY_OUTLINE_DISPLAY, 99, &value, &used), S_OK);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(used, c.used);
  }
}

TEST(InsetKeys, ReadFailuresEndTheReadAndGrowingValuesAreRefused) {
  insettest::MemoryAttribute set;
  set.values[INSETKEY_SESSION_DATA] = {1, 2, 3};
  set.values[INSETKEY_ANN_ID] = std::vector<BYTE>(16, 7);
  std::vector<BYTE> value;
  EXPECT_EQ(lorimark::ReadInsetValue(&set, 1, INSETKEY_SESSION_DATA, &value), S_OK);
  EXPECT_EQ(value, (std::vector<BYTE>{1, 2, 3}));
  // A key that is not there reads as S_OK with no bytes. The vector still held 1, 2, 3 from the
  // read above, so it must have been cleared.
  EXPECT_EQ(lorimark::ReadInsetValue(&set, 1, INSETKEY_RESTORE_DATA, &value), S_OK);
  EXPECT_TRUE(value.empty());

  // The size query now says 3 and the read reports 4. The value is refused whole rather than cut
  // to the three bytes that fitted.
  set.growKey = INSETKEY_SESSION_DATA;
  EXPECT_EQ(lorimark::ReadInsetValue(&set, 1, INSETKEY_SESSION_DATA, &value), E_FAIL);
  EXPECT_TRUE(value.empty());

  set.failKey = INSETKEY_OUTLINE_DISPLAY;
  set.failure = E_ACCESSDENIED;
  UI4 display = 5;
  EXPECT_EQ(lorimark::ReadInsetU32(&set, 1, INSETKEY_OUTLINE_DISPLAY, 0, &display), E_ACCESSDENIED);
  // The 5 from before is gone even though the read failed.
  EXPECT_EQ(display, 0u);
  set.failKey = INSETKEY_MODEL_DATA_UNICODE;
  std::string name;
  // A failed read of the Unicode key is not treated as a missing key: the error is returned.
  EXPECT_EQ(lorimark::ReadInsetModelName(&set, 1, &name), E_ACCESSDENIED);

  GUID id{};
  set.failKey.clear();
  EXPECT_EQ(lorimark::ReadInsetGuid(&set, 1, INSETKEY_ANN_ID, &id), S_OK);
  // Data4[7] is the last of the GUID's 16 bytes, so all of them arrived.
  EXPECT_EQ(id.Data4[7], 7);
  // Now 15 bytes. Unlike a four-byte key of the wrong width, this is an error, and the id read
  // before is replaced by GUID_NULL.
  set.values[INSETKEY_ANN_ID].pop_back();
  EXPECT_EQ(lorimark::ReadInsetGuid(&set, 1, INSETKEY_ANN_ID, &id), E_FAIL);
  EXPECT_EQ(id, GUID_NULL);
}

TEST(InsetKeys, OutlineFormFollowsTheCGMKeysByteCount) {
  insettest::MemoryAttribute set;
  // Starts as None, so the first Old below must have been written by the call.
  InsetOutlineForm form = InsetOutlineForm::None;
  EXPECT_EQ(lorimark::ChooseInsetOutlineForm(&set, 1, &form), S_OK);
  EXPECT_EQ(form, InsetOutlineForm::Old);
  // A key that is present but empty counts the same as a missing one.
  set.values[INSETKEY_OUTLINE_CGM_DATA] = {};
  EXPECT_EQ(lorimark::ChooseInsetOutlineForm(&set, 1, &form), S_OK);
  EXPECT_EQ(form, InsetOutlineForm::Old);
  // One byte is enough, even a zero: the count decides, not the content.
  set.values[INSETKEY_OUTLINE_CGM_DATA] = {0};
  EXPECT_EQ(lorimark::ChooseInsetOutlineForm(&set, 1, &form), S_OK);
  EXPECT_EQ(form, InsetOutlineForm::Cgm);
}

}  // namespace
