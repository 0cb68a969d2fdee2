// Drawing objects and device contexts of the framework.
#include "platform/afx_internal.h"

using namespace qel::afx;

// ---- drawing objects --------------------------------------------------------------------------

CGdiObject::~CGdiObject() { DeleteObject(); }

// Refuses a null handle, so a Create call that failed comes back as FALSE with the wrapper still
// empty. A wrapper that already holds a handle is refused too. If another wrapper is registered
// for the same handle, the newer one takes over the map entry.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (object == 0 || m_hObject != 0) return FALSE;
  m_hObject = object;
  TheHandleMaps().objects[object] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h != 0) {
    // The entry goes only if it still points here. Two wrappers can hold one handle, a stock
    // object for instance, and the entry then belongs to the one attached last.
    auto it = TheHandleMaps().objects.find(h);
    if (it != TheHandleMaps().objects.end() && it->second == this) TheHandleMaps().objects.erase(it);
  }
  m_hObject = 0;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == 0) return FALSE;
  HGDIOBJ h = m_hObject;
  // The wrapper lets go only once the system has deleted the object; after a failure it keeps both
  // the handle and its map entry.
  if (!::DeleteObject(h)) return FALSE;
  Detach();
  return TRUE;
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }

// Looks for an attached wrapper first, then for an earlier temporary one, and makes a new
// temporary only when both are missing. The temporary map owns what it creates, so callers must
// not delete the result.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (object == 0) return nullptr;
  HandleMaps& m = TheHandleMaps();
  auto it = m.objects.find(object);
  if (it != m.objects.end()) return it->second;
  auto t = m.tempObjects.find(object);
  if (t != m.tempObjects.end()) return t->second.get();
  PurgeDeadGdi(m.tempObjects);
  std::unique_ptr<CGdiObject> o;
  // The wrapper's class must match the kind of handle, because the typed FromHandle and
  // SelectObject functions downcast the result with static_cast and no check.
  switch (GetObjectType(object)) {
    case OBJ_PEN:
      o = std::make_unique<CPen>();
      break;
    case OBJ_BRUSH:
      o = std::make_unique<CBrush>();
      break;
    case OBJ_BITMAP:
      o = std::make_unique<CBitmap>();
      break;
    case OBJ_PAL:
      o = std::make_unique<CPalette>();
      break;
    case OBJ_FONT:
      o = std::make_unique<CFont>();
      break;
    case OBJ_REGION:
      o = std::make_unique<CRgn>();
      break;
    default:
      return nullptr;
  }
  o->m_hObject = object;  // not in the permanent map, never deleted by the wrapper
  CGdiObject* raw = o.get();
  m.tempObjects[object] = std::move(o);
  return raw;
}

// The result of CreatePen is dropped here, so after this constructor a failure shows only as a
// zero m_hObject.
CPen::CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
BOOL CPen::CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }

CBrush::CBrush(COLORREF colour) { CreateSolidBrush(colour); }
BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
BOOL CBrush::CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : 0, width, height));
}
int CBitmap::GetBitmap(BITMAP* bitmap) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bitmap); }

BOOL CPalette::CreatePalette(const LOGPALETTE* palette) { return Attach(::CreatePalette(palette)); }
// Asked for no entries and given no buffer, GetPaletteEntries returns the size of the palette.
int CPalette::GetEntryCount() const { return static_cast<int>(::GetPaletteEntries(m_hObject, 0, 0, nullptr)); }
UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
  return ::GetPaletteEntries(m_hObject, start, count, entries);
}
UINT CPalette::SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries) {
  return ::SetPaletteEntries(m_hObject, start, count, entries);
}
UINT CPalette::GetNearestPaletteIndex(COLORREF colour) const { return ::GetNearestPaletteIndex(m_hObject, colour); }

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
  return Attach(::CreateRectRgn(left, top, right, bottom));
}

// ---- device contexts --------------------------------------------------------------------------

CDC::~CDC() {
  // Only a memory DC is deleted here. The paint, client and window classes detach in their own
  // destructors, which run first, so this one finds zero for them.
  if (m_hDC != 0) {
    HDC h = Detach();
    if (GetObjectType(h) == OBJ_MEMDC) ::DeleteDC(h);
  }
}

BOOL CDC::Attach(HDC dc) {
  if (dc == 0 || m_hDC != 0) return FALSE;
  m_hDC = dc;
  TheHandleMaps().dcs[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h != 0) {
    auto it = TheHandleMaps().dcs.find(h);
    if (it != TheHandleMaps().dcs.end() && it->second == this) TheHandleMaps().dcs.erase(it);
  }
  m_hDC = 0;
  return h;
}

// The handle's type is not looked at, unlike in CGdiObject::FromHandle: any unknown nonzero handle
// gets a plain CDC, owned by the temporary map.
CDC* CDC::FromHandle(HDC dc) {
  if (dc == 0) return nullptr;
  HandleMaps& m = TheHandleMaps();
  auto it = m.dcs.find(dc);
  if (it != m.dcs.end()) return it->second;
  auto t = m.tempDcs.find(dc);
  if (t != m.tempDcs.end()) return t->second.get();
  PurgeDeadGdi(m.tempDcs);
  auto o = std::make_unique<CDC>();
  o->m_hDC = dc;
  CDC* raw = o.get();
  m.tempDcs[dc] = std::move(o);
  return raw;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : 0)); }

BOOL CDC::DeleteDC() {
  if (m_hDC == 0) return FALSE;
  // Detaching comes first, so the wrapper is empty afterwards even when the system call fails.
  // CGdiObject::DeleteObject keeps its handle in that case.
  HDC h = Detach();
  return ::DeleteDC(h);
}

// Returns the pen that was selected before, so the caller can put it back. It may be a temporary
// wrapper, or null when the selection failed.
CPen* CDC::SelectObject(CPen* pen) {
  return static_cast<CPen*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pen != nullptr ? pen->m_hObject : 0)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return static_cast<CBrush*>(CGdiObject::FromHandle(::SelectObject(m_hDC, brush != nullptr ? brush->m_hObject : 0)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return static_cast<CBitmap*>(
      CGdiObject::FromHandle(::SelectObject(m_hDC, bitmap != nullptr ? bitmap->m_hObject : 0)));
}
CFont* CDC::SelectObject(CFont* font) {
  return static_cast<CFont*>(CGdiObject::FromHandle(::SelectObject(m_hDC, font != nullptr ? font->m_hObject : 0)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object != nullptr ? object->m_hObject : 0));
}
// A region becomes the clip region, and null removes the clipping. The result is the region's
// complexity code, not the previous object as in the other overloads.
int CDC::SelectObject(CRgn* region) { return ::SelectClipRgn(m_hDC, region != nullptr ? region->m_hObject : 0); }
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index)));
}
CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  return CPalette::FromHandle(::SelectPalette(m_hDC, palette != nullptr ? palette->m_hObject : 0, forceBackground));
}
UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

// A negative width or height extends left or up from the starting point: x = 10 with cx = -1 gives
// 10..9, swapped to 9..10, which fills column 9. Draw3dRect relies on this.
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  RECT r{x, y, x + cx, y + cy};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  FillSolidRect(&r, colour);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : 0); }
void CDC::FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : 0); }

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

// The second colour owns the top right and bottom left corners. For 0, 0, 10, 5 the top edge
// covers columns 0 to 8 and the left edge rows 0 to 3; the right edge then fills column 9 over
// rows 0 to 4, and the bottom edge row 4 over columns 0 to 9.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

// A null source passes a zero DC, which suits raster operations that read no source.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : 0, sx, sy, rop);
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text, count, &s);
  return CSize(s);
}

// The window must not be null here, unlike in CClientDC and CWindowDC. Its handle is kept because
// EndPaint needs it again in the destructor.
CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  // EndPaint gives the DC back, so the wrapper leaves the map first and the base destructor has
  // nothing left to handle.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

// A null window gives the DC of the whole screen. The handle is stored so that the release names
// the same window even if the CWnd has since let go of it.
CClientDC::CClientDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : 0) { Attach(::GetDC(m_hWnd)); }
// Detach both supplies the handle to release and empties the wrapper before ~CDC runs.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : 0) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
