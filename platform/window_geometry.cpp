// Rectangles, coordinates and window positions.
#include <algorithm>
#include <cstdint>

#include "platform/window_state.h"

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- geometry ---------------------------------------------------------------------------------

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }
BOOL CopyRect(RECT* dest, const RECT* source) {
  if (dest == nullptr || source == nullptr) return FALSE;
  *dest = *source;
  return TRUE;
}
BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
// A null pointer counts as empty, and so does a rectangle whose width or height is zero or
// negative.
BOOL IsRectEmpty(const RECT* rect) { return rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom; }
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) {
  if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
  // The edges are gathered in a local first, so dest may be the same rectangle as a or b.
  // {0,0,10,10} and {5,5,20,20} give {5,5,10,10}; rectangles that merely share an edge count as
  // disjoint.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *dest = {0, 0, 0, 0};
    return FALSE;
  }
  *dest = r;
  return TRUE;
}
BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b) {
  if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty source is left out, because its coordinates would otherwise stretch the result: an
  // all-zero rectangle would pull the union to the origin.
  if (IsRectEmpty(a)) {
    *dest = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *dest = *a;
  } else {
    *dest = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
             std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dest);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
// The right and bottom edges lie outside: {0,0,10,10} holds (9,9) but not (10,9), so two adjoining
// rectangles do not both claim a point.
BOOL PtInRect(const RECT* rect, POINT p) {
  return rect != nullptr && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product is taken in 64 bits so that it cannot overflow before the division. Half the
  // divisor is then added away from zero, which rounds ties outwards: 7 * 1 / 2 becomes 8 / 2 = 4,
  // and -7 * 1 / 2 becomes -8 / 2 = -4.
  int64_t p = int64_t{number} * numerator;
  int64_t half = std::abs(int64_t{denominator}) / 2;
  int64_t q = ((p < 0) != (denominator < 0)) ? (p - (p < 0 ? half : -half)) / denominator
                                             : (p + (p < 0 ? -half : half)) / denominator;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = qel::win::ScreenRect(w);
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  Window* w = Find(window);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = qel::win::ClientSize(w);
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  Window* w = Find(window);
  if (w == nullptr || point == nullptr) return FALSE;
  POINT o = qel::win::ClientOrigin(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  Window* w = Find(window);
  if (w == nullptr || point == nullptr) return FALSE;
  POINT o = qel::win::ClientOrigin(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  // Handle 0 stands for the screen, whose origin is (0,0). With client origins (100,50) for from
  // and (30,20) for to, points shift by (70,30).
  POINT a{0, 0}, b{0, 0};
  if (from != 0) {
    Window* w = Find(from);
    if (w == nullptr) return 0;
    a = qel::win::ClientOrigin(w);
  }
  if (to != 0) {
    Window* w = Find(to);
    if (w == nullptr) return 0;
    b = qel::win::ClientOrigin(w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  // Null points skip the shift, but the offset is still returned, dx in the low word and dy in the
  // high word.
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  RECT old = w->rect;
  // Putting the current values in place of the ignored arguments makes moved or sized come out
  // false below.
  if (flags & SWP_NOMOVE) {
    x = old.left;
    y = old.top;
  }
  if (flags & SWP_NOSIZE) {
    width = old.right - old.left;
    height = old.bottom - old.top;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!qel::win::SizeFits(width, height)) return FALSE;
  bool moved = x != old.left || y != old.top;
  bool sized = width != old.right - old.left || height != old.bottom - old.top;
  // The new surface is allocated and filled before the old one is dropped, so a failed Resize
  // leaves the window with its former size and pixels. Old pixels are not carried over.
  if (sized && w->surface) {
    auto s = std::make_shared<qel::win::Surface>();
    if (!s->Resize(width, height, GetSysColor(COLOR_WINDOW))) return FALSE;
    w->surface = s;
  }
  bool redraw = !(flags & SWP_NOREDRAW);
  // This has to run while w->rect still holds the old position, since that is the part of the
  // parent being uncovered.
  if ((moved || sized) && redraw && (w->style & WS_VISIBLE)) qel::win::InvalidateParentArea(w);
  w->rect = {x, y, x + width, y + height};
  if (moved || sized) w->ncDirty = true;
  if (moved) {
    SendMessageA(window, WM_MOVE, 0, MAKELPARAM(x, y));
  }
  if (sized) {
    // WM_SIZE carries the client size, not the window size: 100 x 100 with insets {4,22,4,4}
    // reports 92 x 74.
    RECT c = qel::win::ClientSize(w);
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
  }
  // The handlers above may have destroyed the window; the move itself counts as done.
  if (!Find(window)) return TRUE;
  // A size change invalidates even under SWP_NOREDRAW, because a resized surface starts out blank.
  if ((moved || sized) && (redraw || sized))
    RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

HWND WindowFromPoint(POINT point) { return qel::win::HitWindow(point, true); }

HWND ChildWindowFromPoint(HWND parent, POINT p) {
  Window* w = Find(parent);
  if (w == nullptr) return 0;
  RECT c = qel::win::ClientSize(w);
  if (!PtInRect(&c, p)) return 0;
  // Child rectangles are relative to this client area, as p is, so they compare directly. Only
  // direct children are tried, hidden and disabled ones included, and the earliest created wins.
  for (HWND child : w->children) {
    Window* cw = Find(child);
    if (cw != nullptr && PtInRect(&cw->rect, p)) return child;
  }
  return parent;
}
