// Update of the source annotation: the relaunched view captured again into the inset it was
// launched from (command 194), and the same for every inset carrying one annotation identifier
// (IMetaDataReconcile::UpdateInset).
//
// The new inset is pasted before the old one goes, and the old one (with its reconcile record)
// goes only once the new one exists, so a failure at any step leaves the document with an inset.
#include <cmath>
#include <cstring>
#include <vector>

#include "module/brokercalls.h"
#include "module/insets/insetcalls.h"
#include "module/insets/insetkeys.h"
#include "module/modulemanager.h"
#include "platform/guid.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

LONG Magnitude(LONG a, LONG b) {
  const int64_t d = int64_t{a} - b;
  const int64_t m = d < 0 ? -d : d;
  return static_cast<LONG>(m > INT32_MAX ? INT32_MAX : m);
}

// An entity of the layer taken out again: moved to the end of the drawing order, then deleted.
HRESULT RemoveEntity(IGRepEntity* entities, ULONG entity) {
  ULONG reference = 0;
  HRESULT hr = entities->GetEntityAt(-1, &reference);
  if (FAILED(hr)) return hr;
  hr = entities->ReorderEntity(reference, entity);
  if (FAILED(hr)) return hr;
  return entities->DeleteEntity(entity);
}

}  // namespace

