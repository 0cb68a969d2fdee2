/*
 * Keeps a window system inside the process: classes, the window tree, focus, activation, capture,
 * pending repaints and system settings, all in one State object. Functions resolve handles through
 * Find and talk to windows with SendMessageA, whose handlers may destroy windows or move focus, so
 * state is generally updated before a message and handles are looked up again after it. Top-level
 * windows own a surface; children have coordinates relative to their parent's client area and are
 * mapped into the root's surface. Invalidation merely records a rectangle, and UpdateWindow later
 * turns it into WM_PAINT, parents before children.
 */
#include "platform/window.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogtemplate.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/window_internal.h"

namespace qel::win {
namespace {

// A registered class, from which CreateWindowExA copies procedure, style and brush into the new
// window. The builtin flag keeps UnregisterClassA from removing the entry.
struct ClassInfo {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HBRUSH brush = 0;
  HINSTANCE instance = 0;
  bool builtin = false;
};

// Makes class names case-insensitive keys: "Button" and "BUTTON" are the same entry because
// neither sorts before the other.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Looked up by position, so the order must follow the COLOR_* values.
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

// Shared state of the whole window layer. A live window is listed in windows, and also either in
// zorder, when top-level, or in its parent's children; handles in focus, active and capture are
// cleared by Remove when their window goes.
struct State {
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> zorder;  // top-level, topmost first
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  std::map<std::string, ClassInfo, CaseLess> classes;
  COLORREF colours[kSysColorCount];
  int metrics[kSystemMetricCount];
  // Number of coming CreateWindowExA calls that are made to fail.
  int failCreations = 0;
  std::map<UINT, HCURSOR> cursors;
  // Reverse of cursors, filled together with it by LoadCursorA.
  std::map<HCURSOR, UINT> cursorIds;
  // Count of SetCursor calls per cursor identifier; handles not in cursorIds count under 0.
  std::map<UINT, size_t> cursorSets;
  HCURSOR cursor = 0;
  bool keys[256] = {};
  POINT cursorPos{0, 0};
  std::vector<DestroyObserver> observers;
  // Serves one creation: CreateWindowExA takes it out before doing anything else.
  CreateHook createHook = nullptr;
  // True while SetFocus activates a root window on the way to focusing something inside it.
  bool activatingForFocus = false;

  State() { Reset(); }
  // Restores colours and metrics only; windows, classes, focus and cursors stay as they are.
  void Reset() {
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), colours);
    // Metrics not assigned below read as 0.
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
};

State& S() {
  static State* state = new State;  // lives through static destruction
  return *state;
}

void EnsureClasses() {
  static bool done = false;
  if (done) return;
  // Set before registering, so a nested call returns at once instead of registering again.
  done = true;
  RegisterBuiltinClasses();
}

// Goes by the parent link and not by WS_CHILD, so changing the style bits later does not turn a
// child into a top-level window or back.
bool IsChildWindow(const Window* w) { return w->parent != 0; }

// Climbs from h towards the top and also holds for h == root. Owner links are not followed, so an
// owned popup is outside its owner's subtree.
bool InSubtree(HWND root, HWND h) {
  for (Window* w = Find(h); w != nullptr; w = IsChildWindow(w) ? Find(w->parent) : nullptr)
    if (w->hwnd == root) return true;
  return false;
}

// Does nothing for a child, since zorder holds top-level windows only.
void RaiseTop(HWND h) {
  auto& z = S().zorder;
  auto it = std::find(z.begin(), z.end(), h);
  if (it == z.end()) return;
  z.erase(it);
  z.insert(z.begin(), h);
}

// The window size less the frame, at origin 0,0. With default metrics, a 100 x 50 window with
// thick frame and caption has insets 4, 22, 4, 4 and so a client area of 92 x 24. A window smaller
// than its frame gets 0, not a negative size.
RECT ClientSize(const Window* w) {
  RECT in = NonClientInsets(w);
  LONG cw = std::max<LONG>(0, (w->rect.right - w->rect.left) - in.left - in.right);
  LONG ch = std::max<LONG>(0, (w->rect.bottom - w->rect.top) - in.top - in.bottom);
  return {0, 0, cw, ch};
}

// Last step of destruction: drops the window from its parent, the z-order and each place that
// remembers its handle. A second call for the same handle has no effect.
void Remove(HWND h) {
  State& s = S();
  auto it = s.windows.find(h);
  if (it == s.windows.end()) return;
  // Keeps the object alive until the end of this function, after the map entry is erased.
  std::shared_ptr<Window> w = it->second;
  if (Window* p = Find(w->parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), h), c.end());
  }
  s.zorder.erase(std::remove(s.zorder.begin(), s.zorder.end(), h), s.zorder.end());
  // Otherwise a root would remember a focus window that no longer exists.
  for (auto& [hh, other] : s.windows)
    if (other->lastFocus == h) other->lastFocus = 0;
  if (s.focus == h) s.focus = 0;
  if (s.active == h) s.active = 0;
  if (s.capture == h) s.capture = 0;
  s.windows.erase(it);
  CloseHandleToken(h, HandleKind::Window);
  ForgetWindowDcs(h);
  // Observers run last: Find(h) already returns null, so they may use the handle only as a key.
  for (DestroyObserver o : s.observers) o(h);
}

