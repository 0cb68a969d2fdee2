// Creating and destroying windows, their relations, window longs and texts.
#include <algorithm>
#include <cstdint>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/window_state.h"

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- creation and destruction -------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  qel::win::EnsureClasses();
  WindowState& s = TheWindowState();
  // The hook serves one call only. It is taken and cleared before the checks, so a failed creation
  // uses it up too, and windows created from inside a message handler don't inherit it.
  qel::win::CreateHook hook = s.createHook;
  s.createHook = nullptr;
  if (className == nullptr) return 0;
  auto cls = s.classes.find(className);
  if (cls == s.classes.end()) return 0;
  // While the counter is positive, each creation that names a known class fails and lowers it by
  // one.
  if (s.failCreations > 0) {
    --s.failCreations;
    return 0;
  }
  Window* parentWindow = Find(parent);
  // WS_POPUP wins over WS_CHILD: such a window is top-level and owned.
  bool child = (style & WS_CHILD) && !(style & WS_POPUP);
  if (child && parentWindow == nullptr) return 0;
  // A nonzero parent handle must be valid even for a top-level window, where it names the owner.
  if (parent != 0 && parentWindow == nullptr) return 0;
  // The default marker in x discards y as well, just as the one in width also replaces height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 320;
    height = 240;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!qel::win::SizeFits(width, height)) return 0;
  // The sums are done in 64 bits, so they can't overflow before the comparison. Every edge then
  // stays within half the int range.
  if (int64_t{x} + width > INT32_MAX / 2 || int64_t{y} + height > INT32_MAX / 2 || x < INT32_MIN / 2 ||
      y < INT32_MIN / 2)
    return 0;

  auto w = std::make_shared<Window>();
  w->className = cls->second.name;
  // SetWindowLongPtrA replaces only proc, so classProc still holds the class's own procedure after
  // subclassing.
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
    // For a child the menu argument carries its control id.
    w->id = static_cast<UINT>(menuOrId);
  } else {
    // Ownership is held between top-level windows: passing a button as parent makes the button's
    // root the owner.
    w->owner = parentWindow != nullptr ? qel::win::Root(parentWindow)->hwnd : 0;
    w->surface = std::make_shared<qel::win::Surface>();
    // Failure here needs no cleanup, because the window has not been entered anywhere yet and the
    // shared pointer frees it.
    if (!w->surface->Resize(width, height, GetSysColor(COLOR_WINDOW))) return 0;
  }
  w->ncDirty = true;
  HWND h = qel::AllocHandle(qel::HandleKind::Window, w);
  if (h == 0) return 0;
  w->hwnd = h;
  // The window is entered in the tables before the first message goes out, so handlers running
  // during creation can already use its handle.
  s.windows[h] = w;
  // A new child goes last among its siblings, a new top-level window first in the z-order.
  if (child)
    parentWindow->children.push_back(h);
  else
    s.zorder.insert(s.zorder.begin(), h);
  // Runs after registration but ahead of WM_NCCREATE, so what it sets up is in place for the first
  // message.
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
  // WM_NCCREATE refuses with 0, WM_CREATE below with -1. The extra Find covers a handler that
  // destroyed the window itself; DestroyWindow then just returns FALSE.
  if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !Find(h)) {
    DestroyWindow(h);
    return 0;
  }
  if (SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !Find(h)) {
    DestroyWindow(h);
    return 0;
  }
  Window* made = Find(h);
  made->created = true;
  if (made->style & WS_VISIBLE) {
    InvalidateRect(h, nullptr, TRUE);
    if (!child) SetActiveWindow(h);
  }
  return h;
}

BOOL DestroyWindow(HWND window) {
  Window* w = Find(window);
  if (w == nullptr || w->destroying) return FALSE;
  WindowState& s = TheWindowState();
  // Owned windows go first.
  std::vector<HWND> owned;
  // Handles are gathered first because the recursive calls change the windows table, which must
  // not happen while it is being walked.
  for (auto& [h, other] : s.windows)
    if (other->owner == window) owned.push_back(h);
  for (HWND o : owned) DestroyWindow(o);
  // Destroying the owned windows runs their handlers, which may have destroyed this one too, so
  // the old pointer can't be trusted.
  w = Find(window);
  if (w == nullptr || w->destroying) return FALSE;
  // Marked before any message goes out: from here SetFocus refuses the window and a nested
  // DestroyWindow returns FALSE instead of starting over.
  qel::win::MarkDestroying(w);
  bool child = qel::win::IsChildWindow(w);
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (s.capture != 0 && qel::win::InSubtree(window, s.capture)) ReleaseCapture();
  if (s.focus != 0 && qel::win::InSubtree(window, s.focus)) {
    if (child) {
      Window* p = Find(w->parent);
      // The focus goes up to the parent unless that is being destroyed as well.
      SetFocus(p != nullptr && !p->destroying ? p->hwnd : 0);
    } else {
      SetFocus(0);
    }
  }
  if (!child) {
    if (Window* cur = Find(window)) cur->style &= ~WS_VISIBLE;
    if (s.active == window) {
      HWND next = qel::win::NextActive(window);
      // Cleared before the message, so that SetActiveWindow below finds no previous window and
      // doesn't send WA_INACTIVE a second time.
      s.active = 0;
      SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), static_cast<LPARAM>(next));
      if (next != 0) SetActiveWindow(next);
    }
  } else if (wasVisible) {
    if (Window* cur = Find(window)) qel::win::InvalidateParentArea(cur);
  }
  qel::win::SendDestroy(window);
  qel::win::SendNcDestroy(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

BOOL IsChild(HWND parent, HWND window) {
  Window* w = Find(window);
  if (w == nullptr || parent == window) return FALSE;
  return qel::win::InSubtree(parent, window);
}

// For a popup the result is the owner, so a dialog gets the window that owns it. Other top-level
// windows give 0 even when they have an owner.
HWND GetParent(HWND window) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (qel::win::IsChildWindow(w)) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return 0;
}

