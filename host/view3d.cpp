/*
 * Keeps the state of 3D views, converts it to and from session bytes, renders it and serves it
 * through COM methods. Those methods call Enter first and return its failure before they check
 * arguments or touch state. A model list stores only its view's handle and looks the view up on
 * each call, so the view remains the one owner of the names. Opening registers the view, then the
 * list, and only then links them, because the handles come from registration.
 */
#include "host/view3d.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/hostcontext.h"
#include "platform/bstr.h"
#include "platform/byteform.h"
#include "platform/kernel.h"

namespace vhost {
namespace {

constexpr BYTE kSessionMagic[4] = {'Q', 'V', 'S', '1'};
// Still accepted when parsing, though SerializeViewSession writes only the newer version.
constexpr UI4 kSessionVersionNoCamera = 1;
constexpr UI4 kSessionVersion = 2;
// ParseViewSession refuses values outside these bounds; it does not clamp them.
constexpr double kMinZoom = 1e-3, kMaxZoom = 1e3;
constexpr double kMaxAngle = 1e6, kMaxPan = 1e6;
constexpr UI4 kMaxModels = 4096;
constexpr UI4 kMaxNameBytes = 4096;
// Bounds both the view size read from a session and the image size GrabImage will render.
constexpr LONG kMaxGrabSide = 8192;
constexpr LONG kIconSide = 64;

}  // namespace

// The order of these writes is the format, and ParseViewSession reads in the same order, so a
// change here needs a new version and a matching branch there. Image mode, relaunch mode and
// window position are not written and come back as defaults. A model named "cube" takes 8 bytes: 4
// for the length and 4 for the text.
std::vector<BYTE> SerializeViewSession(const View3DState& state) {
  std::vector<BYTE> out(kSessionMagic, kSessionMagic + 4);
  qel::PutU32(out, kSessionVersion);
  qel::PutU32(out, state.background);
  qel::PutU32(out, state.toggle ? 1 : 0);
  qel::PutU32(out, static_cast<UI4>(state.width));
  qel::PutU32(out, static_cast<UI4>(state.height));
  for (ULONG w : state.settings.words) qel::PutU32(out, w);
  const Camera& c = state.camera;
  for (double d : {c.yaw, c.pitch, c.zoom, c.panX, c.panY}) qel::PutDouble(out, d);
  qel::PutU32(out, static_cast<UI4>(state.models.size()));
  for (const std::string& m : state.models) {
    qel::PutU32(out, static_cast<UI4>(m.size()));
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

bool ParseViewSession(const BYTE* data, size_t size, View3DState* state) {
  if (data == nullptr || state == nullptr) return false;
  qel::ByteCursor in(data, size);
  const BYTE* magic = nullptr;
  if (!in.Bytes(4, &magic) || std::memcmp(magic, kSessionMagic, 4) != 0) return false;
  UI4 version = 0, background = 0, toggle = 0, width = 0, height = 0, count = 0;
  if (!in.U32(&version) || (version != kSessionVersion && version != kSessionVersionNoCamera)) return false;
  if (!in.U32(&background) || !in.U32(&toggle) || !in.U32(&width) || !in.U32(&height)) return false;
  // Compared while unsigned, so a value too large for LONG is refused before the casts below.
  if (width == 0 || height == 0 || width > static_cast<UI4>(kMaxGrabSide) || height > static_cast<UI4>(kMaxGrabSide))
    return false;
  // Values are gathered in a local and moved out at the end, so a failed parse leaves the caller's
  // state as it was.
  View3DState parsed;
  for (ULONG& w : parsed.settings.words)
    if (!in.U32(&w)) return false;
  // A version 1 session skips this block and keeps the default camera.
  if (version == kSessionVersion) {
    Camera& c = parsed.camera;
    if (!in.Double(&c.yaw) || !in.Double(&c.pitch) || !in.Double(&c.zoom) || !in.Double(&c.panX) || !in.Double(&c.panY))
      return false;
    auto within = [](double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; };
    // The zoom test is a negated range check so that NaN, for which both comparisons are false, is
    // refused too.
    if (!within(c.yaw, kMaxAngle) || !within(c.pitch, kMaxAngle) || !within(c.panX, kMaxPan) ||
        !within(c.panY, kMaxPan) || !(c.zoom >= kMinZoom && c.zoom <= kMaxZoom))
      return false;
  }
  // Each name needs at least its 4-byte length, so an impossible count is refused before the loop:
  // 100 names with 40 bytes left fails because 400 > 40.
  if (!in.U32(&count) || count > kMaxModels || static_cast<size_t>(count) * 4 > in.Left()) return false;
  for (UI4 i = 0; i < count; ++i) {
    UI4 length = 0;
    const BYTE* text = nullptr;
    if (!in.U32(&length) || length > kMaxNameBytes || !in.Bytes(length, &text)) return false;
    parsed.models.emplace_back(reinterpret_cast<const char*>(text), length);
  }
  // Bytes left over after the last name make the whole session invalid.
  if (in.Left() != 0) return false;
  parsed.background = background & 0x00FFFFFFu;
  parsed.toggle = toggle != 0;
  parsed.width = static_cast<LONG>(width);
  parsed.height = static_cast<LONG>(height);
  *state = std::move(parsed);
  return true;
}

View3D* FindView3D(HostContext& context, ULONG handle) { return context.FindHost<View3D>(handle); }

// --- rendering ------------------------------------------------------------------------------------------

const std::vector<Mesh>& View3D::Scene() {
  // The cache is keyed on the list of names alone. Camera, colour and toggle changes reuse the
  // meshes, and so does a file whose content changed under the same name. Callers get a reference
  // to the member, so its contents change at the next rebuild.
  if (!sceneBuilt_ || sceneModels_ != state_.models) {
    sceneErrors_.clear();
    scene_ = BuildScene(state_.models, &sceneErrors_);
    sceneModels_ = state_.models;
    sceneBuilt_ = true;
    // Runs only after a rebuild, so a model that cannot be read is reported once and not at each
    // render.
    for (const std::string& e : sceneErrors_)
      if (context_) context_->diagnostics.Fail("Host::LoadModel", e);
  }
  return scene_;
}

const std::vector<std::string>& View3D::ModelErrors() {
  // The errors are a by-product of building the scene, so it must be brought up to date first.
  Scene();
  return sceneErrors_;
}

bool View3D::Render(LONG width, LONG height, Frame* frame) {
  return RenderScene(Scene(), state_.camera, width, height, state_.background, state_.toggle != FALSE, frame);
}

// --- View3D ------------------------------------------------------------------------------------------

HRESULT View3D::GetModelList(ULONG* p_hModelList_o) {
  if (HRESULT hr = Enter("IView3DDocument::GetModelList", std::to_string(handle_)); FAILED(hr)) return hr;
  if (p_hModelList_o == nullptr) return E_POINTER;
  *p_hModelList_o = modelList_;
  // The handle is 0 until SetHandles has run; the caller then gets 0 together with E_FAIL.
  return modelList_ != 0 ? S_OK : E_FAIL;
}

HRESULT View3D::GetBackgroundColor(COLORREF* p_crColor_o) {
  if (HRESULT hr = Enter("IView3DControl::GetBackgroundColor"); FAILED(hr)) return hr;
  if (p_crColor_o == nullptr) return E_POINTER;
  *p_crColor_o = state_.background;
  return S_OK;
}

HRESULT View3D::SetBackgroundColor(COLORREF crColor) {
  if (HRESULT hr = Enter("IView3DControl::SetBackgroundColor", HexResult(static_cast<HRESULT>(crColor))); FAILED(hr))
    return hr;
  // Drops the top byte, so 0xFF102030 is stored as 0x00102030; ParseViewSession does the same.
  state_.background = crColor & 0x00FFFFFFu;
  return S_OK;
}

HRESULT View3D::GetViewToggle(BOOL* p_bOn_o) {
  if (HRESULT hr = Enter("IView3DControl::GetViewToggle"); FAILED(hr)) return hr;
  if (p_bOn_o == nullptr) return E_POINTER;
  *p_bOn_o = state_.toggle;
  return S_OK;
}

HRESULT View3D::SetViewToggle(BOOL bOn) {
  if (HRESULT hr = Enter("IView3DControl::SetViewToggle", std::to_string(bOn)); FAILED(hr)) return hr;
  // Any nonzero value is stored as TRUE, so setting -1 reads back as 1.
  state_.toggle = bOn ? TRUE : FALSE;
  return S_OK;
}

HRESULT View3D::GrabImage(LONG lWidth, LONG lHeight, LONG lFormat, BYTE** pp_Pixels_o, ULONG* p_cbPixels_o,
                          LONG* p_lWidth_o, LONG* p_lHeight_o) {
  if (HRESULT hr = Enter("IView3DImageSource::GrabImage",
                         std::to_string(lWidth) + "x" + std::to_string(lHeight) + " format " + std::to_string(lFormat));
      FAILED(hr))
    return hr;
  if (pp_Pixels_o == nullptr || p_cbPixels_o == nullptr || p_lWidth_o == nullptr || p_lHeight_o == nullptr)
    return E_POINTER;
  *pp_Pixels_o = nullptr;
  *p_cbPixels_o = 0;
  // The pixel pointer and byte count are already cleared, so every failure from here on leaves
  // them null and 0. The returned width and height are written only on success.
  if (lFormat != VIEW3D_GRAB_ICON && lFormat != VIEW3D_GRAB_BGR24) return E_INVALIDARG;
  LONG width = lWidth, height = lHeight;
  if (lFormat == VIEW3D_GRAB_ICON) {
    // The palette icon has one size whatever was asked: 64 x 64 pixels, 12288 bytes.
    width = kIconSide;
    height = kIconSide;
  } else if (width == VIEW3D_GRAB_VIEW_SIZE && height == VIEW3D_GRAB_VIEW_SIZE) {
    // The view's own size is used only when both sides ask for it; one alone is treated as an
    // ordinary number and must pass the range check below.
    width = state_.width;
    height = state_.height;
  }
  // Checked after the size is settled, so the view's stored size is held to the limit too. At
  // three bytes a pixel the largest image is 8192 x 8192 x 3 = 201326592 bytes, which fits the
  // ULONG count.
  if (width <= 0 || height <= 0 || width > kMaxGrabSide || height > kMaxGrabSide) return E_INVALIDARG;
  const uint64_t bytes = FrameBytes(width, height);
  if (bytes == 0) return E_OUTOFMEMORY;
  Frame frame;
  if (!Render(width, height, &frame)) return E_OUTOFMEMORY;
  // Allocated only after rendering has succeeded, so no earlier return has a buffer to free. On
  // success the caller owns it and releases it with CoTaskMemFree.
  auto* pixels = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(bytes)));
  if (pixels == nullptr) return E_OUTOFMEMORY;
  // Relies on the rendered frame holding at least as many bytes as FrameBytes gave for the same
  // size.
  std::memcpy(pixels, frame.pixels.data(), static_cast<size_t>(bytes));
  *pp_Pixels_o = pixels;
  *p_cbPixels_o = static_cast<ULONG>(bytes);
  *p_lWidth_o = width;
  *p_lHeight_o = height;
  return S_OK;
}

HRESULT View3D::SetImageMode(LONG lMode) {
  if (HRESULT hr = Enter("IView3DImageSource::SetImageMode", std::to_string(lMode)); FAILED(hr)) return hr;
  state_.imageMode = lMode;
  return S_OK;
}

HRESULT View3D::GetSettings(VIEW3DSETTINGS* p_Settings_o) {
  if (HRESULT hr = Enter("IView3DSettings::GetSettings"); FAILED(hr)) return hr;
  if (p_Settings_o == nullptr) return E_POINTER;
  *p_Settings_o = state_.settings;
  return S_OK;
}

HRESULT View3D::SetSettings(const VIEW3DSETTINGS* p_Settings_i) {
  if (HRESULT hr = Enter("IView3DSettings::SetSettings"); FAILED(hr)) return hr;
  if (p_Settings_i == nullptr) return E_POINTER;
  state_.settings = *p_Settings_i;
  return S_OK;
}

HRESULT View3D::GetMenuOwner(ULONG* p_hOwner_o, ULONG* p_ulOwnerData_o, LONG lIndex) {
  if (HRESULT hr = Enter("IView3DMenuOwners::GetMenuOwner", std::to_string(lIndex)); FAILED(hr)) return hr;
  if (p_hOwner_o == nullptr || p_ulOwnerData_o == nullptr) return E_POINTER;
  // There are two owner slots; the index also goes back as the owner data, which tells the two
  // apart.
  if (lIndex != 0 && lIndex != 1) return E_INVALIDARG;
  *p_hOwner_o = owners_[lIndex];
  *p_ulOwnerData_o = static_cast<ULONG>(lIndex);
  return S_OK;
}

// --- ModelList ---------------------------------------------------------------------------------------

const std::vector<std::string>* ModelList::Models() {
  View3D* view = context_ ? FindView3D(*context_, view_) : nullptr;
  // Points into the view's live state, so it must not be kept beyond the current call.
  return view ? &view->State().models : nullptr;
}

HRESULT ModelList::GetModelCount(LONG* p_lCount_o) {
  if (HRESULT hr = Enter("IModelList::GetModelCount"); FAILED(hr)) return hr;
  if (p_lCount_o == nullptr) return E_POINTER;
  const auto* models = Models();
  if (!models) return E_FAIL;
  *p_lCount_o = static_cast<LONG>(models->size());
  return S_OK;
}

HRESULT ModelList::GetModelName(LONG lIndex, BSTR* p_bstrName_o) {
  if (HRESULT hr = Enter("IModelList::GetModelName", std::to_string(lIndex)); FAILED(hr)) return hr;
  if (p_bstrName_o == nullptr) return E_POINTER;
  *p_bstrName_o = nullptr;
  const auto* models = Models();
  if (!models) return E_FAIL;
  // Indexes run from 0, the base model, to count - 1; outside that the name stays null.
  if (lIndex < 0 || static_cast<size_t>(lIndex) >= models->size()) return E_INVALIDARG;
  *p_bstrName_o = qel::BstrFromUtf8((*models)[static_cast<size_t>(lIndex)]);
  return *p_bstrName_o ? S_OK : E_OUTOFMEMORY;
}

HRESULT ModelList::GetName(BSTR* p_bstrName_o) {
  if (HRESULT hr = Enter("IModelList::GetName"); FAILED(hr)) return hr;
  if (p_bstrName_o == nullptr) return E_POINTER;
  *p_bstrName_o = nullptr;
  // A missing view is an error, but a view without models is not: its list has an empty name and
  // returns S_OK.
  const auto* models = Models();
  if (!models) return E_FAIL;
  *p_bstrName_o = qel::BstrFromUtf8(models->empty() ? std::string() : models->front());
  return *p_bstrName_o ? S_OK : E_OUTOFMEMORY;
}

// --- View3DManager ---------------------------------------------------------------------------------

HRESULT View3DManager::GetActiveView(ULONG* p_hView_o) {
  if (HRESULT hr = Enter("IView3DManager::GetActiveView"); FAILED(hr)) return hr;
  if (p_hView_o == nullptr) return E_POINTER;
  *p_hView_o = context_->active3DView;
  // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK or test the handle for 0.
  return context_->active3DView != 0 ? S_OK : S_FALSE;
}

// --- opening and closing -------------------------------------------------------------------------------

ULONG CreateView3D(const std::shared_ptr<HostContext>& context, const View3DState& state, const std::string& name) {
  auto view = MakeHostObject<View3D>(context, "View3D");
  auto list = MakeHostObject<ModelList>(context, "ModelList");
  if (!view || !list) return 0;
  // Must come before SetHandles, which copies the camera from this state as the one the view was
  // opened with.
  view->State() = state;
  const ULONG viewHandle = context->AddObject(static_cast<IView3DDocument*>(view.Get()), GUID_View3DObjectType,
                                              {GUID_View3DObjectType}, name, false, view.Get());
  if (viewHandle == 0) return 0;
  // The first model names the list; without models a view called "A" gets a list called "A
  // models".
  const std::string listName = state.models.empty() ? name + " models" : state.models.front();
  const ULONG listHandle = context->AddObject(static_cast<IModelList*>(list.Get()), GUID_NULL, {IID_IModelList},
                                              listName, false, list.Get());
  if (listHandle == 0) {
    // Takes the view out again so that a failure leaves no view registered without its list.
    context->RemoveObject(viewHandle);
    return 0;
  }
  list->SetView(viewHandle);
  view->SetHandles(viewHandle, listHandle, context->NextPartHandle(), context->NextPartHandle());
  return viewHandle;
}

bool DestroyView3D(HostContext& context, ULONG viewHandle) {
  View3D* view = FindView3D(context, viewHandle);
  if (!view) return false;
  // FindView3D adds no reference, so everything needed from the view is read before RemoveObject,
  // after which the pointer may no longer be valid.
  const ULONG list = view->ModelListHandle();
  context.ownerMenus.erase(view->MenuOwner(0));
  context.ownerMenus.erase(view->MenuOwner(1));
  context.RemoveObject(list);
  context.RemoveObject(viewHandle);
  // Keeps GetActiveView from handing out the handle of a removed view; closing a view that is not
  // active leaves the active one alone.
  if (context.active3DView == viewHandle) context.active3DView = 0;
  return true;
}

}  // namespace vhost
