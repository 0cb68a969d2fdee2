// The search for annotation insets by their key values, layer by layer through the host's
// attribute query, and the two flags that enable the outline and restore commands.
#include <new>
#include <vector>

#include "module/modulemanager.h"
#include "platform/comptr.h"

namespace lorimark {

// Finds entities by attribute keys and values, either just counting them or collecting their
// handles. FindAnnotationInsets walks the layers and passes each one not skipped to this method,
// which builds a fresh query on that layer, runs it and fetches the matches. The command flags go
// through FindWith, which asks for a count only and turns a total above zero into TRUE. Collected
// results are parallel arrays: the same index in layers, insets and attrSets describes one match.
HRESULT LorimarkModuleManager::SearchLayerInsets(BOOL bFirstOnly, BOOL bCollect, BOOL bThird, IUnknown* layer,
                                                 SimpleArray<InsetAttrSpec> criteria, SimpleArray<DWORD>* insets,
                                                 SimpleArray<DWORD>* attrSets, ULONG* pCount) {
  if (!pCount) return E_POINTER;
  *pCount = 0;
  if (!layerPipe_) return E_FAIL;
  qel::ComPtr<IUnknown> object;
  LONG entities = 0;
  HRESULT hr = layerPipe_->GetAttributeObject(layer, &object, &entities);
  if (FAILED(hr) || !object) return E_FAIL;
  qel::ComPtr<IAttributeQuery> query;
  hr = qel::QueryFace(object.Get(), &query);
  if (FAILED(hr)) return hr;
  if (!query) return CO_E_NOT_SUPPORTED;
  ULONG handle = 0;
  query->NewQuery(&handle);
  for (const InsetAttrSpec& criterion : criteria) {
    // Checked before the cast to ULONG below, which would turn a negative size into a huge one. A
    // null value is allowed only with size 0.
    if (criterion.cbValue < 0 || (criterion.cbValue > 0 && criterion.pValue == nullptr)) return E_INVALIDARG;
    // A query short of a criterion would match more than asked: the search stops instead.
    hr = query->AddCriterion(handle, 0, criterion.key.str().c_str(), criterion.pValue,
                             static_cast<ULONG>(criterion.cbValue));
    if (FAILED(hr)) return hr;
  }
  ULONG count = 0;
  hr = query->Run(handle, bFirstOnly, bCollect, bThird, &count);
  if (FAILED(hr)) return hr;
  // No layer matches more entities than it holds; a larger count is not believed.
  if (count > static_cast<ULONG>(entities > 0 ? entities : 0)) return E_FAIL;
  *pCount = count;
  // Without bCollect the count is the whole answer and no handles are fetched.
  if (count == 0 || !bCollect) return hr;
  std::vector<ULONG> found, sets;
  try {
    found.resize(count);
    sets.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG fetched = count;
  hr = query->Fetch(handle, &fetched, found.data(), sets.data());
  if (FAILED(hr)) return hr;
  // Keeps the loop below inside the two buffers, which hold count elements each.
  if (fetched > count) fetched = count;
  *pCount = fetched;
  for (ULONG i = 0; i < fetched; ++i) {
    if (insets) insets->Add(found[i]);
    if (attrSets) attrSets->Add(sets[i]);
  }
  return hr;
}

// Adds to whatever pTotal already holds, so callers start it at 0. A layer that fails ends the
// search with its error, while matches from earlier layers stay in the arrays.
HRESULT LorimarkModuleManager::FindAnnotationInsets(BOOL bFirstOnly, BOOL bCollect, BOOL bThird,
                                                    SimpleArray<InsetAttrSpec> criteria, SimpleArray<DWORD>* layers,
                                                    SimpleArray<DWORD>* insets, SimpleArray<DWORD>* attrSets,
                                                    ULONG* pTotal) {
  if (!layerManager_ || !layerPipe_) return E_FAIL;
  return qel::CatchToHResult([&]() -> HRESULT {
    LONG count = 0;
    layerManager_->GetLayerCount(&count);
    HRESULT hr = S_OK;
    // Indexes start at 2 and include count: with a count of 4, layers 2, 3 and 4 are visited, and
    // with 1 none.
    for (LONG index = 2; index <= count; ++index) {
      qel::ComPtr<IUnknown> layer;
      hr = layerManager_->GetLayer(index, &layer);
      if (FAILED(hr)) return hr;
      if (!layer) return E_FAIL;
      BOOL skip = FALSE;
      hr = layerManager_->GetLayerSkip(layer.Get(), &skip);
      if (skip) continue;
      SimpleArray<DWORD> found, sets;
      ULONG matches = 0;
      hr = SearchLayerInsets(bFirstOnly, bCollect, bThird, layer.Get(), criteria, &found, &sets, &matches);
      if (FAILED(hr)) return hr;
      if (pTotal) *pTotal += matches;
      // Ends at the first layer with a match, before anything is appended, so a bFirstOnly search
      // answers through pTotal alone.
      if (bFirstOnly && matches > 0) return S_OK;
      if (bCollect && matches > 0) {
        for (int i = 0; i < found.GetCount() && i < sets.GetCount(); ++i) {
          // The layer index is repeated for each match: two matches on layer 3 add 3 twice.
          // UpdateInset needs this to find the layer of each inset.
          if (layers) layers->Add(static_cast<DWORD>(index));
          if (insets) insets->Add(found[i]);
          if (attrSets) attrSets->Add(sets[i]);
        }
      }
    }
    return hr;
  });
}

namespace {

HRESULT FindWith(LorimarkModuleManager& manager, std::initializer_list<const InsetAttrSpec*> templates, BOOL* flag) {
  // Cleared first, so a failed search leaves the command disabled.
  if (flag) *flag = FALSE;
  return qel::CatchToHResult([&]() -> HRESULT {
    SimpleArray<InsetAttrSpec> criteria;
    for (const InsetAttrSpec* t : templates) criteria.Add(*t);
    ULONG total = 0;
    HRESULT hr = manager.FindAnnotationInsets(TRUE, FALSE, TRUE, criteria, nullptr, nullptr, nullptr, &total);
    if (flag && SUCCEEDED(hr) && total > 0) *flag = TRUE;
    return hr;
  });
}

}  // namespace

// Both templates go into one query as its criteria, rather than into two separate searches.
HRESULT LorimarkModuleManager::FindOutlinableInsets(BOOL* canOutline) {
  return FindWith(*this, {&insetTemplates_[1], &insetTemplates_[2]}, canOutline);
}

HRESULT LorimarkModuleManager::FindRestorableInsets(BOOL* canRestore) {
  return FindWith(*this, {&insetTemplates_[3]}, canRestore);
}

}  // namespace lorimark
