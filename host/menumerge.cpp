/*
 * Builds the host's two menu bars as trees of nodes, and merges module menu fragments into such a
 * tree or takes them out again. Each node carries the module and menu id that put it there, with 0
 * for the host's own nodes, and removal and the command listing decide by that pair. MergeMenu
 * notes the pair in the bar's fragment list; the list refuses a second merge, and UnmergeMenu
 * needs the entry before it touches the tree. The helpers walk the tree by recursion and work on
 * plain data, without a real window menu.
 */
#include "host/menumerge.h"

#include <algorithm>
#include <sstream>

#include "host/hostids.h"

namespace vhost {
namespace {

MenuNode Command(const char* text, UINT id) { return MenuNode{text, id, MF_STRING, {}, 0, 0}; }
MenuNode Separator() { return MenuNode{"", 0, MF_SEPARATOR, {}, 0, 0}; }
MenuNode Popup(const char* text, std::vector<MenuNode> items) {
  return MenuNode{text, 0, MF_POPUP, std::move(items), 0, 0};
}

// Copies the item with its whole subtree and stamps every node with the same owner, so a later
// removal can recognise nested items too. A null text becomes an empty string.
MenuNode CopyItem(const MenuItemResource& item, ULONG module, UINT menuId) {
  MenuNode node;
  node.text = item.text ? item.text : "";
  node.id = item.id;
  node.flags = item.flags;
  node.ownerModule = module;
  node.ownerMenu = menuId;
  if (item.items != nullptr)
    for (size_t i = 0; i < item.itemCount; ++i) node.items.push_back(CopyItem(item.items[i], module, menuId));
  return node;
}

// Host nodes have owner 0, 0, so the test against module 0 keeps a call with zeros from claiming
// them.
bool IsOwnedBy(const MenuNode& node, ULONG module, UINT menuId) {
  return node.ownerModule == module && node.ownerMenu == menuId && module != 0;
}

bool HasForeignItems(const MenuNode& node, ULONG module, UINT menuId) {
  for (const MenuNode& n : node.items)
    if (!IsOwnedBy(n, module, menuId) || HasForeignItems(n, module, menuId)) return true;
  return false;
}

void RemoveOwned(std::vector<MenuNode>& items, ULONG module, UINT menuId) {
  for (auto it = items.begin(); it != items.end();) {
    // A popup of this fragment goes with its subtree only if nothing below it, at any depth, has
    // another owner. Otherwise the recursion below strips just this fragment's items from it.
    if (IsOwnedBy(*it, module, menuId) && !HasForeignItems(*it, module, menuId)) {
      it = items.erase(it);
      continue;
    }
    RemoveOwned(it->items, module, menuId);
    // A popup another fragment joined stays for it, now in that fragment's name.
    if (IsOwnedBy(*it, module, menuId) && !it->items.empty()) {
      // The recursion has already run, so the first remaining item belongs to someone else.
      // Example: module 5 adds a popup with one item and module 7 appends another; unmerging 5
      // drops its item and hands the popup to 7, whose own unmerge can then remove it.
      it->ownerModule = it->items.front().ownerModule;
      it->ownerMenu = it->items.front().ownerMenu;
    }
    ++it;
  }
}

void CollectCommands(const std::vector<MenuNode>& items, std::vector<UINT>& out) {
  for (const MenuNode& n : items) {
    // Popups and separators made here have id 0 and are passed over. An id used by several items
    // is listed once, at its first place in the menu.
    if (n.ownerModule != 0 && n.id != 0 && std::find(out.begin(), out.end(), n.id) == out.end()) out.push_back(n.id);
    CollectCommands(n.items, out);
  }
}

bool FindCommand(const std::vector<MenuNode>& items, UINT id) {
  for (const MenuNode& n : items)
    if (n.id == id || FindCommand(n.items, id)) return true;
  return false;
}

void Describe(std::ostringstream& text, const std::vector<MenuNode>& items, int depth) {
  for (const MenuNode& n : items) {
    text << std::string(static_cast<size_t>(depth) * 2, ' ');
    if (n.flags & MF_SEPARATOR) {
      text << "----";
    } else {
      text << n.text;
      if (n.flags & MF_POPUP) text << " >";
      if (n.id != 0) text << " [" << n.id << "]";
      if (n.flags & MF_GRAYED) text << " (grayed)";
    }
    if (n.ownerModule != 0) text << "  {module " << n.ownerModule << ", menu " << n.ownerMenu << "}";
    text << "\n";
    Describe(text, n.items, depth + 1);
  }
}

}  // namespace

MenuBar HostView3DMenuBar() {
  MenuBar bar;
  bar.popups = {
      Popup("&File", {Command("&Open...", ID_HOST_FILE_OPEN), Command("&Close", ID_HOST_FILE_CLOSE), Separator(),
                      Command("E&xit", ID_HOST_FILE_EXIT)}),
      Popup("&View",
            {Command("&Fit All", ID_HOST_VIEW_FIT), Command("&Background Colour...", ID_HOST_VIEW_BACKGROUND)}),
      Popup("&Actions", {Command("&Rotate", ID_HOST_ACTION_ROTATE)}),
      Popup("&Window", {Command("&Cascade", ID_HOST_WINDOW_CASCADE)}),
      Popup("&Help", {Command("&About Viewer...", ID_HOST_HELP_ABOUT)}),
  };
  return bar;
}

MenuBar HostDocument2DMenuBar() {
  MenuBar bar;
  bar.popups = {
      Popup("&File", {Command("&Open...", ID_HOST_FILE_OPEN), Command("&Close", ID_HOST_FILE_CLOSE), Separator(),
                      Command("E&xit", ID_HOST_FILE_EXIT)}),
      Popup("&Edit", {Command("&Undo", ID_HOST_EDIT_UNDO), Command("&Delete", ID_HOST_EDIT_DELETE)}),
      Popup("&Actions", {Command("&Select", ID_HOST_ACTION_SELECT)}),
      Popup("&Window", {Command("&Cascade", ID_HOST_WINDOW_CASCADE)}),
      Popup("&Help", {Command("&About Viewer...", ID_HOST_HELP_ABOUT)}),
  };
  return bar;
}

bool MergeMenu(MenuBar& bar, const MenuResource& fragment, ULONG module) {
  std::pair<ULONG, UINT> key{module, fragment.id};
  // Checked before the first change, so a refused merge leaves the bar as it was.
  if (std::find(bar.fragments.begin(), bar.fragments.end(), key) != bar.fragments.end()) return false;
  for (size_t i = 0; i < fragment.itemCount; ++i) {
    const MenuItemResource& top = fragment.items[i];
    const std::string text = top.text ? top.text : "";
    auto same = std::find_if(bar.popups.begin(), bar.popups.end(), [&](const MenuNode& n) {
      // The match is on the exact text, ampersand included, and also finds popups that other
      // modules added. Items without text match nothing, so they are not lumped together.
      return (n.flags & MF_POPUP) && !text.empty() && n.text == text;
    });
    if (same != bar.popups.end() && (top.flags & MF_POPUP)) {
      // Just the children are copied; the popup they join keeps its owner and so outlasts this
      // fragment.
      for (size_t j = 0; j < top.itemCount; ++j) same->items.push_back(CopyItem(top.items[j], module, fragment.id));
      continue;
    }
    // A popup of its own goes before the host's window and help menus, as users expect.
    auto at = std::find_if(bar.popups.begin(), bar.popups.end(), [](const MenuNode& n) {
      // The owner test keeps a module's own "&Window" or "&Help" from serving as the marker.
      // Without a host popup of that name the search yields the end and the item is appended. The
      // place is looked up for each item because an insert invalidates iterators, and items
      // inserted one after another keep the fragment's order.
      return n.ownerModule == 0 && (n.text == "&Window" || n.text == "&Help");
    });
    bar.popups.insert(at, CopyItem(top, module, fragment.id));
  }
  bar.fragments.push_back(key);
  return true;
}

bool UnmergeMenu(MenuBar& bar, ULONG module, UINT menuId) {
  std::pair<ULONG, UINT> key{module, menuId};
  auto it = std::find(bar.fragments.begin(), bar.fragments.end(), key);
  if (it == bar.fragments.end()) return false;
  bar.fragments.erase(it);
  RemoveOwned(bar.popups, module, menuId);
  return true;
}

std::vector<UINT> ModuleCommands(const MenuBar& bar) {
  std::vector<UINT> out;
  CollectCommands(bar.popups, out);
  return out;
}

bool HasCommand(const MenuBar& bar, UINT id) { return FindCommand(bar.popups, id); }

std::string DescribeMenuBar(const MenuBar& bar) {
  std::ostringstream text;
  Describe(text, bar.popups, 0);
  return text.str();
}

}  // namespace vhost