// Sends WM_DESTROY to a parent before its children, while the whole subtree still exists.
void SendDestroy(HWND h) {
  if (!Find(h)) return;
  SendMessageA(h, WM_DESTROY, 0, 0);
  Window* w = Find(h);
  if (w == nullptr) return;
  // Iterates over a copy because handlers may change the child list; a child that has gone
  // meanwhile is skipped by the Find above.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) SendDestroy(c);
}

// Works bottom-up, the reverse of SendDestroy: children get WM_NCDESTROY and are removed before
// their parent.
void SendNcDestroy(HWND h) {
  Window* w = Find(h);
  if (w == nullptr) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) SendNcDestroy(c);
  // A child's handler may already have removed h; Remove copes with that too.
  if (Find(h)) SendMessageA(h, WM_NCDESTROY, 0, 0);
  Remove(h);
}

// Flags the whole subtree before messages go out, so that a handler calling DestroyWindow or
// SetFocus on one of these windows is refused.
void MarkDestroying(Window* w) {
  w->destroying = true;
  for (HWND c : w->children)
    if (Window* cw = Find(c)) MarkDestroying(cw);
}

// The window to activate when `leaving` stops being active.
HWND NextActive(HWND leaving) {
  Window* w = Find(leaving);
  if (w != nullptr) {
    // The owner comes first if it is visible and enabled, so closing a popup returns to the window
    // it belongs to.
    Window* o = Find(w->owner);
    if (o != nullptr && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->hwnd;
  }
  // Otherwise the topmost visible, enabled top-level window; 0 when there is none.
  for (HWND h : S().zorder) {
    Window* t = Find(h);
    if (h != leaving && t && !t->destroying && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED)) return h;
  }
  return 0;
}

void InvalidateParentArea(Window* w) {
  if (!IsChildWindow(w)) return;
  Window* p = Find(w->parent);
  if (p == nullptr || p->destroying) return;
  // A child's rect is already in its parent's client coordinates, so it can be passed on
  // unchanged.
  RECT r = w->rect;
  InvalidateRect(p->hwnd, &r, TRUE);
}

}  // namespace

// The pointer belongs to the map in State and lasts only until the window is removed. After
// sending a message, look the handle up again before using the pointer.
Window* Find(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  auto& m = S().windows;
  auto it = m.find(hwnd);
  return it == m.end() ? nullptr : it->second.get();
}

// Follows parent links, not owners, to the top-level window whose surface is drawn on. If a parent
// cannot be found, the last window reached is returned.
Window* Root(Window* w) {
  while (w != nullptr && IsChildWindow(w)) {
    Window* p = Find(w->parent);
    if (p == nullptr) break;
    w = p;
  }
  return w;
}

// Returns four widths (left, top, right, bottom), not a rectangle. One frame kind applies, the
// thickest first, and a client edge adds to it: with default metrics WS_CAPTION plus
// WS_EX_CLIENTEDGE gives 3 + 2 = 5 on each side and 5 + 18 = 23 at the top.
RECT NonClientInsetsFor(DWORD style, DWORD exStyle) {
  const int* m = S().metrics;
  int frame = 0;
  if (style & WS_THICKFRAME) frame = m[SM_CXFRAME];
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) frame = m[SM_CXDLGFRAME];
  else if (style & WS_BORDER) frame = m[SM_CXBORDER];
  if (exStyle & WS_EX_CLIENTEDGE) frame += m[SM_CXEDGE];
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so both are required; a plain border
  // has no caption.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? m[SM_CYCAPTION] : 0;
  return {frame, frame + caption, frame, frame};
}

RECT NonClientInsets(const Window* w) { return NonClientInsetsFor(w->style, w->exStyle); }

