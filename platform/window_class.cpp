// Window classes.
#include <algorithm>
#include <cstring>

#include "platform/dialogtemplate.h"
#include "platform/window_state.h"

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- classes ----------------------------------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* wc) {
  qel::win::EnsureClasses();
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return FALSE;
  auto& classes = TheWindowState().classes;
  // A name already in the table is refused rather than overwritten, so a built-in class can't be
  // replaced through this call.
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

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  auto& classes = TheWindowState().classes;
  auto it = classes.find(className);
  // Entries marked builtin stay in the table for good; to the caller they look like unknown names.
  if (it == classes.end() || it->second.builtin) return FALSE;
  // A class can't go while a window still carries its name. The comparison ignores case, so a
  // window of class "Panel" also blocks "PANEL".
  for (auto& [h, w] : TheWindowState().windows)
    if (strcasecmp(w->className.c_str(), className) == 0) return FALSE;
  classes.erase(it);
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc) {
  qel::win::EnsureClasses();
  if (className == nullptr || wc == nullptr) return FALSE;
  auto it = TheWindowState().classes.find(className);
  if (it == TheWindowState().classes.end()) return FALSE;
  *wc = WNDCLASSA{};
  wc->style = it->second.style;
  wc->lpfnWndProc = it->second.proc;
  wc->hbrBackground = it->second.brush;
  wc->hInstance = it->second.instance;
  // The name points into the table's own string, so the pointer dies with the entry when the class
  // is unregistered.
  wc->lpszClassName = it->second.name.c_str();
  return TRUE;
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
  Window* w = Find(window);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the terminator: with size 4, "Button" becomes "But" and 3 is returned.
  size_t n = std::min(w->className.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->className.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void qel::win::RegisterBuiltinClasses() {
  // Writes straight into the table instead of calling RegisterClassA, because this is where the
  // builtin mark gets set. An existing entry of the same name is overwritten.
  auto add = [](const char* name, WNDPROC proc, UINT style, HBRUSH brush) {
    ClassInfo c;
    c.name = name;
    c.proc = proc;
    c.style = style;
    c.brush = brush;
    c.builtin = true;
    TheWindowState().classes[name] = c;
  };
  add(kButtonClass, ButtonProc, 0, 0);
  add(kStaticClass, StaticProc, 0, 0);
  add(kProgressClass, ProgressProc, 0, 0);
  add(kDialogClass, DialogClassProc, CS_SAVEBITS, 0);
}
