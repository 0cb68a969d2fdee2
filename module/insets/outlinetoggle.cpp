// Outline and restore of annotation insets (commands 190 and 191): every found inset is replaced
// by a new one at its rectangle that shows its outline drawing or its image and carries its keys.
// The outline placement of the older form (the four blobs drawn as "outline.cgm") is here too.
#include <cstring>
#include <string>
#include <vector>

#include "annotation/outlineblobs.h"
#include "module/brokercalls.h"
#include "module/capture.h"
#include "module/insets/insetkeys.h"
#include "module/insets/placement.h"
#include "module/modulemanager.h"
#include "platform/byteform.h"
#include "platform/com.h"
#include "platform/comptr.h"

namespace lorimark {

namespace {

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  qel::ComPtr<IUnknown> ia, ib;
  a->QueryInterface(IID_IUnknown, ia.ReleaseAndGetVoidAddress());
  b->QueryInterface(IID_IUnknown, ib.ReleaseAndGetVoidAddress());
  return ia && ia.Get() == ib.Get();
}

// Puts the layers and the tool back on every way out: the inset's layer hidden again when it
// was shown for the replacement, the former active layer active again, the default tool when
// the active tool was ended.
struct ToggleState {
  LorimarkModuleManager* manager = nullptr;
  IPageLayerManager* layers = nullptr;
  qel::ComPtr<IUnknown> formerActive, layer;
  bool activated = false, shown = false, toolEnded = false;

  HRESULT PutBack() {
    HRESULT hr = S_OK;
    if (shown) {
      hr = layers->SetLayerVisible(layer.Get(), FALSE);
      if (SUCCEEDED(hr)) shown = false;
    }
    if (activated) {
      HRESULT a = layers->ActivateLayer(formerActive.Get());
      if (SUCCEEDED(a)) activated = false;
      if (SUCCEEDED(hr)) hr = a;
    }
    return hr;
  }
  ~ToggleState() {
    PutBack();
    if (toolEnded) manager->SelectDefaultViewTool();
  }
};

}  // namespace

HRESULT LorimarkModuleManager::LoadOutlineCGM(IImageImportTool* tool, double x0, double y0, double x1, double y1) {
  if (tool == nullptr) return E_POINTER;
  const std::string path = TemporaryFilePath("outline.cgm");
  if (!WriteOutlineCGM(outline_.polylines, outline_.extents, outline_.attributes, outline_.annotations,
                       CQELString(path.c_str())))
    return E_FAIL;
  return ImportFileAt(tool, path, x0, y0, x1, y1);
}

HRESULT LorimarkModuleManager::PasteOutlineInset(BOOL bAtRect, double* pX, double* pY, double dX1, double dY1,
                                                 ULONG* pInsetEntity, ULONG* pAttrSet, IGRepAttribute** ppAttribute) {
  if (ppAttribute) *ppAttribute = nullptr;
  if (!pX || !pY) return E_POINTER;
  qel::ComPtr<IMarkupTool> markupTool;
  qel::ComPtr<IImageImportTool> importTool;
  LONG view[4] = {};
  HRESULT hr = RectInsetImport(bAtRect, *pX, *pY, dX1, dY1, markupTool, importTool, view);
  if (FAILED(hr)) return hr;
  hr = LoadOutlineCGM(importTool.Get(), view[0], view[1], view[2], view[3]);
  if (FAILED(hr)) return hr;
  return CreatedInsetHandles(importTool.Get(), pInsetEntity, pAttrSet, ppAttribute);
}