HWND SetParent(HWND window, HWND newParent) {
  Window* w = Find(window);
  Window* p = Find(newParent);
  // The subtree test stops a window from being placed under itself or its own descendant, which
  // would make the parent chain endless.
  if (w == nullptr || !qel::win::IsChildWindow(w) || p == nullptr || qel::win::InSubtree(window, newParent)) return 0;
  HWND old = w->parent;
  if (Window* op = Find(old)) {
    auto& c = op->children;
    c.erase(std::remove(c.begin(), c.end(), window), c.end());
  }
  w->parent = newParent;
  p->children.push_back(window);
  InvalidateRect(window, nullptr, TRUE);
  return old;
}

HWND GetWindow(HWND window, UINT relation) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (relation == GW_OWNER) return qel::win::IsChildWindow(w) ? 0 : w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  // Siblings are the parent's children for a child window and the z-order for a top-level one,
  // where the front is the topmost.
  const std::vector<HWND>* list = &TheWindowState().zorder;
  if (qel::win::IsChildWindow(w)) {
    Window* p = Find(w->parent);
    if (p == nullptr) return 0;
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), window);
  if (it == list->end()) return 0;
  switch (relation) {
    case GW_HWNDFIRST:
      return list->front();
    case GW_HWNDLAST:
      return list->back();
    case GW_HWNDNEXT:
      return it + 1 == list->end() ? 0 : *(it + 1);
    case GW_HWNDPREV:
      return it == list->begin() ? 0 : *(it - 1);
    default:
      return 0;
  }
}

HWND GetAncestor(HWND window, UINT flags) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (flags) {
    case GA_PARENT:
      return qel::win::IsChildWindow(w) ? w->parent : 0;
    case GA_ROOT:
      return qel::win::Root(w)->hwnd;
    // Climbs to the top-level window and then from owner to owner until one has none.
    case GA_ROOTOWNER: {
      Window* r = qel::win::Root(w);
      while (Window* o = Find(r->owner)) r = o;
      return r->hwnd;
    }
    default:
      return 0;
  }
}

HWND GetDesktopWindow() { return 0; }

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return static_cast<LONG_PTR>(w->instance);
    case GWL_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
      // Going through LONG extends the sign, so a style with WS_POPUP (0x80000000) comes back
      // negative on 64-bit builds.
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
      return w->userData;
    case DWLP_MSGRESULT:
      return w->isDialog ? w->msgResult : 0;
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  // Read before the switch overwrites it. An index that can't be set, such as GWL_HINSTANCE, still
  // returns 0.
  LONG_PTR old = GetWindowLongPtrA(window, index);
  switch (index) {
    case GWLP_WNDPROC:
      // Zero is ignored so that the window keeps a procedure to call.
      if (value != 0) w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_ID:
      w->id = static_cast<UINT>(value);
      break;
    case GWL_STYLE:
      w->style = static_cast<DWORD>(value);
      w->ncDirty = true;
      break;
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      w->ncDirty = true;
      break;
    case GWLP_USERDATA:
      w->userData = value;
      break;
    case DWLP_MSGRESULT:
      if (w->isDialog) w->msgResult = value;
      break;
    default:
      return 0;
  }
  return old;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!Find(window)) return FALSE;
  // Text goes through messages, so a window procedure can act on the change, as the buttons do by
  // repainting. Null is passed on as empty text.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!Find(window) || buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(
      SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
  if (!Find(window)) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetDlgCtrlID(HWND window) {
  Window* w = Find(window);
  // Top-level windows report 0, as their menu argument isn't stored as an id.
  return w != nullptr && qel::win::IsChildWindow(w) ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = Find(dialog);
  if (d == nullptr) return 0;
  // Looks at direct children only; if two share an id, the earlier one wins.
  for (HWND c : d->children) {
    Window* cw = Find(c);
    if (cw != nullptr && static_cast<int>(cw->id) == id) return c;
  }
  return 0;
}
