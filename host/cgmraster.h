// Draws a binary CGM picture into a rectangle of pixels: lines, polygons, rectangles, circles
// (hollow or solid) and text, with the VDC extent mapped onto the rectangle (its first corner to
// the lower left). Text is drawn by a painter the caller may supply; the default one draws one
// filled box per non-blank character, a cell of 0.6 x 1 character height.
//
// What it reads: the default precisions (16-bit integer or 32-bit fixed-point VDC, 8-bit direct
// colour), VDC INTEGER PRECISION 16 or 32, VDC REAL PRECISION fixed 16.16 or IEEE 32/64. Other
// precisions, indexed colour and malformed elements refuse the file with a reason; elements it
// does not draw are passed over. Everything is clipped to the rectangle, so hostile
// coordinates cost no more than the rectangle's pixels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace vhost {

// 3 bytes per pixel, rows top first; bgr chooses B,G,R over R,G,B order.
struct RasterTarget {
  BYTE* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool bgr = true;
};

// horizontal: 0 normal (left), 1 left, 2 centre, 3 right; vertical: 0 normal (base), 1 top,
// 2 cap, 3 half, 4 base, 5 bottom. x, y and height in pixels of the target.
struct CgmText {
  double x = 0, y = 0, height = 0;
  COLORREF colour = 0;
  int horizontal = 0, vertical = 0;
  std::string text;  // ISO 8859-1
};
using CgmTextPainter = std::function<void(RasterTarget&, const RECT& clip, const CgmText&)>;

// Draws into the part of `rect` (pixels of the target, right and bottom exclusive) that lies on
// the target. False, with the reason, when the file cannot be read; nothing is drawn then.
bool DrawCgm(const std::vector<BYTE>& cgm, RasterTarget& target, const RECT& rect, std::string* error,
             const CgmTextPainter& painter = {});

// The default painter's boxes.
void PaintTextBoxes(RasterTarget& target, const RECT& clip, const CgmText& text);
// Real glyphs of the platform's text renderer, the character height as the em (clamped to the
// renderer's range), blended in the text colour inside the clip.
void PaintTextGlyphs(RasterTarget& target, const RECT& clip, const CgmText& text);

}  // namespace vhost