HRESULT LorimarkModuleManager::PasteOutlineBlobs(IAnnObj* annotation, const INT sizes[4], BOOL bAtRect, double* pX,
                                                 double* pY, double dX1, double dY1, ULONG* pInsetEntity,
                                                 ULONG* pAttrSet, IGRepAttribute** ppAttribute) {
  if (ppAttribute) *ppAttribute = nullptr;
  if (annotation == nullptr || sizes == nullptr) return E_POINTER;
  for (int i = 0; i < 4; ++i)
    if (sizes[i] < 0) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    std::vector<BYTE> blob[4];
    for (int i = 0; i < 4; ++i) blob[i].resize(static_cast<size_t>(sizes[i]));
    INT room[4] = {sizes[0], sizes[1], sizes[2], sizes[3]};
    HRESULT hr =
        annotation->GetOutlineData(blob[0].data(), &room[0], blob[1].data(), &room[1], blob[2].data(), &room[2]);
    if (FAILED(hr)) return hr;
    if (sizes[3] > 0) {
      hr = annotation->GetOutlineAnnoData(blob[3].data(), &room[3]);
      if (FAILED(hr)) return hr;
    }
    for (int i = 0; i < 4; ++i) {
      if (room[i] < 0 || room[i] > sizes[i]) return E_FAIL;  // more than there is room for
      blob[i].resize(static_cast<size_t>(room[i]));
    }
    outline_.annotations.SetSize(0);
    hr = UnpackOutlineData(blob[0].data(), blob[0].size(), blob[1].data(), blob[1].size(), blob[2].data(),
                           blob[2].size(), blob[3].empty() ? nullptr : blob[3].data(), blob[3].size(),
                           outline_.polylines, outline_.extents, outline_.attributes, outline_.annotations);
    if (FAILED(hr)) return hr;
    // The annotation's own settings draw it, not those of whichever inset was drawn last.
    BOOL preserve = preserveColorsInUse_;
    INT thickness = lineThicknessInUse_;
    if (SUCCEEDED(annotation->GetOutlinePrefs(&preserve, &thickness))) {
      preserveColorsInUse_ = preserve;
      lineThicknessInUse_ = thickness;
    }
    return PasteOutlineInset(bAtRect, pX, pY, dX1, dY1, pInsetEntity, pAttrSet, ppAttribute);
  });
}

