// Dialog templates of the module (their data form is platform/dialogtemplate.h), listed by
// identifier below.
#include "platform/dialogtemplate.h"
#include "platform/msgbox.h"  // IDOK, IDCANCEL
#include "platform/window.h"
#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {
namespace {

// "Outline Capture": a progress bar and a Cancel button that the running operation polls.
constexpr DialogItemTemplate kOutlineProgressItems[] = {
    {kProgressClass, "Progress1", static_cast<INT>(IDC_OUTLINE_PROGRESS), 15, 25, 142, 10, WS_VISIBLE | WS_BORDER, 0},
    {kStaticClass, "Progress:", -1, 15, 10, 30, 8, SS_LEFT | WS_VISIBLE | WS_GROUP, 0},
    {kButtonClass, "Cancel", static_cast<INT>(IDC_OUTLINE_CANCEL), 60, 46, 50, 14,
     BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0},
};

// The style has no WS_SYSMENU, so the caption offers no close box and the Cancel button is the
// visible way to stop. That button carries IDC_OUTLINE_CANCEL (120), not IDCANCEL, so code
// watching for it must look for that number.
constexpr DialogTemplate kOutlineProgress = {
    "Outline Capture",
    WS_POPUP | WS_CAPTION | DS_MODALFRAME,
    0,
    0,
    0,
    172,
    79,
    "MS Sans Serif",
    8,
    kOutlineProgressItems,
    sizeof(kOutlineProgressItems) / sizeof(kOutlineProgressItems[0]),
};

// "3D Annotation Capture Preferences". Static 140 only marks where the colour button goes.
constexpr DialogItemTemplate kCapturePreferencesItems[] = {
    {kButtonClass, "OK", IDOK, 67, 129, 50, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0},
    {kButtonClass, "Cancel", IDCANCEL, 126, 129, 50, 14, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0},
    {kStaticClass,
     "[NOTE:  Use Outline Capture Preferences to control the appearance                "
     "of outlines captured with 3D annotations]",
     -1, 7, 58, 218, 19, SS_LEFT | WS_VISIBLE | WS_GROUP, 0},
    {kStaticClass, "", static_cast<INT>(IDC_BACKGROUND_COLOR_WELL), 69, 31, 99, 20,
     SS_LEFT | SS_CENTERIMAGE | WS_VISIBLE | WS_GROUP, WS_EX_NOPARENTNOTIFY},
    {kButtonClass, "Capture 3D annotation using the specified background color:",
     static_cast<INT>(IDC_USE_BACKGROUND_COLOR), 7, 14, 207, 10, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0},
    {kButtonClass, "Retrieve part-level version information for verification results viewing",
     static_cast<INT>(IDC_RETRIEVE_VERSION_INFO), 7, 95, 228, 10, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0},
};

// The layout is tight. The colour well spans 31 to 51 vertically, between the first check box
// (ending at 24) and the note (starting at 58), and the buttons end at 129 + 14 = 143 of 151.
// Moving one item means checking its neighbours. No item has IDC_BACKGROUND_COLOR_BUTTON, so the
// template itself does not create that button.
constexpr DialogTemplate kCapturePreferences = {
    "3D Annotation Capture Preferences",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    0,
    0,
    0,
    244,
    151,
    "MS Sans Serif",
    8,
    kCapturePreferencesItems,
    sizeof(kCapturePreferencesItems) / sizeof(kCapturePreferencesItems[0]),
};

// The rows point at the templates instead of copying them, which works because the templates and
// their item arrays have static storage. A new dialog needs a row here, and the count follows by
// itself.
constexpr DialogResource kDialogList[] = {
    {IDD_OUTLINE_PROGRESS, &kOutlineProgress},
    {IDD_CAPTURE_PREFERENCES, &kCapturePreferences},
};

}  // namespace

// A pointer to the list, unlike the other tables, which are arrays. The extern declaration in
// resourcedata.h must keep this exact type, and it also gives the const its external linkage.
const DialogResource* const kDialogs = kDialogList;
// Measured on kDialogList, because sizeof(kDialogs) would give the size of a pointer.
const size_t kDialogCount = sizeof(kDialogList) / sizeof(kDialogList[0]);

}  // namespace lorimark::resources
