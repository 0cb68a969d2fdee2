// The window table, the tree walks and where each window lies on its top-level surface.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/window_state.h"

namespace qel::win {

namespace {

// GetSysColor indexes this table by the COLOR_ constants, so the entries must keep exactly this
// order.
constexpr COLORREF kDefaultColours[kSysColorCount] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};

}  // namespace

// The constructor relies on this to fill both arrays, which have no initialisers of their own. It
// must write to its own members and not go through TheWindowState, whose static is still being
// initialised at that point. Metrics not set here read as 0.
void WindowState::Reset() {
  std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), colours);
  std::fill(std::begin(metrics), std::end(metrics), 0);
  metrics[SM_CXSCREEN] = 1024;
  metrics[SM_CYSCREEN] = 768;
  metrics[SM_CXVSCROLL] = 16;
  metrics[SM_CYHSCROLL] = 16;
  metrics[SM_CYCAPTION] = 18;
  metrics[SM_CXBORDER] = 1;
  metrics[SM_CYBORDER] = 1;
  metrics[SM_CXDLGFRAME] = 3;
  metrics[SM_CYDLGFRAME] = 3;
  metrics[SM_CXICON] = 32;
  metrics[SM_CYICON] = 32;
  metrics[SM_CXCURSOR] = 32;
  metrics[SM_CYCURSOR] = 32;
  metrics[SM_CXFRAME] = 4;
  metrics[SM_CYFRAME] = 4;
  metrics[SM_CXEDGE] = 2;
  metrics[SM_CYEDGE] = 2;
}

WindowState& TheWindowState() {
  static WindowState* state = new WindowState;  // lives through static destruction
  return *state;
}

void EnsureClasses() {
  static bool done = false;
  if (done) return;
  // Set before registering, so that a nested call returns at once instead of registering again.
  done = true;
  RegisterBuiltinClasses();
}

bool IsChildWindow(const Window* w) { return w->parent != 0; }

bool InSubtree(HWND root, HWND h) {
  // Climbs from h towards the top, so the cost depends on depth and not on the size of the
  // subtree. An unknown h gives false.
  for (Window* w = Find(h); w != nullptr; w = IsChildWindow(w) ? Find(w->parent) : nullptr)
    if (w->hwnd == root) return true;
  return false;
}

void RaiseTop(HWND h) {
  auto& z = TheWindowState().zorder;
  auto it = std::find(z.begin(), z.end(), h);
  // Child windows are not in this list, so raising one changes nothing.
  if (it == z.end()) return;
  z.erase(it);
  z.insert(z.begin(), h);
}

RECT ClientSize(const Window* w) {
  RECT in = NonClientInsets(w);
  // Frames larger than the window would give a negative size, hence the clamp to 0. As the origin
  // is (0,0), right and bottom double as width and height.
  LONG cw = std::max<LONG>(0, (w->rect.right - w->rect.left) - in.left - in.right);
  LONG ch = std::max<LONG>(0, (w->rect.bottom - w->rect.top) - in.top - in.bottom);
  return {0, 0, cw, ch};
}

void Remove(HWND h) {
  WindowState& s = TheWindowState();
  auto it = s.windows.find(h);
  if (it == s.windows.end()) return;
  // Keeps the object alive until this function ends, although its table entry is erased below.
  std::shared_ptr<Window> w = it->second;
  if (Window* p = Find(w->parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), h), c.end());
  }
  s.zorder.erase(std::remove(s.zorder.begin(), s.zorder.end(), h), s.zorder.end());
  // Clears leftover references, so that focus is not later handed back to a window that is gone.
  for (auto& [hh, other] : s.windows)
    if (other->lastFocus == h) other->lastFocus = 0;
  if (s.focus == h) s.focus = 0;
  if (s.active == h) s.active = 0;
  if (s.capture == h) s.capture = 0;
  s.windows.erase(it);
  CloseHandleToken(h, HandleKind::Window);
  ForgetWindowDcs(h);
  // Observers run last, when Find(h) already returns null; they can use the handle only as a key.
  for (DestroyObserver o : s.observers) o(h);
}

