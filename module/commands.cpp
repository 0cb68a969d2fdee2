#include "module/commands.h"

#include "module/lorimarkapp.h"
#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/afxwin.h"
#include "platform/resource.h"
#include "resources/resourceids.h"

namespace lorimark {

std::string ModuleString(UINT id) {
  // The buffer starts zeroed, so an identifier with no string yields an empty text. LoadStringA
  // cuts a text that does not fit: at most 1023 characters and the NUL are kept.
  char buffer[1024] = {};
  LoadStringA(ResourceInstance(), id, buffer, sizeof(buffer));
  return buffer;
}

// MFC counts wait cursor requests in the application, not in the CCmdTarget, so a temporary object
// at each end will do. The begin and end calls must balance; tying them to a scope keeps that true
// on early returns and exceptions.
CommandWaitCursor::CommandWaitCursor() { CCmdTarget().BeginWaitCursor(); }
CommandWaitCursor::~CommandWaitCursor() { CCmdTarget().EndWaitCursor(); }

// ==== Where each command and face of the module manager lives ====

// --- commands --------------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::PreferencesCommand() { return OnCapturePreferences(); }

// Capture (196, 197): module/capture.cpp. Save Palette View (207, 208): module/savepaletteview.cpp.
// The palette in the session data (codes 21, 23, 38): module/palettepersist.cpp. Paste (171),
// placement, inset keys, search and layer snapshots: module/insets/.

// Outline and restore (190, 191) and the outline placement of outline blobs:
// module/insets/outlinetoggle.cpp.

// Relaunch and update (194, UpdateInset): module/insets/relaunch.cpp, module/insets/update.cpp.

// The document sinks and the drop target: module/insets/documentsinks.cpp, droptarget.cpp. The
// loader face: module/loaderface.cpp.

}  // namespace lorimark
