/*
 * Plays out user gestures on 2D documents: a drop at a screen point, the deletion of an entity and
 * the removal of a layer. Input is checked before anything changes, and a bad number or a point
 * without a target leaves a reason in the caller's string. The work itself is then done by the
 * drop target or the document.
 */
#include "host/useractions.h"

#include "platform/window.h"

namespace vhost {

HRESULT DragAndDrop(HostContext& context, IDataObject* data, POINT screen, DropOutcome* out, std::string* why) {
  *out = DropOutcome{};
  qel::ComPtr<IDropTarget> target;
  HWND window = WindowFromPoint(screen);
  while (window != 0) {
    target = qel::FindDropTarget(window);
    if (target) break;
    window = GetParent(window);
  }
  if (!target) {
    *why = "no drop target at screen (" + std::to_string(screen.x) + ", " + std::to_string(screen.y) + ")";
    return E_FAIL;
  }
  out->window = window;
  for (ULONG handle : context.Handles())
    if (Document2D* d = FindDocument2D(context, handle); d && d->Window() == window) out->document = handle;
  out->client = screen;
  ScreenToClient(window, &out->client);

  // The effect goes in as what the source allows and comes back as the target's choice, so each of
  // the three calls starts again from COPY.
  out->enterEffect = DROPEFFECT_COPY;
  out->enter = target->DragEnter(data, 0, screen, &out->enterEffect);
  if (FAILED(out->enter)) return out->enter;
  out->overEffect = DROPEFFECT_COPY;
  out->over = target->DragOver(0, screen, &out->overEffect);
  if (FAILED(out->over) || out->overEffect == DROPEFFECT_NONE) {
    // The user lets go over a target that refused: OLE ends the drag without a drop.
    target->DragLeave();
    // A refusal is not an error: the result is S_OK and dropEffect stays NONE, so callers must
    // look at the effects to know whether a drop took place.
    return FAILED(out->over) ? out->over : S_OK;
  }
  out->dropEffect = DROPEFFECT_COPY;
  out->drop = target->Drop(data, 0, screen, &out->dropEffect);
  return out->drop;
}

HRESULT DeleteEntityByUser(Document2D& document, INT layer, size_t index, std::string* why) {
  // Testing for less than 1 first keeps a negative number out of the unsigned cast.
  if (layer < 1 || static_cast<size_t>(layer) > document.LayerCount()) {
    *why = "no layer " + std::to_string(layer);
    return E_INVALIDARG;
  }
  Layer* l = document.LayerAt(static_cast<size_t>(layer - 1));
  if (index < 1 || index > l->entities.size()) {
    *why = "no entity " + std::to_string(index) + " on layer " + std::to_string(layer);
    return E_INVALIDARG;
  }
  // DeleteEntity takes a handle, so the 1-based position is translated first.
  const ULONG entity = l->entities[index - 1].handle;
  qel::ComPtr<IUnknown> attributes = document.AttributeObject(l);
  qel::ComPtr<IGRepEntity> entities;
  if (!attributes || FAILED(qel::QueryFace(attributes.Get(), &entities)) || !entities) return E_OUTOFMEMORY;
  return entities->DeleteEntity(entity);
}

HRESULT RemoveLayerByUser(Document2D& document, INT layer, std::string* why) {
  if (layer < 2 || static_cast<size_t>(layer) > document.LayerCount()) {
    *why = layer == 1 ? "the base layer stays" : "no layer " + std::to_string(layer);
    return E_INVALIDARG;
  }
  document.SetActiveLayerNumber(layer);
  return document.RemoveLayer(layer);
}

std::string DropEffectName(DWORD effect) {
  switch (effect) {
    case DROPEFFECT_NONE:
      return "NONE";
    case DROPEFFECT_COPY:
      return "COPY";
    case DROPEFFECT_MOVE:
      return "MOVE";
    case DROPEFFECT_LINK:
      return "LINK";
    default:
      // Combined flags end here as a number: COPY with MOVE is 1 + 2 and gives "3".
      return std::to_string(effect);
  }
}

}  // namespace vhost
