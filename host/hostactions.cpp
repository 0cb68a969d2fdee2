/*
 * Carries out opening, activating and closing of 3D views and 2D documents on the shared context
 * and tells the interested sites about each step. The open functions follow one path: create the
 * object, store its handle for the caller, announce it as opened, then finish through
 * ActivateObject. The handle is zeroed on entry, so a failure code with a nonzero handle means the
 * object exists and a site answered with an error.
 */
#include "host/hostactions.h"

#include "host/broker.h"
#include "host/document2dfile.h"

namespace vhost {

HRESULT OpenView3D(const std::shared_ptr<HostContext>& context, const View3DState& state, const std::string& name,
                   ULONG* view) {
  if (view) *view = 0;
  const ULONG handle = CreateView3D(context, state, name);
  if (handle == 0) return E_OUTOFMEMORY;
  if (view) *view = handle;
  HRESULT opened = FirstFailure(NotifyInterested(*context, XRNOTIFY_OBJECT_OPENED, {handle}));
  HRESULT activated = ActivateObject(*context, handle);
  // Activation runs even when a site failed the opened event; the earlier failure is the one
  // reported.
  return FAILED(opened) ? opened : activated;
}

HRESULT OpenDocument2D(const std::shared_ptr<HostContext>& context, const Document2D::Options& options,
                       ULONG* document) {
  if (document) *document = 0;
  const ULONG handle = CreateDocument2D(context, options);
  if (handle == 0) return E_OUTOFMEMORY;
  if (document) *document = handle;
  HRESULT opened = FirstFailure(NotifyInterested(*context, XRNOTIFY_OBJECT_OPENED, {handle}));
  HRESULT activated = ActivateObject(*context, handle);
  return FAILED(opened) ? opened : activated;
}

HRESULT OpenDocument2DFile(const std::shared_ptr<HostContext>& context, const std::string& path, ULONG* document,
                           std::string* why, std::vector<std::string>* notes) {
  if (document) *document = 0;
  DocumentFileContent content;
  // The whole file is parsed before a document is created, so an unreadable one leaves the context
  // unchanged and sends no events.
  if (!ReadDocumentFile(path, &content, why)) return STG_E_DOCFILECORRUPT;
  const ULONG handle = CreateDocument2D(context, content.options);
  Document2D* opened = handle ? FindDocument2D(*context, handle) : nullptr;
  if (!opened) return E_OUTOFMEMORY;
  // The content is in place before the module hears of the document.
  FillDocument(context, *opened, content, notes);
  if (document) *document = handle;
  HRESULT hr = FirstFailure(NotifyInterested(*context, XRNOTIFY_OBJECT_OPENED, {handle}));
  HRESULT activated = ActivateObject(*context, handle);
  return FAILED(hr) ? hr : activated;
}

HRESULT ActivateObject(HostContext& context, ULONG handle) {
  if (FindView3D(context, handle))
    context.active3DView = handle;
  else if (FindDocument2D(context, handle))
    context.active2DDocument = handle;
  else
    return E_HANDLE;
  // The active handle is stored before the event goes out, so a site that asks during the call
  // already sees the new one.
  return FirstFailure(NotifyInterested(context, XRNOTIFY_OBJECT_ACTIVATED, {handle}));
}

HRESULT CloseObject(HostContext& context, ULONG handle) {
  const bool view = FindView3D(context, handle) != nullptr;
  const bool document = FindDocument2D(context, handle) != nullptr;
  if (!view && !document) return E_HANDLE;
  // Sites hear of the closing while the object can still be looked up by its handle. Their failure
  // is returned but does not stop the destruction below.
  HRESULT closed = FirstFailure(NotifyInterested(context, XRNOTIFY_OBJECT_CLOSED, {handle}));
  if (view) DestroyView3D(context, handle);
  if (document) DestroyDocument2D(context, handle);
  return closed;
}

}  // namespace vhost
