#include "module/insets/insetimageact.h"

#include <algorithm>
#include <string>
#include <vector>

#include "module/brokercalls.h"
#include "module/insets/insetcalls.h"
#include "module/insets/insetkeys.h"
#include "module/modulemanager.h"
#include "platform/guid.h"
#include "resources/resourceids.h"

namespace lorimark {
namespace {

// The broker interface of the one running object of a class; E_FAIL when none runs.
template <class T>
HRESULT RunningInterface(IXRObjectBroker* broker, REFCLSID classId, qel::ComPtr<T>& out) {
  out.Reset();
  ULONG count = 1, handle = 0;
  HRESULT hr = broker->EnumRunningObjectsByClass(classId, &count, &handle);
  if (FAILED(hr)) return hr;
  if (count == 0) return E_FAIL;
  return BrokerInterface(handle, out);
}

// The inset's corners through the layer's transform; the transform is always ended once begun.
HRESULT InsetCornersToWindow(ILayerPipe* pipe, IUnknown* layer, double x0, double y0, double x1, double y1, LONG* width,
                             LONG* height) {
  ULONG context = 0;
  HRESULT hr = pipe->GetLayerTransform(layer, &context);
  if (FAILED(hr)) return hr;
  hr = pipe->BeginTransform(context);
  if (FAILED(hr)) return hr;
  LONG X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  hr = pipe->TransformPoint(context, x0, y1, &X1, &Y1);
  if (SUCCEEDED(hr)) hr = pipe->TransformPoint(context, x1, y0, &X2, &Y2);
  HRESULT ended = pipe->EndTransform(context);
  if (FAILED(hr)) return hr;
  if (FAILED(ended)) return ended;
  // Signed, as the window's own y axis decides; the host takes the size by magnitude.
  *width = ClampToLong(int64_t{X2} - X1);
  *height = ClampToLong(int64_t{Y1} - Y2);
  return S_OK;
}

}  // namespace

HRESULT SetLaunchContext(const GUID& annotationId, ULONG launchedView, ULONG sourceDocument, ULONG inset,
                         ULONG attribute, IGRepAttribute* attributeInterface, IUnknown* layer,
                         IReconcileDocument* reconcileDocument, double x0, double y0, double x1, double y1) {
  ModuleWideState& s = Shared();
  LaunchContext& launch = s.launch;
  launch.annotationId = annotationId;
  launch.launchedView = launchedView;
  launch.sourceDocument = sourceDocument;
  launch.inset = inset;
  launch.attribute = attribute;
  // The new reference first: the new pointer may be the very object the old one holds.
  auto store = [](auto*& place, auto* value) {
    if (value) value->AddRef();
    if (place) place->Release();
    place = value;
  };
  store(launch.attributeInterface, attributeInterface);
  store(launch.layer, layer);
  store(s.reconcileDocument, reconcileDocument);
  launch.x0 = x0;
  launch.y0 = y0;
  launch.x1 = x1;
  launch.y1 = y1;
  launch.active = TRUE;
  return S_OK;
}

HRESULT InsetImageAct::Activate(IUnknown* pIGRepAttribute, ULONG hAttribute, ULONG hInset) {
  return Guarded([&]() -> HRESULT {
    ModuleWideState& s = Shared();
    // Held for the whole call: a view opened or closed below may reach the module again.
    qel::ComPtr<IHostApplication> app(s.hostApplication);
    qel::ComPtr<IXRObjectBroker> broker(s.broker);
    if (!app || !broker) return E_FAIL;

    if (pIGRepAttribute == nullptr) return E_INVALIDARG;
    qel::ComPtr<IGRepAttribute> attribute;
    HRESULT hr = Face(pIGRepAttribute, attribute);
    if (FAILED(hr)) return hr;

    qel::ComPtr<IReconcileDocument> reconcile(s.reconcileDocument);

    qel::ComPtr<ILorimarkModuleManager> manager;
    hr = RunningInterface(broker.Get(), CLSID_LorimarkModuleManager, manager);
    if (FAILED(hr)) return hr;

    // The inset's keys: missing or unreadable session data, count and name read as empty.
    std::vector<BYTE> session;
    if (FAILED(ReadInsetValue(attribute.Get(), hAttribute, INSETKEY_SESSION_DATA, &session))) session.clear();
    UI4 modelCount = 0;
    if (FAILED(ReadInsetU32(attribute.Get(), hAttribute, INSETKEY_NUM_MODELS, 0, &modelCount))) modelCount = 0;
    std::string modelName;
    if (FAILED(ReadInsetModelName(attribute.Get(), hAttribute, &modelName))) modelName.clear();
    GUID annotationId = GUID_NULL;
    hr = ReadInsetGuid(attribute.Get(), hAttribute, INSETKEY_ANN_ID, &annotationId);
    if (FAILED(hr)) return hr;

    qel::ComPtr<IGRepEntity> entities;
    hr = Face(pIGRepAttribute, entities);
    if (FAILED(hr)) return hr;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    hr = entities->GetExtents(hInset, &x0, &y0, &x1, &y1);
    if (FAILED(hr)) return hr;

    // The source document and its active layer: the launch layer.
    qel::ComPtr<IDocument2DManager> documents;
    hr = RunningInterface(broker.Get(), CLSID_Document2DManager, documents);
    if (FAILED(hr)) return hr;
    ULONG document = 0;
    hr = documents->GetActiveDocument(&document);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IPageLayerManager> layers;
    hr = BrokerInterface(document, layers);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IUnknown> layer;
    hr = layers->GetActiveLayer(&layer);
    if (FAILED(hr)) return hr;
    if (!layer) return E_FAIL;
    qel::ComPtr<ILayerPipe> pipe;
    hr = Face(layers.Get(), pipe);
    if (FAILED(hr)) return hr;

    // The name travels as narrow text in the wide-string argument, as the interface always had it.
    hr = manager->PrepareForLaunch(TRUE, reinterpret_cast<LPWSTR>(modelName.data()), modelCount);
    if (FAILED(hr)) return hr;

    // The host activates the view it opens; its handle is found below.
    ULONG opened = 0;
    hr = app->OpenView3DFromSession(0, static_cast<ULONG>(session.size()), session.empty() ? nullptr : session.data(),
                                    &opened);
    if (FAILED(hr)) return hr;

    qel::ComPtr<IView3DManager> views;
    hr = RunningInterface(broker.Get(), CLSID_View3DManager, views);
    if (FAILED(hr)) return hr;
    ULONG view = 0;
    hr = views->GetActiveView(&view);
    if (FAILED(hr)) return hr;
    if (view == 0) return E_FAIL;

    // Results not tested: the settings are the host's.
    qel::ComPtr<IView3DControl> control;
    hr = BrokerInterface(view, control);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IView3DSettings> settings;
    hr = Face(control.Get(), settings);
    if (FAILED(hr)) return hr;
    VIEW3DSETTINGS record{};
    settings->GetSettings(&record);
    for (int offset : kRelaunchClearedSettings) record.words[offset / 4] = 0;
    settings->SetSettings(&record);

    qel::ComPtr<IView3DImageSource> source;
    hr = BrokerInterface(view, source);
    if (FAILED(hr)) return hr;
    source->SetImageMode(VIEW3D_IMAGE_MODE_RELAUNCH);

    LONG width = 0, height = 0;
    hr = InsetCornersToWindow(pipe.Get(), layer.Get(), x0, y0, x1, y1, &width, &height);
    if (FAILED(hr)) return hr;

    hr = SizeViewWindow(app.Get(), view, kRelaunchOffsetX, kRelaunchOffsetY, width, height);
    if (FAILED(hr)) return hr;

    // Ends the previous launch (and takes its menu away).
    hr = manager->TerminateActiveLaunch();
    if (FAILED(hr)) return hr;

    SetLaunchContext(annotationId, view, document, hInset, hAttribute, attribute.Get(), layer.Get(), reconcile.Get(),
                     x0, y0, x1, y1);

    qel::ComPtr<IView3DMenuOwners> owners;
    hr = BrokerInterface(view, owners);
    if (FAILED(hr)) return hr;
    for (LONG index = 0; index < 2; ++index) {
      ULONG owner = 0, ownerData = 0;
      if (FAILED(owners->GetMenuOwner(&owner, &ownerData, index))) continue;
      hr = app->PrepareMenuOwner(owner, ownerData);
      if (FAILED(hr)) return hr;
      hr = app->AddMenu(owner, s.ownHandle, IDR_MENU_RELAUNCH, ownerData);
      if (FAILED(hr)) return hr;
    }
    return hr;
  });
}

}  // namespace lorimark
