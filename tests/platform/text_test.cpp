// Text with real glyphs: the engine's measures and drawing into a caller's pixels, and the
// drawing layer's text calls on it. Checked by layout (advances, line boxes, where ink may fall),
// never by glyph pixels, which change with FreeType and font versions.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/textrender.h"
#include "tests/platform/window_testutil.h"

namespace {

namespace text = qel::text;

// Sizes are ems in pixels. The checks are relations between metrics rather than fixed numbers,
// except for the dialog size, whose 6 by 13 must be met exactly.
TEST(TextEngine, UsesTheSansFaceAndKeepsItsMetricsConsistent) {
  EXPECT_NE(text::FontFile().find("LiberationSans-Regular.ttf"), std::string::npos) << text::FontFile();
  for (int em : {6, 10, 11, 16, 40}) {
    SCOPED_TRACE(em);
    const text::FontMetrics m = text::Metrics(em);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.ascent, em * 3 / 4);
    EXPECT_GT(m.descent, 0);
    EXPECT_GT(m.averageWidth, 0);
    // A cell height gives back the largest em whose line fits it.
    EXPECT_LE(text::Metrics(text::EmForCellHeight(m.height)).height, m.height);
    // Two neighbouring ems can round to the same line height, and the larger one is then returned,
    // so this is "at least" and not "equal".
    EXPECT_GE(text::EmForCellHeight(m.height), em);
  }
  // A negative logical height gives the em itself, a positive one the height of the whole line,
  // and zero picks a default equal to -11.
  EXPECT_EQ(text::EmForLogicalHeight(-14), 14);
  EXPECT_EQ(text::EmForLogicalHeight(0), text::EmForLogicalHeight(-11));
  // The dialog's base units (6 x 13) are met by a 10-pixel em of this face.
  const int dialogEm = text::EmForBaseUnits(6, 13);
  EXPECT_EQ(text::Metrics(dialogEm).height, 13);
  EXPECT_EQ(text::Metrics(dialogEm).averageWidth, 6);
}

TEST(TextEngine, AdvancesAreProportionalAndAddUp) {
  const int em = 12;
  EXPECT_LT(text::MeasureWidth("iiii", em), text::MeasureWidth("WWWW", em));
  EXPECT_EQ(text::MeasureWidth("", em), 0);
  // Holds only while a width is the plain sum of the advances. Kerning, or rounding the total
  // instead of each advance, could break it, and with it code that places text piece by piece.
  EXPECT_EQ(text::MeasureWidth("Cancel", em), text::MeasureWidth("Can", em) + text::MeasureWidth("cel", em));
  EXPECT_GT(text::MeasureWidth("Cancel", 24), text::MeasureWidth("Cancel", 12));
  // The same text in either encoding measures the same.
  EXPECT_EQ(text::MeasureWidth(u"gear\u00e9 \u20ac", em), text::MeasureWidth("gear\xc3\xa9 \xe2\x82\xac", em));
}

// Broken input must never stop the decoding: each bad part becomes U+FFFD and what follows is
// still read, as the "b" after \xff and the "x" after a lone surrogate show.
TEST(TextEngine, DecodesBothEncodingsAndReplacesWhatIsBroken) {
  struct Case {
    std::string utf8;
    std::u32string expected;
  };
  const Case cases[] = {
      {"A\xc3\xa9", U"A\u00e9"},
      {"\xf0\x90\x80\x80", U"\U00010000"},
      {"\xc3", U"\ufffd"},                      // cut short
      {"\xc0\xaf", U"\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xff"
       "b",
       U"\ufffd"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::DecodeUtf8(c.utf8), c.expected) << c.utf8;
  EXPECT_EQ(text::DecodeUtf16(u"\U00010000x"), U"\U00010000x");
  EXPECT_EQ(text::DecodeUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), U"\ufffdx");
  EXPECT_EQ(text::DecodeUtf16(std::u16string(1, char16_t(0xDC00))), U"\ufffd");
}

