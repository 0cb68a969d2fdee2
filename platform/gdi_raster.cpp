// Raster operations, lines, polygons and rectangles.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gdi_internal.h"

using namespace qel::win::gdi;
using qel::win::Surface;

namespace qel::win::gdi {

// Bresenham's algorithm in logical coordinates, with the clip handed to Plot. From (0, 0) to (4,
// 2) it draws (0, 0), (1, 1), (2, 1) and (3, 2). Equal end points draw nothing.
void Line(const Dc& dc, int x0, int y0, int x1, int y1) {
  COLORREF colour;
  int style;
  if (!PenColour(dc, &colour, &style)) return;
  std::vector<RECT> clip = Clip(dc);
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int n = 0;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    if (style != PS_DOT || (n & 1) == 0) Plot(dc, clip, x, y, colour);
    // Counts clipped pixels too, so the dots keep their places when part of the line is hidden.
    ++n;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace qel::win::gdi

namespace {

// Evaluates a ternary raster operation bit by bit. Bits 16 to 23 of rop are a truth table, indexed
// by pattern * 4 + source * 2 + destination. SRCCOPY has 0xCC, bits 2, 3, 6 and 7, the entries
// where the source bit is 1, so the result is the source.
uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t code = (rop >> 16) & 0xFF;
  uint32_t r = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if ((code >> i) & 1) {
      uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
      r |= term;
    }
  }
  return r & 0x00FFFFFF;
}

bool RopUsesSource(DWORD rop) {
  uint32_t code = (rop >> 16) & 0xFF;
  // Compares the table entries that differ in the source bit alone. For PATCOPY, 0xF0, (0x3C ^
  // 0xF0) & 0x33 is 0: no source needed. SRCCOPY, 0xCC, gives 0x33.
  return (((code >> 2) ^ code) & 0x33) != 0;
}

bool RopUsesPattern(DWORD rop) {
  uint32_t code = (rop >> 16) & 0xFF;
  // Same test for the pattern bit, four entries apart.
  return (((code >> 4) ^ code) & 0x0F) != 0;
}

}  // namespace

// ---- raster operations --------------------------------------------------------------------------

BOOL PatBlt(HDC h, int x, int y, int width, int height, DWORD rop) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || RopUsesSource(rop)) return FALSE;
  COLORREF p = 0;
  if (RopUsesPattern(rop) && !BrushColour(*dc, dc->brush, &p)) p = 0;
  bool mono = dc->mono;
  ForEachPixel(*dc, RECT{x, y, x + width, y + height}, [&](LONG sx, LONG sy) {
    COLORREF& d = PixelRef(*dc, sx, sy);
    COLORREF r = Rop3(rop, p, 0, d);
    // Monochrome pixels are all zeros or all ones, so the low bit decides.
    d = mono ? ((r & 1) ? 0x00FFFFFF : 0) : r;
  });
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  // Without a source in the operation the source DC is not looked at and may be 0.
  if (!RopUsesSource(rop)) return PatBlt(dest, x, y, width, height, rop);
  Dc* dc = FindDc(dest);
  Dc* src = FindDc(source);
  if (dc == nullptr || src == nullptr || !src->surface) return FALSE;
  if (width < 0 || height < 0) return FALSE;
  COLORREF p = 0;
  if (RopUsesPattern(rop) && !BrushColour(*dc, dc->brush, &p)) p = 0;
  // Read the source first: source and destination may be the same surface.
  std::vector<COLORREF> copy(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const Surface& ss = *src->surface;
  COLORREF srcBk = Resolve(*src, src->bk);
  COLORREF destText = Resolve(*dc, dc->text), destBk = Resolve(*dc, dc->bk);
  for (int j = 0; j < height; ++j) {
    int64_t py = int64_t{sy} + j + src->origin.y;
    for (int i = 0; i < width; ++i) {
      int64_t px = int64_t{sx} + i + src->origin.x;
      COLORREF c = 0;
      if (px >= 0 && py >= 0 && px < ss.width && py < ss.height)
        c = ss.pixels[static_cast<size_t>(py) * static_cast<size_t>(ss.width) + static_cast<size_t>(px)];
      // From monochrome to colour, set pixels take the destination's background colour and clear
      // ones its text colour. From colour to monochrome, pixels equal to the source's background
      // turn white and the rest black.
      if (src->mono && !dc->mono)
        c = c != 0 ? destBk : destText;
      else if (!src->mono && dc->mono)
        c = c == srcBk ? 0x00FFFFFF : 0;
      copy[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = c;
    }
  }
  bool mono = dc->mono;
  LONG ox = x + dc->origin.x, oy = y + dc->origin.y;
  ForEachPixel(*dc, RECT{x, y, x + width, y + height}, [&](LONG px, LONG py) {
    COLORREF s = copy[static_cast<size_t>(py - oy) * static_cast<size_t>(width) + static_cast<size_t>(px - ox)];
    COLORREF& d = PixelRef(*dc, px, py);
    COLORREF r = Rop3(rop, p, s, d);
    d = mono ? ((r & 1) ? 0x00FFFFFF : 0) : r;
  });
  return TRUE;
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = FindDc(h);
  COLORREF c;
  if (dc == nullptr || rect == nullptr) return 0;
  // The null brush paints nothing and still returns 1, while a handle that is not a brush returns
  // 0.
  if (!BrushColour(*dc, brush, &c)) return Obj(brush, ObjKind::Brush) != nullptr;
  Fill(*dc, *rect, c);
  return 1;
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = FindDc(h);
  COLORREF c;
  if (dc == nullptr || rect == nullptr) return 0;
  if (!BrushColour(*dc, brush, &c)) return 1;
  const RECT& r = *rect;
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  Fill(*dc, {r.left, r.top, r.right, r.top + 1}, c);
  Fill(*dc, {r.left, r.bottom - 1, r.right, r.bottom}, c);
  Fill(*dc, {r.left, r.top, r.left + 1, r.bottom}, c);
  Fill(*dc, {r.right - 1, r.top, r.right, r.bottom}, c);
  return 1;
}

BOOL DrawFocusRect(HDC h, const RECT* rect) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || rect == nullptr) return FALSE;
  RECT r = *rect;
  if (r.left >= r.right || r.top >= r.bottom) return TRUE;
  // Each border pixel must be listed once, because inverting it twice would bring the old colour
  // back. Hence the tests for a height or width of 1 and the side loop that skips the corners.
  std::vector<POINT> points;
  for (LONG x = r.left; x < r.right; ++x) {
    points.push_back({x, r.top});
    if (r.bottom - 1 > r.top) points.push_back({x, r.bottom - 1});
  }
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
    points.push_back({r.left, y});
    if (r.right - 1 > r.left) points.push_back({r.right - 1, y});
  }
  std::vector<RECT> clip = Clip(*dc);
  for (const POINT& p : points) {
    // Takes alternate pixels by logical position, so a second call with the same rectangle, origin
    // and clip restores what was there.
    if (((p.x + p.y) & 1) != 0) continue;
    LONG sx = p.x + dc->origin.x, sy = p.y + dc->origin.y;
    for (const RECT& c : clip)
      if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom) {
        PixelRef(*dc, sx, sy) ^= 0x00FFFFFF;
        break;
      }
  }
  return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF colour) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return CLR_INVALID;
  LONG sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (!Visible(*dc, sx, sy)) return CLR_INVALID;
  COLORREF c = DrawColour(*dc, colour);
  PixelRef(*dc, sx, sy) = c;
  // The stored colour can differ from the one asked for: on a monochrome DC, RGB(200, 0, 0) has
  // brightness 60 and comes back as 0.
  return c;
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return CLR_INVALID;
  LONG sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (!Visible(*dc, sx, sy)) return CLR_INVALID;
  return PixelRef(*dc, sx, sy);
}

