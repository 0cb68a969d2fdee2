// Menu bar fragments that the host merges into its 3D view and 2D document windows.
#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {
namespace {

constexpr MenuItemResource Separator() { return {nullptr, 0, MF_SEPARATOR, nullptr, 0}; }
// The flags argument replaces the default and does not add to it; MF_GRAYED alone still makes a
// text item because MF_STRING is 0.
constexpr MenuItemResource Command(const char* text, UINT id, UINT flags = MF_STRING) {
  return {text, id, flags, nullptr, 0};
}
// Takes the array by reference so that N is deduced and the count cannot drift from the items.
// Only the items' address is kept, so they must have static storage, and an inner menu must be
// declared before the popup that holds it.
template <size_t N>
constexpr MenuItemResource Popup(const char* text, const MenuItemResource (&items)[N]) {
  return {text, 0, MF_POPUP, items, N};
}

constexpr MenuItemResource kCaptureItems[] = {
    Command("Current View With &Outline", ID_CAPTURE_VIEW_WITH_OUTLINE),
    Command("&Current View", ID_CAPTURE_CURRENT_VIEW),
    Separator(),
    // Grayed here; command enabling turns it on while a 3D view is active.
    Command("&Preferences...", ID_CAPTURE_PREFERENCES, MF_GRAYED),
};
// The separator belongs to the fragment, so the merged submenu starts below a dividing line; the
// relaunch and publish fragments bring none.
constexpr MenuItemResource kView3DActions[] = {
    Separator(),
    Popup("Capture 3D &Annotation", kCaptureItems),
};
constexpr MenuItemResource kView3D[] = {Popup("&Actions", kView3DActions)};

constexpr MenuItemResource kDoc2DActions[] = {
    Separator(),
    Command("&Paste 3D Annotation", ID_PASTE_3D_ANNOTATION),
    Command("&Outline 3D Annotations", ID_OUTLINE_3D_ANNOTATIONS),
    Command("&Restore 3D Annotations", ID_RESTORE_3D_ANNOTATIONS),
};
constexpr MenuItemResource kDoc2D[] = {Popup("&Actions", kDoc2DActions)};

constexpr MenuItemResource kRelaunchActions[] = {
    Command("Update Source 3D Annotation", ID_UPDATE_SOURCE_ANNOTATION),
};
constexpr MenuItemResource kRelaunch[] = {Popup("&Actions", kRelaunchActions)};

constexpr MenuItemResource kSavePaletteView[] = {
    Command("&Selected View...", ID_SAVE_SELECTED_PALETTE_VIEW),
    Command("&All Views...", ID_SAVE_ALL_PALETTE_VIEWS),
};
constexpr MenuItemResource kPublishItems[] = {Popup("&Save Palette View", kSavePaletteView)};
// Three levels deep: Publish holds Save Palette View, which holds the two save commands. Only
// those two carry a command identifier; the popups have 0.
constexpr MenuItemResource kPublish[] = {Popup("P&ublish", kPublishItems)};

template <size_t N>
constexpr MenuResource Menu(UINT id, const MenuItemResource (&items)[N]) {
  return {id, items, N};
}

}  // namespace

const MenuResource kMenus[] = {
    Menu(IDR_MENU_VIEW3D, kView3D),
    Menu(IDR_MENU_DOC2D, kDoc2D),
    Menu(IDR_MENU_RELAUNCH, kRelaunch),
    Menu(IDR_MENU_PUBLISH, kPublish),
};
const size_t kMenuCount = sizeof(kMenus) / sizeof(kMenus[0]);

}  // namespace lorimark::resources
