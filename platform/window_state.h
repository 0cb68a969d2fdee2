// The window layer's process-wide state and the tree walks its parts share. Not for use outside
// platform/.
#pragma once

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_internal.h"

namespace qel::win {

struct ClassInfo {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HBRUSH brush = 0;
  HINSTANCE instance = 0;
  bool builtin = false;
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

struct WindowState {
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> zorder;  // top-level, topmost first
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  std::map<std::string, ClassInfo, CaseLess> classes;
  COLORREF colours[kSysColorCount];
  int metrics[kSystemMetricCount];
  int failCreations = 0;
  std::map<UINT, HCURSOR> cursors;
  std::map<HCURSOR, UINT> cursorIds;
  std::map<UINT, size_t> cursorSets;
  HCURSOR cursor = 0;
  bool keys[256] = {};
  POINT cursorPos{0, 0};
  std::vector<DestroyObserver> observers;
  CreateHook createHook = nullptr;
  bool activatingForFocus = false;

  WindowState() { Reset(); }
  void Reset();  // the default colours and metrics
};

WindowState& TheWindowState();

// Registers the built-in classes on first use.
void EnsureClasses();
bool IsChildWindow(const Window* w);
// True when `h` is `root` or one of its descendants.
bool InSubtree(HWND root, HWND h);
void RaiseTop(HWND h);
RECT ClientSize(const Window* w);
// Sends WM_DESTROY to the window, then to its children.
void SendDestroy(HWND h);
// Sends WM_NCDESTROY to the children, then to the window, and forgets each.
void SendNcDestroy(HWND h);
void MarkDestroying(Window* w);
// Forgets a window that has had WM_NCDESTROY: its entry, z-order place, focus, DCs.
void Remove(HWND h);
// The window to activate when `leaving` stops being active.
HWND NextActive(HWND leaving);
void InvalidateParentArea(Window* w);

}  // namespace qel::win
