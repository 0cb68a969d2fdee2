// Device contexts: window, screen and memory DCs and their drawing attributes.
#include "platform/gdi_internal.h"
#include "platform/handles.h"

using namespace qel::win::gdi;

namespace qel::win::gdi {

Dc* FindDc(HDC h) {
  auto it = TheGdiState().dcs.find(h);
  return it == TheGdiState().dcs.end() ? nullptr : it->second.get();
}

// The default objects count as selected from the start, so that FreeDc can release them like
// objects selected later. The bitmap stays 0 here; CreateCompatibleDC fills that slot.
std::shared_ptr<Dc> NewDc() {
  auto dc = std::make_shared<Dc>();
  dc->pen = GetStockObject(BLACK_PEN);
  dc->brush = GetStockObject(WHITE_BRUSH);
  dc->font = GetStockObject(SYSTEM_FONT);
  dc->palette = GetStockObject(DEFAULT_PALETTE);
  for (HGDIOBJ h : {dc->pen, dc->brush, dc->font, dc->palette})
    if (GdiObject* o = Obj(h)) ++o->selected;
  return dc;
}

HDC AddDc(std::shared_ptr<Dc> dc) {
  HDC h = qel::AllocHandle(qel::HandleKind::DeviceContext, dc);
  if (h == 0) return 0;
  TheGdiState().dcs[h] = std::move(dc);
  return h;
}

void Unselect(HGDIOBJ h) {
  if (GdiObject* o = Obj(h))
    if (o->selected > 0) --o->selected;
}

BOOL FreeDc(HDC h) {
  auto it = TheGdiState().dcs.find(h);
  if (it == TheGdiState().dcs.end()) return FALSE;
  Dc& dc = *it->second;
  // The handles must be read before the erase, since dc refers into the table entry. Dropping the
  // counts is what lets DeleteObject accept these objects again.
  for (HGDIOBJ o : {dc.pen, dc.brush, dc.font, dc.palette, dc.bitmap}) Unselect(o);
  TheGdiState().dcs.erase(it);
  qel::CloseHandleToken(h, qel::HandleKind::DeviceContext);
  return TRUE;
}

std::shared_ptr<Surface> Desktop() {
  GdiState& g = TheGdiState();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // A changed screen size gives a new surface, and a DC that holds the old one keeps it alive
  // through its shared pointer. After a failed Resize the empty surface does not match the screen
  // size, so the next call tries again.
  if (!g.desktop || g.desktop->width != w || g.desktop->height != h) {
    auto s = std::make_shared<Surface>();
    if (!s->Resize(w, h, GetSysColor(COLOR_DESKTOP))) s->Resize(0, 0, 0);
    g.desktop = s;
  }
  return g.desktop;
}

// A child window draws on its root window's surface; origin moves logical (0, 0) to the corner of
// the client area or the whole window. An area at (30, 50) puts logical (2, 3) at surface (32,
// 53).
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
    dc->surface = root->surface;
    RECT area = client ? qel::win::ClientInSurface(w) : qel::win::WindowInSurface(w);
    dc->origin = {area.left, area.top};
    // A hidden window keeps an empty base clip.
    if (IsWindowVisible(hwnd)) dc->baseClip = qel::win::VisibleRects(w, client);
  }
  return AddDc(dc);
}

}  // namespace qel::win::gdi

namespace qel::win {

void FillSurfaceRect(HDC h, const RECT& r, COLORREF colour) {
  if (Dc* dc = FindDc(h)) Fill(*dc, r, DrawColour(*dc, colour));
}

// The DCs stay in the table with their handles, so ReleaseDC can still free them after the window
// is gone.
void ForgetWindowDcs(HWND hwnd) {
  for (auto& [h, dc] : TheGdiState().dcs)
    if (dc->window == hwnd) dc->dead = true;
}

}  // namespace qel::win

// ---- device contexts --------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  if (TheGdiState().failDcs > 0) {
    --TheGdiState().failDcs;
    return 0;
  }
  auto dc = NewDc();
  // Must be set before SelectObject, which refuses a bitmap on a DC that is not a memory DC.
  dc->memory = true;
  HDC h = AddDc(dc);
  if (h != 0) SelectObject(h, StockBitmap());
  return h;
}

// Takes memory DCs; those from GetDC, GetWindowDC or BeginPaint go back through ReleaseDC, which
// in turn refuses memory DCs.
BOOL DeleteDC(HDC h) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || !dc->memory) return FALSE;
  return FreeDc(h);
}

HDC GetDC(HWND window) { return WindowDc(window, true); }
HDC GetWindowDC(HWND window) { return WindowDc(window, false); }

int ReleaseDC(HWND, HDC h) {
  Dc* dc = FindDc(h);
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
  // Cleared before WM_ERASEBKGND goes out, so an update recorded while the window handles that
  // message is not lost.
  w->hasUpdate = false;
  w->erase = false;
  Dc* dc = FindDc(h);
  RECT s = ToSurface(*dc, update);
  // Narrowed before the erase message, which keeps background painting through this DC inside the
  // update rectangle.
  qel::win::IntersectRects(dc->baseClip, s);
  paint->hdc = h;
  paint->rcPaint = update;
  paint->fErase = FALSE;
  // fErase ends up true only if an erase was pending and the window answered 0, leaving the
  // background to the caller.
  if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, h, 0) == 0;
  return h;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

HWND WindowFromDC(HDC h) {
  Dc* dc = FindDc(h);
  return dc == nullptr ? 0 : dc->window;
}

COLORREF SetBkColor(HDC h, COLORREF colour) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF old = dc->bk;
  // Stored as given: a PALETTEINDEX value is looked up when it is used, through the palette
  // selected at that time.
  dc->bk = colour;
  return old;
}
COLORREF GetBkColor(HDC h) {
  Dc* dc = FindDc(h);
  return dc == nullptr ? CLR_INVALID : dc->bk;
}
COLORREF SetTextColor(HDC h, COLORREF colour) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return CLR_INVALID;
  COLORREF old = dc->text;
  dc->text = colour;
  return old;
}
COLORREF GetTextColor(HDC h) {
  Dc* dc = FindDc(h);
  return dc == nullptr ? CLR_INVALID : dc->text;
}
int SetBkMode(HDC h, int mode) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int GetBkMode(HDC h) {
  Dc* dc = FindDc(h);
  return dc == nullptr ? 0 : dc->bkMode;
}
int SetPolyFillMode(HDC h, int mode) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->fillMode;
  dc->fillMode = mode;
  return old;
}
int GetPolyFillMode(HDC h) {
  Dc* dc = FindDc(h);
  return dc == nullptr ? 0 : dc->fillMode;
}

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
      return TheGdiState().paletteDisplay ? 8 : 24;
    case PLANES:
      return 1;
    case RASTERCAPS:
      return TheGdiState().paletteDisplay ? RC_PALETTE : 0;
    case SIZEPALETTE:
      return TheGdiState().paletteDisplay ? 256 : 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}