void SendDestroy(HWND h) {
  if (!Find(h)) return;
  // The parent hears WM_DESTROY before its children do. Its handler may destroy the window or
  // change the child list, so both are read again afterwards. Nothing is removed in this pass.
  SendMessageA(h, WM_DESTROY, 0, 0);
  Window* w = Find(h);
  if (w == nullptr) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) SendDestroy(c);
}

void SendNcDestroy(HWND h) {
  Window* w = Find(h);
  if (w == nullptr) return;
  // Removing a child erases it from w->children, so the loop needs its own copy. Children go
  // first, and the parent gets WM_NCDESTROY when they are already gone.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) SendNcDestroy(c);
  if (Find(h)) SendMessageA(h, WM_NCDESTROY, 0, 0);
  Remove(h);
}

void MarkDestroying(Window* w) {
  // The flag covers the whole subtree before it is taken down. NextActive and HitWindow pass over
  // flagged top-level windows, and InvalidateParentArea ignores flagged parents.
  w->destroying = true;
  for (HWND c : w->children)
    if (Window* cw = Find(c)) MarkDestroying(cw);
}

// The window to activate when `leaving` stops being active.
HWND NextActive(HWND leaving) {
  Window* w = Find(leaving);
  if (w != nullptr) {
    // A visible, enabled owner comes first, so closing an owned window returns to its owner even
    // if another window lies higher. Otherwise the topmost usable window is taken, or 0 if there
    // is none.
    Window* o = Find(w->owner);
    if (o != nullptr && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->hwnd;
  }
  for (HWND h : TheWindowState().zorder) {
    Window* t = Find(h);
    if (h != leaving && t && !t->destroying && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED)) return h;
  }
  return 0;
}

void InvalidateParentArea(Window* w) {
  if (!IsChildWindow(w)) return;
  Window* p = Find(w->parent);
  if (p == nullptr || p->destroying) return;
  // w->rect is already in the parent's client coordinates, which is what InvalidateRect expects.
  RECT r = w->rect;
  InvalidateRect(p->hwnd, &r, TRUE);
}

// The pointer belongs to the table and is valid until Remove drops the entry. Code that sends a
// message must therefore look the handle up again before using the window further.
Window* Find(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  auto& m = TheWindowState().windows;
  auto it = m.find(hwnd);
  return it == m.end() ? nullptr : it->second.get();
}

Window* Root(Window* w) {
  while (w != nullptr && IsChildWindow(w)) {
    Window* p = Find(w->parent);
    // With a parent that is no longer in the table, the last window reached serves as the root.
    if (p == nullptr) break;
    w = p;
  }
  return w;
}

RECT NonClientInsetsFor(DWORD style, DWORD exStyle) {
  const int* m = TheWindowState().metrics;
  int frame = 0;
  // The first matching style decides the thickness; they do not add up. Only the client edge is
  // added on top.
  if (style & WS_THICKFRAME)
    frame = m[SM_CXFRAME];
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    frame = m[SM_CXDLGFRAME];
  else if (style & WS_BORDER)
    frame = m[SM_CXBORDER];
  if (exStyle & WS_EX_CLIENTEDGE) frame += m[SM_CXEDGE];
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set. With the
  // default metrics that style alone gives a frame of 3 and insets {3,21,3,3}.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? m[SM_CYCAPTION] : 0;
  return {frame, frame + caption, frame, frame};
}

RECT NonClientInsets(const Window* w) { return NonClientInsetsFor(w->style, w->exStyle); }

