// The string table. Texts are shown to the user or handed to the host exactly as they stand,
// blanks included (some prompts carry a double blank or a blank before the line feed).
#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {

// Only the command rows split at the line feed; ID_UPDATE_SOURCE_ANNOTATION has none and so
// supplies no tooltip, while the line feeds in IDS_ADD_LAYER_QUESTION are plain line breaks. Marks
// such as %1!s! and %2!d! are FormatMessage inserts: the number selects the argument and the
// letter its type, so a caller must pass strings for s and integers for d, in that order. In the
// file filter the bars separate description from pattern: with "*.x" for both inserts it becomes
// "Session File (*.x)|*.x||".
const StringResource kStrings[] = {
    // Command prompts: status-bar text, then after the line feed the tooltip.
    {ID_PASTE_3D_ANNOTATION, "Paste the 3D annotation  into a 2D document\nPaste 3D Annotation"},
    {ID_CAPTURE_PREFERENCES, "Defines Preferences for 3D Capture\n3D Capture Preferences"},
    {ID_OUTLINE_3D_ANNOTATIONS, "Replace 3D annotations with outlines\nReplace 3D Annotations with Outlines"},
    {ID_RESTORE_3D_ANNOTATIONS, "Restore 3D annotations to original images\nRestore 3D Annotations"},
    {ID_UPDATE_SOURCE_ANNOTATION, "Update the 3D annotation from which this view was launched with the current view"},
    {ID_CAPTURE_VIEW_WITH_OUTLINE,
     "Captures the current view with its outline as a 3D annotation \nCapture 3D Annotation (with "
     "Outline)"},
    {ID_CAPTURE_CURRENT_VIEW, "Captures the current view as a 3D annotation \nCapture 3D Annotation"},
    {ID_SAVE_SELECTED_PALETTE_VIEW, "Save selected palette view to a session file\nSave selected palette view"},
    {ID_SAVE_ALL_PALETTE_VIEWS,
     "Save each view on palette to a session file\nSave each palette view to a session file"},

    {IDS_ADD_LAYER_QUESTION,
     "You cannot mark up the base layer, a layer which is not visible, a read only layer.\n"
     "If you do not add a layer, you must activate another layer to markup.\n"
     "Do you want to add another layer?"},
    {IDS_SESSION_FILE_FILTER, "Session File (%1!s!)|%2!s!||"},
    {IDS_SAVE_SELECTED_ENTRY_TITLE, "Save selected palette entry %1!s!"},
    {IDS_SAVE_ENTRY_TITLE, "Save palette entry %1!d! of %2!d!"},
    {IDS_FAILED_CAPTURE_VIEW, "Failed to capture view."},
    {IDS_FAILED_CAPTURE_ANNOTATION, "Failed to capture annotation."},
    {IDS_FAILED_SAVE_IMAGE, "Failed to save image to disk."},
    {IDS_FAILED_OPEN_IMAGE, "Failed to open image file."},
    {IDS_FAILED_GET_SESSION_DATA, "Failed to get view session data."},
    {IDS_FAILED_ADD_PALETTE_ENTRY, "Failed to add entry to palette."},
    {IDS_FAILED_SET_ICON_BITMAP, "Failed to set icon bitmap for the palette object."},
    {IDS_FAILED_GET_3D_IMAGE, "Failed to get 3D image."},
    {IDS_FAILED_ADD_MODEL_DATA, "Failed to add model data to annotation object."},
    {IDS_FAILED_FIND_SELECTED, "Failed to find selected object."},
    {IDS_FAILED_PASTE_FROM_ANNOTATION, "Failed to paste from annotation object."},
    {IDS_FAILED_PASTE_ANNOTATION, "Failed to paste 3D annotation."},
    {IDS_TOOLBAR_DOC2D, "2D 3D-Annotation Control"},
    {IDS_TOOLBAR_VIEW3D, "3D Annotation Capture"},
};
// Computed here because the header declares kStrings without a bound, so other sources cannot
// apply sizeof to it. Rows may be added without touching this line.
const size_t kStringCount = sizeof(kStrings) / sizeof(kStrings[0]);

}  // namespace lorimark::resources
