// The module manager as a host image view's page loader: one page whose drawing is the loader
// outline, played into the loadee's drawing sink.
#include <cstring>

#include "module/brokercalls.h"
#include "module/modulemanager.h"

namespace lorimark {

HRESULT LorimarkModuleManager::get_Capabilities(ULONG* pVal) {
  AFX_MANAGE_STATE(ModuleState());
  if (!pVal) return E_POINTER;
  *pVal = 0xFFFFFFFFu;
  return S_OK;
}

// The page is drawn from the loader outline in memory, so the file name calls and IsLoadable
// refuse with E_NOTIMPL and leave their arguments untouched.
HRESULT LorimarkModuleManager::get_Filename(LPWSTR*) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

HRESULT LorimarkModuleManager::put_Filename(LPWSTR) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

// The page number is ignored, as get_TotalPages reports a single page. The sink's reference lasts
// only for this call.
HRESULT LorimarkModuleManager::LoadPage(IUnknown* loadee, LONG) {
  return Guarded([&]() -> HRESULT {
    if (!loadee) return E_POINTER;
    qel::ComPtr<IDrawingSink> sink;
    HRESULT hr = qel::QueryFace(loadee, &sink);
    if (FAILED(hr)) return hr;
    // A query that succeeds but yields no pointer counts as unsupported, so the sink passed on
    // below is not null.
    if (!sink) return CO_E_NOT_SUPPORTED;
    // Nothing fills the loader outline, so this ends with E_FAIL after one group is begun.
    hr = EmitOutlineVectors(loaderOutline_.extents, loaderOutline_.polylines, loaderOutline_.attributes, sink.Get());
    // Other success codes are folded into S_OK; a failure goes back unchanged.
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT LorimarkModuleManager::get_PageNumber(LONG* pVal) {
  AFX_MANAGE_STATE(ModuleState());
  if (!pVal) return E_POINTER;
  *pVal = 0;
  return S_OK;
}

// Any number is accepted and dropped: after a put of 5, get_PageNumber still answers 0.
HRESULT LorimarkModuleManager::put_PageNumber(LONG) {
  AFX_MANAGE_STATE(ModuleState());
  return S_OK;
}

HRESULT LorimarkModuleManager::get_Progress(double*) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

HRESULT LorimarkModuleManager::get_TotalPages(LONG* pVal) {
  AFX_MANAGE_STATE(ModuleState());
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

HRESULT LorimarkModuleManager::get_Version(ULONG* pVal) {
  AFX_MANAGE_STATE(ModuleState());
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

// All four pointers are tested before the first write, so a refused call changes none of them. The
// extents are the ones LoadPage hands to EmitOutlineVectors, which keeps the reported box and the
// drawing in step.
HRESULT LorimarkModuleManager::getExtents(double* left, double* right, double* top, double* bottom) {
  AFX_MANAGE_STATE(ModuleState());
  if (!left || !right || !top || !bottom) return E_POINTER;
  const OutlineExtents& e = loaderOutline_.extents;
  *left = e.left;
  *right = e.right;
  *top = e.top;
  *bottom = e.bottom;
  return S_OK;
}

HRESULT LorimarkModuleManager::get_Units(LONG* pVal) {
  AFX_MANAGE_STATE(ModuleState());
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

HRESULT LorimarkModuleManager::getDensity(double* xDensity, double* yDensity) {
  AFX_MANAGE_STATE(ModuleState());
  if (!xDensity || !yDensity) return E_POINTER;
  *xDensity = 1.0;
  *yDensity = 1.0;
  return S_OK;
}

HRESULT LorimarkModuleManager::IsLoadable(LPWSTR, INT*) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

HRESULT LorimarkModuleManager::get_SupportedExtension(LPWSTR) {
  AFX_MANAGE_STATE(ModuleState());
  return E_NOTIMPL;
}

// Needs the broker and host application that BindObjectBroker stores; without either, or on an
// exception, the answer is false.
bool LorimarkModuleManager::RegisterCaptureLoader() {
  AFX_MANAGE_STATE(ModuleState());
  ModuleWideState& s = Shared();
  if (!s.hostApplication || !s.broker) return false;
  try {
    // The host moves the cursor on, and a cursor of 0 after a call ends the walk. Since 0 is also
    // the start value, the test has to come after the body.
    ULONG cursor = 0;
    do {
      // One byte more than the host is told, so the name always ends within the buffer.
      char name[2049] = {};
      // Set again on each pass, because the host gets the size by address and may change it.
      ULONG id = 0, size = 2048;
      if (FAILED(s.hostApplication->EnumNamedObjects(&cursor, &id, &size, name))) return false;
      name[2048] = '\0';
      // The match is a case-sensitive substring: "MainImageView2" fits, "imageview" does not. The
      // first match decides the result; if a step fails on it, later objects are not tried.
      if (std::strstr(name, "ImageView") != nullptr) {
        ULONG handle = 0;
        if (FAILED(s.hostApplication->GetNamedObject(id, &handle))) return false;
        qel::ComPtr<IImageViewLoaders> loaders;
        if (FAILED(s.broker->GetInterface(handle, IID_IImageViewLoaders, loaders.ReleaseAndGetVoidAddress())) ||
            !loaders)
          return false;
        return SUCCEEDED(loaders->RegisterLoader(static_cast<ILoader*>(this), "Capture"));
      }
    } while (cursor != 0);
  } catch (...) {
  }
  return false;
}

}  // namespace lorimark
