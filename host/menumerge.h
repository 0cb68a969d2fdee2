// Menu bars the host shows for a class of windows, with the fragments modules merge into them.
// Every merged item remembers the module and menu resource it came from, so that removing the
// fragment takes back exactly what it added.
#pragma once

#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/wintypes.h"

namespace vhost {

struct MenuNode {
  std::string text;  // empty for a separator
  UINT id = 0;
  UINT flags = 0;  // MF_* bits
  std::vector<MenuNode> items;
  ULONG ownerModule = 0;  // 0: the host's own
  UINT ownerMenu = 0;
};

struct MenuBar {
  std::vector<MenuNode> popups;
  // Fragments merged, as (module, menu resource) pairs in merge order.
  std::vector<std::pair<ULONG, UINT>> fragments;
};

// The host's own bar for its 3D view windows and for its 2D document windows.
MenuBar HostView3DMenuBar();
MenuBar HostDocument2DMenuBar();
// A bar with no host items (a relaunched view's menu owner).
inline MenuBar EmptyMenuBar() { return {}; }

// Merges the fragment: a top-level popup whose text matches one of the bar's gets its items
// appended, any other is inserted before the host's "&Window" and "&Help" popups. The text is
// copied, so the bar outlives the module. False when the fragment is already merged.
bool MergeMenu(MenuBar& bar, const MenuResource& fragment, ULONG module);
// Takes the fragment's items back (popups it added go whole); false when it was not merged.
bool UnmergeMenu(MenuBar& bar, ULONG module, UINT menuId);

// Command identifiers of the bar's items that came from modules, in menu order.
std::vector<UINT> ModuleCommands(const MenuBar& bar);
// True when the bar holds an item with the command identifier.
bool HasCommand(const MenuBar& bar, UINT id);
// The bar as indented text, one item a line.
std::string DescribeMenuBar(const MenuBar& bar);

}  // namespace vhost
