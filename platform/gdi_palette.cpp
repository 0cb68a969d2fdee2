// Logical palettes.
#include <algorithm>

#include "platform/gdi_internal.h"

using namespace qel::win::gdi;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries == 0) return 0;
  auto o = std::make_shared<GdiObject>();
  o->kind = ObjKind::Palette;
  o->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return AddObject(o);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  if (o == nullptr) return 0;
  // Applies to the default palette alone, and comes before the null-buffer case so that even its
  // size is withheld.
  if (o->stock && palette == TheGdiState().stock[DEFAULT_PALETTE] && !TheGdiState().defaultPaletteReadable) return 0;
  size_t size = o->entries.size();
  if (entries == nullptr) return static_cast<UINT>(size);
  if (start >= size) return 0;
  // The range is cut at the end: 10 entries asked from index 15 of a 20-entry palette copy 5.
  size_t n = std::min<size_t>(count, size - start);
  std::copy_n(o->entries.begin() + start, n, entries);
  return static_cast<UINT>(n);
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  // Stock palettes are shared between DCs and can't be changed.
  if (o == nullptr || o->stock || entries == nullptr || start >= o->entries.size()) return 0;
  size_t n = std::min<size_t>(count, o->entries.size() - start);
  std::copy_n(entries, n, o->entries.begin() + start);
  return static_cast<UINT>(n);
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  GdiObject* o = Obj(palette, ObjKind::Palette);
  if (o == nullptr || o->entries.empty()) return CLR_INVALID;
  int64_t best = -1;
  UINT index = 0;
  for (size_t i = 0; i < o->entries.size(); ++i) {
    const PALETTEENTRY& e = o->entries[i];
    int64_t dr = e.peRed - GetRValue(colour), dg = e.peGreen - GetGValue(colour), db = e.peBlue - GetBValue(colour);
    int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index on a tie; -1 means nothing compared yet. For
    // red 60 against reds 0 and 100, the squared distances are 3600 and 1600, so the second entry
    // wins.
    if (best < 0 || d < best) {
      best = d;
      index = static_cast<UINT>(i);
    }
  }
  return index;
}

HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || Obj(palette, ObjKind::Palette) == nullptr) return 0;
  HPALETTE old = dc->palette;
  // Counting the new palette and then releasing the old leaves the count unchanged when both are
  // the same.
  ++Obj(palette)->selected;
  Unselect(old);
  dc->palette = palette;
  return old;
}

UINT RealizePalette(HDC h) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return GDI_ERROR;
  GdiObject* o = Obj(dc->palette, ObjKind::Palette);
  // Maps no colours; it reports the palette's size, as Resolve looks entries up when drawing.
  return o == nullptr ? 0 : static_cast<UINT>(o->entries.size());
}
