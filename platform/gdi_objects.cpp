// Drawing objects: the object table, stock objects, pens, brushes, bitmaps, fonts and regions.
#include <algorithm>
#include <cstring>

#include "platform/gdi_internal.h"
#include "platform/handles.h"

using namespace qel::win::gdi;
using qel::win::Surface;

namespace qel::win::gdi {

GdiState& TheGdiState() {
  static GdiState* state = new GdiState;  // outlives every static destructor that may draw
  return *state;
}

// Enters the object in the table under a new handle, or returns 0 without changing the table. The
// stock flag must already be set: stock objects are left out of the live count, which DeleteObject
// lowers again for the others.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> obj) {
  HGDIOBJ h = qel::AllocHandle(qel::HandleKind::GdiObject, obj);
  if (h == 0) return 0;
  if (!obj->stock) ++TheGdiState().liveObjects;
  TheGdiState().objects[h] = std::move(obj);
  return h;
}

GdiObject* Obj(HGDIOBJ h) {
  auto it = TheGdiState().objects.find(h);
  return it == TheGdiState().objects.end() ? nullptr : it->second.get();
}

GdiObject* Obj(HGDIOBJ h, ObjKind kind) {
  GdiObject* o = Obj(h);
  return o != nullptr && o->kind == kind ? o : nullptr;
}

namespace {

const PALETTEENTRY kDefaultPalette[20] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0}, {0x00, 0x00, 0x80, 0},
    {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0}, {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0},
    {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0}, {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0},
    {0xFF, 0xFF, 0x00, 0}, {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// Builds a new object on each call, so GetStockObject, which caches the handle, is the way in. An
// unknown number gives 0.
HGDIOBJ MakeStock(int which) {
  auto o = std::make_shared<GdiObject>();
  o->stock = true;
  switch (which) {
    case WHITE_BRUSH:
      o->kind = ObjKind::Brush;
      o->colour = RGB(255, 255, 255);
      break;
    case LTGRAY_BRUSH:
      o->kind = ObjKind::Brush;
      o->colour = RGB(192, 192, 192);
      break;
    case GRAY_BRUSH:
      o->kind = ObjKind::Brush;
      o->colour = RGB(128, 128, 128);
      break;
    case DKGRAY_BRUSH:
      o->kind = ObjKind::Brush;
      o->colour = RGB(64, 64, 64);
      break;
    case BLACK_BRUSH:
      o->kind = ObjKind::Brush;
      o->colour = 0;
      break;
    case NULL_BRUSH:
      o->kind = ObjKind::Brush;
      o->null = true;
      break;
    case WHITE_PEN:
      o->kind = ObjKind::Pen;
      o->colour = RGB(255, 255, 255);
      break;
    case BLACK_PEN:
      o->kind = ObjKind::Pen;
      o->colour = 0;
      break;
    case NULL_PEN:
      o->kind = ObjKind::Pen;
      o->style = PS_NULL;
      break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
      o->kind = ObjKind::Font;
      o->height = kSystemFontHeight;
      o->face = "System";
      break;
    case DEFAULT_PALETTE:
      o->kind = ObjKind::Palette;
      o->entries.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
      break;
    default:
      return 0;
  }
  return AddObject(o);
}

}  // namespace

HBITMAP StockBitmap() {
  // One shared bitmap, created on first use, for memory DCs that have no bitmap of their own
  // selected yet. SelectObject exempts it from the rule of one DC at a time.
  if (TheGdiState().stockBitmap == 0) {
    auto o = std::make_shared<GdiObject>();
    o->kind = ObjKind::Bitmap;
    o->stock = true;
    o->mono = true;
    o->surface = std::make_shared<Surface>();
    o->surface->Resize(1, 1, 0);
    TheGdiState().stockBitmap = AddObject(o);
  }
  return TheGdiState().stockBitmap;
}

