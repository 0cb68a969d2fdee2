// The drop target on the active 2D document's window: an annotation dragged from the palette is
// pasted where it is dropped. The annotation is its own data object; its formats are not read.
#include "module/modulemanager.h"
#include "platform/window.h"

namespace lorimark {
namespace {

// Copy feedback, or none over a locked document. The lock test asks for exactly 1 where the
// drop asks for exactly 0, so any other lock value shows copy and still pastes nothing. A window
// that cannot be had fails the call: with the host's result, or with windowFailure when given.
HRESULT DragFeedback(LorimarkModuleManager& m, DWORD* pdwEffect, HRESULT windowFailure) {
  if (!pdwEffect) return E_POINTER;
  *pdwEffect = DROPEFFECT_COPY;
  if (m.documentWindow_ && m.active2DDocument_ != 0) {
    HWND window = 0;
    HRESULT hr = m.documentWindow_->GetWindow(&window);
    if (FAILED(hr)) return windowFailure == S_OK ? hr : windowFailure;
    if (m.markupService_ && m.markupService_->IsDocumentLocked(m.active2DDocument_) == 1) *pdwEffect = DROPEFFECT_NONE;
  }
  return S_OK;
}

}  // namespace

HRESULT LorimarkModuleManager::DragEnter(IDataObject*, DWORD, POINTL, DWORD* pdwEffect) {
  return Guarded([&] { return DragFeedback(*this, pdwEffect, S_OK); });
}

HRESULT LorimarkModuleManager::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
  return Guarded([&] { return DragFeedback(*this, pdwEffect, E_FAIL); });
}

HRESULT LorimarkModuleManager::DragLeave() {
  AFX_MANAGE_STATE(ModuleState());
  return S_OK;
}

HRESULT LorimarkModuleManager::Drop(IDataObject* pDataObj, DWORD, POINTL pt, DWORD* pdwEffect) {
  return Guarded([&]() -> HRESULT {
    if (!pdwEffect) return E_POINTER;
    *pdwEffect = DROPEFFECT_NONE;
    if (!pDataObj) return E_INVALIDARG;
    qel::ComPtr<IAnnObj> annotation;
    qel::QueryFace(pDataObj, &annotation);  // a file from outside has none: nothing is pasted
    *pdwEffect = DROPEFFECT_COPY;
    bool pasted = false;
    if (documentWindow_) {
      HWND window = 0;
      HRESULT hr = documentWindow_->GetWindow(&window);
      if (FAILED(hr)) {
        *pdwEffect = DROPEFFECT_NONE;
        return hr;
      }
      POINT client = pt;
      ScreenToClient(window, &client);
      double x = client.x, y = client.y;
      if (markupService_ && markupService_->IsDocumentLocked(active2DDocument_) == 0 && annotation) {
        ULONG inset = 0, attrSet = 0;
        // The drop point stands in for the paste position, which stays where it was.
        hr = PasteAnnotation(annotation.Get(), FALSE, FALSE, &x, &y, 0.0, 0.0, &inset, &attrSet);
        pasted = SUCCEEDED(hr) && inset != 0;
      }
    }
    // The source is not told it copied when nothing was pasted.
    if (!pasted) *pdwEffect = DROPEFFECT_NONE;
    return S_OK;
  });
}

}  // namespace lorimark
