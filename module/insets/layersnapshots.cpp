// Layer snapshots of the active 2D document, and the return to the host's default markup tool
// after the module has placed or replaced insets.
#include "module/brokercalls.h"
#include "module/modulemanager.h"
#include "platform/comptr.h"

namespace lorimark {

// Records the layers of the 2D document, finds one that was added since, and hands the document
// back to the default markup tool. SnapshotLayers fills a snapshot whose entries each own one
// layer reference, and FreeLayerSnapshot gives those references up. FindAddedLayer refills
// currentSnapshot_ and compares it with previousSnapshot_, so the earlier one has to be filled
// before the layer is added. SelectDefaultViewTool uses none of the snapshots and works through
// the editor's tool manager alone.
HRESULT LorimarkModuleManager::FreeLayerSnapshot(LayerSnapshot* snapshot) {
  if (snapshot == nullptr) return E_POINTER;
  for (LayerSnapshotEntry* entry : snapshot->entries) {
    if (entry == nullptr) continue;
    if (entry->layer) entry->layer->Release();
    delete entry;
  }
  SimpleArray<LayerSnapshotEntry*> empty;
  snapshot->entries.Swap(empty);
  return S_OK;
}

HRESULT LorimarkModuleManager::SnapshotLayers(LayerSnapshot* snapshot) {
  if (!layerManager_ || snapshot == nullptr) return E_POINTER;
  return qel::CatchToHResult([&] {
    // A reused snapshot gives up its old references first, so when the count below fails the
    // former content is already gone.
    if (!snapshot->entries.IsEmpty()) FreeLayerSnapshot(snapshot);
    LONG count = 0;
    HRESULT hr = layerManager_->GetLayerCount(&count);
    if (FAILED(hr) || count <= 0) return hr;
    HRESULT pending = hr;
    // Layers are numbered from 1, so the last index is count itself.
    for (LONG index = 1; index <= count; ++index) {
      IUnknown* layer = nullptr;
      hr = layerManager_->GetLayer(index, &layer);
      if (FAILED(hr) || layer == nullptr) {
        pending = FAILED(hr) ? hr : E_POINTER;
        continue;
      }
      auto* entry = new LayerSnapshotEntry;
      entry->layer = layer;
      if (FAILED(layerManager_->GetLayerId(layer, &entry->id))) entry->id = 0;
      pending = layerManager_->GetLayerName(layer, entry->name, sizeof(entry->name));
      entry->name[sizeof(entry->name) - 1] = '\0';
      if (FAILED(pending)) entry->name[0] = '\0';
      // Until Add succeeds the snapshot does not own the entry, so a throw has to release both
      // here. Entries added earlier stay for FreeLayerSnapshot.
      try {
        snapshot->entries.Add(entry);
      } catch (...) {
        layer->Release();
        delete entry;
        throw;
      }
    }
    return pending;
  });
}

void LorimarkModuleManager::FreeLayerSnapshots() {
  for (LayerSnapshot** snapshot : {&previousSnapshot_, &currentSnapshot_}) {
    if (*snapshot == nullptr) continue;
    FreeLayerSnapshot(*snapshot);
    delete *snapshot;
    *snapshot = nullptr;
  }
}

// Leaves *id untouched and still returns S_OK when no layer is new, so the caller must preset it.
// With A and B before and A, C and B now, it yields the id of C.
HRESULT LorimarkModuleManager::FindAddedLayer(LONG* id) {
  if (id == nullptr) return E_POINTER;
  if (!layerManager_ || previousSnapshot_ == nullptr || currentSnapshot_ == nullptr) return S_OK;
  SnapshotLayers(currentSnapshot_);
  for (LayerSnapshotEntry* entry : currentSnapshot_->entries) {
    if (entry == nullptr) continue;
    bool seen = false;
    // Pointers can stand for identity because the earlier snapshot still holds its references, so
    // no new layer can take the address of an old one.
    for (LayerSnapshotEntry* old : previousSnapshot_->entries)
      if (old != nullptr && old->layer == entry->layer) {
        seen = true;
        break;
      }
    if (!seen) {
      *id = entry->id;
      break;
    }
  }
  return S_OK;
}

HRESULT LorimarkModuleManager::SelectDefaultViewTool() {
  IXRObjectBroker* broker = Shared().broker;
  if (broker == nullptr) return E_FAIL;
  qel::ComPtr<IDocumentToolHost> toolHost;
  HRESULT hr = BrokerInterface(active2DDocument_, toolHost);
  if (FAILED(hr)) return hr;
  ULONG editor = 0;
  if (FAILED(RunningObject(broker, CLSID_MarkupEditor, &editor))) return E_FAIL;
  qel::ComPtr<IMarkupToolManager> toolManager;
  hr = BrokerInterface(editor, toolManager);
  if (FAILED(hr)) return hr;
  qel::ComPtr<IMarkupToolSite> site;
  hr = qel::QueryFace(toolManager.Get(), &site);
  if (FAILED(hr)) return hr;
  if (!site) return CO_E_NOT_SUPPORTED;
  // The document gets the editor's tool site before a tool is created and selected.
  hr = toolHost->SetToolSite(site.Get());
  if (FAILED(hr)) return hr;
  qel::ComPtr<IToolSelector> selector;
  hr = qel::QueryFace(toolManager.Get(), &selector);
  if (FAILED(hr)) return hr;
  if (!selector) return CO_E_NOT_SUPPORTED;
  qel::ComPtr<IUnknown> tool;
  hr = toolManager->CreateTool(CLSID_DefaultMarkupTool, &tool);
  if (FAILED(hr)) return hr;
  if (!tool) return E_FAIL;
  qel::ComPtr<IMarkupTool> markupTool;
  hr = qel::QueryFace(tool.Get(), &markupTool);
  if (FAILED(hr)) return hr;
  if (!markupTool) return CO_E_NOT_SUPPORTED;
  return selector->SelectTool(markupTool.Get());
}

}  // namespace lorimark
