// The user-interface utility library's message box: a string of the current resources shown
// in a modal box.
#pragma once

#include "platform/wintypes.h"

// Shows string nIDPrompt of the current resource handle with the buttons and icon of nType and
// returns the button chosen (IDYES, IDNO, ...). nIDHelp (-1: none) is carried for the host's
// help and has no effect here. A string the resources lack is shown as its number, so the user
// is never asked an empty question.
int QAfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp = static_cast<UINT>(-1));
