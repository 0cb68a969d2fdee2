// Shared internals of the framework classes: the maps from handles to their objects and the hooks
// that attach a window object as its window is created. Not for use outside platform/.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/afxwin.h"

namespace qel::afx {

struct HandleMaps {
  std::map<HWND, CWnd*> windows;                      // attached objects
  std::map<HWND, std::unique_ptr<CWnd>> tempWindows;  // FromHandle of foreign windows
  std::vector<std::unique_ptr<CWnd>> deadTempWindows;
  std::map<HGDIOBJ, CGdiObject*> objects;
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> tempObjects;
  std::map<HDC, CDC*> dcs;
  std::map<HDC, std::unique_ptr<CDC>> tempDcs;
  std::set<std::string> classNames;
  int waitDepth = 0;
  HCURSOR savedCursor = 0;
  ColorDialogHandler colorHandler;
  HWND mainWindow = 0;
  COLORREF customColours[16];
  HandleMaps() { std::fill(std::begin(customColours), std::end(customColours), RGB(255, 255, 255)); }
};

HandleMaps& TheHandleMaps();

// The message being handled, for Default().
struct CurrentMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
extern CurrentMessage g_current;

// The window object whose window CreateWindowExA is making (HookCreate attaches it).
extern CWnd* g_creating;

// Forgets the objects of destroyed windows; installed once, before the first attach.
void EnsureObserver();
void HookCreate(HWND hwnd);

// Temporary objects of handles that have since been deleted go, once there are many.
template <typename Map>
void PurgeDeadGdi(Map& temps) {
  if (temps.size() < 256) return;
  for (auto it = temps.begin(); it != temps.end();) {
    if (GetObjectType(it->first) == 0) {
      it->second->Detach();
      it = temps.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qel::afx

struct CWndAccess {
  static void SetSuper(CWnd* w, WNDPROC p) { w->m_pfnSuper = p; }
};
