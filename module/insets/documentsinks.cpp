// The active 2D document's change sinks: insets that leave the document are reported to the
// reconcile target (and end the launch made from them), insets on an added layer take the form
// their keys record, and the can-outline and can-restore flags follow.
//
// The module's own replacements (outline toggle, update, a paste taking back a half-made inset)
// mark the entity they delete; that deletion is passed over, since the annotation lives on in the
// inset that replaced it.
#include "module/insets/insetkeys.h"
#include "module/modulemanager.h"
#include "platform/byteform.h"
#include "platform/guid.h"

namespace lorimark {
namespace {

// "KGT_AnnId" of an inset: S_FALSE (nothing read) when the key is absent or not a whole
// identifier, which is no annotation inset of this module.
HRESULT ReadAnnotationId(IGRepAttribute* attribute, ULONG attrSet, GUID* id) {
  *id = GUID_NULL;
  BYTE bytes[qel::kGuidBytes] = {};
  ULONG size = sizeof bytes;
  const std::u16string key = InsetKeyName(INSETKEY_ANN_ID);
  HRESULT hr = attribute->GetValue(attrSet, key.c_str(), bytes, &size);
  if (FAILED(hr)) return hr;
  if (size != qel::kGuidBytes) return S_FALSE;
  *id = qel::ReadGuidBytes(bytes);
  return S_OK;
}

// The layer sink of one document. The host holds it; the module manager holds it too and cuts
// the link back when it goes, so neither keeps the other alive.
class DocumentLayerSink : public qel::ComObjectRoot, public ILayerPipeSink {
 public:
  QEL_BEGIN_COM_MAP(DocumentLayerSink)
    QEL_COM_INTERFACE_ENTRY(ILayerPipeSink)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return Module(); }

  STDMETHOD(LayerChanged)(ULONG dwChange) override {
    // Another document's layers are not the active document's business.
    if (!manager || manager->active2DDocument_ != document) return S_OK;
    return manager->LayerChanged(dwChange);
  }

  LorimarkModuleManager* manager = nullptr;  // no reference
  ULONG document = 0;

 protected:
  DocumentLayerSink() = default;
  ~DocumentLayerSink() = default;
};

}  // namespace

HRESULT LorimarkModuleManager::AdviseDocumentLayerSink(ULONG document, ILayerPipe* pipe) {
  if (!pipe) return E_POINTER;
  return qel::CatchToHResult([&]() -> HRESULT {
    qel::ComPtr<ILayerPipeSink>& held = documentLayerSinks_[document];
    if (!held) {
      qel::ComPtr<qel::ComObject<DocumentLayerSink>> sink;
      HRESULT hr = qel::ComObject<DocumentLayerSink>::Create(&sink);
      if (FAILED(hr)) {
        documentLayerSinks_.erase(document);
        return hr;
      }
      sink->manager = this;
      sink->document = document;
      held = qel::ComPtr<ILayerPipeSink>(static_cast<ILayerPipeSink*>(sink.Get()));
    }
    return pipe->Advise(held.Get());
  });
}

void LorimarkModuleManager::ForgetDocumentLayerSink(ULONG document, ILayerPipe* pipe) {
  auto it = documentLayerSinks_.find(document);
  if (it == documentLayerSinks_.end()) return;
  if (pipe) pipe->Unadvise(it->second.Get());
  static_cast<DocumentLayerSink*>(it->second.Get())->manager = nullptr;
  documentLayerSinks_.erase(it);
}

// The annotation of an inset that left the document: the reconcile target forgets it and a
// launch made from it ends.
static HRESULT ForgetAnnotation(LorimarkModuleManager& m, REFGUID id, bool stopOnFailure) {
  ModuleWideState& s = Shared();
  HRESULT hr = S_OK;
  if (s.reconcileDocument) {
    hr = s.reconcileDocument->RemoveAnnotation(id);
    if (FAILED(hr) && stopOnFailure) return hr;
  }
  if (s.launch.active && s.launch.annotationId == id)
    hr = static_cast<ILorimarkModuleManager*>(&m)->TerminateActiveLaunch();
  return hr;
}