COLORREF Resolve(const Dc& dc, COLORREF c) {
  // A high byte of 1 marks a PALETTEINDEX colour with the index in the low 16 bits: 0x01000003
  // takes entry 3. An index past the end falls back to entry 0, and a missing or empty palette
  // gives black.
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

COLORREF ToMono(COLORREF c) {
  // Weighted brightness from 0 to 255. Pure green gives 255 * 59 / 100 = 150 and turns white; pure
  // red gives 76 and turns black.
  int lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
  return lum >= 128 ? 0x00FFFFFF : 0;
}

// The colour a pen or brush puts on this DC's surface.
COLORREF DrawColour(const Dc& dc, COLORREF c) {
  COLORREF r = Resolve(dc, c);
  return dc.mono ? ToMono(r) : r;
}

// False means there is nothing to paint with, either because h is not a brush or because it is the
// null brush; out is then untouched. FillRect tells the two cases apart itself.
bool BrushColour(const Dc& dc, HBRUSH h, COLORREF* out) {
  const GdiObject* b = Obj(h, ObjKind::Brush);
  if (b == nullptr || b->null) return false;
  COLORREF c = b->sysIndex >= 0 ? GetSysColor(b->sysIndex) : b->colour;
  *out = DrawColour(dc, c);
  return true;
}

bool PenColour(const Dc& dc, COLORREF* out, int* style) {
  const GdiObject* p = Obj(dc.pen, ObjKind::Pen);
  if (p == nullptr || p->style == PS_NULL) return false;
  *out = DrawColour(dc, p->colour);
  *style = p->style;
  return true;
}

}  // namespace qel::win::gdi

namespace qel::win {

HBRUSH SysColorBrush(int index) {
  auto& brushes = TheGdiState().sysBrushes;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Brush;
  // Marked as stock so that DeleteObject leaves the shared brush alone.
  o->stock = true;
  o->sysIndex = index;
  HBRUSH h = AddObject(o);
  brushes[index] = h;
  return h;
}

}  // namespace qel::win

// ---- objects ----------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int which) {
  auto& stock = TheGdiState().stock;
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
  o->width = width < 1 ? 1 : width;
  o->colour = colour;
  return AddObject(o);
}

namespace {
HBITMAP NewBitmap(int width, int height, bool mono) {
  // Counts down the failures requested through FailNextGdiCreations. CreateBitmap and
  // CreateCompatibleBitmap check their arguments first, so a rejected size does not use one up.
  if (TheGdiState().failBitmaps > 0) {
    --TheGdiState().failBitmaps;
    return 0;
  }
  // A zero width or height gives a 1 by 1 monochrome bitmap instead of a failure.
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

// Pixels are unpacked into one COLORREF each, whatever the input depth; without bits the bitmap
// stays as NewBitmap made it.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
  if (!qel::win::SizeFits(width, height)) return 0;
  HBITMAP h = NewBitmap(width, height, bitsPerPixel == 1);
  if (h == 0 || bits == nullptr) return h;
  Surface& s = *Obj(h)->surface;
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  size_t bytesPerPixel = bitsPerPixel / 8;
  // Rows are padded to 16-bit boundaries. A monochrome row 17 pixels wide takes (17 + 15) / 16 * 2
  // = 4 bytes; a 24-bit row of 3 pixels has 9 bytes and is padded to 10.
  size_t stride = bitsPerPixel == 1 ? ((static_cast<size_t>(width) + 15) / 16) * 2
                                    : ((static_cast<size_t>(width) * bytesPerPixel + 1) / 2) * 2;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = p + stride * static_cast<size_t>(y);
    for (int x = 0; x < s.width; ++x) {
      COLORREF c;
      if (bitsPerPixel == 1) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        c = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00FFFFFF : 0;
      } else {
        const uint8_t* px = row + static_cast<size_t>(x) * bytesPerPixel;
        // Bytes come as blue, green, red; the fourth byte of a 32-bit pixel is ignored.
        c = RGB(px[2], px[1], px[0]);
      }
      s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = c;
    }
  }
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  if (!qel::win::SizeFits(width, height)) return 0;
  Dc* dc = FindDc(h);
  // A new memory DC still holds the monochrome stock bitmap, so a bitmap made compatible with it
  // is monochrome too. Pass a window DC, or a memory DC with a colour bitmap selected, to get
  // colour.
  bool mono = dc != nullptr && dc->memory && dc->mono;
  return NewBitmap(width, height, mono);
}

