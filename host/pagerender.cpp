/*
 * Draws one page of a 2D document into a top-first RGB canvas and can save it as PNG. RenderPage
 * sizes and whitens the canvas, draws the title block, then paints the entities of the visible
 * layers over it, so later ones cover earlier ones. Drawing clips to the canvas, since entities
 * may reach past the page. An inset or title text that fails adds a note and does not stop the
 * page, whereas a canvas that cannot be allocated does.
 */
#include "host/pagerender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/insetpicture.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "platform/gdi.h"

namespace vhost {
namespace {

constexpr COLORREF kSheet = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 0);
// Sizes in page pixels. With the margin, the block needs a page at least 240 + 10 = 250 wide and
// 32 + 10 = 42 high; on a smaller one it is left out.
constexpr LONG kTitleWidth = 240;
constexpr LONG kTitleHeight = 32;
constexpr LONG kTitleMargin = 10;

// Nearest-neighbour scaling of the picture into `to`, blended by its alpha; a picture drawn at
// its own size is copied pixel for pixel.
void DrawPicture(const Entity& e, const RECT& to, PageCanvas* canvas) {
  const int64_t dw = to.right - to.left;
  const int64_t dh = to.bottom - to.top;
  // The sizes divide and index below, so empty ones are refused, and the byte count must be
  // exactly 4 for each pixel or the loops could read past the data.
  if (dw <= 0 || dh <= 0 || e.pixelWidth <= 0 || e.pixelHeight <= 0 ||
      e.rgba.size() != static_cast<size_t>(e.pixelWidth) * static_cast<size_t>(e.pixelHeight) * 4)
    return;
  // Just the loop bounds are clipped. The source position is still reckoned from the full
  // rectangle, so a picture hanging over the page edge keeps its scale.
  const LONG x0 = std::max<LONG>(to.left, 0), x1 = std::min<LONG>(to.right, canvas->width);
  const LONG y0 = std::max<LONG>(to.top, 0), y1 = std::min<LONG>(to.bottom, canvas->height);
  for (LONG y = y0; y < y1; ++y) {
    // The division rounds down: 2 rows stretched over 4 are taken as 0, 0, 1, 1. As y stays below
    // the bottom edge, the result stays below pixelHeight.
    const int64_t sy = (static_cast<int64_t>(y - to.top) * e.pixelHeight) / dh;
    const BYTE* row = e.rgba.data() + static_cast<size_t>(sy) * static_cast<size_t>(e.pixelWidth) * 4;
    BYTE* out = canvas->At(x0, y);
    for (LONG x = x0; x < x1; ++x, out += 3) {
      const int64_t sx = (static_cast<int64_t>(x - to.left) * e.pixelWidth) / dw;
      const BYTE* p = row + sx * 4;
      const unsigned a = p[3];
      if (a == 255) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      } else if (a != 0) {
        // Adding 127 rounds to the nearest value. For 200 at alpha 128 over white: (25600 + 32385
        // + 127) / 255 gives 227.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<BYTE>((p[c] * a + out[c] * (255 - a) + 127) / 255);
      }
    }
  }
}

// The title block at the bottom right of the sheet: a frame and the document's name, drawn by
// the window layer into a bitmap of its own and copied onto the page.
void DrawTitleBlock(const Document2D& document, PageCanvas* canvas, std::vector<std::string>* notes) {
  RECT box{canvas->width - kTitleMargin - kTitleWidth, canvas->height - kTitleMargin - kTitleHeight,
           canvas->width - kTitleMargin, canvas->height - kTitleMargin};
  if (box.left < 0 || box.top < 0) return;  // a page too small for it
  const std::string& title = document.Name();
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = dc ? CreateBitmap(kTitleWidth, kTitleHeight, 1, 32, nullptr) : 0;
  HGDIOBJ old = bitmap ? SelectObject(dc, bitmap) : 0;
  bool drawn = false;
  // A failure in any step above leaves this 0, so the text is skipped while the clean-up and the
  // frame still happen.
  if (old != 0) {
    RECT all{0, 0, kTitleWidth, kTitleHeight};
    ::FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kInk);
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc, title.c_str(), static_cast<int>(title.size()), &extent);
    // Centres the text: a height of 16 starts at (32 - 16) / 2 = 8. Text taller than the block
    // starts at 0 and loses its lower part.
    const int y = std::max<int>(0, (kTitleHeight - static_cast<int>(extent.cy)) / 2);
    TextOutA(dc, 8, y, title.c_str(), static_cast<int>(title.size()));
    // The bitmap has to leave the device context before its pixels are read and before it is
    // deleted.
    SelectObject(dc, old);
    qel::PixelImage pixels;
    // The copy below goes by the constants, so an image of another size must not get there.
    if (qel::ReadBitmapPixels(bitmap, qel::PixelOrder::RGB, &pixels) && pixels.width == kTitleWidth &&
        pixels.height == kTitleHeight) {
      for (LONG y = 0; y < kTitleHeight; ++y)
        std::memcpy(canvas->At(box.left, box.top + y), pixels.data + static_cast<size_t>(y) * kTitleWidth * 3,
                    static_cast<size_t>(kTitleWidth) * 3);
      drawn = true;
    }
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  if (!drawn && notes) notes->push_back("the title block's text could not be drawn");
  // Drawn after the copy, which would otherwise cover it, and drawn even when the text failed.
  canvas->FrameRect(box, kInk);
}

}  // namespace