BOOL MoveToEx(HDC h, int x, int y, POINT* previous) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->pos;
  dc->pos = {x, y};
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return FALSE;
  Line(*dc, dc->pos.x, dc->pos.y, x, y);
  dc->pos = {x, y};
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* points, int count) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  for (int i = 0; i + 1 < count; ++i) Line(*dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return TRUE;
}

BOOL Polygon(HDC h, const POINT* points, int count) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  COLORREF fill;
  if (count >= 3 && BrushColour(*dc, dc->brush, &fill)) {
    LONG top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
      top = std::min(top, points[i].y);
      bottom = std::max(bottom, points[i].y);
    }
    std::vector<RECT> clip = Clip(*dc);
    for (LONG row = top; row < bottom; ++row) {
      double yc = row;                         // pixels are sampled at their top-left corners: the top-left fill rule
      std::vector<std::pair<double, int>> xs;  // crossing and winding direction
      for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % count];
        // A level edge has no crossing and would divide by zero below.
        if (a.y == b.y) continue;
        double y0 = a.y, y1 = b.y;
        // Includes the upper end and not the lower, so a vertex at row 4 between an edge from 0 to
        // 4 and one from 4 to 8 counts once.
        if ((yc >= y0 && yc < y1) || (yc >= y1 && yc < y0)) {
          double t = (yc - y0) / (y1 - y0);
          xs.push_back({a.x + t * (b.x - a.x), a.y < b.y ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end());
      int wind = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        // ALTERNATE counts crossings and fills after odd ones; WINDING adds edge directions and
        // fills while the sum is not 0.
        wind += dc->fillMode == WINDING ? xs[k].second : 1;
        bool inside = dc->fillMode == WINDING ? wind != 0 : (wind & 1) != 0;
        if (!inside) continue;
        // Crossings at 2.5 and 5.0 fill pixels 3 and 4.
        for (LONG px = static_cast<LONG>(std::ceil(xs[k].first)); px < xs[k + 1].first; ++px)
          Plot(*dc, clip, px, row, fill);
      }
    }
  }
  // Drawn after the fill so the pen stays on top. Line leaves out its end point, which the next
  // edge then draws as its start.
  for (int i = 0; i < count; ++i)
    Line(*dc, points[i].x, points[i].y, points[(i + 1) % count].x, points[(i + 1) % count].y);
  return TRUE;
}

BOOL Rectangle(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return FALSE;
  COLORREF fill;
  if (BrushColour(*dc, dc->brush, &fill)) Fill(*dc, {left, top, right, bottom}, fill);
  // right and bottom are exclusive: a width from 0 to 10 puts the side lines in columns 0 and 9.
  POINT pts[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  for (int i = 0; i < 4; ++i) Line(*dc, pts[i].x, pts[i].y, pts[(i + 1) % 4].x, pts[(i + 1) % 4].y);
  return TRUE;
}
