/*
 * Checks conversion between UTF-8 and UTF-16 through the Windows calls and through the qel
 * helpers, which must agree. ToWide and ToNarrow call each function twice, for the size and then
 * for the text, and expect the same count both times. Broken input turns into U+FFFD unless the
 * caller asks for an error, and the last group covers sizes, terminators and bad arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel.h"

namespace {

// The length is passed explicitly, so NULs inside the text are converted and no terminator is
// added. Empty input gives a size of 0 and skips the second call. The check is an EXPECT because a
// fatal ASSERT cannot be used in a function that returns a value.
std::u16string ToWide(const std::string& in) {
  int n = MultiByteToWideChar(CP_ACP, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, in.data(), static_cast<int>(in.size()), out.data(), n), n);
  }
  return out;
}

// Uses CP_UTF8 where ToWide uses CP_ACP, so each round trip also shows that the two code pages
// mean the same encoding here.
std::string ToNarrow(const std::u16string& in) {
  int n = WideCharToMultiByte(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr, nullptr),
              n);
  }
  return out;
}

TEST(Utf8Utf16, NonAsciiTextRoundTrips) {
  const std::string texts[] = {"plain",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e",                         // Grüße
                               "\xE6\x97\xA5\xE6\x9C\xAC",  // two CJK characters
                               "\xF0\x9F\x98\x80 smile",    // outside the BMP
                               std::string("nul\0inside", 10)};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::u16string wide = ToWide(t);
    EXPECT_EQ(ToNarrow(wide), t);
    EXPECT_EQ(qel::Utf16ToUtf8(qel::Utf8ToUtf16(t)), t);
  }
  EXPECT_EQ(ToWide("\xC3\xBC"), u"\u00FC");
  EXPECT_EQ(ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");  // a surrogate pair: 2 units
}

TEST(Utf8Utf16, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;
  };
  // The number of replacements matters as much as their presence. E6 97 is a good start cut short
  // and gives one U+FFFD; in ED A0 80 the second byte cannot follow ED, so each of the three bytes
  // gives its own. Literals are split before letters such as b, which would otherwise be read as
  // part of the hex escape.
  const Case cases[] = {
      {"lone continuation byte",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated at the end", "x\xE6\x97", u"x\uFFFD"},
      {"truncated before ASCII",
       "\xE6\x97"
       "a",
       u"\uFFFDa"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToWide(c.in), c.out);
    EXPECT_EQ(qel::Utf8ToUtf16(c.in), c.out);
    SetLastError(0);
    // With this flag the same bytes are refused outright, even when only the size is asked for.
    // The last error was cleared first, so the code checked next must come from this call.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.in.data(), static_cast<int>(c.in.size()), nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  // An unpaired surrogate in UTF-16 becomes U+FFFD in UTF-8.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  BOOL used = FALSE;
  char out[8] = {};
  // 5 bytes: a, the three bytes of U+FFFD, and b. The replacement also sets the flag passed as
  // last argument.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 3, out, sizeof out, nullptr, &used), 5);
  EXPECT_EQ(std::string(out, 5),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(used);
}

TEST(Utf8Utf16, SizeQueryTerminatedInputAndShortBuffers) {
  // -1: NUL-terminated, and the NUL is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "\xC3\xBC"
                                "a",
                                -1, nullptr, 0),
            3);
  char16_t wide[3];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                "\xC3\xBC"
                                "a",
                                -1, wide, 3),
            3);
  EXPECT_EQ(wide[2], 0);
  // The letter U+00FC takes 2 bytes in UTF-8, so with "a" and the NUL the size is 4, one more than
  // the 3 units in UTF-16.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00FCa", -1, nullptr, 0, nullptr, nullptr), 4);
  // Too small: 0 and ERROR_INSUFFICIENT_BUFFER.
  SetLastError(0);
  // "abc" alone would fit in 3 units, but -1 makes the NUL part of the text, so 4 are needed.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[3];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00FCa", -1, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Bad arguments.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
  // A length of 0 is a bad argument, not an empty text; ToWide depends on getting 0 back here.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 0);
}

}  // namespace