// Recurses through ClientOrigin up to the top-level window, whose rect is in screen coordinates. A
// child at 10,10 in a top-level parent at 100,100 with insets 4 and 22 lands at 114,132.
RECT ScreenRect(const Window* w) {
  RECT r = w->rect;
  if (IsChildWindow(w)) {
    if (Window* p = Find(w->parent)) {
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

// The surface starts at the root's outer corner, frame included, so the root itself maps to 0,0.
RECT WindowInSurface(const Window* w) {
  Window* root = Root(const_cast<Window*>(w));
  RECT rs = ScreenRect(root);
  RECT r = ScreenRect(w);
  OffsetRect(&r, -rs.left, -rs.top);
  return r;
}

RECT ClientInSurface(const Window* w) {
  RECT r = WindowInSurface(w);
  RECT in = NonClientInsets(w);
  RECT c = ClientSize(w);
  // c starts at 0,0, so its right and bottom are the client width and height.
  return {r.left + in.left, r.top + in.top, r.left + in.left + c.right, r.top + in.top + c.bottom};
}

// Computes what may be drawn for a window, in surface coordinates: its own area, cut to the client
// area of each ancestor, less what covers it. The result may be empty.
std::vector<RECT> VisibleRects(const Window* w, bool client) {
  std::vector<RECT> rects{client ? ClientInSurface(w) : WindowInSurface(w)};
  const Window* cur = w;
  while (IsChildWindow(cur)) {
    Window* p = Find(cur->parent);
    if (p == nullptr) break;
    IntersectRects(rects, ClientInSurface(p));
    // The test is made at each level of the climb, so siblings covering an ancestor cut the window
    // too.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND sib : p->children) {
        // Children are listed topmost first, so only siblings before this one lie above it.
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

// Refers to the live list, which changes when windows are created, activated or removed; copy it
// before sending messages during a loop.
const std::vector<HWND>& ZOrder() { return S().zorder; }

// A snapshot in handle order, which stays valid as a list while windows come and go.
std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  for (auto& [h, w] : S().windows) out.push_back(h);
  return out;
}

// Adding the same observer twice has no effect, so it is called once per removed window.
void AddDestroyObserver(DestroyObserver observer) {
  auto& o = S().observers;
  if (std::find(o.begin(), o.end(), observer) == o.end()) o.push_back(observer);
}

// The next CreateWindowExA uses up the hook, even when that creation fails.
void SetCreateHook(CreateHook hook) { S().createHook = hook; }
bool ActivatingForFocus() { return S().activatingForFocus; }
// The mask keeps the index within the 256 entries, as in GetKeyState.
void SetKeyDown(UINT vk, bool down) { S().keys[vk & 0xFF] = down; }
POINT& CursorPos() { return S().cursorPos; }

// Finds the topmost visible top-level window at a screen point, then descends to the deepest child
// there. With skipDisabled a disabled window is passed over, and the search goes on with what lies
// beneath it.
HWND HitWindow(POINT pt, bool skipDisabled) {
  for (HWND top : S().zorder) {
    Window* t = Find(top);
    if (t == nullptr || t->destroying || !(t->style & WS_VISIBLE)) continue;
    RECT r = ScreenRect(t);
    if (!PtInRect(&r, pt)) continue;
    if (skipDisabled && (t->style & WS_DISABLED)) continue;
    Window* cur = t;
    for (;;) {
      RECT client = ClientSize(cur);
      POINT o = ClientOrigin(cur);
      OffsetRect(&client, o.x, o.y);
      // On the frame or caption the search ends with the current window, as children lie within
      // the client area.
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
        // A child answering HTTRANSPARENT lets the point through to siblings below it or to the
        // parent.
        if (SendMessageA(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)) == HTTRANSPARENT) continue;
        next = cw;
        break;
      }
      if (next == nullptr) break;
      cur = next;
    }
    return cur->hwnd;
  }
  return 0;
}

// Draws frame and caption through a window DC and clears the dirty mark first, even when there is
// no frame to draw.
void PaintNonClient(Window* w) {
  w->ncDirty = false;
  RECT in = NonClientInsets(w);
  if (in.left == 0 && in.top == 0) return;
  HDC dc = GetWindowDC(w->hwnd);
  if (dc == 0) return;
  RECT r = w->rect;
  // The window DC has its origin at the window's own corner.
  OffsetRect(&r, -r.left, -r.top);
  int frame = in.left;
  // Draws the frame as nested one-pixel rings, the outermost in the window frame colour.
  for (int i = 0; i < frame; ++i) {
    RECT f = r;
    InflateRect(&f, -i, -i);
    HBRUSH b = SysColorBrush(i == 0 ? COLOR_WINDOWFRAME : COLOR_BTNFACE);
    FrameRect(dc, &f, b);
  }
  // The top inset exceeds the left one only when a caption was added.
  if (in.top > in.left) {
    // A child with a caption shows as active along with its root.
    bool active = S().active == Root(w)->hwnd;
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
using qel::win::Window;
using qel::win::S;
using qel::win::State;

// ---- classes ----------------------------------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* wc) {
  // Built-in classes must be present first, so that the duplicate check below also protects their
  // names.
  qel::win::EnsureClasses();
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return FALSE;
  auto& classes = S().classes;
  // An existing name is refused rather than replaced, ignoring case.
  if (classes.count(wc->lpszClassName)) return FALSE;
  qel::win::ClassInfo c;
  c.name = wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.brush = wc->hbrBackground;
  c.instance = wc->hInstance;
  classes[c.name] = c;
  return TRUE;
}

// Refuses built-in classes and classes that still have windows. The instance is not compared, as
// names are unique across modules here.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  auto& classes = S().classes;
  auto it = classes.find(className);
  if (it == classes.end() || it->second.builtin) return FALSE;
  for (auto& [h, w] : S().windows)
    if (strcasecmp(w->className.c_str(), className) == 0) return FALSE;
  classes.erase(it);
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc) {
  qel::win::EnsureClasses();
  if (className == nullptr || wc == nullptr) return FALSE;
  auto it = S().classes.find(className);
  if (it == S().classes.end()) return FALSE;
  *wc = WNDCLASSA{};
  wc->style = it->second.style;
  wc->lpfnWndProc = it->second.proc;
  wc->hbrBackground = it->second.brush;
  wc->hInstance = it->second.instance;
  // Points into the registry entry and lasts until the class is unregistered.
  wc->lpszClassName = it->second.name.c_str();
  return TRUE;
}

// The size includes the terminator: "Button" into a buffer of 4 gives "But" and returns 3.
int GetClassNameA(HWND window, LPSTR buffer, int size) {
  Window* w = Find(window);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  size_t n = std::min(w->className.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->className.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Enters the classes directly instead of through RegisterClassA, which would call EnsureClasses
// and could not set the builtin flag.
void qel::win::RegisterBuiltinClasses() {
  auto add = [](const char* name, WNDPROC proc, UINT style, HBRUSH brush) {
    ClassInfo c;
    c.name = name;
    c.proc = proc;
    c.style = style;
    c.brush = brush;
    c.builtin = true;
    S().classes[name] = c;
  };
  add(kButtonClass, ButtonProc, 0, 0);
  add(kStaticClass, StaticProc, 0, 0);
  add(kProgressClass, ProgressProc, 0, 0);
  add(kDialogClass, DialogClassProc, CS_SAVEBITS, 0);
}

// ---- creation and destruction -------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
  qel::win::EnsureClasses();
  State& s = S();
  // Taken out before the checks, so that a window created from inside a handler does not get this
  // hook too.
  qel::win::CreateHook hook = s.createHook;
  s.createHook = nullptr;
  if (className == nullptr) return 0;
  auto cls = s.classes.find(className);
  if (cls == s.classes.end()) return 0;
  // Only creations with a known class use up the count.
  if (s.failCreations > 0) {
    --s.failCreations;
    return 0;
  }
  Window* parentWindow = Find(parent);
  // WS_POPUP wins over WS_CHILD: such a window is top-level and owned.
  bool child = (style & WS_CHILD) && !(style & WS_POPUP);
  // A child needs a live parent; a top-level window may have none, but a given handle must exist.
  if (child && parentWindow == nullptr) return 0;
  if (parent != 0 && parentWindow == nullptr) return 0;
  // A default x overrides y as well, and a default width overrides the height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 320;
    height = 240;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!qel::win::SizeFits(width, height)) return 0;
  // Added in 64 bits because x + width may exceed an int. Keeping coordinates within half the
  // range leaves headroom when offsets are added later.
  if (int64_t{x} + width > INT32_MAX / 2 || int64_t{y} + height > INT32_MAX / 2 || x < INT32_MIN / 2 ||
      y < INT32_MIN / 2)
    return 0;

  auto w = std::make_shared<Window>();
  w->className = cls->second.name;
  // Both start as the class procedure; SetWindowLongPtrA replaces only proc, so classProc still
  // names the original.
  w->proc = w->classProc = cls->second.proc;
  w->classStyle = cls->second.style;
  w->classBrush = cls->second.brush;
  w->instance = instance;
  w->style = style;
  w->exStyle = exStyle;
  w->rect = {x, y, x + width, y + height};
  w->text = windowName != nullptr ? windowName : "";
  if (child) {
    w->parent = parent;
    // For a child the menu argument carries the control identifier.
    w->id = static_cast<UINT>(menuOrId);
  } else {
    // Ownership is between top-level windows, so a child passed as parent stands for its root.
    w->owner = parentWindow != nullptr ? qel::win::Root(parentWindow)->hwnd : 0;
    w->surface = std::make_shared<qel::win::Surface>();
    // Fails before a handle exists, so there is nothing to undo.
    if (!w->surface->Resize(width, height, GetSysColor(COLOR_WINDOW))) return 0;
  }
  w->ncDirty = true;
  HWND h = qel::AllocHandle(qel::HandleKind::Window, w);
  if (h == 0) return 0;
  w->hwnd = h;
  s.windows[h] = w;
  // A new child goes to the end, below its siblings, while a new top-level window goes to the
  // front, on top.
  if (child) parentWindow->children.push_back(h);
  else s.zorder.insert(s.zorder.begin(), h);
  // Runs before the first message, so the hook can prepare the window ahead of WM_NCCREATE.
  if (hook != nullptr) hook(h);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A zero result refuses the window. If the handler has destroyed it already, DestroyWindow just
  // returns FALSE.
  if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !Find(h)) {
    DestroyWindow(h);
    return 0;
  }
  // Here -1 is the refusal, unlike WM_NCCREATE, where it is 0.
  if (SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !Find(h)) {
    DestroyWindow(h);
    return 0;
  }
  Window* made = Find(h);
  made->created = true;
  if (made->style & WS_VISIBLE) {
    InvalidateRect(h, nullptr, TRUE);
    // The window is marked created and invalidated before activation, whose handlers may already
    // use it.
    if (!child) SetActiveWindow(h);
  }
  return h;
}

BOOL DestroyWindow(HWND window) {
  // The order is: owned windows, then capture, focus and activation move away, then WM_DESTROY
  // goes down the tree and WM_NCDESTROY comes back up. The destroying flag makes a nested call for
  // the same window return FALSE.
  Window* w = Find(window);
  if (w == nullptr || w->destroying) return FALSE;
  State& s = S();
  // Owned windows go first.
  std::vector<HWND> owned;
  // Handles are collected first because destroying a window changes the map being walked.
  for (auto& [h, other] : s.windows)
    if (other->owner == window) owned.push_back(h);
  for (HWND o : owned) DestroyWindow(o);
  // Handlers of the owned windows may have destroyed this one as well.
  w = Find(window);
  if (w == nullptr || w->destroying) return FALSE;
  qel::win::MarkDestroying(w);
  bool child = qel::win::IsChildWindow(w);
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (s.capture != 0 && qel::win::InSubtree(window, s.capture)) ReleaseCapture();
  if (s.focus != 0 && qel::win::InSubtree(window, s.focus)) {
    if (child) {
      Window* p = Find(w->parent);
      // A child hands focus to its parent, unless the parent is itself being destroyed.
      SetFocus(p != nullptr && !p->destroying ? p->hwnd : 0);
    } else {
      SetFocus(0);
    }
  }
  if (!child) {
    if (Window* cur = Find(window)) cur->style &= ~WS_VISIBLE;
    if (s.active == window) {
      HWND next = qel::win::NextActive(window);
      // Cleared before the message, so SetActiveWindow below finds no old window and does not send
      // a second WA_INACTIVE.
      s.active = 0;
      SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), static_cast<LPARAM>(next));
      if (next != 0) SetActiveWindow(next);
    }
  } else if (wasVisible) {
    // Lets the parent repaint the area the child covered, while its rect is still known.
    if (Window* cur = Find(window)) qel::win::InvalidateParentArea(cur);
  }
  qel::win::SendDestroy(window);
  qel::win::SendNcDestroy(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

// A window is not its own child; deeper descendants count.
BOOL IsChild(HWND parent, HWND window) {
  Window* w = Find(window);
  if (w == nullptr || parent == window) return FALSE;
  return qel::win::InSubtree(parent, window);
}

// A popup reports its owner; another top-level window reports 0 even if it has an owner.
HWND GetParent(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (qel::win::IsChildWindow(w)) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return 0;
}

// Works for child windows only. A new parent inside the window's own subtree is refused, as the
// parent links would form a loop. The rect is kept and now counts from the new parent's client
// area.
HWND SetParent(HWND window, HWND newParent) {
  Window* w = Find(window);
  Window* p = Find(newParent);
  if (w == nullptr || !qel::win::IsChildWindow(w) || p == nullptr || qel::win::InSubtree(window, newParent)) return 0;
  HWND old = w->parent;
  if (Window* op = Find(old)) {
    auto& c = op->children;
    c.erase(std::remove(c.begin(), c.end(), window), c.end());
  }
  w->parent = newParent;
  // Joins at the end, that is, below its new siblings.
  p->children.push_back(window);
  InvalidateRect(window, nullptr, TRUE);
  return old;
}

// Both lists run topmost first, so GW_CHILD gives the topmost child and GW_HWNDNEXT the window
// just below. A step past either end gives 0.
HWND GetWindow(HWND window, UINT relation) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (relation == GW_OWNER) return qel::win::IsChildWindow(w) ? 0 : w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  const std::vector<HWND>* list = &S().zorder;
  if (qel::win::IsChildWindow(w)) {
    Window* p = Find(w->parent);
    if (p == nullptr) return 0;
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), window);
  if (it == list->end()) return 0;
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return it + 1 == list->end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == list->begin() ? 0 : *(it - 1);
    default: return 0;
  }
}

