// Identifiers of the module's resources: registry scripts, menus, the toolbar, dialogs and
// their controls, commands and the string table. Stored files and the host rely on these
// numbers; never renumber them.
#pragma once

#include "platform/wintypes.h"

// Registry scripts (type "REGISTRY"), one per class.
constexpr UINT IDR_LORIMARKMODULEMANAGER = 102;
constexpr UINT IDR_ANNOBJ = 105;
constexpr UINT IDR_INSETIMAGEACT = 107;
constexpr UINT IDR_KGTANNOBJ = 109;

// Menu bar fragments the host merges.
constexpr UINT IDR_MENU_VIEW3D = 110;    // 3D view class: Actions > Capture 3D Annotation
constexpr UINT IDR_MENU_DOC2D = 114;     // 2D document class: Actions > paste, outline, restore
constexpr UINT IDR_MENU_RELAUNCH = 153;  // a relaunched 3D view: Actions > Update Source
constexpr UINT IDR_MENU_PUBLISH = 163;   // both classes: Publish > Save Palette View

// The toolbar and its bitmap share the identifier.
constexpr UINT IDR_TOOLBAR = 144;
constexpr char kToolbarName[] = "Lorimark";

// Dialogs and their controls.
constexpr UINT IDD_OUTLINE_PROGRESS = 116;
constexpr UINT IDC_OUTLINE_PROGRESS = 118;
constexpr UINT IDC_OUTLINE_CANCEL = 120;
constexpr UINT IDD_CAPTURE_PREFERENCES = 136;
constexpr UINT IDC_BACKGROUND_COLOR_WELL = 140;
constexpr UINT IDC_USE_BACKGROUND_COLOR = 145;
constexpr UINT IDC_RETRIEVE_VERSION_INFO = 147;
constexpr UINT IDC_BACKGROUND_COLOR_BUTTON = 162;

// Commands; the string of the same number is the prompt ("status text\ntooltip").
constexpr UINT ID_PASTE_3D_ANNOTATION = 171;
constexpr UINT ID_CAPTURE_PREFERENCES = 187;
constexpr UINT ID_OUTLINE_3D_ANNOTATIONS = 190;
constexpr UINT ID_RESTORE_3D_ANNOTATIONS = 191;
constexpr UINT ID_UPDATE_SOURCE_ANNOTATION = 194;
constexpr UINT ID_CAPTURE_VIEW_WITH_OUTLINE = 196;
constexpr UINT ID_CAPTURE_CURRENT_VIEW = 197;
constexpr UINT ID_SAVE_SELECTED_PALETTE_VIEW = 207;
constexpr UINT ID_SAVE_ALL_PALETTE_VIEWS = 208;

// Strings.
constexpr UINT IDS_ADD_LAYER_QUESTION = 211;
constexpr UINT IDS_SESSION_FILE_FILTER = 212;
constexpr UINT IDS_SAVE_SELECTED_ENTRY_TITLE = 213;
constexpr UINT IDS_SAVE_ENTRY_TITLE = 214;
constexpr UINT IDS_FAILED_CAPTURE_VIEW = 215;
constexpr UINT IDS_FAILED_CAPTURE_ANNOTATION = 216;
constexpr UINT IDS_FAILED_SAVE_IMAGE = 217;
constexpr UINT IDS_FAILED_OPEN_IMAGE = 218;
constexpr UINT IDS_FAILED_GET_SESSION_DATA = 219;
constexpr UINT IDS_FAILED_ADD_PALETTE_ENTRY = 220;
constexpr UINT IDS_FAILED_SET_ICON_BITMAP = 221;
constexpr UINT IDS_FAILED_GET_3D_IMAGE = 222;
constexpr UINT IDS_FAILED_ADD_MODEL_DATA = 223;
constexpr UINT IDS_FAILED_FIND_SELECTED = 224;
constexpr UINT IDS_FAILED_PASTE_FROM_ANNOTATION = 225;
constexpr UINT IDS_FAILED_PASTE_ANNOTATION = 226;
constexpr UINT IDS_TOOLBAR_DOC2D = 227;
constexpr UINT IDS_TOOLBAR_VIEW3D = 228;
