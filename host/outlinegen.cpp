/*
 * Writes the visible edges of a 3D view as a CGM picture. Init checks that a handle names a view
 * with geometry and keeps the handle; WriteCGM looks the view up again, has OutlineCgm encode its
 * edges and replaces the target file. Init must have returned S_OK first.
 */
#include "host/outlinegen.h"

#include "host/hostcontext.h"
#include "host/render3d.h"
#include "host/view3d.h"

namespace vhost {

std::vector<BYTE> OutlineCgm(View3D& view) {
  const View3DState& s = view.State();
  const std::vector<EdgeSegment> edges = VisibleEdges(view.Scene(), s.camera, s.width, s.height);
  CgmEncoder cgm;
  cgm.BeginMetafile("outline", "visible edges of a 3D view");
  cgm.BeginPicture("view");
  cgm.VdcExtent(0, 0, s.width, s.height);
  cgm.BackgroundColour(s.background);
  cgm.BeginPictureBody();
  cgm.LineWidth(1);
  bool first = true;
  COLORREF current = 0;
  for (const EdgeSegment& e : edges) {
    // The colour is written just when it changes. The flag covers the first edge: a black one
    // equals the starting value 0 and would otherwise get no colour element.
    if (first || e.colour != current) {
      cgm.LineColour(e.colour);
      current = e.colour;
      first = false;
    }
    cgm.Polyline({e.x0, e.y0, e.x1, e.y1});
  }
  cgm.EndPicture();
  cgm.EndMetafile();
  return cgm.Bytes();
}

HRESULT OutlineGenerator::Init(ULONG hView, IXRObjectBroker* pBroker, ULONG ulFlags) {
  if (HRESULT hr = Enter("IOutlineGenerator::Init", std::to_string(hView) + " " + std::to_string(ulFlags)); FAILED(hr))
    return hr;
  // Cleared before the checks, so if one of them fails, or the view is empty and S_FALSE is
  // returned, WriteCGM answers E_UNEXPECTED instead of using an earlier view.
  view_ = 0;
  if (!pBroker) return E_POINTER;
  // The view is reached as the module named it: through the broker.
  qel::ComPtr<IView3DControl> control;
  if (HRESULT hr = pBroker->GetInterface(hView, IID_IView3DControl, control.ReleaseAndGetVoidAddress()); FAILED(hr))
    return hr;
  View3D* view = FindView3D(*context_, hView);
  if (!view) return E_HANDLE;
  bool geometry = false;
  for (const Mesh& m : view->Scene()) geometry = geometry || !m.triangles.empty();
  if (!geometry) return S_FALSE;
  view_ = hView;
  return S_OK;
}

HRESULT OutlineGenerator::WriteCGM(LPCSTR szPath) {
  if (HRESULT hr = Enter("IOutlineGenerator::WriteCGM", szPath ? szPath : "(null)"); FAILED(hr)) return hr;
  if (!szPath || !*szPath) return E_POINTER;
  if (view_ == 0) return E_UNEXPECTED;
  // The handle is resolved on each call because the view may have closed since Init.
  View3D* view = FindView3D(*context_, view_);
  if (!view) return E_HANDLE;
  return qel::CatchToHResult([&] {
    std::string error;
    if (!WriteFileReplacing(szPath, OutlineCgm(*view), &error)) {
      if (context_) context_->diagnostics.Fail("Host::WriteFile", error);
      return STG_E_CANTSAVE;
    }
    return S_OK;
  });
}

}  // namespace vhost
