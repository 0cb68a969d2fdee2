#include "platform/cstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/resource.h"

namespace {

TEST(CString, BuildsAndCompares) {
  CString s("Failed");
  s += "  ";
  s += CString("to paste");
  s += '.';
  EXPECT_EQ(s, "Failed  to paste.");
  // 6 for "Failed", 2 spaces, 8 for "to paste" and the full stop make 17.
  EXPECT_EQ(s.GetLength(), 17);
  EXPECT_EQ("x" + CString("y") + "z", CString("xyz"));
  EXPECT_NE(s, "Failed");
  EXPECT_FALSE(s.IsEmpty());
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(CString(nullptr), "");
  EXPECT_EQ(CString("abcdef", 3), "abc");
  EXPECT_EQ(CString('-', 3), "---");
}

TEST(CString, FormatUsesPrintfSemantics) {
  CString s;
  s.Format("%s %d %04X %.2f", "page", -3, 0xBEEFu, 1.5);
  EXPECT_EQ(s, "page -3 BEEF 1.50");
  std::string longText(3000, 'q');
  s.Format("<%s>", longText.c_str());
  // 3000 letters and the two brackets: the result must not be cut to some fixed buffer size.
  EXPECT_EQ(s.GetLength(), 3002);
}

TEST(CString, FormatMessageInserts) {
  CString s;
  s.FormatMessage("Session File (%1!s!)|%2!s!||", "*.xr", "*.xr");
  EXPECT_EQ(s, "Session File (*.xr)|*.xr||");
  s.FormatMessage("%2 before %1", "one", "two");
  EXPECT_EQ(s, "two before one");
  // %0 ends the message, so " ignored" never reaches the result.
  s.FormatMessage("%1!d! of %2!d!, 100%% done%0 ignored", 3, 7);
  EXPECT_EQ(s, "3 of 7, 100% done");
  // The text between the exclamation marks is a printf format: 5s pads "ab" with three spaces on
  // the left.
  s.FormatMessage("[%1!5s!]%n", "ab");
  EXPECT_EQ(s, "[   ab]\r\n");
  s.FormatMessage("no inserts");
  EXPECT_EQ(s, "no inserts");
  s.FormatMessage("only %2!s!", nullptr, "second");  // an unused insert is still read in order
  EXPECT_EQ(s, "only second");
}

const StringResource kStrings[] = {{215, "Failed to capture view."}, {216, "Failed to capture annotation."}};
const ResourceTable kTable = {kResourceTableMagic,
                              kResourceTableVersion,
                              kStrings,
                              2,
                              nullptr,
                              0,
                              nullptr,
                              0,
                              nullptr,
                              0,
                              nullptr,
                              0,
                              nullptr,
                              0};
constexpr HINSTANCE kInstance = 0x7E57;

TEST(CString, LoadStringReadsTheCurrentResourceHandle) {
  CString s("unchanged");
  EXPECT_FALSE(s.LoadString(215));  // no resource handle yet
  EXPECT_EQ(s, "unchanged");

  ASSERT_TRUE(RegisterResourceTable(kInstance, &kTable));
  auto old = SetCStringResourceHandleHook([]() -> HINSTANCE { return kInstance; });
  EXPECT_TRUE(s.LoadString(215));
  EXPECT_EQ(s, "Failed to capture view.");
  EXPECT_FALSE(s.LoadString(9999));
  EXPECT_EQ(s, "Failed to capture view.");
  EXPECT_TRUE(s.LoadString(kInstance, 216));
  EXPECT_EQ(s, "Failed to capture annotation.");
  SetCStringResourceHandleHook(old);
  RevokeResourceTable(kInstance);
}

TEST(CString, LoadStringTakesLongTextsWhole) {
  // Static so that the lambda below can reach it without a capture.
  static std::string longText;
  longText.assign(5000, 'L');
  longText += "\xE2\x82\xAC";  // a multi-byte character at the very end
  // Copies at most max - 1 bytes and returns how many it copied. With a text of 5003 bytes,
  // LoadString has to offer a large enough buffer to get everything.
  auto oldLoader = SetCStringLoadStringHook([](HINSTANCE, UINT, char* buffer, int max) -> int {
    int n = static_cast<int>(std::min<size_t>(longText.size(), size_t(max - 1)));
    std::memcpy(buffer, longText.data(), size_t(n));
    buffer[n] = '\0';
    return n;
  });
  CString s;
  EXPECT_TRUE(s.LoadString(1, 42));
  EXPECT_EQ(s.str(), longText);
  SetCStringLoadStringHook(oldLoader);
}

}  // namespace