HRESULT LorimarkModuleManager::ToggleInsetOutline(int nMode, int nLayer, ULONG hInset, ULONG hAttrSet) {
  if (!layerManager_ || !layerPipe_) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    ToggleState state;
    state.manager = this;
    state.layers = layerManager_.Get();
    // The inset's layer, active and shown for the replacement.
    HRESULT hr = layerManager_->GetActiveLayer(&state.formerActive);
    if (FAILED(hr)) return hr;
    hr = layerManager_->GetLayer(nLayer, &state.layer);
    if (FAILED(hr)) return hr;
    if (!state.layer) return E_FAIL;
    BOOL visible = FALSE;
    hr = layerManager_->GetLayerVisible(state.layer.Get(), &visible);
    if (FAILED(hr)) return hr;
    if (!SameObject(state.layer.Get(), state.formerActive.Get())) {
      hr = layerManager_->ActivateLayer(state.layer.Get());
      if (FAILED(hr)) return hr;
      state.activated = true;
    }
    if (!visible) {
      hr = layerManager_->SetLayerVisible(state.layer.Get(), TRUE);
      if (FAILED(hr)) return hr;
      state.shown = true;
    }

    // The active tool is ended; the default tool follows at the end.
    qel::ComPtr<IDocumentToolHost> toolHost;
    hr = BrokerInterface(active2DDocument_, toolHost);
    if (FAILED(hr)) return hr;
    ULONG editor = 0;
    if (FAILED(RunningObject(Shared().broker, CLSID_MarkupEditor, &editor))) return E_FAIL;
    qel::ComPtr<IMarkupToolManager> toolManager;
    hr = BrokerInterface(editor, toolManager);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IMarkupToolSite> site;
    qel::ComPtr<IToolSelector> selector;
    if (FAILED(hr = qel::QueryFace(toolManager.Get(), &site))) return hr;
    if (FAILED(hr = qel::QueryFace(toolManager.Get(), &selector))) return hr;
    if (!site || !selector) return CO_E_NOT_SUPPORTED;
    CLSID activeTool = GUID_NULL;
    hr = selector->GetActiveTool(&activeTool);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IUnknown> toolObject;  // kept until the end
    if (activeTool != GUID_NULL) {
      hr = toolManager->GetActiveToolObject(&toolObject);
      if (FAILED(hr)) return hr;
      hr = site->EndActiveTool();
      if (FAILED(hr)) return hr;
      state.toolEnded = true;
    }

    // The inset's rectangle on the sheet.
    qel::ComPtr<IUnknown> attrObject;
    LONG entityCount = 0;
    hr = layerPipe_->GetAttributeObject(state.layer.Get(), &attrObject, &entityCount);
    if (FAILED(hr)) return hr;
    if (!attrObject) return E_FAIL;
    qel::ComPtr<IGRepEntity> entities;
    qel::ComPtr<IGRepAttribute> attribute;
    if (FAILED(hr = qel::QueryFace(attrObject.Get(), &entities))) return hr;
    if (FAILED(hr = qel::QueryFace(attrObject.Get(), &attribute))) return hr;
    if (!entities || !attribute) return CO_E_NOT_SUPPORTED;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    hr = entities->GetExtents(hInset, &x0, &y0, &x1, &y1);
    if (FAILED(hr)) return hr;

    // The replacement at that rectangle. Whatever the host made of a failed placement goes.
    ULONG newInset = 0, newSet = 0;
    auto dropNew = [&](HRESULT failure) {
      // An import that made an entity without saying which left it after the layer's others.
      if (newInset == 0) {
        ULONG made = 0;
        if (SUCCEEDED(entities->GetEntityAt(entityCount, &made)) && made != hInset) newInset = made;
      }
      if (newInset != 0) {
        entityBeingReplaced_ = newInset;
        entities->DeleteEntity(newInset);
        entityBeingReplaced_ = 0;
      }
      return failure;
    };
    if (nMode == 0) {
      UI4 keysVersion = 0;
      ReadInsetU32(attribute.Get(), hAttrSet, INSETKEY_MDKEYS_VERSION, 0, &keysVersion);
      ULONG cgmSize = 0;
      const std::u16string cgmKey = InsetKeyName(INSETKEY_OUTLINE_CGM_DATA);
      hr = attribute->GetValueSize(hAttrSet, cgmKey.c_str(), &cgmSize);
      if (FAILED(hr)) return hr;
      if (cgmSize > 0) {
        std::vector<BYTE> cgm;
        hr = ReadInsetValue(attribute.Get(), hAttrSet, INSETKEY_OUTLINE_CGM_DATA, &cgm);
        if (FAILED(hr)) return hr;
        hr = ImportOutlineCGM(cgm.data(), static_cast<ULONG>(cgm.size()), &x0, &y0, x1, y1, 1, &newInset, &newSet,
                              nullptr);
        if (FAILED(hr)) return dropNew(hr);
      } else {
        const char* keys[4] = {INSETKEY_OUTLINE_VECS, INSETKEY_OUTLINE_MARGS, INSETKEY_OUTLINE_ATTR,
                               INSETKEY_OUTLINE_ATANNOS};
        std::vector<BYTE> blob[4];
        for (int i = 0; i < 4; ++i)
          if (FAILED(hr = ReadInsetValue(attribute.Get(), hAttrSet, keys[i], &blob[i]))) return hr;
        outline_.Clear();
        hr = UnpackOutlineData(blob[0].data(), blob[0].size(), blob[1].data(), blob[1].size(), blob[2].data(),
                               blob[2].size(), blob[3].empty() ? nullptr : blob[3].data(), blob[3].size(),
                               outline_.polylines, outline_.extents, outline_.attributes, outline_.annotations);
        if (FAILED(hr)) return hr;
        // The inset's own settings, else the outline preferences.
        UI4 colours = 0, thickness = 0;
        bool haveColours = false, haveThickness = false;
        hr = ReadInsetU32(attribute.Get(), hAttrSet, INSETKEY_OUTLINE_COLORS, 0, &colours, &haveColours);
        if (FAILED(hr)) return hr;
        if (!haveColours) ReadOutlinePreferences();
        preserveColorsInUse_ = haveColours ? static_cast<BOOL>(colours) : preserveColors_;
        hr = ReadInsetU32(attribute.Get(), hAttrSet, INSETKEY_OUTLINE_THICKNESS, 0, &thickness, &haveThickness);
        if (FAILED(hr)) return hr;
        if (!haveThickness) ReadOutlinePreferences();
        lineThicknessInUse_ = haveThickness ? static_cast<INT>(thickness) : lineThickness_;
        hr = PasteOutlineInset(1, &x0, &y0, x1, y1, &newInset, &newSet, nullptr);
        if (FAILED(hr)) return dropNew(hr);
      }
    } else {
      std::vector<BYTE> image, xs, ys;
      if (FAILED(hr = ReadInsetValue(attribute.Get(), hAttrSet, INSETKEY_RESTORE_DATA, &image))) return hr;
      if (FAILED(hr = ReadInsetValue(attribute.Get(), hAttrSet, INSETKEY_RESTORE_X_SIZE, &xs))) return hr;
      if (FAILED(hr = ReadInsetValue(attribute.Get(), hAttrSet, INSETKEY_RESTORE_Y_SIZE, &ys))) return hr;
      // A size shorter than its four bytes counts as 0 (the placement at a rectangle does not use it).
      const int width = xs.size() >= 4 ? static_cast<int>(qel::LoadLe32(xs.data())) : 0;
      const int height = ys.size() >= 4 ? static_cast<int>(qel::LoadLe32(ys.data())) : 0;
      hr = PasteImageInset(image.data(), static_cast<ULONG>(image.size()), width, height, 1, &x0, &y0, x1, y1,
                           &newInset, &newSet, nullptr);
      if (FAILED(hr)) return dropNew(hr);
    }

    // The old keys on the new inset, with the display state it now has.
    hr = attribute->CopyAttributeSet(hAttrSet, newInset);
    if (FAILED(hr)) return dropNew(hr);
    BYTE display[4];
    qel::StoreLe32(display, nMode == 0 ? 1u : 0u);
    hr = attribute->SetValue(newSet, INSETKEY_OUTLINE_DISPLAY, display, 4);
    if (FAILED(hr)) return dropNew(hr);

    // Drawing order, then the old inset goes, marked as the module's own deletion.
    ULONG reference = 0;
    entities->GetEntityAt(entityCount - 1, &reference);
    hr = entities->ReorderEntity(reference, hInset);
    if (FAILED(hr)) return dropNew(hr);
    entityBeingReplaced_ = hInset;
    hr = entities->DeleteEntity(hInset);
    entityBeingReplaced_ = 0;
    if (FAILED(hr)) return dropNew(hr);

    // The layers as they were; edits go to the inset's layer.
    hr = state.PutBack();
    if (FAILED(hr)) return hr;
    hr = layerPipe_->SetTargetLayer(state.layer.Get());
    if (FAILED(hr)) return hr;

    // A running launch from this inset follows it.
    LaunchContext& launch = Shared().launch;
    if (launch.active && launch.inset == hInset && launch.sourceDocument == active2DDocument_) {
      launch.inset = newInset;
      launch.attribute = newSet;
    }
    return S_OK;  // the default tool, by the state's end
  });
}

HRESULT LorimarkModuleManager::ToggleAllInsets(int nMode) {
  return qel::CatchToHResult([&]() -> HRESULT {
    SimpleArray<InsetAttrSpec> criteria;
    if (nMode == 0) {
      criteria.Add(insetTemplates_[1]);
      criteria.Add(insetTemplates_[2]);
    } else {
      criteria.Add(insetTemplates_[3]);
    }
    SimpleArray<DWORD> layers, insets, sets;
    ULONG total = 0;
    HRESULT hr = FindAnnotationInsets(FALSE, TRUE, TRUE, criteria, &layers, &insets, &sets, &total);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < insets.GetCount(); ++i) {
      hr = ToggleInsetOutline(nMode, static_cast<int>(layers[i]), insets[i], sets[i]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT LorimarkModuleManager::ReplaceInsetsWithOutlines() { return ToggleAllInsets(0); }
HRESULT LorimarkModuleManager::RestoreInsetImages() { return ToggleAllInsets(1); }

}  // namespace lorimark