HWND GetAncestor(HWND window, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (flags) {
    case GA_PARENT: return qel::win::IsChildWindow(w) ? w->parent : 0;
    case GA_ROOT: return qel::win::Root(w)->hwnd;
    case GA_ROOTOWNER: {
      Window* r = qel::win::Root(w);
      while (Window* o = Find(r->owner)) r = o;
      return r->hwnd;
    }
    default: return 0;
  }
}

// There is no desktop window object; 0 stands for the screen, as in MapWindowPoints.
HWND GetDesktopWindow() { return 0; }

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return static_cast<LONG_PTR>(w->instance);
    case GWL_ID: return static_cast<LONG_PTR>(w->id);
    // Going through LONG keeps the sign, so a style with the top bit set, such as WS_POPUP, reads
    // as negative.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    // Meaningful for dialogs only; other windows read 0.
    case DWLP_MSGRESULT: return w->isDialog ? w->msgResult : 0;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  // Read before the change, as the previous value is the result. A previous value of 0 looks the
  // same as a failure.
  LONG_PTR old = GetWindowLongPtrA(window, index);
  switch (index) {
    case GWLP_WNDPROC:
      // A null procedure is ignored and the old one stays in place.
      if (value != 0) w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_ID: w->id = static_cast<UINT>(value); break;
    // The frame is derived from the style, so it has to be drawn again.
    case GWL_STYLE: w->style = static_cast<DWORD>(value); w->ncDirty = true; break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); w->ncDirty = true; break;
    case GWLP_USERDATA: w->userData = value; break;
    case DWLP_MSGRESULT:
      if (w->isDialog) w->msgResult = value;
      break;
    default: return 0;
  }
  return old;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!Find(window)) return FALSE;
  // Sent as a message so that the window's procedure decides how the text is stored; null becomes
  // an empty text.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!Find(window) || buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
  if (!Find(window)) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetDlgCtrlID(HWND window) {
  Window* w = Find(window);
  return w != nullptr && qel::win::IsChildWindow(w) ? static_cast<int>(w->id) : 0;
}

