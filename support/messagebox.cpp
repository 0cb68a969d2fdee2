#include "support/messagebox.h"

#include <string>

#include "platform/afxstate.h"
#include "platform/msgbox.h"
#include "platform/resource.h"

int QAfxMessageBox(UINT nIDPrompt, UINT nType, UINT /*nIDHelp*/) {
  char text[2048] = {};
  if (LoadStringA(AfxGetResourceHandle(), nIDPrompt, text, sizeof text) <= 0) {
    std::string number = "Message " + std::to_string(nIDPrompt);
    return MessageBoxA(0, number.c_str(), "", nType);
  }
  return MessageBoxA(0, text, "", nType);
}
