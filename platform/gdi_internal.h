// Shared internals of the drawing layer: its objects, device contexts and the pixel helpers every
// drawing call uses. Not for use outside platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window_internal.h"

namespace qel::win::gdi {

enum class ObjKind { Pen, Brush, Bitmap, Palette, Font, Region };

struct GdiObject {
  ObjKind kind = ObjKind::Brush;
  bool stock = false;
  int selected = 0;  // number of DCs it is selected into
  // pen and brush
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
  int sysIndex = -1;  // a system-colour brush follows the colour table
  bool null = false;
  // bitmap
  std::shared_ptr<Surface> surface;
  bool mono = false;
  // palette
  std::vector<PALETTEENTRY> entries;
  // font
  int height = 0;
  std::string face;
  // region
  RECT rect{0, 0, 0, 0};
};

struct Dc {
  bool memory = false;
  HWND window = 0;
  bool dead = false;
  std::shared_ptr<Surface> surface;
  bool mono = false;
  POINT origin{0, 0};          // surface position of logical (0, 0)
  std::vector<RECT> baseClip;  // surface coordinates
  bool hasUserClip = false;
  std::vector<RECT> userClip;
  HPEN pen = 0;
  HBRUSH brush = 0;
  HBITMAP bitmap = 0;
  HPALETTE palette = 0;
  HFONT font = 0;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = 0;
  int bkMode = OPAQUE;
  int fillMode = ALTERNATE;
  POINT pos{0, 0};
};

struct GdiState {
  std::map<uint32_t, std::shared_ptr<GdiObject>> objects;
  std::map<uint32_t, std::shared_ptr<Dc>> dcs;
  std::map<int, HGDIOBJ> stock;
  std::map<int, HBRUSH> sysBrushes;
  HBITMAP stockBitmap = 0;
  size_t liveObjects = 0;
  int failBitmaps = 0;
  int failDcs = 0;
  bool defaultPaletteReadable = true;
  bool paletteDisplay = false;
  std::shared_ptr<Surface> desktop;
};

GdiState& TheGdiState();

HGDIOBJ AddObject(std::shared_ptr<GdiObject> obj);
GdiObject* Obj(HGDIOBJ h);
// Null when the handle is not an object of that kind.
GdiObject* Obj(HGDIOBJ h, ObjKind kind);
Dc* FindDc(HDC h);
HBITMAP StockBitmap();

// PALETTEINDEX colours through the DC's palette; others as they are.
COLORREF Resolve(const Dc& dc, COLORREF c);
COLORREF ToMono(COLORREF c);
// The colour a pen or brush puts on this DC's surface.
COLORREF DrawColour(const Dc& dc, COLORREF c);
bool BrushColour(const Dc& dc, HBRUSH h, COLORREF* out);
bool PenColour(const Dc& dc, COLORREF* out, int* style);

// The clip in surface coordinates.
std::vector<RECT> Clip(const Dc& dc);
RECT ToSurface(const Dc& dc, RECT r);
// Calls fn(x, y) with surface coordinates for every visible pixel of the logical rectangle.
template <typename Fn>
void ForEachPixel(const Dc& dc, const RECT& logical, Fn fn) {
  RECT s = ToSurface(dc, logical);
  for (const RECT& c : Clip(dc)) {
    RECT i;
    if (!IntersectRect(&i, &s, &c)) continue;
    for (LONG y = i.top; y < i.bottom; ++y)
      for (LONG x = i.left; x < i.right; ++x) fn(x, y);
  }
}

void Fill(const Dc& dc, const RECT& logical, COLORREF colour);
bool Visible(const Dc& dc, LONG sx, LONG sy);
COLORREF& PixelRef(const Dc& dc, LONG sx, LONG sy);
void Plot(const Dc& dc, const std::vector<RECT>& clip, int x, int y, COLORREF colour);
// A line in the DC's pen from (x0, y0) up to, not including, (x1, y1).
void Line(const Dc& dc, int x0, int y0, int x1, int y1);

std::shared_ptr<Dc> NewDc();
HDC AddDc(std::shared_ptr<Dc> dc);
void Unselect(HGDIOBJ h);
BOOL FreeDc(HDC h);
std::shared_ptr<Surface> Desktop();
HDC WindowDc(HWND hwnd, bool client);

}  // namespace qel::win::gdi