// Searches direct children only; with duplicate identifiers the first, topmost one wins.
HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (d == nullptr) return 0;
  for (HWND c : d->children) {
    Window* cw = Find(c);
    if (cw != nullptr && static_cast<int>(cw->id) == id) return c;
  }
  return 0;
}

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
// A null rectangle counts as empty, and so does one with swapped edges.
BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom;
}
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) {
  if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Built in a local first, so dest may be the same object as a or b. Rectangles that merely touch
  // do not intersect.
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
  // An empty operand is left out; otherwise its coordinates would stretch the result.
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
// Right and bottom edges are outside, so adjacent rectangles share no point.
BOOL PtInRect(const RECT* rect, POINT p) {
  return rect != nullptr && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}
// Rounds to nearest with halves away from zero: 7 * 1 / 2 computes (7 + 1) / 2 = 4, and -7 * 1 / 2
// gives -4. The product is taken in 64 bits. A zero divisor or a result beyond int yields -1,
// which can also be a genuine result.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t p = int64_t{number} * numerator;
  int64_t half = std::abs(int64_t{denominator}) / 2;
  // Adds half the divisor in the direction of p's sign, since integer division truncates towards
  // zero.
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

// Shifts points between two client areas, where 0 means the screen. Returns the shift with x in
// the low word and y in the high word; an unknown handle returns 0 and leaves the points alone.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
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
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, 0, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Changes position and size, then reports and repaints what actually changed; showing or hiding is
// left to ShowWindow at the end. x and y are parent client coordinates for a child.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  RECT old = w->rect;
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
  if (sized && w->surface) {
    // The new surface is allocated before the window changes, so a failure leaves it as it was.
    // Old pixels are not carried over.
    auto s = std::make_shared<qel::win::Surface>();
    if (!s->Resize(width, height, GetSysColor(COLOR_WINDOW))) return FALSE;
    w->surface = s;
  }
  bool redraw = !(flags & SWP_NOREDRAW);
  // Must come before rect changes, as it is the old area that the parent has to repaint.
  if ((moved || sized) && redraw && (w->style & WS_VISIBLE)) qel::win::InvalidateParentArea(w);
  w->rect = {x, y, x + width, y + height};
  if (moved || sized) w->ncDirty = true;
  if (moved) {
    SendMessageA(window, WM_MOVE, 0, MAKELPARAM(x, y));
  }
  if (sized) {
    RECT c = qel::win::ClientSize(w);
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
  }
  // The WM_MOVE or WM_SIZE handler may have destroyed the window.
  if (!Find(window)) return TRUE;
  // A resize repaints even under SWP_NOREDRAW, because a top-level window has just received a
  // blank surface; a mere move honours the flag.
  if ((moved || sized) && (redraw || sized)) RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

// Disabled windows are skipped, so the point falls to what lies behind them.
HWND WindowFromPoint(POINT point) { return qel::win::HitWindow(point, true); }

// Takes a point in the parent's client coordinates and looks at direct children only, hidden and
// disabled ones included. Gives the parent when no child is hit and 0 outside its client area.
HWND ChildWindowFromPoint(HWND parent, POINT p) {
  Window* w = Find(parent);
  if (w == nullptr) return 0;
  RECT c = qel::win::ClientSize(w);
  if (!PtInRect(&c, p)) return 0;
  for (HWND child : w->children) {
    Window* cw = Find(child);
    if (cw != nullptr && PtInRect(&cw->rect, p)) return child;
  }
  return parent;
}

// ---- state ------------------------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  // The earlier visibility is the return value, not success or failure.
  bool was = (w->style & WS_VISIBLE) != 0;
  State& s = S();
  if (command == SW_HIDE) {
    if (!was) return FALSE;
    w->style &= ~WS_VISIBLE;
    SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
    if (!(w = Find(window))) return TRUE;
    if (qel::win::IsChildWindow(w)) {
      qel::win::InvalidateParentArea(w);
      // Focus must not stay in a hidden subtree.
      if (s.focus != 0 && qel::win::InSubtree(window, s.focus)) SetFocus(w->parent);
    } else if (s.active == window) {
      HWND next = qel::win::NextActive(window);
      SetActiveWindow(next);
      // With no window left to activate, focus is dropped here.
      if (next == 0 && s.focus != 0 && qel::win::InSubtree(window, s.focus)) SetFocus(0);
    }
    return TRUE;
  }
  if (!was) {
    w->style |= WS_VISIBLE;
    w->ncDirty = true;
    SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
    if (!Find(window)) return FALSE;
    RedrawWindow(window, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  // Activates even when the window was visible already, unless the command asks for no activation.
  if (!qel::win::IsChildWindow(w) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) SetActiveWindow(window);
  return was;
}

// Every ancestor must be visible as well. The final lookup gives FALSE for an unknown handle, for
// which the loop does not run.
BOOL IsWindowVisible(HWND window) {
  for (Window* w = Find(window); w != nullptr; w = qel::win::IsChildWindow(w) ? Find(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return Find(window) != nullptr;
}

// Returns whether the window was disabled before. A call that changes nothing sends no message.
BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
  } else if (!enable && !wasDisabled) {
    w->style |= WS_DISABLED;
    State& s = S();
    // A disabled subtree must keep neither focus nor capture.
    if (s.focus != 0 && qel::win::InSubtree(window, s.focus)) SetFocus(0);
    if (s.capture != 0 && qel::win::InSubtree(window, s.capture)) ReleaseCapture();
  } else {
    return wasDisabled;
  }
  SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(window, nullptr, TRUE);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = Find(window);
  return w != nullptr && !(w->style & WS_DISABLED);
}

HWND SetFocus(HWND window) {
  State& s = S();
  HWND old = s.focus;
  if (window == 0) {
    if (old != 0) {
      // Cleared before the message, so a handler asking GetFocus sees the new state.
      s.focus = 0;
      if (Find(old)) SendMessageA(old, WM_KILLFOCUS, 0, 0);
    }
    return old;
  }
  Window* w = Find(window);
  if (w == nullptr || w->destroying) return 0;
  if (old == window) return old;
  Window* root = qel::win::Root(w);
  if (root->hwnd != s.active) {
    // Saved and restored rather than reset to false, because handlers may call SetFocus again in
    // between.
    bool saved = s.activatingForFocus;
    s.activatingForFocus = true;
    SetActiveWindow(root->hwnd);
    s.activatingForFocus = saved;
    if (!Find(window)) return 0;
    // Activation handlers may have moved the focus, possibly to this very window, so the old value
    // is read again.
    old = s.focus;
    if (old == window) return old;
  }
  s.focus = window;
  // The root remembers which inner window last had focus.
  if (root->hwnd != window) root->lastFocus = window;
  if (old != 0 && Find(old)) SendMessageA(old, WM_KILLFOCUS, static_cast<WPARAM>(window), 0);
  // Skipped if the WM_KILLFOCUS handler moved the focus elsewhere or destroyed the window.
  if (s.focus == window && Find(window)) SendMessageA(window, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return S().focus; }

// A child stands for its root, and 0 deactivates without a successor. The old window is told
// first, then the new one.
HWND SetActiveWindow(HWND window) {
  State& s = S();
  HWND old = s.active;
  if (window != 0) {
    Window* w = Find(window);
    if (w == nullptr) return 0;
    window = qel::win::Root(w)->hwnd;
  }
  if (window == old) return old;
  // Set before either message, so handlers already see the new active window.
  s.active = window;
  if (window != 0) qel::win::RaiseTop(window);
  if (Window* o = Find(old)) {
    o->ncDirty = true;
    SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), static_cast<LPARAM>(window));
  }
  // The deactivation handler may have activated another window; then this one must not be told it
  // is active.
  if (window != 0 && s.active == window && Find(window)) {
    Find(window)->ncDirty = true;
    SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), static_cast<LPARAM>(old));
  }
  return old;
}

