#include "module/commands.h"

#include "module/lorimarkapp.h"
#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/afxwin.h"
#include "platform/resource.h"
#include "resources/resourceids.h"

namespace lorimark {

std::string ModuleString(UINT id) {
  char buffer[1024] = {};
  LoadStringA(ResourceInstance(), id, buffer, sizeof(buffer));
  return buffer;
}

CommandWaitCursor::CommandWaitCursor() { CCmdTarget().BeginWaitCursor(); }
CommandWaitCursor::~CommandWaitCursor() { CCmdTarget().EndWaitCursor(); }

// ==== Pending work: each operation below answers E_NOTIMPL until its feature lands. ====

// --- commands --------------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::PreferencesCommand() { return OnCapturePreferences(); }

// Capture (196, 197): module/capture.cpp. Save Palette View (207, 208): module/savepaletteview.cpp.
// The palette in the session data (codes 21, 23, 38): module/palettepersist.cpp. Paste (171),
// placement, inset keys, search and layer snapshots: module/insets/.

// Outline and restore (190, 191) and the outline placement of outline blobs:
// module/insets/outlinetoggle.cpp.

// Relaunch and update (194, UpdateInset): module/insets/relaunch.cpp, module/insets/update.cpp.

// --- faces answered by later work -------------------------------------------------------------------

HRESULT LorimarkModuleManager::AnnotationChanged(ULONG dwChange, ULONG dwEntity, INT, INT, IUnknown*) {
  // The inset the module is replacing is not the user's deletion.
  if ((dwChange == ANN2DCHANGE_DELETED || dwChange == ANN2DCHANGE_REMOVED) && dwEntity != 0 &&
      dwEntity == entityBeingReplaced_)
    return S_FALSE;
  return E_NOTIMPL;
}

HRESULT LorimarkModuleManager::LayerChanged(ULONG) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

// The drop target: module/insets/droptarget.cpp. The loader face: module/loaderface.cpp.

}  // namespace lorimark