// A white BGR page and where the ink of a line drawn on it fell.
struct Page {
  int width = 120, height = 40;
  // The literal 120 and 40 repeat width and height, so a change to one must be made in the other:
  // Inked and the surface index the bytes by width and height.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(120 * 40 * 3), 255);
  // The surface points into bytes without owning them, so it is valid only while this Page lives
  // and the vector is not resized.
  text::PixelSurface Surface() {
    return {bytes.data(), width, height, static_cast<size_t>(width) * 3, text::ChannelOrder::BGR};
  }
  bool Inked(int x, int y) const {
    const uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 3];
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
  }
  // Starts inside out, with left at the width and right at -1, so a blank page gives left greater
  // than right and callers can detect it. Right and bottom are exclusive: a single inked pixel at
  // (3, 5) gives 3, 5, 4, 6.
  RECT InkBox() const {
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Inked(x, y))
          box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                 std::max<LONG>(box.bottom, y + 1)};
    return box;
  }
};

TEST(TextEngine, DrawsWithinTheLineBoxInTheColourGiven) {
  Page page;
  const int em = 14;
  const int advance = text::DrawText(page.Surface(), 10, 5, "Hello, 3D", em, RGB(200, 0, 0));
  EXPECT_EQ(advance, text::MeasureWidth("Hello, 3D", em));
  const RECT ink = page.InkBox();
  const text::FontMetrics m = text::Metrics(em);
  ASSERT_LT(ink.left, ink.right) << "nothing drawn";
  // One pixel of slack on either side allows for glyphs whose ink reaches slightly past their
  // advance. Top and bottom get none: the ink must stay inside the line.
  EXPECT_GE(ink.left, 10 - 1);
  EXPECT_LE(ink.right, 10 + advance + 1);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.bottom, 5 + m.height);
  // Only the colour's hue is blended in: red stays, green and blue fall together.
  bool full = false;
  // Bytes are in BGR order, so i is blue, i + 1 green and i + 2 red. On white, RGB(200, 0, 0)
  // lowers blue and green equally, and a fully covered pixel reads 0, 0, 200.
  for (size_t i = 0; i < page.bytes.size(); i += 3) {
    EXPECT_EQ(page.bytes[i], page.bytes[i + 1]);
    full = full || (page.bytes[i + 2] == 200 && page.bytes[i] == 0);
  }
  EXPECT_TRUE(full) << "no pixel fully covered";
}

TEST(TextEngine, HostileSizesAndSurfacesAreHandled) {
  Page page;
  // Off every edge, huge, tiny: nothing is written outside, nothing fails.
  text::DrawText(page.Surface(), -50, -30, "WWWWWWWWWW", 100, RGB(0, 0, 0));
  text::DrawText(page.Surface(), page.width - 3, page.height - 3, u"\U0001F600\uFFFF", 30, RGB(0, 0, 0));
  // INT_MIN has no positive counterpart in an int, so it cannot simply be negated; the result has
  // to end at the upper limit.
  EXPECT_EQ(text::EmForLogicalHeight(INT_MIN), text::kMaxEm);
  EXPECT_EQ(text::EmForLogicalHeight(INT_MAX), text::EmForCellHeight(INT_MAX));
  EXPECT_LE(text::EmForCellHeight(INT_MAX), text::kMaxEm);
  EXPECT_EQ(text::Metrics(-5).height, text::Metrics(text::kMinEm).height);
  text::PixelSurface narrow = page.Surface();
  narrow.stride = 2;  // shorter than a row
  // A row of this page takes 360 bytes. With a stride of 2 the rows would overlap, so nothing is
  // drawn and the advance is 0, as for a surface without pixels.
  EXPECT_EQ(text::DrawText(narrow, 0, 0, "x", 12, 0), 0);
  EXPECT_EQ(text::DrawText(text::PixelSurface{}, 0, 0, "x", 12, 0), 0);
}

// --- the drawing layer's text calls ---------------------------------------------------------------

class GdiText : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dc_ = CreateCompatibleDC(0);
    // Made from the screen's DC: a new memory DC holds a one-bit bitmap, and a bitmap compatible
    // with it would have no colours.
    bitmap_ = CreateCompatibleBitmap(GetDC0(), 200, 60);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, 200, 60};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc_, &all, white);
  }
  // The old bitmap goes back first, because one still selected into a DC cannot be deleted. The
  // base class is torn down last, after everything made on top of it.
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    if (screen_) ReleaseDC(0, screen_);
    WindowTest::TearDown();
  }
  // Fetches the screen DC at the first call and keeps it, so TearDown has exactly one to release,
  // or none.
  HDC GetDC0() { return screen_ ? screen_ : (screen_ = GetDC(0)); }

  HDC dc_ = 0, screen_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_ = 0;
};

