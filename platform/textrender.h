// Text with real glyphs. FreeType renders one proportional sans face (Liberation Sans, else DejaVu
// Sans) for every font a program names; without either file the glyphs are filled boxes of the
// same advances, so layouts do not change. Sizes are em heights in pixels, colours COLORREF words.
//
// The drawing layer's text calls are built on this, and so can any renderer that draws text into
// a pixel buffer of its own:
//
//   qel::text::PixelSurface page{rows, width, height, width * 3, qel::text::ChannelOrder::BGR};
//   int em = qel::text::EmForCellHeight(16);
//   qel::text::DrawText(page, 10, 10, "Bracket.prt", em, RGB(0, 0, 0));
//   int width = qel::text::MeasureWidth("Bracket.prt", em);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace qel::text {

struct FontMetrics {
  int ascent = 0;        // pixels above the baseline
  int descent = 0;       // pixels below it
  int height = 0;        // ascent + descent: one line
  int averageWidth = 0;  // of the letters a-z and A-Z, as dialog base units reckon it
};

// Em heights are kept between these; anything else is clamped.
constexpr int kMinEm = 1;
constexpr int kMaxEm = 512;

// The em height of a font given as the platform gives it: a negative height is the character
// height (the em), a positive one the cell height (ascent plus descent), 0 the default of 11.
int EmForLogicalHeight(int logicalHeight);
int EmForCellHeight(int cellHeight);
// The smallest em whose line height and letter average reach the given dialog base units: the
// size at which the face stands in for the font a dialog's layout was measured with.
int EmForBaseUnits(int unitX, int unitY);

FontMetrics Metrics(int em);

// Advance widths in pixels: the sum of the glyphs' advances. Invalid UTF-8 counts as U+FFFD.
int MeasureWidth(std::string_view utf8, int em);
int MeasureWidth(std::u16string_view utf16, int em);
int AdvanceOf(char32_t codepoint, int em);

enum class ChannelOrder { BGR, RGB, BGRA, RGBA };

// A caller's pixel buffer: rows top first, `stride` bytes apart. Alpha is left as it is.
struct PixelSurface {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  ChannelOrder order = ChannelOrder::BGR;
};

// Draws the text with the top of its line at (x, y) (the baseline lies Metrics(em).ascent below),
// blending the glyphs' coverage in `colour` over what is there; pixels outside the surface are
// skipped. Returns the advance width drawn.
int DrawText(const PixelSurface& surface, int x, int y, std::string_view utf8, int em, COLORREF colour);
int DrawText(const PixelSurface& surface, int x, int y, std::u16string_view utf16, int em, COLORREF colour);

// The lower level the drawing layer uses: plot(x, y, coverage) for every pixel a glyph covers
// (coverage 1 to 255), the line's top at (x, y). Returns the advance width. The engine is locked
// while plot runs: plot must not call back into these functions.
using CoveragePlot = std::function<void(int x, int y, uint8_t coverage)>;
int RenderText(std::u32string_view codepoints, int x, int y, int em, const CoveragePlot& plot);

// Decoding used by both: invalid sequences and lone surrogates become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::u32string DecodeUtf16(std::u16string_view utf16);

// The font file in use; empty when none could be loaded (box glyphs).
std::string FontFile();

}  // namespace qel::text