HRESULT LorimarkModuleManager::AnnotationChanged(ULONG dwChange, ULONG dwEntity, INT, INT, IUnknown*) {
  return qel::CatchToHResult([&]() -> HRESULT {
    if (dwChange != ANN2DCHANGE_DELETED && dwChange != ANN2DCHANGE_REMOVED) return S_OK;
    // S_FALSE: heard, and nothing to do.
    if (dwEntity != 0 && dwEntity == entityBeingReplaced_) return S_FALSE;
    if (!layerManager_ || !layerPipe_) return S_OK;

    qel::ComPtr<IUnknown> layer;
    HRESULT hr = layerManager_->GetActiveLayer(&layer);
    if (FAILED(hr)) return hr;
    if (!layer) return E_FAIL;
    qel::ComPtr<IUnknown> object;
    LONG count = 0;
    hr = layerPipe_->GetAttributeObject(layer.Get(), &object, &count);
    if (FAILED(hr)) return hr;
    if (!object) return E_FAIL;
    qel::ComPtr<IGRepEntity> entities;
    hr = qel::QueryFace(object.Get(), &entities);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IGRepAttribute> attribute;
    hr = qel::QueryFace(object.Get(), &attribute);
    if (FAILED(hr)) return hr;
    if (!entities || !attribute) return CO_E_NOT_SUPPORTED;

    ULONG attrSet = 0;
    if (FAILED(attribute->GetAttributeSet(dwEntity, GREP_METADATA_ATTR, &attrSet)) || attrSet == 0) return S_OK;
    GUID id = GUID_NULL;
    hr = ReadAnnotationId(attribute.Get(), attrSet, &id);
    if (hr != S_OK) return hr;

    // The entity is still in the document while its sinks hear of it: the flags found now still
    // count it, so command enabling finds them again once it is gone.
    hr = FindOutlinableInsets(&canOutline_);
    if (FAILED(hr)) return hr;
    hr = FindRestorableInsets(&canRestore_);
    if (FAILED(hr)) return hr;
    interfaceFlagsDirty_ = TRUE;
    return ForgetAnnotation(*this, id, true);
  });
}

HRESULT LorimarkModuleManager::LayerChanged(ULONG dwChange) {
  return Guarded([&]() -> HRESULT {
    if (!layerManager_ || !layerPipe_) return S_OK;
    switch (dwChange) {
      case LAYERCHANGE_ADDED: {
        LONG id = -1;
        HRESULT hr = FindAddedLayer(&id);
        if (FAILED(hr) || id <= 0) return hr;
        // The host's layer ids do not follow positions: the added layer is looked up by its id
        // and handled by its number.
        LONG count = 0;
        hr = layerManager_->GetLayerCount(&count);
        if (FAILED(hr)) return hr;
        LONG number = 0;
        for (LONG n = 1; n <= count && number == 0; ++n) {
          qel::ComPtr<IUnknown> layer;
          hr = layerManager_->GetLayer(n, &layer);
          if (FAILED(hr)) return hr;
          LONG layerId = 0;
          if (layer && SUCCEEDED(layerManager_->GetLayerId(layer.Get(), &layerId)) && layerId == id) number = n;
        }
        if (number == 0) return S_OK;
        hr = CheckAddedLayer(number);
        if (previousSnapshot_) SnapshotLayers(previousSnapshot_);
        return hr;
      }
      case LAYERCHANGE_REMOVING: {
        qel::ComPtr<IUnknown> layer;
        HRESULT hr = layerManager_->GetActiveLayer(&layer);
        if (FAILED(hr)) return hr;
        if (!layer) return E_FAIL;
        hr = ReportLayerAnnotations(layer.Get());
        layerChangePending_ = TRUE;
        return hr;
      }
      case LAYERCHANGE_COMPLETE:
        if (layerChangePending_) {
          layerChangePending_ = FALSE;
          interfaceFlagsDirty_ = TRUE;
          if (previousSnapshot_) SnapshotLayers(previousSnapshot_);
        }
        return S_OK;
      default:
        return S_OK;
    }
  });
}