TEST_F(GdiText, MeasuresWithTheSelectedFont) {
  SIZE stock{}, big{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "Cancel", 6, &stock));
  // The stock font is described by its line height, so it is matched through EmForCellHeight; the
  // font made below has height -24, which is the em directly.
  EXPECT_EQ(stock.cx, text::MeasureWidth("Cancel", text::EmForCellHeight(kSystemFontHeight)));
  EXPECT_LE(stock.cy, kSystemFontHeight);
  HFONT font = CreateFontA(-24, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ previous = SelectObject(dc_, font);
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "Cancel", 6, &big));
  EXPECT_EQ(big.cx, text::MeasureWidth("Cancel", 24));
  EXPECT_EQ(big.cy, text::Metrics(24).height);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
  EXPECT_EQ(tm.tmHeight, big.cy);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  // The font is deselected before it is deleted, for the same reason as the bitmap in TearDown.
  SelectObject(dc_, previous);
  DeleteObject(font);
  EXPECT_FALSE(GetTextMetricsA(0, &tm));
}

TEST_F(GdiText, MnemonicIsUnderlinedAndItsAmpersandNotDrawn) {
  RECT calc{0, 0, 200, 60};
  // DT_CALCRECT only shrinks the rectangle to the text and draws nothing. The width must equal
  // that of "Other...", so the ampersand takes no space; with DT_NOPREFIX it is an ordinary
  // character and the text gets wider.
  DrawTextA(dc_, "&Other...", -1, &calc, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
  SIZE plain{};
  GetTextExtentPoint32A(dc_, "Other...", 8, &plain);
  EXPECT_EQ(calc.right - calc.left, plain.cx);
  RECT literal{0, 0, 200, 60};
  DrawTextA(dc_, "&Other...", -1, &literal, DT_LEFT | DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_GT(literal.right, calc.right);

  SetTextColor(dc_, RGB(0, 0, 0));
  SetBkMode(dc_, TRANSPARENT);
  RECT at{4, 4, 200, 60};
  DrawTextA(dc_, "&Other...", -1, &at, DT_LEFT | DT_SINGLELINE);
  const int em = text::EmForCellHeight(kSystemFontHeight);
  // The text starts at y = 4 and its baseline lies one ascent below that; the underline is
  // expected one row further down.
  const int under = 4 + text::Metrics(em).ascent + 1;
  const int o = text::AdvanceOf('O', em);
  // The line under "O" is solid, and stops where the "O" ends.
  for (int x = 4; x < 4 + o; ++x) EXPECT_EQ(GetPixel(dc_, x, under), RGB(0, 0, 0)) << x;
  EXPECT_EQ(GetPixel(dc_, 4 + o + 1, under + 1), RGB(255, 255, 255));
  // "&&" is one ampersand.
  RECT twice{0, 0, 200, 60}, once{0, 0, 200, 60};
  DrawTextA(dc_, "a&&b", -1, &twice, DT_SINGLELINE | DT_CALCRECT);
  DrawTextA(dc_, "a&b", -1, &once, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(twice.right, once.right);
}

TEST_F(GdiText, WordBreakWrapsAtTheRectangleAndDropsTheBlanksAtABreak) {
  const char* note = "one two three four five six seven";
  SIZE whole{};
  GetTextExtentPoint32A(dc_, note, static_cast<int>(std::string(note).size()), &whole);
  // Half the width of the whole text cannot hold it on one line, which forces at least one break.
  RECT r{0, 0, whole.cx / 2, 60};
  const int height = DrawTextA(dc_, note, -1, &r, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc_, &tm);
  // The returned height must be a whole number of lines, and the right edge may not pass the width
  // given, which is where wrapping should have happened.
  EXPECT_EQ(height % tm.tmHeight, 0);
  EXPECT_GE(height / tm.tmHeight, 2);
  EXPECT_LE(r.right, whole.cx / 2);
}

}  // namespace
