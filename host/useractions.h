// What the user does to 2D documents besides the module's commands: drag an annotation onto a
// document at a screen point, delete an entity, copy or remove a layer. Each goes through the
// same host paths that tell the module (drop target, change sinks, layer sinks).
#pragma once

#include <string>

#include "host/document2d.h"
#include "host/hostcontext.h"
#include "platform/ole.h"

namespace vhost {

struct DropOutcome {
  HWND window = 0;     // the window whose drop target took the drag (0: none there)
  ULONG document = 0;  // the document of that window (0: not a document's)
  POINT client{};      // the drop point in that window's client coordinates
  HRESULT enter = S_OK, over = S_OK, drop = S_OK;
  DWORD enterEffect = DROPEFFECT_NONE, overEffect = DROPEFFECT_NONE, dropEffect = DROPEFFECT_NONE;
};

// Drags data to a screen point and drops it there, as OLE does: the target registered on the
// window under the point, or on its nearest ancestor, hears DragEnter, DragOver and Drop (or
// DragLeave when the feedback said no drop). E_FAIL, with the reason, when no target is there.
HRESULT DragAndDrop(HostContext& context, IDataObject* data, POINT screen, DropOutcome* out, std::string* why);

// The user deletes the index-th entity (1-based, drawing order) of layer `layer` (1-based); the
// editor's change sinks hear of it first.
HRESULT DeleteEntityByUser(Document2D& document, INT layer, size_t index, std::string* why);

// The user removes a layer (not the base layer): it is made active first, so the layer sinks hear
// that the active layer is going away, then that the change is complete.
HRESULT RemoveLayerByUser(Document2D& document, INT layer, std::string* why);

// "COPY", "NONE", ... for a drop effect.
std::string DropEffectName(DWORD effect);

}  // namespace vhost