HWND GetActiveWindow() { return S().active; }
HWND GetForegroundWindow() { return S().active; }
BOOL SetForegroundWindow(HWND window) { return Find(window) != nullptr && (SetActiveWindow(window), TRUE); }

HWND SetCapture(HWND window) {
  State& s = S();
  HWND old = s.capture;
  // An unknown handle, 0 included, leaves the capture where it is; ReleaseCapture ends it.
  if (!Find(window)) return old;
  if (old == window) return old;
  s.capture = window;
  if (old != 0 && Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
  return old;
}

BOOL ReleaseCapture() {
  State& s = S();
  HWND old = s.capture;
  if (old == 0) return TRUE;
  // Cleared first, so a ReleaseCapture from within the handler finds nothing to do.
  s.capture = 0;
  if (Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return S().capture; }

SHORT GetKeyState(int virtualKey) {
  // The high bit makes the SHORT negative while the key is down; no toggle bit is reported.
  return S().keys[virtualKey & 0xFF] ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
SHORT GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

// ---- painting ---------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  // Adds an area, in client coordinates, to the pending update; null means the whole client area.
  // Nothing is painted here.
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  RECT client = qel::win::ClientSize(w);
  RECT r;
  if (rect == nullptr) r = client;
  else if (!IntersectRect(&r, rect, &client)) return TRUE;
  if (IsRectEmpty(&r)) return TRUE;
  // One bounding rectangle is kept: 0,0,10,10 and 90,90,100,100 merge into 0,0,100,100.
  if (w->hasUpdate) UnionRect(&w->update, &w->update, &r);
  else w->update = r;
  w->hasUpdate = true;
  // Once requested, erasing stays pending, even if later calls do not ask for it.
  if (erase) w->erase = true;
  // Without WS_CLIPCHILDREN the parent paints over its children, so those touched must repaint as
  // well.
  if (!(w->style & WS_CLIPCHILDREN)) {
    for (HWND c : std::vector<HWND>(w->children)) {
      Window* cw = Find(c);
      if (cw == nullptr || !(cw->style & WS_VISIBLE)) continue;
      RECT i;
      if (!IntersectRect(&i, &r, &cw->rect)) continue;
      RECT in = qel::win::NonClientInsets(cw);
      // From parent to child client coordinates: with the child at 10 and an inset of 3, a left
      // edge of 20 becomes 7.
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
  // The update is a single rectangle, so it is cleared only when fully covered; a partial
  // validation changes nothing.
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
  // The update stays recorded, so it can be painted once the window is shown.
  if (!IsWindowVisible(window)) return TRUE;
  if (w->ncDirty) qel::win::PaintNonClient(w);
  if (w->hasUpdate) {
    SendMessageA(window, WM_PAINT, 0, 0);
    if ((w = Find(window)) == nullptr) return TRUE;
    w->hasUpdate = false;  // a handler that never validates must not paint forever
    w->erase = false;
  }
  // Children follow their parent so that they end up on top of it. The list is copied because
  // paint handlers may change it.
  for (HWND c : std::vector<HWND>(w->children)) UpdateWindow(c);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  if (flags & RDW_INVALIDATE) {
    w->ncDirty = true;
    if (flags & RDW_ALLCHILDREN) {
      // Visits the descendants itself, because InvalidateRect stops at WS_CLIPCHILDREN, at hidden
      // children and at those outside the rectangle.
      std::vector<HWND> stack{window};
      while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        Window* cur = Find(h);
        if (cur == nullptr) continue;
        cur->ncDirty = true;
        // The rectangle applies to the given window; descendants are invalidated whole.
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

// ---- system colours, metrics, cursors -----------------------------------------------------------

DWORD GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  return S().colours[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  return qel::win::SysColorBrush(index);
}

BOOL SetSysColors(int count, const INT* indices, const COLORREF* colours) {
  if (count < 0 || (count > 0 && (indices == nullptr || colours == nullptr))) return FALSE;
  // Indices out of range are skipped without failing the call, and the top byte of a colour is
  // dropped.
  for (int i = 0; i < count; ++i)
    if (indices[i] >= 0 && indices[i] < kSysColorCount) S().colours[indices[i]] = colours[i] & 0x00FFFFFF;
  // Copied because WM_SYSCOLORCHANGE handlers may create, destroy or raise windows.
  std::vector<HWND> tops = S().zorder;
  for (HWND h : tops)
    if (Find(h)) SendMessageA(h, WM_SYSCOLORCHANGE, 0, 0);
  // The live list will do here: without RDW_UPDATENOW no messages are sent.
  for (HWND h : S().zorder) RedrawWindow(h, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index < 0 || index >= kSystemMetricCount) return 0;
  return S().metrics[index];
}

HCURSOR LoadCursorA(HINSTANCE instance, UINT id) {
  // Only the system cursors listed below exist, and those are asked for with a null instance.
  if (instance != 0) return 0;
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_APPSTARTING: break;
    default: return 0;
  }
  State& s = S();
  auto it = s.cursors.find(id);
  // Loading the same cursor again gives the same handle.
  if (it != s.cursors.end()) return it->second;
  HCURSOR h = qel::AllocHandle(qel::HandleKind::Cursor, std::make_shared<UINT>(id));
  if (h == 0) return 0;
  s.cursors[id] = h;
  s.cursorIds[h] = id;
  return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  HCURSOR old = s.cursor;
  s.cursor = cursor;
  // Counts each call, even one that sets the cursor already in place.
  ++s.cursorSets[qel::CursorId(cursor)];
  return old;
}

HCURSOR GetCursor() { return S().cursor; }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  *point = S().cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  S().cursorPos = {x, y};
  return TRUE;
}

namespace qel {

// Frame sizes are computed from the metrics on each use, so existing windows change their client
// area at once, without a message or repaint.
void SetSystemMetric(int index, int value) {
  if (index >= 0 && index < kSystemMetricCount) S().metrics[index] = value;
}

void ResetSystemSettings() { S().Reset(); }

// A negative count means none; a new call replaces what was left of the previous one.
void FailNextWindowCreations(int count) { S().failCreations = count < 0 ? 0 : count; }

size_t LiveWindowCount() { return S().windows.size(); }

UINT CursorId(HCURSOR cursor) {
  auto& ids = S().cursorIds;
  auto it = ids.find(cursor);
  return it == ids.end() ? 0 : it->second;
}

size_t CursorSetCount(UINT cursorId) {
  auto& sets = S().cursorSets;
  auto it = sets.find(cursorId);
  return it == sets.end() ? 0 : it->second;
}

// Forgets counts and the current cursor, but keeps the loaded handles, which stay usable.
void ResetCursorRecord() {
  S().cursorSets.clear();
  S().cursor = 0;
}

}  // namespace qel