HRESULT LorimarkModuleManager::CheckAddedLayer(LONG n) {
  if (!layerManager_) return E_FAIL;
  // Without the markup service (web mode) nothing says the document is locked.
  const INT locked = markupService_ ? markupService_->IsDocumentLocked(active2DDocument_) : 0;
  if (locked != 0) return locked;
  IUnknown* layer = nullptr;
  HRESULT hr = layerManager_->GetLayer(n, &layer);
  if (FAILED(hr)) return hr;
  if (!layer) return E_FAIL;
  if (n > 1) {
    layer->AddRef();
    RefreshLayerInsets(n, layer);  // takes the reference it is given
    hr = layerManager_->ClearLayerOption(layer, 0);
  }
  layer->Release();
  return hr;
}

// The layer's annotation insets, found by their "ClassId".
static HRESULT LayerInsets(LorimarkModuleManager& m, IUnknown* layer, qel::ComPtr<IGRepAttribute>& attribute,
                           SimpleArray<DWORD>* insets, SimpleArray<DWORD>* attrSets) {
  qel::ComPtr<IUnknown> object;
  LONG count = 0;
  if (FAILED(m.layerPipe_->GetAttributeObject(layer, &object, &count)) || !object) return E_FAIL;
  if (FAILED(qel::QueryFace(object.Get(), &attribute)) || !attribute) return E_FAIL;
  SimpleArray<InsetAttrSpec> criteria;
  criteria.Add(m.insetTemplates_[0]);
  ULONG found = 0;
  if (FAILED(m.SearchLayerInsets(FALSE, TRUE, TRUE, layer, criteria, insets, attrSets, &found))) return E_FAIL;
  if (insets->GetCount() != attrSets->GetCount()) return E_FAIL;
  return S_OK;
}

HRESULT LorimarkModuleManager::ReportLayerAnnotations(IUnknown* layer) {
  if (!layerPipe_ || !layer) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    qel::ComPtr<IGRepAttribute> attribute;
    SimpleArray<DWORD> insets, attrSets;
    if (FAILED(LayerInsets(*this, layer, attribute, &insets, &attrSets))) return E_FAIL;
    for (int i = 0; i < attrSets.GetCount(); ++i) {
      GUID id = GUID_NULL;
      HRESULT hr = ReadAnnotationId(attribute.Get(), attrSets[i], &id);
      if (FAILED(hr)) return E_FAIL;
      if (hr == S_OK) ForgetAnnotation(*this, id, false);
    }
    return S_OK;
  });
}

HRESULT LorimarkModuleManager::RefreshLayerInsets(LONG number, IUnknown* layer) {
  // The caller's reference on the layer is ours to release, whatever happens.
  qel::ComPtr<IUnknown> held;
  held.Attach(layer);
  if (!layerPipe_ || !layer) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    qel::ComPtr<IGRepAttribute> attribute;
    SimpleArray<DWORD> insets, attrSets;
    if (FAILED(LayerInsets(*this, layer, attribute, &insets, &attrSets))) return E_FAIL;
    const std::u16string key = InsetKeyName(INSETKEY_OUTLINE_DISPLAY);
    for (int i = 0; i < insets.GetCount(); ++i) {
      ULONG size = 0;
      if (FAILED(attribute->GetValueSize(attrSets[i], key.c_str(), &size))) return E_FAIL;
      int mode = 1;  // the image form, unless the keys record the outline
      if (size == 4) {
        BYTE value[4] = {};
        ULONG got = sizeof value;
        if (FAILED(attribute->GetValue(attrSets[i], key.c_str(), value, &got))) return E_FAIL;
        if (qel::LoadLe32(value) != 0) mode = 0;
      }
      HRESULT hr = ToggleInsetOutline(mode, static_cast<int>(number), insets[i], attrSets[i]);
      if (FAILED(hr)) return hr;
    }
    if (FAILED(FindOutlinableInsets(&canOutline_))) return E_FAIL;
    HRESULT hr = FindRestorableInsets(&canRestore_);
    return FAILED(hr) ? E_FAIL : hr;
  });
}

}  // namespace lorimark