RECT ScreenRect(const Window* w) {
  RECT r = w->rect;
  if (IsChildWindow(w)) {
    if (Window* p = Find(w->parent)) {
      // ScreenRect and ClientOrigin call each other up the parent chain until a top-level window
      // ends it. A child at (10,10) in a parent at (100,100) with insets {4,22,4,4} lands at
      // (114,132).
      POINT o = ClientOrigin(p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

POINT ClientOrigin(const Window* w) {
  RECT r = ScreenRect(w);
  RECT in = NonClientInsets(w);
  return {r.left + in.left, r.top + in.top};
}

RECT WindowInSurface(const Window* w) {
  Window* root = Root(const_cast<Window*>(w));
  RECT rs = ScreenRect(root);
  RECT r = ScreenRect(w);
  // The surface starts at the top-level window's outer corner, frame included, so the child of the
  // example in ScreenRect lies at (14,32) here.
  OffsetRect(&r, -rs.left, -rs.top);
  return r;
}

RECT ClientInSurface(const Window* w) {
  RECT r = WindowInSurface(w);
  RECT in = NonClientInsets(w);
  RECT c = ClientSize(w);
  return {r.left + in.left, r.top + in.top, r.left + in.left + c.right, r.top + in.top + c.bottom};
}

std::vector<RECT> VisibleRects(const Window* w, bool client) {
  std::vector<RECT> rects{client ? ClientInSurface(w) : WindowInSurface(w)};
  const Window* cur = w;
  while (IsChildWindow(cur)) {
    Window* p = Find(cur->parent);
    if (p == nullptr) break;
    // Each ancestor's client area clips the result, so a child cannot paint over the frame of any
    // window above it.
    IntersectRects(rects, ClientInSurface(p));
    // Tested at every level, so an ancestor with this style also loses the area of its own earlier
    // siblings.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND sib : p->children) {
        // Children are in creation order; stopping at the window itself cuts out only those
        // created before it, which lie on top.
        if (sib == cur->hwnd) break;
        Window* sw = Find(sib);
        if (sw && (sw->style & WS_VISIBLE)) SubtractRect(rects, WindowInSurface(sw));
      }
    }
    cur = p;
  }
  if (w->style & WS_CLIPCHILDREN) {
    for (HWND c : w->children) {
      Window* cw = Find(c);
      if (cw && (cw->style & WS_VISIBLE)) SubtractRect(rects, WindowInSurface(cw));
    }
  }
  return rects;
}

const std::vector<HWND>& ZOrder() { return TheWindowState().zorder; }

// Returns a copy, so callers can destroy windows during the walk; a handle may then be stale by
// the time it is reached.
std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  for (auto& [h, w] : TheWindowState().windows) out.push_back(h);
  return out;
}

void AddDestroyObserver(DestroyObserver observer) {
  auto& o = TheWindowState().observers;
  // Registering the same observer twice has no effect, so it is called once per window.
  if (std::find(o.begin(), o.end(), observer) == o.end()) o.push_back(observer);
}

void SetCreateHook(CreateHook hook) { TheWindowState().createHook = hook; }
bool ActivatingForFocus() { return TheWindowState().activatingForFocus; }
// The mask keeps the index within the 256 entries.
void SetKeyDown(UINT vk, bool down) { TheWindowState().keys[vk & 0xFF] = down; }
POINT& CursorPos() { return TheWindowState().cursorPos; }

HWND HitWindow(POINT pt, bool skipDisabled) {
  for (HWND top : TheWindowState().zorder) {
    Window* t = Find(top);
    if (t == nullptr || t->destroying || !(t->style & WS_VISIBLE)) continue;
    RECT r = ScreenRect(t);
    if (!PtInRect(&r, pt)) continue;
    // A disabled top-level window is passed over in favour of the next one below it.
    if (skipDisabled && (t->style & WS_DISABLED)) continue;
    Window* cur = t;
    for (;;) {
      RECT client = ClientSize(cur);
      POINT o = ClientOrigin(cur);
      OffsetRect(&client, o.x, o.y);
      // A point on the frame or caption belongs to this window, so its children are not tried.
      if (!PtInRect(&client, pt)) break;
      Window* next = nullptr;
      for (HWND c : cur->children) {
        Window* cw = Find(c);
        if (cw == nullptr || !(cw->style & WS_VISIBLE)) continue;
        RECT cr = ScreenRect(cw);
        if (!PtInRect(&cr, pt)) continue;
        if (skipDisabled && (cw->style & WS_DISABLED)) continue;
        POINT cp = pt;
        ScreenToClient(c, &cp);
        // A child that answers HTTRANSPARENT is skipped, and the point falls to a later sibling or
        // to the parent.
        if (SendMessageA(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)) == HTTRANSPARENT) continue;
        next = cw;
        break;
      }
      // No child claims the point, so cur is the deepest window under it.
      if (next == nullptr) break;
      cur = next;
    }
    return cur->hwnd;
  }
  return 0;
}

}  // namespace qel::win
