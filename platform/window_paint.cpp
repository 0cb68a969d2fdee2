// Invalidation, painting and the non-client frame.
#include <vector>

#include "platform/gdi.h"
#include "platform/window_state.h"

namespace qel::win {

void PaintNonClient(Window* w) {
  // Cleared before the early returns, so a window without a frame is not tried again on each
  // UpdateWindow.
  w->ncDirty = false;
  RECT in = NonClientInsets(w);
  if (in.left == 0 && in.top == 0) return;
  HDC dc = GetWindowDC(w->hwnd);
  if (dc == 0) return;
  RECT r = w->rect;
  OffsetRect(&r, -r.left, -r.top);
  int frame = in.left;
  // Draws the frame as nested one-pixel rings, the outermost in the window frame colour and the
  // others in the button face colour.
  for (int i = 0; i < frame; ++i) {
    RECT f = r;
    InflateRect(&f, -i, -i);
    HBRUSH b = SysColorBrush(i == 0 ? COLOR_WINDOWFRAME : COLOR_BTNFACE);
    FrameRect(dc, &f, b);
  }
  // The top inset exceeds the left one only by the caption height, so this tests for a caption.
  // Insets {4,22,4,4} put it at rows 4 to 21.
  if (in.top > in.left) {
    // A captioned child takes its colours from the state of its top-level window.
    bool active = TheWindowState().active == Root(w)->hwnd;
    RECT cap{frame, frame, r.right - frame, in.top};
    FillSurfaceRect(dc, cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT text = cap;
    text.left += 4;
    DrawTextA(dc, w->text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  ReleaseDC(w->hwnd, dc);
}

}  // namespace qel::win

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- painting ---------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  RECT client = qel::win::ClientSize(w);
  RECT r;
  if (rect == nullptr)
    r = client;
  else if (!IntersectRect(&r, rect, &client))
    return TRUE;
  if (IsRectEmpty(&r)) return TRUE;
  // The pending area is a single bounding box: {0,0,10,10} plus {50,50,60,60} becomes {0,0,60,60},
  // so the gap is repainted too.
  if (w->hasUpdate)
    UnionRect(&w->update, &w->update, &r);
  else
    w->update = r;
  w->hasUpdate = true;
  // A request to erase sticks until the area is validated or painted; a later call without erase
  // does not withdraw it.
  if (erase) w->erase = true;
  // Without WS_CLIPCHILDREN the parent paints over its children, so the visible ones it overlaps
  // must be repainted as well.
  if (!(w->style & WS_CLIPCHILDREN)) {
    for (HWND c : std::vector<HWND>(w->children)) {
      Window* cw = Find(c);
      if (cw == nullptr || !(cw->style & WS_VISIBLE)) continue;
      RECT i;
      if (!IntersectRect(&i, &r, &cw->rect)) continue;
      RECT in = qel::win::NonClientInsets(cw);
      // Converts from the parent's client coordinates to the child's: with the child at left 20
      // and a frame of 4, x = 30 becomes 6.
      OffsetRect(&i, -cw->rect.left - in.left, -cw->rect.top - in.top);
      if (in.left || in.top) cw->ncDirty = true;
      InvalidateRect(c, &i, erase);
    }
  }
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  // Validation is all or nothing: a rectangle that covers just part of the pending box leaves it
  // unchanged.
  if (rect == nullptr || (w->hasUpdate && rect->left <= w->update.left && rect->top <= w->update.top &&
                          rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
    w->hasUpdate = false;
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  if (rect != nullptr) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  return w->hasUpdate;
}

BOOL UpdateWindow(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  // A hidden window keeps its pending area for a later call.
  if (!IsWindowVisible(window)) return TRUE;
  if (w->ncDirty) qel::win::PaintNonClient(w);
  if (w->hasUpdate) {
    SendMessageA(window, WM_PAINT, 0, 0);
    // The WM_PAINT handler may destroy the window, so the pointer is fetched anew.
    if ((w = Find(window)) == nullptr) return TRUE;
    w->hasUpdate = false;  // a handler that never validates must not paint forever
    w->erase = false;
  }
  for (HWND c : std::vector<HWND>(w->children)) UpdateWindow(c);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  if (flags & RDW_INVALIDATE) {
    w->ncDirty = true;
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> stack{window};
      while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        Window* cur = Find(h);
        if (cur == nullptr) continue;
        cur->ncDirty = true;
        // Only the target is limited to rect, which is in its own coordinates; descendants are
        // invalidated whole.
        InvalidateRect(h, h == window ? rect : nullptr, (flags & RDW_ERASE) != 0);
        for (HWND c : cur->children) stack.push_back(c);
      }
    } else {
      InvalidateRect(window, rect, (flags & RDW_ERASE) != 0);
    }
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(window);
  return TRUE;
}