HRESULT LorimarkModuleManager::UpdateSourceAnnotation() {
  return Guarded([&]() -> HRESULT {
    ModuleWideState& s = Shared();
    LaunchContext& launch = s.launch;
    // The command is only offered on a relaunched view, but it can arrive without one.
    if (!launch.active || launch.attributeInterface == nullptr || launch.layer == nullptr) return E_FAIL;
    if (s.hostApplication == nullptr || !layerManager_) return E_FAIL;
    // Held for the call: the launch context's fields change under the steps below.
    qel::ComPtr<IGRepAttribute> attribute(launch.attributeInterface);
    qel::ComPtr<IUnknown> launchLayer(launch.layer);
    qel::ComPtr<IHostApplication> app(s.hostApplication);
    const ULONG oldInset = launch.inset;
    const ULONG oldAttrSet = launch.attribute;
    const ULONG view = launch.launchedView;
    const double x0 = launch.x0, y0 = launch.y0, x1 = launch.x1, y1 = launch.y1;

    qel::ComPtr<IAnnObj> annotation;
    HRESULT hr = QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IAnnObj,
                                     annotation.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    if (!annotation) return CO_E_NOT_SUPPORTED;
    qel::ComPtr<ILaunchObj> launchObject;
    hr = Face(annotation.Get(), launchObject);
    if (FAILED(hr)) return hr;
    hr = launchObject->SetLaunchClass(CLSID_View3DLauncher);
    if (FAILED(hr)) return hr;

    qel::ComPtr<IGRepEntity> entities;
    hr = Face(attribute.Get(), entities);
    if (FAILED(hr)) return hr;

    // Not tested: a rectangle that does not convert captures at 0 x 0, which the capture refuses.
    LONG left = 0, top = 0, right = 0, bottom = 0;
    SheetRectToView(x0, y0, x1, y1, &left, &top, &right, &bottom);
    const LONG width = Magnitude(right, left);
    const LONG height = Magnitude(bottom, top);

    UI4 outlinePresent = 0, outlineShown = 0, colour = 0;
    hr = ReadInsetU32(attribute.Get(), oldAttrSet, INSETKEY_OUTLINE_PRESENT, 0, &outlinePresent);
    if (FAILED(hr)) return hr;
    hr = ReadInsetU32(attribute.Get(), oldAttrSet, INSETKEY_OUTLINE_DISPLAY, 0, &outlineShown);
    if (FAILED(hr)) return hr;
    hr = ReadInsetU32(attribute.Get(), oldAttrSet, INSETKEY_BG_COLOR, backgroundColor_, &colour);
    if (FAILED(hr)) return hr;

    hr = SizeViewWindow(app.Get(), view, 0, 0, width, height);
    if (FAILED(hr)) return hr;

    hr = CaptureView(FALSE, FALSE, outlinePresent != 0, annotation.Get(), width, height, colour);
    if (FAILED(hr) || hr == S_FALSE) return hr;

    hr = app->ActivateView(launch.sourceDocument);
    if (FAILED(hr)) return hr;
    if (!layerManager_) return E_FAIL;

    qel::ComPtr<IUnknown> remembered;
    layerManager_->GetActiveLayer(&remembered);
    BOOL visible = TRUE;
    layerManager_->GetLayerVisible(launchLayer.Get(), &visible);
    const bool wasHidden = !visible;
    if (wasHidden) {
      hr = layerManager_->SetLayerVisible(launchLayer.Get(), TRUE);
      if (FAILED(hr)) return hr;
    }
    const bool otherActive = remembered.Get() != launchLayer.Get();
    if (otherActive) {
      hr = layerManager_->ActivateLayer(launchLayer.Get());
      if (FAILED(hr)) return hr;
    }

    // Read before anything changes; removed from the target only once the old inset is gone.
    GUID oldId = GUID_NULL;
    qel::ComPtr<IReconcileDocument> reconcile(s.reconcileDocument);
    if (reconcile) {
      hr = ReadInsetGuid(attribute.Get(), oldAttrSet, INSETKEY_ANN_ID, &oldId);
      if (FAILED(hr)) return hr;
    }

    // The new inset first, at the old one's rectangle and with its display state.
    ReadOutlinePreferences();
    preserveColorsInUse_ = preserveColors_;
    lineThicknessInUse_ = lineThickness_;
    double px = x0, py = y0;
    ULONG newInset = 0, newAttrSet = 0;
    hr = PasteAnnotation(annotation.Get(), TRUE, outlineShown != 0, &px, &py, x1, y1, &newInset, &newAttrSet);
    if (FAILED(hr)) return hr;
    // Nothing placed (the user declined a new layer): the old inset stays as it was.
    if (newInset == 0) return S_FALSE;

    // A fresh inset's set is made by its first key, after the placement looked for it.
    if (newAttrSet == 0) attribute->GetAttributeSet(newInset, GREP_METADATA_ATTR, &newAttrSet);
    GUID newId = GUID_NULL;
    // The module's own deletions, marked so the document sinks pass over them: this function
    // tells the reconcile target itself, and the launch goes on with the new inset.
    auto deleteOwn = [&](ULONG entity, bool reorder) {
      entityBeingReplaced_ = entity;
      HRESULT removed = reorder ? RemoveEntity(entities.Get(), entity) : entities->DeleteEntity(entity);
      entityBeingReplaced_ = 0;
      return removed;
    };
    hr = ReadInsetGuid(attribute.Get(), newAttrSet, INSETKEY_ANN_ID, &newId);
    if (FAILED(hr)) {
      deleteOwn(newInset, true);
      return hr;
    }

    // The old inset goes; when it cannot, the new one is taken out again.
    hr = deleteOwn(oldInset, true);
    if (FAILED(hr)) {
      if (reconcile) reconcile->RemoveAnnotation(newId);
      deleteOwn(newInset, false);
      return hr;
    }
    if (reconcile) reconcile->RemoveAnnotation(oldId);

    launch.inset = newInset;
    launch.attribute = newAttrSet;
    launch.annotationId = newId;

    if (wasHidden) {
      hr = layerManager_->SetLayerVisible(launchLayer.Get(), FALSE);
      if (FAILED(hr)) return hr;
    }
    if (otherActive) {
      hr = layerManager_->ActivateLayer(remembered.Get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT LorimarkModuleManager::UpdateInset(GUID guidAnnID) {
  return Guarded([&]() -> HRESULT {
    ModuleWideState& s = Shared();
    InsetAttrSpec& criterion = insetTemplates_[4];
    if (criterion.pValue == nullptr || criterion.cbValue != 16) return E_FAIL;
    qel::WriteGuidBytes(guidAnnID, criterion.pValue);

    SimpleArray<InsetAttrSpec> criteria;
    criteria.Add(criterion);
    SimpleArray<DWORD> layers, insets, attrSets;
    ULONG total = 0;
    HRESULT search = FindAnnotationInsets(FALSE, TRUE, TRUE, criteria, &layers, &insets, &attrSets, &total);
    const int matches = layers.GetCount();
    if (matches == 0 || insets.GetCount() != matches || attrSets.GetCount() != matches) return search;

    HRESULT current = S_OK;
    for (int i = 0; i < matches; ++i) {
      if (!layerManager_ || !layerPipe_) return E_FAIL;
      qel::ComPtr<IUnknown> layer;
      if (FAILED(layerManager_->GetLayer(static_cast<LONG>(layers[i]), &layer)) || !layer) return E_FAIL;
      qel::ComPtr<IUnknown> attributeObject;
      LONG entityCount = 0;
      if (FAILED(layerPipe_->GetAttributeObject(layer.Get(), &attributeObject, &entityCount)) || !attributeObject)
        return E_FAIL;
      qel::ComPtr<IGRepAttribute> attribute;
      if (FAILED(qel::QueryFace(attributeObject.Get(), &attribute)) || !attribute) return E_FAIL;

      qel::ComPtr<IInsetImageMetaData> activator;
      HRESULT hr = QELCoCreateInstance(CLSID_InsetImageAct, nullptr, CLSCTX_INPROC_SERVER, IID_IInsetImageMetaData,
                                       activator.ReleaseAndGetVoidAddress());
      if (SUCCEEDED(hr) && !activator) hr = CO_E_NOT_SUPPORTED;
      if (FAILED(hr)) {
        current = hr;
        continue;
      }
      hr = activator->Activate(attribute.Get(), attrSets[i], insets[i]);
      if (FAILED(hr)) {
        current = hr;
        continue;
      }
      // The match's own layer is where the update replaces it.
      LaunchContext& launch = s.launch;
      layer->AddRef();
      if (launch.layer) launch.layer->Release();
      launch.layer = layer.Get();
      const HRESULT updated = UpdateSourceAnnotation();
      qel::ComPtr<IHostViewControl> control;
      hr = s.hostApplication ? Face(s.hostApplication, control) : E_FAIL;
      if (SUCCEEDED(hr)) hr = control->CloseView(launch.launchedView);
      current = FAILED(updated) ? updated : hr;
    }
    return current;
  });
}

}  // namespace lorimark
