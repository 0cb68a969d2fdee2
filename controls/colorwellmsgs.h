// The messages, identifiers and style bit by which the colour controls talk to each other and to
// the window that holds them.
#pragma once

#include "platform/window.h"

// A colour has been chosen: wParam the sender's control identifier (0 from a popup to its owner
// button), lParam the colour (0x00BBGGRR). Sent.
constexpr UINT WM_COLORWELL_SELECT = WM_USER + 101;
// Open the colour dialog for the owner button (wParam, lParam 0). Posted, so the dialog opens only
// after the popup has gone.
constexpr UINT WM_COLORWELL_OTHER = WM_USER + 102;

// The "&Other..." button of a colour well.
constexpr UINT ID_COLORWELL_OTHER = 0xEA31;

// Window style bit (low word): a raised 3D border and 4-pixel margins.
constexpr DWORD CWS_RAISED = 0x0001;
