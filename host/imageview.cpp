/*
 * Keeps loaders in a list by name, enters a view holding them into the context's table, and
 * implements a drawing sink that draws nothing and only notes what was called. Each interface
 * method passes through Enter, and a failure from it becomes the method's result.
 */
#include "host/imageview.h"

namespace vhost {

// Enter runs before the argument checks, so a null name is turned into an empty string for it. A
// replaced loader keeps its place: registering a, b and a again leaves two entries, the new a
// first.
HRESULT ImageView::RegisterLoader(ILoader* pLoader, LPCSTR szName) {
  if (HRESULT hr = Enter("IImageViewLoaders::RegisterLoader", szName ? szName : ""); FAILED(hr)) return hr;
  if (!pLoader || !szName || !*szName) return E_INVALIDARG;
  for (auto& [name, loader] : loaders_)
    if (name == szName) {
      loader = qel::ComPtr<ILoader>(pLoader);
      return S_OK;
    }
  loaders_.emplace_back(szName, qel::ComPtr<ILoader>(pLoader));
  return S_OK;
}

// The pointer is borrowed: the list keeps the reference, which goes when the name is registered
// again or Close runs.
ILoader* ImageView::Loader(const std::string& name) const {
  for (const auto& [n, loader] : loaders_)
    if (n == name) return loader.Get();
  return nullptr;
}

ULONG OpenImageView(const std::shared_ptr<HostContext>& context, const std::string& name) {
  auto view = MakeHostObject<ImageView>(context, "ImageView");
  if (!view) return 0;
  return context->AddObject(static_cast<IImageViewLoaders*>(view.Get()), GUID_NULL, {IID_IImageViewLoaders}, name,
                            false, view.Get());
}

// The value passed in is overwritten. Numbers are not reused: begin, end, begin gives 1 and then
// 2.
HRESULT Loadee::BeginGroup(ULONG* p_hGroup_io) {
  if (HRESULT hr = Enter("IDrawingSink::BeginGroup"); FAILED(hr)) return hr;
  if (!p_hGroup_io) return E_POINTER;
  *p_hGroup_io = ++nextGroup_;
  ++openGroups_;
  calls_.push_back("BeginGroup");
  return S_OK;
}

HRESULT Loadee::EndGroup() {
  if (HRESULT hr = Enter("IDrawingSink::EndGroup"); FAILED(hr)) return hr;
  if (openGroups_ == 0) return E_FAIL;
  --openGroups_;
  calls_.push_back("EndGroup");
  return S_OK;
}

HRESULT Loadee::DrawPolyline(ULONG*, ULONG ulCount, const double* p_dX_i, const double* p_dY_i) {
  if (HRESULT hr = Enter("IDrawingSink::DrawPolyline", std::to_string(ulCount)); FAILED(hr)) return hr;
  if (ulCount > 0 && (!p_dX_i || !p_dY_i)) return E_POINTER;
  calls_.push_back("DrawPolyline " + std::to_string(ulCount));
  return S_OK;
}

// From here on a call is recorded before Enter, so one that Enter fails still shows in Calls(),
// unlike the group and polyline calls above.
HRESULT Loadee::DrawRectangle(ULONG*, double, double, double, double) {
  calls_.push_back("DrawRectangle");
  return Enter("IDrawingSink::DrawRectangle");
}

HRESULT Loadee::DrawCircle(ULONG*, double, double, double) {
  calls_.push_back("DrawCircle");
  return Enter("IDrawingSink::DrawCircle");
}

HRESULT Loadee::DrawText(ULONG*, double, double, double, double, double, LPCWSTR, LONG) {
  calls_.push_back("DrawText");
  return Enter("IDrawingSink::DrawText");
}

HRESULT Loadee::SetLineAttributes(ULONG, const CGMPenRecord*) {
  calls_.push_back("SetLineAttributes");
  return Enter("IDrawingSink::SetLineAttributes");
}

HRESULT Loadee::SetFillAttributes(ULONG, const CGMFillRecord*) {
  calls_.push_back("SetFillAttributes");
  return Enter("IDrawingSink::SetFillAttributes");
}

HRESULT Loadee::SetTextAttributes(ULONG, const CGMTextRecord*) {
  calls_.push_back("SetTextAttributes");
  return Enter("IDrawingSink::SetTextAttributes");
}

HRESULT Loadee::SetPictureAttributes(ULONG, const CGMPictureRecord*) {
  calls_.push_back("SetPictureAttributes");
  return Enter("IDrawingSink::SetPictureAttributes");
}

HRESULT Loadee::SetLineWidth(FLOAT) {
  calls_.push_back("SetLineWidth");
  return Enter("IDrawingSink::SetLineWidth");
}

}  // namespace vhost