HFONT CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR faceName) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Font;
  o->height = height;
  o->face = faceName != nullptr ? faceName : "";
  return AddObject(o);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Region;
  // Swapped corners are put in order, so left never exceeds right and top never exceeds bottom.
  o->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return AddObject(o);
}

BOOL DeleteObject(HGDIOBJ object) {
  auto it = TheGdiState().objects.find(object);
  if (it == TheGdiState().objects.end()) return FALSE;
  // Stock objects report success but stay, since their handles are cached and shared.
  if (it->second->stock) return TRUE;
  // An object still selected into a DC is refused, so the handles stored in DCs stay valid.
  if (it->second->selected > 0) return FALSE;
  TheGdiState().objects.erase(it);
  --TheGdiState().liveObjects;
  qel::CloseHandleToken(object, qel::HandleKind::GdiObject);
  return TRUE;
}

// Puts the object into the DC slot for its kind and returns the handle that was there. The use
// counts move with it, which is what DeleteObject relies on. Palettes go through SelectPalette,
// and a region returns the clip kind from SelectClipRgn instead of a handle.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  Dc* dc = FindDc(h);
  GdiObject* o = Obj(object);
  if (dc == nullptr || o == nullptr) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjKind::Pen:
      slot = &dc->pen;
      break;
    case ObjKind::Brush:
      slot = &dc->brush;
      break;
    case ObjKind::Font:
      slot = &dc->font;
      break;
    case ObjKind::Palette:
      return 0;  // SelectPalette
    case ObjKind::Region:
      return static_cast<HGDIOBJ>(SelectClipRgn(h, object));
    case ObjKind::Bitmap:
      if (!dc->memory) return 0;
      // Must come before the use check: this bitmap already counts as selected, by this very DC.
      if (object == dc->bitmap) return object;
      if (o->selected > 0 && object != TheGdiState().stockBitmap) return 0;  // one DC at a time
      slot = &dc->bitmap;
      break;
  }
  HGDIOBJ old = *slot;
  if (old == object) return old;
  ++o->selected;
  Unselect(old);
  *slot = object;
  if (o->kind == ObjKind::Bitmap) {
    // The DC shares the bitmap's surface, so drawing changes the bitmap directly. The base clip
    // becomes the whole bitmap and a user clip set for the old one is dropped.
    dc->surface = o->surface;
    dc->mono = o->mono;
    dc->baseClip = {RECT{0, 0, o->surface->width, o->surface->height}};
    dc->hasUserClip = false;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC h, UINT kind) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return 0;
  switch (kind) {
    case OBJ_PEN:
      return dc->pen;
    case OBJ_BRUSH:
      return dc->brush;
    case OBJ_PAL:
      return dc->palette;
    case OBJ_FONT:
      return dc->font;
    case OBJ_BITMAP:
      return dc->bitmap;
    default:
      return 0;
  }
}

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
    // Colour bitmaps report 32 bits, even one created from 24-bit data, and the row size follows:
    // 5 pixels give 20 bytes, against 2 for a monochrome bitmap.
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
  if (Dc* dc = FindDc(object)) return dc->memory ? OBJ_MEMDC : OBJ_DC;
  GdiObject* o = Obj(object);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case ObjKind::Pen:
      return OBJ_PEN;
    case ObjKind::Brush:
      return OBJ_BRUSH;
    case ObjKind::Bitmap:
      return OBJ_BITMAP;
    case ObjKind::Palette:
      return OBJ_PAL;
    case ObjKind::Font:
      return OBJ_FONT;
    case ObjKind::Region:
      return OBJ_REGION;
  }
  return 0;
}
