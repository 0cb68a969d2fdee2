/*
 * Draws in software: bitmaps and top-level windows have surfaces of COLORREF pixels, and a device
 * context points at one surface with an origin, a clip and its selected objects. Handles lead to
 * objects and contexts through the tables of one global GdiState. A drawing call finds its Dc,
 * resolves the colours for it, moves logical coordinates to surface ones and writes only the
 * pixels inside the clip. An object cannot be deleted while a context holds it, so callers put the
 * old object back first. The last part reads finished pixels back as images.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/window_internal.h"

namespace qel::win {

// The sides are bounded before they are multiplied, and the && chain stops at the first failure,
// so huge values never reach the product. Zero sides are accepted.
bool SizeFits(int64_t w, int64_t h) {
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Old pixels are not kept: the whole surface takes the fill colour. Width and height change only
// once the pixel store has its new size; false means a size out of range or no memory.
bool Surface::Resize(int32_t w, int32_t h, COLORREF fill) {
  if (!SizeFits(w, h)) return false;
  try {
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

// Splits each rectangle that meets the cut into at most four pieces that do not overlap:
// full-width bands above and below, then what is left at the sides. {0,0,10,10} minus {3,3,6,6}
// gives {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
void SubtractRect(std::vector<RECT>& rects, const RECT& cut) {
  if (cut.left >= cut.right || cut.top >= cut.bottom) return;
  std::vector<RECT> out;
  out.reserve(rects.size() + 4);
  for (const RECT& r : rects) {
    RECT i;
    if (!IntersectRect(&i, &r, &cut)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  rects.swap(out);
}

// Rectangles that miss the given one are dropped, so the list can end up empty, which as a clip
// means that nothing is drawn.
void IntersectRects(std::vector<RECT>& rects, const RECT& with) {
  std::vector<RECT> out;
  for (const RECT& r : rects) {
    RECT i;
    if (IntersectRect(&i, &r, &with)) out.push_back(i);
  }
  rects.swap(out);
}

}  // namespace qel::win

namespace {

using qel::win::Surface;

enum class ObjKind { Pen, Brush, Bitmap, Palette, Font, Region };

// One record serves all kinds, and kind tells which group of fields counts. Stock objects are left
// out of liveObjects, and DeleteObject keeps them in place.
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

// A window DC shares the surface of its root window and reaches its own part through origin and
// baseClip. A memory DC draws on the surface of the bitmap selected into it.
struct Dc {
  bool memory = false;
  HWND window = 0;
  // Set when the window goes away. Clip then gives nothing, so drawing through a handle that is
  // still held has no effect.
  bool dead = false;
  std::shared_ptr<Surface> surface;
  bool mono = false;
  POINT origin{0, 0};          // surface position of logical (0, 0)
  std::vector<RECT> baseClip;  // surface coordinates
  // Tells "no user clip" from an empty one: with the flag set and userClip empty, nothing is
  // drawn.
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
  // Filled on first request, so asking for the same stock number again gives the same handle.
  std::map<int, HGDIOBJ> stock;
  std::map<int, HBRUSH> sysBrushes;
  HBITMAP stockBitmap = 0;
  size_t liveObjects = 0;
  // How many of the next bitmap creations are to fail on purpose; each failure takes one off.
  // failDcs does the same for memory DCs.
  int failBitmaps = 0;
  int failDcs = 0;
  bool defaultPaletteReadable = true;
  bool paletteDisplay = false;
  std::shared_ptr<Surface> desktop;
};

GdiState& G() {
  static GdiState* state = new GdiState;  // outlives every static destructor that may draw
  return *state;
}

// The handle is also the key in the objects table, so the two go together: DeleteObject has to
// erase the entry and close the handle token as well.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> obj) {
  HGDIOBJ h = qel::AllocHandle(qel::HandleKind::GdiObject, obj);
  if (h == 0) return 0;
  if (!obj->stock) ++G().liveObjects;
  G().objects[h] = std::move(obj);
  return h;
}

// The pointer is borrowed from the table and must not be used after the object is deleted.
GdiObject* Obj(HGDIOBJ h) {
  auto it = G().objects.find(h);
  return it == G().objects.end() ? nullptr : it->second.get();
}

// A handle of another kind is treated like an unknown one, which spares callers a second test.
GdiObject* Obj(HGDIOBJ h, ObjKind kind) {
  GdiObject* o = Obj(h);
  return o != nullptr && o->kind == kind ? o : nullptr;
}

Dc* D(HDC h) {
  auto it = G().dcs.find(h);
  return it == G().dcs.end() ? nullptr : it->second.get();
}

const PALETTEENTRY kDefaultPalette[20] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0},
    {0x00, 0x00, 0x80, 0}, {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0},
    {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0x00, 0},
    {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// The mono bitmap that a new memory DC starts with. It is the one bitmap that SelectObject lets
// several DCs hold at once.
HBITMAP StockBitmap() {
  if (G().stockBitmap == 0) {
    auto o = std::make_shared<GdiObject>();
    o->kind = ObjKind::Bitmap;
    o->stock = true;
    o->mono = true;
    o->surface = std::make_shared<Surface>();
    o->surface->Resize(1, 1, 0);
    G().stockBitmap = AddObject(o);
  }
  return G().stockBitmap;
}

// A high byte of 1 marks an index into the DC's palette, kept in the low word: 0x01000003 reads
// entry 3. An index past the end reads entry 0. Any other value is plain RGB with its high byte
// dropped.
COLORREF Resolve(const Dc& dc, COLORREF c) {
  if ((c >> 24) == 1) {
    const GdiObject* pal = Obj(dc.palette, ObjKind::Palette);
    if (pal == nullptr || pal->entries.empty()) return 0;
    size_t i = c & 0xFFFF;
    if (i >= pal->entries.size()) i = 0;
    const PALETTEENTRY& e = pal->entries[i];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return c & 0x00FFFFFF;
}

// The weights add up to 100, so the result stays within 0 to 255. Pure green gives 255 * 59 / 100
// = 150 and turns white; pure red gives 76 and turns black.
COLORREF ToMono(COLORREF c) {
  int lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
  return lum >= 128 ? 0x00FFFFFF : 0;
}

// The colour a pen or brush puts on this DC's surface.
COLORREF DrawColour(const Dc& dc, COLORREF c) {
  COLORREF r = Resolve(dc, c);
  return dc.mono ? ToMono(r) : r;
}

// False means there is nothing to paint with, for a null brush as well as a bad handle, and leaves
// the output untouched. A system-colour brush reads the colour table on every use.
bool BrushColour(const Dc& dc, HBRUSH h, COLORREF* out) {
  const GdiObject* b = Obj(h, ObjKind::Brush);
  if (b == nullptr || b->null) return false;
  COLORREF c = b->sysIndex >= 0 ? GetSysColor(b->sysIndex) : b->colour;
  *out = DrawColour(dc, c);
  return true;
}

// Also false for the null pen, which is how Line comes to draw nothing with it.
bool PenColour(const Dc& dc, COLORREF* out, int* style) {
  const GdiObject* p = Obj(dc.pen, ObjKind::Pen);
  if (p == nullptr || p->style == PS_NULL) return false;
  *out = DrawColour(dc, p->colour);
  *style = p->style;
  return true;
}

// The clip in surface coordinates.
std::vector<RECT> Clip(const Dc& dc) {
  if (dc.dead || !dc.surface) return {};
  std::vector<RECT> clip = dc.baseClip;
  // With the surface bounds in the clip, writes that go through it stay inside the pixel array,
  // even for windows that reach past the surface.
  qel::win::IntersectRects(clip, RECT{0, 0, dc.surface->width, dc.surface->height});
  if (dc.hasUserClip) {
    std::vector<RECT> out;
    // Both clips are lists, so each user rectangle is cut against the whole visible list and the
    // parts are collected.
    for (const RECT& u : dc.userClip) {
      std::vector<RECT> part = clip;
      qel::win::IntersectRects(part, u);
      out.insert(out.end(), part.begin(), part.end());
    }
    clip.swap(out);
  }
  return clip;
}

// Corners may come in reversed order. They are sorted here, so callers can pass x + width with a
// negative width.
RECT ToSurface(const Dc& dc, RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  OffsetRect(&r, dc.origin.x, dc.origin.y);
  return r;
}

// Calls fn(x, y) with surface coordinates for every visible pixel of the logical rectangle.
template <typename Fn>
void ForEachPixel(const Dc& dc, const RECT& logical, Fn fn) {
  RECT s = ToSurface(dc, logical);
  // The clip rectangles must not overlap: a raster operation that inverts the destination would
  // undo itself on a pixel visited twice.
  for (const RECT& c : Clip(dc)) {
    RECT i;
    if (!IntersectRect(&i, &s, &c)) continue;
    for (LONG y = i.top; y < i.bottom; ++y)
      for (LONG x = i.left; x < i.right; ++x) fn(x, y);
  }
}

// The colour is written as it stands, so it must already have gone through DrawColour.
void Fill(const Dc& dc, const RECT& logical, COLORREF colour) {
  Surface& s = *dc.surface;
  ForEachPixel(dc, logical, [&](LONG x, LONG y) {
    s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = colour;
  });
}

// Builds the whole clip on each call. Code that tests many points takes the clip once and checks
// against that copy instead.
bool Visible(const Dc& dc, LONG sx, LONG sy) {
  for (const RECT& c : Clip(dc))
    if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom) return true;
  return false;
}

// Has no bounds check of its own; the point must have passed the clip first.
COLORREF& PixelRef(const Dc& dc, LONG sx, LONG sy) {
  return dc.surface->pixels[static_cast<size_t>(sy) * static_cast<size_t>(dc.surface->width) +
                            static_cast<size_t>(sx)];
}

void Plot(const Dc& dc, const std::vector<RECT>& clip, int x, int y, COLORREF colour) {
  LONG sx = x + dc.origin.x, sy = y + dc.origin.y;
  for (const RECT& c : clip)
    if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom) {
      PixelRef(dc, sx, sy) = colour;
      return;
    }
}

// Bresenham's algorithm with the end point left out, so joined segments do not draw the shared
// point twice and a line of no length draws nothing. From (0,0) to (3,1) it plots (0,0), (1,0) and
// (2,1). The pen's width is not used: lines are one pixel wide.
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
    // A dotted pen plots every second pixel, counted from the start of this segment, so the
    // pattern restarts with each call.
    if (style != PS_DOT || (n & 1) == 0) Plot(dc, clip, x, y, colour);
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

// Bits 16 to 23 of the operation are a truth table. Entry i holds the result for the case where
// the pattern bit counts 4, the source bit 2 and the destination bit 1. SRCCOPY has 0xCC there,
// entries 2, 3, 6 and 7, which are the cases with the source bit set, so the result equals s. All
// colour bits are worked out in parallel.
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

// The source matters if any two table entries that differ only in the source bit, and so lie 2
// apart, are unequal. For PATCOPY, 0xF0, the test is (0x3C ^ 0xF0) & 0x33 = 0, so no source is
// needed.
bool RopUsesSource(DWORD rop) {
  uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 2) ^ code) & 0x33) != 0;
}

// The same test for entries 4 apart. For SRCCOPY, (0x0C ^ 0xCC) & 0x0F = 0, so the brush is not
// looked up.
bool RopUsesPattern(DWORD rop) {
  uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 4) ^ code) & 0x0F) != 0;
}

// Counts UTF-8 characters in a byte range by skipping continuation bytes, whose top two bits are
// 10. A letter stored in two bytes counts once.
size_t Glyphs(LPCSTR text, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// Every character gets a cell of the same size and is drawn as a solid block, not as a letter
// shape. Spaces and tabs show only the background, and that only in OPAQUE mode.
void DrawGlyphs(const Dc& dc, int x, int y, const std::string& text) {
  COLORREF fg = DrawColour(dc, dc.text);
  COLORREF bg = DrawColour(dc, dc.bk);
  int cx = x;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if ((ch & 0xC0) == 0x80) continue;
    if (dc.bkMode == OPAQUE) Fill(dc, RECT{cx, y, cx + kGlyphWidth, y + kGlyphHeight}, bg);
    // The margin of one pixel at the sides and two above and below keeps neighbouring blocks
    // apart.
    if (ch != ' ' && ch != '\t') Fill(dc, RECT{cx + 1, y + 2, cx + kGlyphWidth - 1, y + kGlyphHeight - 2}, fg);
    cx += kGlyphWidth;
  }
}

HGDIOBJ MakeStock(int which) {
  auto o = std::make_shared<GdiObject>();
  o->stock = true;
  switch (which) {
    case WHITE_BRUSH: o->kind = ObjKind::Brush; o->colour = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o->kind = ObjKind::Brush; o->colour = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o->kind = ObjKind::Brush; o->colour = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o->kind = ObjKind::Brush; o->colour = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o->kind = ObjKind::Brush; o->colour = 0; break;
    case NULL_BRUSH: o->kind = ObjKind::Brush; o->null = true; break;
    case WHITE_PEN: o->kind = ObjKind::Pen; o->colour = RGB(255, 255, 255); break;
    case BLACK_PEN: o->kind = ObjKind::Pen; o->colour = 0; break;
    case NULL_PEN: o->kind = ObjKind::Pen; o->style = PS_NULL; break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: o->kind = ObjKind::Font; o->height = kGlyphHeight; o->face = "System"; break;
    case DEFAULT_PALETTE:
      o->kind = ObjKind::Palette;
      o->entries.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
      break;
    // An unknown number gives 0, which GetStockObject does not store.
    default: return 0;
  }
  return AddObject(o);
}

std::shared_ptr<Dc> NewDc() {
  auto dc = std::make_shared<Dc>();
  dc->pen = GetStockObject(BLACK_PEN);
  dc->brush = GetStockObject(WHITE_BRUSH);
  dc->font = GetStockObject(SYSTEM_FONT);
  dc->palette = GetStockObject(DEFAULT_PALETTE);
  // The defaults count as selected because FreeDc later takes one off for every slot. The bitmap
  // slot stays 0 here; CreateCompatibleDC fills it for memory DCs.
  for (HGDIOBJ h : {dc->pen, dc->brush, dc->font, dc->palette})
    if (GdiObject* o = Obj(h)) ++o->selected;
  return dc;
}

HDC AddDc(std::shared_ptr<Dc> dc) {
  HDC h = qel::AllocHandle(qel::HandleKind::DeviceContext, dc);
  if (h == 0) return 0;
  G().dcs[h] = std::move(dc);
  return h;
}

// A handle of 0 or one no longer in the table is ignored, so empty slots can be passed without a
// test.
void Unselect(HGDIOBJ h) {
  if (GdiObject* o = Obj(h))
    if (o->selected > 0) --o->selected;
}

BOOL FreeDc(HDC h) {
  auto it = G().dcs.find(h);
  if (it == G().dcs.end()) return FALSE;
  Dc& dc = *it->second;
  // Must run before the erase, since dc refers to the record that the table entry holds.
  for (HGDIOBJ o : {dc.pen, dc.brush, dc.font, dc.palette, dc.bitmap}) Unselect(o);
  G().dcs.erase(it);
  qel::CloseHandleToken(h, qel::HandleKind::DeviceContext);
  return TRUE;
}

// Made again whenever the screen metrics differ from its size, which loses what was drawn on it.
// If there is no memory for it an empty surface takes its place, so callers can use the pointer
// without a null test.
std::shared_ptr<Surface> Desktop() {
  GdiState& g = G();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (!g.desktop || g.desktop->width != w || g.desktop->height != h) {
    auto s = std::make_shared<Surface>();
    if (!s->Resize(w, h, GetSysColor(COLOR_DESKTOP))) s->Resize(0, 0, 0);
    g.desktop = s;
  }
  return g.desktop;
}

HDC WindowDc(HWND hwnd, bool client) {
  auto dc = NewDc();
  if (hwnd == 0) {
    dc->surface = Desktop();
    dc->baseClip.push_back({0, 0, dc->surface->width, dc->surface->height});
  } else {
    qel::win::Window* w = qel::win::Find(hwnd);
    if (w == nullptr) return 0;
    qel::win::Window* root = qel::win::Root(w);
    dc->window = hwnd;
    // Windows below a top-level window draw on that window's surface and are told apart only by
    // origin and clip.
    dc->surface = root->surface;
    RECT area = client ? qel::win::ClientInSurface(w) : qel::win::WindowInSurface(w);
    dc->origin = {area.left, area.top};
    // A hidden window keeps an empty base clip: its DC is valid but draws nothing.
    if (IsWindowVisible(hwnd)) dc->baseClip = qel::win::VisibleRects(w, client);
  }
  return AddDc(dc);
}

}  // namespace

namespace qel::win {

// The rectangle is in the DC's logical coordinates, and its clip applies as for other drawing.
void FillSurfaceRect(HDC h, const RECT& r, COLORREF colour) {
  if (Dc* dc = D(h)) Fill(*dc, r, DrawColour(*dc, colour));
}

// The handles themselves stay valid until they are released; only the drawing stops.
void ForgetWindowDcs(HWND hwnd) {
  for (auto& [h, dc] : G().dcs)
    if (dc->window == hwnd) dc->dead = true;
}

// One brush per index is cached and marked as stock, so a caller's DeleteObject leaves it in place
// and the cached handle stays good.
HBRUSH SysColorBrush(int index) {
  auto& brushes = G().sysBrushes;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Brush;
  o->stock = true;
  o->sysIndex = index;
  HBRUSH h = AddObject(o);
  brushes[index] = h;
  return h;
}

}  // namespace qel::win

// ---- palettes ---------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // An empty palette is refused, so entry 0, which Resolve falls back to, exists in the palettes
  // made here.
  if (palette == nullptr || palette->palNumEntries == 0) return 0;
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Palette;
  o->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return AddObject(o);
}

// Without a buffer the total number of entries is returned and the range is ignored. With one, the
// range is cut at the end: start 18 and count 10 on 20 entries copy 2.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  if (o == nullptr) return 0;
  // SetDefaultPaletteReadable can make the default palette answer 0, so that callers' handling of
  // this case can be exercised.
  if (o->stock && palette == G().stock[DEFAULT_PALETTE] && !G().defaultPaletteReadable) return 0;
  size_t size = o->entries.size();
  if (entries == nullptr) return static_cast<UINT>(size);
  if (start >= size) return 0;
  size_t n = std::min<size_t>(count, size - start);
  std::copy_n(o->entries.begin() + start, n, entries);
  return static_cast<UINT>(n);
}

// Stock palettes cannot be changed, as every DC shares them. A range that runs past the end is
// shortened; the palette does not grow.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  if (o == nullptr || o->stock || entries == nullptr || start >= o->entries.size()) return 0;
  size_t n = std::min<size_t>(count, o->entries.size() - start);
  std::copy_n(entries, n, o->entries.begin() + start);
  return static_cast<UINT>(n);
}

// Uses the squared distance in RGB, which orders the entries as the true distance would. The
// strict comparison keeps the lowest index on a tie.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  if (o == nullptr || o->entries.empty()) return CLR_INVALID;
  int64_t best = -1;
  UINT index = 0;
  for (size_t i = 0; i < o->entries.size(); ++i) {
    const PALETTEENTRY& e = o->entries[i];
    int64_t dr = e.peRed - GetRValue(colour), dg = e.peGreen - GetGValue(colour),
            db = e.peBlue - GetBValue(colour);
    int64_t d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < best) {
      best = d;
      index = static_cast<UINT>(i);
    }
  }
  return index;
}

// Selecting the palette already in place leaves its count as it was, one up and one down. The last
// argument has no effect.
HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
  Dc* dc = D(h);
  if (dc == nullptr || Obj(palette, ObjKind::Palette) == nullptr) return 0;
  HPALETTE old = dc->palette;
  ++Obj(palette)->selected;
  Unselect(old);
  dc->palette = palette;
  return old;
}

// Nothing needs mapping, because Resolve looks colours up while drawing; the answer is just the
// number of entries.
UINT RealizePalette(HDC h) {
  Dc* dc = D(h);
  if (dc == nullptr) return GDI_ERROR;
  GdiObject* o = Obj(dc->palette, ObjKind::Palette);
  return o == nullptr ? 0 : static_cast<UINT>(o->entries.size());
}

// ---- objects ----------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int which) {
  auto& stock = G().stock;
  auto it = stock.find(which);
  if (it != stock.end()) return it->second;
  HGDIOBJ h = MakeStock(which);
  if (h != 0) stock[which] = h;
  return h;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Brush;
  o->colour = colour;
  return AddObject(o);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Pen;
  o->style = style;
  // Widths of zero or less are stored as 1.
  o->width = width < 1 ? 1 : width;
  o->colour = colour;
  return AddObject(o);
}

namespace {
HBITMAP NewBitmap(int width, int height, bool mono) {
  // Planned failures are used up before the size is looked at.
  if (G().failBitmaps > 0) {
    --G().failBitmaps;
    return 0;
  }
  // A zero side does not fail: it gives a 1 by 1 mono bitmap, whatever depth was asked for.
  if (width == 0 || height == 0) {
    width = height = 1;
    mono = true;
  }
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Bitmap;
  o->mono = mono;
  o->surface = std::make_shared<Surface>();
  if (!o->surface->Resize(width, height, 0)) return 0;
  return AddObject(o);
}
}  // namespace

// Accepts one plane of 1, 24 or 32 bits. Null bits leave the bitmap black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
  if (!qel::win::SizeFits(width, height)) return 0;
  HBITMAP h = NewBitmap(width, height, bitsPerPixel == 1);
  if (h == 0 || bits == nullptr) return h;
  Surface& s = *Obj(h)->surface;
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  size_t bytesPerPixel = bitsPerPixel / 8;
  // Rows are padded to whole 16-bit words: 17 pixels of 1 bit take (17 + 15) / 16 * 2 = 4 bytes,
  // and 3 pixels of 24 bits take (9 + 1) / 2 * 2 = 10.
  size_t stride = bitsPerPixel == 1 ? ((static_cast<size_t>(width) + 15) / 16) * 2
                                    : ((static_cast<size_t>(width) * bytesPerPixel + 1) / 2) * 2;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = p + stride * static_cast<size_t>(y);
    for (int x = 0; x < s.width; ++x) {
      COLORREF c;
      if (bitsPerPixel == 1) {
        // The leftmost pixel is the highest bit of its byte, and a set bit is white.
        c = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00FFFFFF : 0;
      } else {
        const uint8_t* px = row + static_cast<size_t>(x) * bytesPerPixel;
        // The bytes lie in memory as blue, green, red; the fourth byte of a 32-bit pixel is
        // skipped.
        c = RGB(px[2], px[1], px[0]);
      }
      s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = c;
    }
  }
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  if (!qel::win::SizeFits(width, height)) return 0;
  Dc* dc = D(h);
  // Mono follows the bitmap now in the memory DC. A fresh memory DC holds the mono stock bitmap,
  // so a colour bitmap has to be requested with a window DC instead.
  bool mono = dc != nullptr && dc->memory && dc->mono;
  return NewBitmap(width, height, mono);
}

// Only height and face are kept, and neither changes the drawing, which uses one fixed cell size.
HFONT CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR faceName) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Font;
  o->height = height;
  o->face = faceName != nullptr ? faceName : "";
  return AddObject(o);
}

// A region is one rectangle here, with its corners put in order.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Region;
  o->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return AddObject(o);
}

// Deleting a stock object reports success and does nothing. An object still selected into a DC is
// refused, so it must be swapped out first.
BOOL DeleteObject(HGDIOBJ object) {
  auto it = G().objects.find(object);
  if (it == G().objects.end()) return FALSE;
  if (it->second->stock) return TRUE;
  if (it->second->selected > 0) return FALSE;
  G().objects.erase(it);
  --G().liveObjects;
  qel::CloseHandleToken(object, qel::HandleKind::GdiObject);
  return TRUE;
}

// Returns the object that was in the slot, for the caller to put back later; 0 means nothing was
// changed. For a region the result is the kind of clip instead.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  Dc* dc = D(h);
  GdiObject* o = Obj(object);
  if (dc == nullptr || o == nullptr) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjKind::Pen: slot = &dc->pen; break;
    case ObjKind::Brush: slot = &dc->brush; break;
    case ObjKind::Font: slot = &dc->font; break;
    case ObjKind::Palette: return 0;  // SelectPalette
    case ObjKind::Region: return static_cast<HGDIOBJ>(SelectClipRgn(h, object));
    case ObjKind::Bitmap:
      if (!dc->memory) return 0;
      if (object == dc->bitmap) return object;
      if (o->selected > 0 && object != G().stockBitmap) return 0;  // one DC at a time
      slot = &dc->bitmap;
      break;
  }
  HGDIOBJ old = *slot;
  if (old == object) return old;
  ++o->selected;
  Unselect(old);
  *slot = object;
  // A new bitmap means a new surface, so the base clip becomes the bitmap's bounds, and a user
  // clip set for the old surface is dropped.
  if (o->kind == ObjKind::Bitmap) {
    dc->surface = o->surface;
    dc->mono = o->mono;
    dc->baseClip = {RECT{0, 0, o->surface->width, o->surface->height}};
    dc->hasUserClip = false;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC h, UINT kind) {
  Dc* dc = D(h);
  if (dc == nullptr) return 0;
  switch (kind) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_PAL: return dc->palette;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return 0;
  }
}

// A null buffer asks for the size needed, and one that is too small gives 0. Bitmaps and palettes
// have data to report; the other kinds give 0.
int GetObjectA(HGDIOBJ object, int size, void* out) {
  GdiObject* o = Obj(object);
  if (o == nullptr) return 0;
  if (o->kind == ObjKind::Bitmap) {
    if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = o->surface->width;
    bm.bmHeight = o->surface->height;
    bm.bmPlanes = 1;
    // Describes the bitmap as callers know it; the surface keeps one COLORREF per pixel in both
    // cases.
    bm.bmBitsPixel = o->mono ? 1 : 32;
    bm.bmWidthBytes = o->mono ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
    std::memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
  }
  if (o->kind == ObjKind::Palette) {
    if (out == nullptr) return static_cast<int>(sizeof(WORD));
    if (size < static_cast<int>(sizeof(WORD))) return 0;
    WORD n = static_cast<WORD>(o->entries.size());
    std::memcpy(out, &n, sizeof n);
    return static_cast<int>(sizeof n);
  }
  return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
  // DCs and objects share one handle type but live in separate tables, so both are searched.
  if (Dc* dc = D(object)) return dc->memory ? OBJ_MEMDC : OBJ_DC;
  GdiObject* o = Obj(object);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case ObjKind::Pen: return OBJ_PEN;
    case ObjKind::Brush: return OBJ_BRUSH;
    case ObjKind::Bitmap: return OBJ_BITMAP;
    case ObjKind::Palette: return OBJ_PAL;
    case ObjKind::Font: return OBJ_FONT;
    case ObjKind::Region: return OBJ_REGION;
  }
  return 0;
}

// ---- device contexts --------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  if (G().failDcs > 0) {
    --G().failDcs;
    return 0;
  }
  auto dc = NewDc();
  dc->memory = true;
  HDC h = AddDc(dc);
  // Gives the DC a valid surface at once, though of a single mono pixel: callers select their own
  // bitmap before drawing.
  if (h != 0) SelectObject(h, StockBitmap());
  return h;
}

// Takes memory DCs only. Window DCs go back through ReleaseDC, and each function refuses the
// other's kind.
BOOL DeleteDC(HDC h) {
  Dc* dc = D(h);
  if (dc == nullptr || !dc->memory) return FALSE;
  return FreeDc(h);
}

HDC GetDC(HWND window) { return WindowDc(window, true); }
HDC GetWindowDC(HWND window) { return WindowDc(window, false); }

int ReleaseDC(HWND, HDC h) {
  Dc* dc = D(h);
  if (dc == nullptr || dc->memory) return 0;
  return FreeDc(h);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  qel::win::Window* w = qel::win::Find(window);
  if (w == nullptr || paint == nullptr) return 0;
  HDC h = GetDC(window);
  if (h == 0) return 0;
  RECT update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  bool erase = w->erase;
  // Cleared before WM_ERASEBKGND is sent, so an area invalidated during the erase is kept for the
  // next paint.
  w->hasUpdate = false;
  w->erase = false;
  Dc* dc = D(h);
  // baseClip is in surface coordinates, so the update area is converted before the cut. Without a
  // pending update it is empty and the DC draws nothing.
  RECT s = ToSurface(*dc, update);
  qel::win::IntersectRects(dc->baseClip, s);
  paint->hdc = h;
  paint->rcPaint = update;
  paint->fErase = FALSE;
  // fErase stays true when the window did not erase its background, which leaves that to the
  // caller.
  if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, h, 0) == 0;
  return h;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

HWND WindowFromDC(HDC h) {
  Dc* dc = D(h);
  return dc == nullptr ? 0 : dc->window;
}

// The value is stored unresolved, so a palette index is looked up at drawing time in the palette
// then selected.
COLORREF SetBkColor(HDC h, COLORREF colour) {
  Dc* dc = D(h);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF old = dc->bk;
  dc->bk = colour;
  return old;
}
COLORREF GetBkColor(HDC h) {
  Dc* dc = D(h);
  return dc == nullptr ? CLR_INVALID : dc->bk;
}
COLORREF SetTextColor(HDC h, COLORREF colour) {
  Dc* dc = D(h);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF old = dc->text;
  dc->text = colour;
  return old;
}
COLORREF GetTextColor(HDC h) {
  Dc* dc = D(h);
  return dc == nullptr ? CLR_INVALID : dc->text;
}
int SetBkMode(HDC h, int mode) {
  Dc* dc = D(h);
  if (dc == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int GetBkMode(HDC h) {
  Dc* dc = D(h);
  return dc == nullptr ? 0 : dc->bkMode;
}
int SetPolyFillMode(HDC h, int mode) {
  Dc* dc = D(h);
  if (dc == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->fillMode;
  dc->fillMode = mode;
  return old;
}
int GetPolyFillMode(HDC h) {
  Dc* dc = D(h);
  return dc == nullptr ? 0 : dc->fillMode;
}

// The answers do not depend on the DC. Palette mode changes what is reported here, while surfaces
// keep full RGB pixels.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return G().paletteDisplay ? 8 : 24;
    case PLANES: return 1;
    case RASTERCAPS: return G().paletteDisplay ? RC_PALETTE : 0;
    case SIZEPALETTE: return G().paletteDisplay ? 256 : 0;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

// ---- raster operations --------------------------------------------------------------------------

BOOL PatBlt(HDC h, int x, int y, int width, int height, DWORD rop) {
  Dc* dc = D(h);
  // There is no source here, so an operation that needs one is refused.
  if (dc == nullptr || RopUsesSource(rop)) return FALSE;
  COLORREF p = 0;
  // A null brush acts as a black pattern.
  if (RopUsesPattern(rop) && !BrushColour(*dc, dc->brush, &p)) p = 0;
  bool mono = dc->mono;
  ForEachPixel(*dc, RECT{x, y, x + width, y + height}, [&](LONG sx, LONG sy) {
    COLORREF& d = PixelRef(*dc, sx, sy);
    COLORREF r = Rop3(rop, p, 0, d);
    // A mono pixel must be all black or all white. The inputs have all their bits equal, so the
    // lowest bit of the result stands for the rest.
    d = mono ? ((r & 1) ? 0x00FFFFFF : 0) : r;
  });
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  // Without a source in the operation the source handle is not looked at and may be 0.
  if (!RopUsesSource(rop)) return PatBlt(dest, x, y, width, height, rop);
  Dc* dc = D(dest);
  Dc* src = D(source);
  if (dc == nullptr || src == nullptr || !src->surface) return FALSE;
  if (width < 0 || height < 0) return FALSE;
  COLORREF p = 0;
  if (RopUsesPattern(rop) && !BrushColour(*dc, dc->brush, &p)) p = 0;
  // Read the source first: source and destination may be the same surface.
  std::vector<COLORREF> copy(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const Surface& ss = *src->surface;
  // From colour to mono, pixels equal to the source's background colour turn white and all others
  // black, which is the usual way to make a mask.
  COLORREF srcBk = Resolve(*src, src->bk);
  // From mono to colour, white pixels take the destination's background colour and black ones its
  // text colour.
  COLORREF destText = Resolve(*dc, dc->text), destBk = Resolve(*dc, dc->bk);
  for (int j = 0; j < height; ++j) {
    int64_t py = int64_t{sy} + j + src->origin.y;
    for (int i = 0; i < width; ++i) {
      int64_t px = int64_t{sx} + i + src->origin.x;
      COLORREF c = 0;
      // Points outside the source surface read as 0 and then go through the same mono conversion
      // as the rest.
      if (px >= 0 && py >= 0 && px < ss.width && py < ss.height)
        c = ss.pixels[static_cast<size_t>(py) * static_cast<size_t>(ss.width) + static_cast<size_t>(px)];
      if (src->mono && !dc->mono)
        c = c != 0 ? destBk : destText;
      else if (!src->mono && dc->mono)
        c = c == srcBk ? 0x00FFFFFF : 0;
      copy[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = c;
    }
  }
  bool mono = dc->mono;
  // Clipping can skip pixels, so the place in the copy is worked back from the surface position:
  // the pixel at ox + 5 reads column 5.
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
  Dc* dc = D(h);
  COLORREF c;
  if (dc == nullptr || rect == nullptr) return 0;
  // A null brush is valid and paints nothing, which counts as success; only a bad handle gives 0.
  if (!BrushColour(*dc, brush, &c)) return Obj(brush, ObjKind::Brush) != nullptr;
  Fill(*dc, *rect, c);
  return 1;
}

// Draws a border one pixel wide inside the rectangle. Right and bottom are exclusive, so the last
// column is right - 1.
int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = D(h);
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
  Dc* dc = D(h);
  if (dc == nullptr || rect == nullptr) return FALSE;
  RECT r = *rect;
  if (r.left >= r.right || r.top >= r.bottom) return TRUE;
  // Each point is listed once, corners included, because inverting a pixel twice would restore it.
  // The two inner tests cover rectangles one pixel high or wide.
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
    // Dots sit where x + y is even. Drawing the same rectangle again hits the same pixels and so
    // removes it.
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

// Returns the colour really stored, which palette lookup or a mono surface can make differ from
// the one passed. A clipped point gives CLR_INVALID.
COLORREF SetPixel(HDC h, int x, int y, COLORREF colour) {
  Dc* dc = D(h);
  if (dc == nullptr) return CLR_INVALID;
  LONG sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (!Visible(*dc, sx, sy)) return CLR_INVALID;
  COLORREF c = DrawColour(*dc, colour);
  PixelRef(*dc, sx, sy) = c;
  return c;
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = D(h);
  if (dc == nullptr) return CLR_INVALID;
  LONG sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (!Visible(*dc, sx, sy)) return CLR_INVALID;
  return PixelRef(*dc, sx, sy);
}

BOOL MoveToEx(HDC h, int x, int y, POINT* previous) {
  Dc* dc = D(h);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->pos;
  dc->pos = {x, y};
  return TRUE;
}

// The end point is not drawn but becomes the new position, so a following LineTo draws it as its
// first pixel. The position moves even with a null pen.
BOOL LineTo(HDC h, int x, int y) {
  Dc* dc = D(h);
  if (dc == nullptr) return FALSE;
  Line(*dc, dc->pos.x, dc->pos.y, x, y);
  dc->pos = {x, y};
  return TRUE;
}

// Neither uses nor moves the current position. The very last point stays undrawn.
BOOL Polyline(HDC h, const POINT* points, int count) {
  Dc* dc = D(h);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  for (int i = 0; i + 1 < count; ++i) Line(*dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return TRUE;
}

// Fills row by row with the brush, then draws the outline over it with the pen, closing it from
// the last point to the first. Two points give only an outline.
BOOL Polygon(HDC h, const POINT* points, int count) {
  Dc* dc = D(h);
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
      double yc = row;  // pixels are sampled at their top-left corners: the top-left fill rule
      std::vector<std::pair<double, int>> xs;  // crossing and winding direction
      for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % count];
        if (a.y == b.y) continue;
        double y0 = a.y, y1 = b.y;
        // Each edge includes its upper end and leaves out its lower one, so a corner where the
        // outline passes straight on is counted once and the crossings come in pairs.
        if ((yc >= y0 && yc < y1) || (yc >= y1 && yc < y0)) {
          double t = (yc - y0) / (y1 - y0);
          xs.push_back({a.x + t * (b.x - a.x), a.y < b.y ? 1 : -1});
        }
      }
      std::sort(xs.begin(), xs.end());
      int wind = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        // ALTERNATE counts crossings and is inside after an odd number. WINDING adds the edge
        // directions and is inside while the sum is not 0, which also fills the parts where a
        // shape overlaps itself in the same direction.
        wind += dc->fillMode == WINDING ? xs[k].second : 1;
        bool inside = dc->fillMode == WINDING ? wind != 0 : (wind & 1) != 0;
        if (!inside) continue;
        // Starts at the first whole pixel at or after the left crossing and stops before the right
        // one: 2.5 to 5 fills pixels 3 and 4.
        for (LONG px = static_cast<LONG>(std::ceil(xs[k].first)); px < xs[k + 1].first; ++px)
          Plot(*dc, clip, px, row, fill);
      }
    }
  }
  for (int i = 0; i < count; ++i)
    Line(*dc, points[i].x, points[i].y, points[(i + 1) % count].x, points[(i + 1) % count].y);
  return TRUE;
}

BOOL Rectangle(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = D(h);
  if (dc == nullptr) return FALSE;
  COLORREF fill;
  if (BrushColour(*dc, dc->brush, &fill)) Fill(*dc, {left, top, right, bottom}, fill);
  // Right and bottom are exclusive, so the outline runs along right - 1 and bottom - 1. Each side
  // leaves out its end point, which the next side draws.
  POINT pts[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  for (int i = 0; i < 4; ++i) Line(*dc, pts[i].x, pts[i].y, pts[(i + 1) % 4].x, pts[(i + 1) % 4].y);
  return TRUE;
}

// ---- text -------------------------------------------------------------------------------------

BOOL ExtTextOutA(HDC h, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT*) {
  Dc* dc = D(h);
  if (dc == nullptr) return FALSE;
  // Done before the test for empty text, so a call without text can serve as a plain rectangle
  // fill.
  if ((options & ETO_OPAQUE) && rect != nullptr) Fill(*dc, *rect, DrawColour(*dc, dc->bk));
  if (text == nullptr || count == 0) return TRUE;
  bool clipped = (options & ETO_CLIPPED) && rect != nullptr;
  bool hadClip = dc->hasUserClip;
  std::vector<RECT> saved = dc->userClip;
  if (clipped) {
    RECT s = ToSurface(*dc, *rect);
    // Clipping to the rectangle only narrows a clip the caller has set; it never widens it. The
    // saved clip is put back after drawing.
    if (dc->hasUserClip) {
      qel::win::IntersectRects(dc->userClip, s);
    } else {
      dc->hasUserClip = true;
      dc->userClip = {s};
    }
  }
  DrawGlyphs(*dc, x, y, std::string(text, count));
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return TRUE;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int count) {
  if (text == nullptr || count < 0) return FALSE;
  return ExtTextOutA(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// The count is in bytes while the width is in characters, so a two-byte letter adds one cell. The
// height is that of one line, even for empty text.
BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int count, SIZE* size) {
  if (D(h) == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  size->cx = static_cast<LONG>(Glyphs(text, static_cast<size_t>(count)) * kGlyphWidth);
  size->cy = kGlyphHeight;
  return TRUE;
}

// Works in stages: remove the prefixes, split into lines, measure, draw. The result is the height
// of all lines. DT_CALCRECT stops after measuring and changes only the right and bottom of the
// rectangle.
int DrawTextA(HDC h, LPCSTR text, int count, RECT* rect, UINT format) {
  Dc* dc = D(h);
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  if (s.empty()) return 0;
  if (!(format & DT_NOPREFIX)) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // "&File" becomes "File", "&&" becomes "&", and a single & at the end is dropped. No
      // underline is drawn.
      if (s[i] == '&' && i + 1 < s.size()) ++i;
      else if (s[i] == '&') continue;
      out += s[i];
    }
    s.swap(out);
  }
  LONG width = std::max<LONG>(0, rect->right - rect->left);
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(s);
  } else {
    size_t start = 0;
    // The <= lets a closing line break produce an empty last line: "a\n" makes two lines.
    while (start <= s.size()) {
      size_t nl = s.find('\n', start);
      std::string para = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!para.empty() && para.back() == '\r') para.pop_back();
      if (format & DT_WORDBREAK) {
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
          size_t sp = para.find(' ', i);
          std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
          std::string trial = line.empty() ? word : line + " " + word;
          // With room for 7 characters, "one two three" becomes "one two" and "three". A word
          // wider than the rectangle is not split and gets a line of its own.
          if (!line.empty() && static_cast<LONG>(Glyphs(trial.data(), trial.size()) * kGlyphWidth) > width) {
            lines.push_back(line);
            line = word;
          } else {
            line = trial;
          }
          if (sp == std::string::npos) break;
          i = sp + 1;
          while (i < para.size() && para[i] == ' ') ++i;  // blanks at a break vanish
          // The next join adds a single blank, so the further blanks of a run are added here,
          // provided they still fit in the width.
          if (i > sp + 1 && !line.empty() && i < para.size()) {
            std::string runs(i - sp - 1, ' ');
            std::string trial2 = line + runs;
            if (static_cast<LONG>(Glyphs(trial2.data(), trial2.size()) * kGlyphWidth) <= width) line = trial2;
          }
        }
        lines.push_back(line);
      } else {
        lines.push_back(para);
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  LONG textHeight = static_cast<LONG>(lines.size()) * kGlyphHeight;
  LONG textWidth = 0;
  for (const std::string& l : lines)
    textWidth = std::max<LONG>(textWidth, static_cast<LONG>(Glyphs(l.data(), l.size()) * kGlyphWidth));
  if (format & DT_CALCRECT) {
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  LONG y = rect->top;
  // Vertical placement applies to single-line text; several lines start at the top.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - kGlyphHeight) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = rect->bottom - kGlyphHeight;
  // The rectangle joins the user clip for this call only, so text is cut at its edges. Both saved
  // values must be restored before returning.
  bool hadClip = dc->hasUserClip;
  std::vector<RECT> saved = dc->userClip;
  RECT area = ToSurface(*dc, *rect);
  if (dc->hasUserClip) qel::win::IntersectRects(dc->userClip, area);
  else dc->userClip = {area};
  dc->hasUserClip = true;
  for (const std::string& l : lines) {
    LONG w = static_cast<LONG>(Glyphs(l.data(), l.size()) * kGlyphWidth);
    LONG x = rect->left;
    // For a line wider than the rectangle the offset is negative, so the clip cuts it on both
    // sides.
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    DrawGlyphs(*dc, x, y, l);
    y += kGlyphHeight;
  }
  dc->hasUserClip = hadClip;
  dc->userClip = saved;
  return textHeight;
}

// ---- clipping ---------------------------------------------------------------------------------

namespace {
// Goes by the number of rectangles, not by the shape they form together.
int RegionKind(const std::vector<RECT>& clip) {
  if (clip.empty()) return NULLREGION;
  return clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

int SelectClipRgn(HDC h, HRGN region) {
  Dc* dc = D(h);
  if (dc == nullptr) return ERROR;
  if (region == 0) {
    dc->hasUserClip = false;
    dc->userClip.clear();
  } else {
    GdiObject* r = Obj(region, ObjKind::Region);
    if (r == nullptr) return ERROR;
    dc->hasUserClip = true;
    // The rectangle is copied in surface coordinates, so the region can be deleted right after the
    // call.
    dc->userClip = {ToSurface(*dc, r->rect)};
  }
  return RegionKind(Clip(*dc));
}

// Can only shrink the clip; selecting a null region is the way to widen it again.
int IntersectClipRect(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = D(h);
  if (dc == nullptr) return ERROR;
  RECT s = ToSurface(*dc, {left, top, right, bottom});
  if (!dc->hasUserClip) {
    dc->hasUserClip = true;
    dc->userClip = {s};
  } else {
    qel::win::IntersectRects(dc->userClip, s);
  }
  return RegionKind(Clip(*dc));
}

int ExcludeClipRect(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = D(h);
  if (dc == nullptr) return ERROR;
  if (!dc->hasUserClip) {
    dc->hasUserClip = true;
    // Cutting needs a list to cut from, so without a user clip the visible area is taken as the
    // start.
    dc->userClip = dc->baseClip;
  }
  qel::win::SubtractRect(dc->userClip, ToSurface(*dc, {left, top, right, bottom}));
  return RegionKind(Clip(*dc));
}

int GetClipBox(HDC h, RECT* box) {
  Dc* dc = D(h);
  if (dc == nullptr || box == nullptr) return ERROR;
  std::vector<RECT> clip = Clip(*dc);
  RECT b{0, 0, 0, 0};
  for (const RECT& r : clip) UnionRect(&b, &b, &r);
  // The box is returned in logical coordinates. An empty clip skips the shift and so stays all
  // zero.
  if (!clip.empty()) OffsetRect(&b, -dc->origin.x, -dc->origin.y);
  *box = b;
  return RegionKind(clip);
}

BOOL RectVisible(HDC h, const RECT* rect) {
  Dc* dc = D(h);
  if (dc == nullptr || rect == nullptr) return FALSE;
  RECT s = ToSurface(*dc, *rect);
  // A single visible pixel is enough for TRUE.
  for (const RECT& c : Clip(*dc)) {
    RECT i;
    if (IntersectRect(&i, &s, &c)) return TRUE;
  }
  return FALSE;
}

BOOL PtVisible(HDC h, int x, int y) {
  Dc* dc = D(h);
  return dc != nullptr && Visible(*dc, x + dc->origin.x, y + dc->origin.y);
}

// ---- stand-in controls ------------------------------------------------------------------------

namespace qel {

// Stock objects are not in the count, so a difference between two readings shows objects that were
// not deleted.
size_t LiveGdiObjectCount() { return G().liveObjects; }
size_t LiveDcCount() { return G().dcs.size(); }

// Replaces the remaining number of planned failures instead of adding to it; zero or less ends
// them.
void FailNextGdiCreations(GdiFailPoint point, int count) {
  (point == GdiFailPoint::Bitmap ? G().failBitmaps : G().failDcs) = count < 0 ? 0 : count;
}

void SetDefaultPaletteReadable(BOOL readable) {
  GetStockObject(DEFAULT_PALETTE);
  G().defaultPaletteReadable = readable != FALSE;
}

void SetPaletteDisplay(BOOL palette) { G().paletteDisplay = palette != FALSE; }

// The buffer has one owner at a time. The image moved from is left empty, so its destructor frees
// nothing.
PixelImage::PixelImage(PixelImage&& other) noexcept
    : width(other.width), height(other.height), order(other.order), data(other.data) {
  other.data = nullptr;
  other.width = other.height = 0;
}

PixelImage& PixelImage::operator=(PixelImage&& other) noexcept {
  // Without this test, assigning an image to itself would free the buffer it goes on using.
  if (this != &other) {
    delete[] data;
    width = other.width;
    height = other.height;
    order = other.order;
    data = other.data;
    other.data = nullptr;
    other.width = other.height = 0;
  }
  return *this;
}

PixelImage::~PixelImage() { delete[] data; }

COLORREF PixelImage::At(int x, int y) const {
  if (data == nullptr || x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  // Three bytes per pixel and no row padding: pixel (2, 1) of an image 10 wide starts at byte (10
  // + 2) * 3 = 36.
  const uint8_t* p = data + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return order == PixelOrder::RGB ? RGB(p[0], p[1], p[2]) : RGB(p[2], p[1], p[0]);
}

namespace {
// Copies the rectangle of `source` at (sx, sy) into an image of `dest` size at (dx, dy).
void Blit(std::vector<COLORREF>& dest, int dw, int dh, const win::Surface& source, RECT from, int dx, int dy) {
  RECT bounds{0, 0, source.width, source.height};
  RECT r;
  if (!IntersectRect(&r, &from, &bounds)) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    // Counted from the uncut corner of the rectangle, so parts missing from the source leave dest
    // as it was instead of shifting the rest.
    LONG ty = y - from.top + dy;
    if (ty < 0 || ty >= dh) continue;
    for (LONG x = r.left; x < r.right; ++x) {
      LONG tx = x - from.left + dx;
      if (tx < 0 || tx >= dw) continue;
      dest[static_cast<size_t>(ty) * static_cast<size_t>(dw) + static_cast<size_t>(tx)] =
          source.pixels[static_cast<size_t>(y) * static_cast<size_t>(source.width) + static_cast<size_t>(x)];
    }
  }
}

BOOL ToImage(const std::vector<COLORREF>& px, int w, int h, PixelOrder order, PixelImage* out) {
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The extra byte keeps the allocation above zero for an image without pixels.
  uint8_t* data = new (std::nothrow) uint8_t[n * 3 + 1];
  if (data == nullptr) return FALSE;
  for (size_t i = 0; i < n; ++i) {
    COLORREF c = px[i];
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    data[i * 3 + 0] = order == PixelOrder::RGB ? r : b;
    data[i * 3 + 1] = g;
    data[i * 3 + 2] = order == PixelOrder::RGB ? b : r;
  }
  // Built apart and moved at the end, so out keeps its old content if memory runs out, and its old
  // buffer is freed by the move.
  PixelImage img;
  img.width = w;
  img.height = h;
  img.order = order;
  img.data = data;
  *out = std::move(img);
  return TRUE;
}

std::vector<COLORREF> ComposeScreen(int& w, int& h) {
  auto desk = Desktop();
  w = desk->width;
  h = desk->height;
  std::vector<COLORREF> px = desk->pixels;
  const std::vector<HWND>& z = win::ZOrder();
  // Goes through the z-order list from its end, so the first window is painted last and lands on
  // top.
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    win::Window* top = win::Find(*it);
    if (top == nullptr || !(top->style & WS_VISIBLE) || !top->surface) continue;
    RECT sr = win::ScreenRect(top);
    Blit(px, w, h, *top->surface, RECT{0, 0, top->surface->width, top->surface->height}, sr.left, sr.top);
  }
  return px;
}
}  // namespace

// Reads the window's part of the root surface. Windows of the same tree that cover it show up in
// the image, while other top-level windows do not.
BOOL ReadWindowPixels(HWND window, PixelOrder order, PixelImage* out) {
  win::Window* w = win::Find(window);
  if (w == nullptr || out == nullptr) return FALSE;
  win::Window* root = win::Root(w);
  if (!root->surface) return FALSE;
  RECT r = win::WindowInSurface(w);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (!win::SizeFits(width, height)) return FALSE;
  std::vector<COLORREF> px(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  Blit(px, width, height, *root->surface, r, 0, 0);
  return ToImage(px, width, height, order, out);
}

BOOL ReadScreenPixels(PixelOrder order, PixelImage* out) {
  if (out == nullptr) return FALSE;
  int w, h;
  std::vector<COLORREF> px = ComposeScreen(w, h);
  return ToImage(px, w, h, order, out);
}

COLORREF GetScreenPixel(int x, int y) {
  const std::vector<HWND>& z = win::ZOrder();
  // Takes the first visible window in z-order that contains the point, which gives the pixel
  // ComposeScreen would leave on top without building the whole screen.
  for (HWND hwnd : z) {
    win::Window* top = win::Find(hwnd);
    if (top == nullptr || !(top->style & WS_VISIBLE) || !top->surface) continue;
    RECT sr = win::ScreenRect(top);
    LONG lx = x - sr.left, ly = y - sr.top;
    if (lx >= 0 && ly >= 0 && lx < top->surface->width && ly < top->surface->height)
      return top->surface->pixels[static_cast<size_t>(ly) * static_cast<size_t>(top->surface->width) +
                                  static_cast<size_t>(lx)];
  }
  auto desk = Desktop();
  if (x < 0 || y < 0 || x >= desk->width || y >= desk->height) return CLR_INVALID;
  return desk->pixels[static_cast<size_t>(y) * static_cast<size_t>(desk->width) + static_cast<size_t>(x)];
}

}  // namespace qel
