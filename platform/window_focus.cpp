// Visibility, enabling, focus, activation, capture and key state.
#include "platform/window_state.h"

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- state ------------------------------------------------------------------------------------

BOOL ShowWindow(HWND window, int command) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  bool was = (w->style & WS_VISIBLE) != 0;
  WindowState& s = TheWindowState();
  if (command == SW_HIDE) {
    if (!was) return FALSE;
    w->style &= ~WS_VISIBLE;
    SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
    // The WM_SHOWWINDOW handler may destroy the window, so w is fetched again before use.
    if (!(w = Find(window))) return TRUE;
    if (qel::win::IsChildWindow(w)) {
      qel::win::InvalidateParentArea(w);
      if (s.focus != 0 && qel::win::InSubtree(window, s.focus)) SetFocus(w->parent);
    } else if (s.active == window) {
      HWND next = qel::win::NextActive(window);
      SetActiveWindow(next);
      // With no window left to activate, SetActiveWindow(0) leaves the focus where it was, so it
      // is cleared here.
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
  // Activation also happens when the window was already visible, so showing it again brings it to
  // the front.
  if (!qel::win::IsChildWindow(w) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) SetActiveWindow(window);
  return was;
}

BOOL IsWindowVisible(HWND window) {
  // Each ancestor must be visible too. The climb ends at the top-level window; a hidden owner
  // doesn't count.
  for (Window* w = Find(window); w != nullptr; w = qel::win::IsChildWindow(w) ? Find(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return Find(window) != nullptr;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = Find(window);
  if (w == nullptr) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
  } else if (!enable && !wasDisabled) {
    // Focus and capture are taken away before WM_ENABLE goes out, so the handler no longer finds
    // them on the disabled window or its children.
    w->style |= WS_DISABLED;
    WindowState& s = TheWindowState();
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
  WindowState& s = TheWindowState();
  HWND old = s.focus;
  if (window == 0) {
    if (old != 0) {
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
    // The old value is restored rather than cleared, so a nested SetFocus doesn't end the outer
    // call's mark early.
    bool saved = s.activatingForFocus;
    s.activatingForFocus = true;
    SetActiveWindow(root->hwnd);
    s.activatingForFocus = saved;
    // Activation runs handlers that may destroy the window or move the focus, so both are checked
    // afresh.
    if (!Find(window)) return 0;
    old = s.focus;
    if (old == window) return old;
  }
  s.focus = window;
  // The top-level window remembers which of its descendants last had the focus.
  if (root->hwnd != window) root->lastFocus = window;
  // The new focus is stored before either message, so GetFocus in a WM_KILLFOCUS handler already
  // gives the new window. If that handler moves the focus on, WM_SETFOCUS is skipped here.
  if (old != 0 && Find(old)) SendMessageA(old, WM_KILLFOCUS, static_cast<WPARAM>(window), 0);
  if (s.focus == window && Find(window)) SendMessageA(window, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return TheWindowState().focus; }

HWND SetActiveWindow(HWND window) {
  WindowState& s = TheWindowState();
  HWND old = s.active;
  if (window != 0) {
    Window* w = Find(window);
    if (w == nullptr) return 0;
    // A child handle stands for its top-level window, since only those become active.
    window = qel::win::Root(w)->hwnd;
  }
  if (window == old) return old;
  s.active = window;
  if (window != 0) qel::win::RaiseTop(window);
  if (Window* o = Find(old)) {
    o->ncDirty = true;
    SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), static_cast<LPARAM>(window));
  }
  // The deactivation handler may have activated another window or destroyed this one; WA_ACTIVE
  // would then be wrong.
  if (window != 0 && s.active == window && Find(window)) {
    Find(window)->ncDirty = true;
    SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), static_cast<LPARAM>(old));
  }
  return old;
}

HWND GetActiveWindow() { return TheWindowState().active; }
HWND GetForegroundWindow() { return TheWindowState().active; }
BOOL SetForegroundWindow(HWND window) { return Find(window) != nullptr && (SetActiveWindow(window), TRUE); }

HWND SetCapture(HWND window) {
  WindowState& s = TheWindowState();
  HWND old = s.capture;
  if (!Find(window)) return old;
  if (old == window) return old;
  s.capture = window;
  if (old != 0 && Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
  return old;
}

BOOL ReleaseCapture() {
  WindowState& s = TheWindowState();
  HWND old = s.capture;
  if (old == 0) return TRUE;
  // Cleared before the message, so a WM_CAPTURECHANGED handler that calls ReleaseCapture returns
  // at once instead of recursing.
  s.capture = 0;
  if (Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return TheWindowState().capture; }

SHORT GetKeyState(int virtualKey) {
  // Only the high bit is reported, which makes the result negative while the key is down; the
  // toggle bit stays 0. The mask keeps the index within 0 to 255.
  return TheWindowState().keys[virtualKey & 0xFF] ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0);
}
SHORT GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }
