/*
 * Checks how printf-style messages become text and where that text is delivered, either to a
 * message box or to a text sink. The tests swap in a handler or sink that records what arrives,
 * and put the previous one back when they end, because both hooks are shared by the whole process.
 * The formatter beneath is also called directly, with attention to cut text, odd conversions and
 * the bytes just past the buffer.
 */
#include "imagelib/imgerror.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/image.h"
#include "platform/msgbox.h"

namespace {

// Text and caption are held as strings, so they stay readable after the request is gone.
struct Shown {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

// Captures every message box while alive.
class BoxCapture {
 public:
  BoxCapture() {
    // The handler keeps a pointer to this object, so the object must stay where it is until the
    // destructor removes the handler. IDOK answers the box at once, with no user present.
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      shown.push_back({r.owner, r.text, r.caption, r.type});
      return IDOK;
    });
  }
  ~BoxCapture() { SetMessageBoxHandler(m_previous); }
  std::vector<Shown> shown;

 private:
  MessageBoxHandler m_previous;
};

TEST(ImgErrorTest, CaptionTextAndBoxType) {
  BoxCapture box;
  ImageReportError("TIFF", "Invalid page number: %d (%d in file)\n", 5, 2);
  // A null title leaves nothing after the prefix, so the caption still ends in a colon and a
  // space.
  ImageReportError(nullptr, "%s", "plain\n");
  ASSERT_EQ(box.shown.size(), 2u);
  EXPECT_EQ(box.shown[0].caption, "QELImage: TIFF");
  EXPECT_EQ(box.shown[0].text, "Invalid page number: 5 (2 in file)\n");
  EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(box.shown[0].owner, 0u);
  EXPECT_EQ(box.shown[1].caption, "QELImage: ");
  EXPECT_EQ(box.shown[1].text, "plain\n");
}

TEST(ImgErrorTest, LongTextIsCutTo511) {
  BoxCapture box;
  const std::string path(2000, 'p');
  ImageReportError("TIFF", "Error opening image file '%s'\n", path.c_str());
  ASSERT_EQ(box.shown.size(), 1u);
  const std::string full = "Error opening image file '" + path + "'\n";
  // The text before the path takes 26 characters, so 485 of the 2000 letters fit and the closing
  // quote and newline are lost.
  EXPECT_EQ(box.shown[0].text, full.substr(0, 511));
}

TEST(ImgErrorTest, OutsideTextIsNeverAFormat) {
  BoxCapture box;
  // Percent signs inside an argument must come out unchanged; read as a format, %n would write
  // through an argument that was never passed.
  ImageReportError("PNG Library Error", "%s", "100%s done %n %d");
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text, "100%s done %n %d");
}

std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  image_format_text(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

TEST(ImgErrorTest, FormatterConversions) {
  EXPECT_EQ(Format("[%5d]", 42), "[   42]");
  EXPECT_EQ(Format("[%-5d]", 42), "[42   ]");
  // The sign counts towards the width and comes before the zeros.
  EXPECT_EQ(Format("[%05d]", -42), "[-0042]");
  EXPECT_EQ(Format("%i|%d", 7, INT_MIN), "7|-2147483648");
  EXPECT_EQ(Format("%u", 4294967295u), "4294967295");
  // A zero value gets no 0x prefix, even with the # flag.
  EXPECT_EQ(Format("%x %X %#x %#X %#x", 255u, 255u, 255u, 0xABu, 0u), "ff FF 0xff 0XAB 0");
  EXPECT_EQ(Format("%08X", 0xBEEFu), "0000BEEF");
  EXPECT_EQ(Format("%ld %lu %lx", static_cast<LONG>(-7), static_cast<ULONG>(3000000000u), static_cast<ULONG>(16u)),
            "-7 3000000000 10");
  // The h modifier cuts the value to 16 bits, and 65535 then reads as -1.
  EXPECT_EQ(Format("%hd", 65535), "-1");
  EXPECT_EQ(Format("%c%c%3c", 'a', 'b', 'c'), "ab  c");
  EXPECT_EQ(Format("%s|%.2s|%6s|%-4s|", "abc", "abc", "abc", "ab"), "abc|ab|   abc|ab  |");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%.3d", 5), "005");
  // An unknown conversion is copied as it stands, and so is a lone percent sign at the end.
  EXPECT_EQ(Format("bad %q end"), "bad %q end");
  EXPECT_EQ(Format("trailing %"), "trailing %");
}

TEST(ImgErrorTest, FormatterNeverOverruns) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  // The size includes the terminator, so 8 leaves room for 7 characters, and the result counts
  // those written, not those wanted.
  const int32_t n = image_format_textf(buf, 8, "%s", "a long text that does not fit");
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(buf, "a long ");
  for (size_t i = 8; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'Z') << i;

  std::memset(buf, 'Z', sizeof buf);
  // Padding is bound by the same limit: the first conversion alone asks for 4000 characters and
  // fills the buffer.
  image_format_textf(buf, 8, "%4000d|%-4000s|%099999999x", 1, "x", 1u);
  EXPECT_EQ(std::strlen(buf), 7u);
  for (size_t i = 8; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'Z') << i;

  // With size 0 not even a terminator may be written, whereas size 1 gives just the terminator.
  EXPECT_EQ(image_format_textf(buf, 0, "%s", "x"), 0);
  EXPECT_EQ(buf[0], ' ');  // untouched: padding was written before
  image_format_textf(buf, 1, "%s", "x");
  EXPECT_EQ(buf[0], '\0');
}

class TextSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines are copied as they arrive. TearDown restores the old sink even when an ASSERT has
    // ended the test early.
    m_previous = image_set_text_sink([this](ImageTextStream s, const char* t) { lines.push_back({s, t}); });
  }
  void TearDown() override { image_set_text_sink(m_previous); }
  std::vector<std::pair<ImageTextStream, std::string>> lines;

 private:
  ImageTextSink m_previous;
};

TEST_F(TextSinkTest, LibraryLinesReachTheSink) {
  const int32_t size[2] = {1, 1};
  // A picture of 0 bits has no format to pack a colour into, so the call below must report exactly
  // one line.
  Image placeholder(size, 0, kImageLayoutNoPixels);
  image_put_pixel(placeholder.GetImage(), 0, 0, 1, 2, 3, 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, ImageTextStream::Err);
  EXPECT_EQ(lines[0].second, "Invalid pixel format for packing RGB pixel\n");

  // Unlike the text of a box, a printed line is not cut at 511 characters.
  const std::string big(3000, 'b');
  image_print_text(ImageTextStream::Out, "%s-%d\n", big.c_str(), 9);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].first, ImageTextStream::Out);
  EXPECT_EQ(lines[1].second, big + "-9\n");
}

}  // namespace
