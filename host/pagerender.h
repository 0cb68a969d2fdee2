// The page renderer: one page of a 2D document drawn into R, G, B pixels the size of its window
// and written as PNG through the image library. The white sheet, its title block (text through
// the window layer's text drawing), then every visible layer in order, each entity in drawing
// order: image insets scaled into their extents (alpha blended), CGM insets through DrawCgmInset.
#pragma once

#include <string>
#include <vector>

#include "host/document2d.h"

namespace vhost {

struct PageCanvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<BYTE> rgb;  // rows top first, 3 bytes a pixel, no padding

  bool Allocate(int32_t w, int32_t h, COLORREF fill);
  BYTE* At(int32_t x, int32_t y) {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  // Fills the part of the rectangle on the canvas.
  void FillRect(RECT r, COLORREF colour);
  void FrameRect(RECT r, COLORREF colour);
};

// An entity's extents as a rectangle of the window's client area (left < right, top < bottom).
RECT EntityClientRect(const Document2D& document, const Entity& entity);

// Draws a CGM inset's bytes into `target` (client coordinates; may reach past the canvas). The
// CGM rasteriser lives in pagecgm.cpp. False with the reason when the bytes cannot be drawn.
bool DrawCgmInset(const Entity& entity, const RECT& target, PageCanvas* canvas, std::string* why);

// Draws the document's page. Insets that could not be drawn are named in *notes (may be null);
// the page is still drawn. E_OUTOFMEMORY when the canvas cannot be had.
HRESULT RenderPage(const Document2D& document, PageCanvas* canvas, std::vector<std::string>* notes);
// RenderPage, then the PNG; E_FAIL with the reason when the file cannot be written.
HRESULT RenderPageToPng(const Document2D& document, const std::string& path, std::vector<std::string>* notes);

}  // namespace vhost