bool PageCanvas::Allocate(int32_t w, int32_t h, COLORREF fill) {
  // Bounds both sides before they are multiplied into a buffer size.
  if (w <= 0 || h <= 0 || w > kInsetMaxSide || h > kInsetMaxSide) return false;
  try {
    rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The size is set after the buffer exists and before FillRect, which clips to it and would paint
  // nothing on a new canvas with size 0.
  width = w;
  height = h;
  FillRect(RECT{0, 0, w, h}, fill);
  return true;
}

void PageCanvas::FillRect(RECT r, COLORREF colour) {
  // After clipping, a rectangle wholly off the canvas has its edges crossed or equal, and the
  // loops do not run.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, width);
  r.bottom = std::min<LONG>(r.bottom, height);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      BYTE* p = At(x, y);
      p[0] = GetRValue(colour);
      p[1] = GetGValue(colour);
      p[2] = GetBValue(colour);
    }
}

void PageCanvas::FrameRect(RECT r, COLORREF colour) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  // The four lines lie inside the rectangle, whose right and bottom are exclusive. Each is clipped
  // by itself, so a frame reaching past the page shows just the sides that fall on it, with no
  // false side along the page edge.
  FillRect(RECT{r.left, r.top, r.right, r.top + 1}, colour);
  FillRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
  FillRect(RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
  FillRect(RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Maps two opposite corners, (x0, y1) and (x1, y0), and then sorts the results, so the rectangle
// is in order whichever way the sheet's axes run.
RECT EntityClientRect(const Document2D& document, const Entity& entity) {
  LONG l, t, r, b;
  document.SheetToClient(entity.x0, entity.y1, &l, &t);
  document.SheetToClient(entity.x1, entity.y0, &r, &b);
  return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

HRESULT RenderPage(const Document2D& document, PageCanvas* canvas, std::vector<std::string>* notes) {
  const auto& options = document.GetOptions();
  // A page size that is not positive or is over the limit is reported as E_OUTOFMEMORY too,
  // because Allocate gives one answer for both.
  if (!canvas->Allocate(options.pageWidth, options.pageHeight, kSheet)) return E_OUTOFMEMORY;
  DrawTitleBlock(document, canvas, notes);
  for (size_t i = 0; i < document.LayerCount(); ++i) {
    const Layer* layer = document.LayerAt(i);
    if (!layer->visible) continue;
    for (const Entity& e : layer->entities) {
      const RECT to = EntityClientRect(document, e);
      // Entities of other kinds are passed over without a note.
      if (e.kind == "image") {
        DrawPicture(e, to, canvas);
      } else if (e.kind == "cgm") {
        std::string why;
        if (!DrawCgmInset(e, to, canvas, &why) && notes) notes->push_back(why);
      }
    }
  }
  return S_OK;
}

HRESULT RenderPageToPng(const Document2D& document, const std::string& path, std::vector<std::string>* notes) {
  PageCanvas canvas;
  HRESULT hr = RenderPage(document, &canvas, notes);
  if (FAILED(hr)) return hr;
  const int32_t size[2] = {canvas.width, canvas.height};
  ImagePtr* picture = new (std::nothrow) ImagePtr(size, 24, kImageLayoutRGB, nullptr, true);
  if (picture == nullptr) return E_OUTOFMEMORY;
  picture->AddRef();
  // Stays the result if the picture has no pixel memory; a save attempt overwrites it.
  hr = E_OUTOFMEMORY;
  if (!picture->allocFailed && picture->pixels != nullptr) {
    const size_t rowBytes = static_cast<size_t>(canvas.width) * 3;
    // The rows are turned over: of 100 rows, page row 0 goes to picture row 99. The canvas has no
    // padding, but the picture has its own row length, so each row is copied by itself.
    for (int32_t y = 0; y < canvas.height; ++y)
      std::memcpy(picture->pixels + static_cast<size_t>(canvas.height - 1 - y) * static_cast<size_t>(picture->rowBytes),
                  canvas.rgb.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    ImageFile file(picture);
    hr = file.Save(path.c_str(), kFormatPNG) == 1 ? S_OK : E_FAIL;
    if (FAILED(hr) && notes) notes->push_back("the image library could not write " + path);
  }
  picture->Release();
  return hr;
}

}  // namespace vhost
