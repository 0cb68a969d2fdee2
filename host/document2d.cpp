/*
 * Models a two-dimensional document as an ordered stack of layers, whose entities carry named
 * attribute sets, and serves it through COM-style interfaces. CreateDocument2D makes the window,
 * adds the document to the host context and lets Setup build the layers; DestroyDocument2D takes
 * it down again. Layers are numbered from 1 for callers but stored from 0, and a layer pointer
 * passed in is matched by identity against the document's own list. LayerAttributes reaches one
 * layer's entities, sets and queries through handles, and FireLayerChanged tells the advised sinks
 * when the stack changes.
 */
#include "host/document2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/hostcontext.h"
#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/ole.h"
#include "platform/window.h"

namespace vhost {
namespace {

// A null string becomes an empty one, so callers need only test for empty.
std::string Narrow(LPCWSTR text) { return text ? qel::Utf16ToUtf8(text) : std::string(); }

// Layer changes the host reports: added (then complete) and removing (then complete).
constexpr ULONG kMaxValueBytes = 256u * 1024u * 1024u;

}  // namespace

// --- attribute sets and entities ------------------------------------------------------------------

const std::vector<BYTE>* AttributeSet::Value(const std::string& key) const {
  // Keys must match exactly, case included. The pointer returned leads into the set and holds only
  // until the set is next changed.
  for (const auto& [k, v] : values)
    if (k == key) return &v;
  return nullptr;
}

void AttributeSet::Put(const std::string& key, const BYTE* data, ULONG size) {
  // The bytes are copied before the list is touched, so data may even point into the value being
  // replaced. Size 0 stores an empty value, which still counts as present.
  std::vector<BYTE> bytes(data, data + size);
  for (auto& [k, v] : values)
    if (k == key) {
      v = std::move(bytes);
      return;
    }
  values.emplace_back(key, std::move(bytes));
}

// Gives null when the entity has no set of that name. The pointer leads into the vector, so adding
// a set can leave it dangling.
AttributeSet* Entity::Set(const std::string& name) {
  for (AttributeSet& s : sets)
    if (s.name == name) return &s;
  return nullptr;
}

Entity* Layer::FindEntity(ULONG handle) {
  for (Entity& e : entities)
    if (e.handle == handle) return &e;
  return nullptr;
}

// Looks through the sets of this layer's entities only, so a handle from another layer is not
// found. On a miss both pointers are null, which lets callers test the set alone.
std::pair<Entity*, AttributeSet*> Layer::FindSet(ULONG handle) {
  for (Entity& e : entities)
    for (AttributeSet& s : e.sets)
      if (s.handle == handle) return {&e, &s};
  return {nullptr, nullptr};
}

// --- LayerAttributes ----------------------------------------------------------------------------------

void LayerAttributes::SetLayer(Layer* layer, ULONG document, INT layerNumber) {
  // Must run before the object is handed out: with a null layer, lookups fail and Run counts
  // nothing. The number is the layer's position at this moment and does not follow later
  // insertions or removals.
  layer_ = layer;
  document_ = document;
  layerNumber_ = layerNumber;
}

HRESULT LayerAttributes::GetExtents(ULONG hEntity, double* x0, double* y0, double* x1, double* y1) {
  if (HRESULT hr = Enter("IGRepEntity::GetExtents", std::to_string(hEntity)); FAILED(hr)) return hr;
  if (!x0 || !y0 || !x1 || !y1) return E_POINTER;
  Entity* e = layer_ ? layer_->FindEntity(hEntity) : nullptr;
  if (!e) return E_HANDLE;
  *x0 = e->x0;
  *y0 = e->y0;
  *x1 = e->x1;
  *y1 = e->y1;
  return S_OK;
}

HRESULT LayerAttributes::GetEntityAt(LONG lPosition, ULONG* p_hEntity_o) {
  if (HRESULT hr = Enter("IGRepEntity::GetEntityAt", std::to_string(lPosition)); FAILED(hr)) return hr;
  if (!p_hEntity_o) return E_POINTER;
  *p_hEntity_o = 0;
  // Positions count from 0 in list order, and -1 means the last entity. An empty layer gives
  // E_FAIL whatever the position, -1 included.
  if (!layer_ || layer_->entities.empty()) return E_FAIL;
  const auto& list = layer_->entities;
  if (lPosition == -1) {
    *p_hEntity_o = list.back().handle;
    return S_OK;
  }
  if (lPosition < 0 || static_cast<size_t>(lPosition) >= list.size()) return E_INVALIDARG;
  *p_hEntity_o = list[static_cast<size_t>(lPosition)].handle;
  return S_OK;
}

HRESULT LayerAttributes::ReorderEntity(ULONG hReference, ULONG hEntity) {
  if (HRESULT hr = Enter("IGRepEntity::ReorderEntity", std::to_string(hReference) + " " + std::to_string(hEntity));
      FAILED(hr))
    return hr;
  if (!layer_) return E_FAIL;
  auto& list = layer_->entities;
  auto moving = std::find_if(list.begin(), list.end(), [&](const Entity& e) { return e.handle == hEntity; });
  // Both handles are checked before anything moves, so a bad reference cannot cost the layer an
  // entity that was already taken out.
  if (moving == list.end() || !layer_->FindEntity(hReference)) return E_HANDLE;
  if (hReference == hEntity) return S_OK;
  Entity taken = std::move(*moving);
  list.erase(moving);
  // The erase shifts the entries behind the gap, so the reference is looked up afresh. With
  // entities A, B, C, moving C to reference A gives A, C, B.
  auto reference = std::find_if(list.begin(), list.end(), [&](const Entity& e) { return e.handle == hReference; });
  list.insert(reference + 1, std::move(taken));
  return S_OK;
}

HRESULT LayerAttributes::DeleteEntity(ULONG hEntity) {
  if (HRESULT hr = Enter("IGRepEntity::DeleteEntity", std::to_string(hEntity)); FAILED(hr)) return hr;
  if (!layer_) return E_FAIL;
  auto& list = layer_->entities;
  auto it = std::find_if(list.begin(), list.end(), [&](const Entity& e) { return e.handle == hEntity; });
  if (it == list.end()) return E_HANDLE;
  // The editor's sinks hear of it while the entity can still be read.
  if (context_) context_->FireAnnotationChanged(ANN2DCHANGE_DELETED, hEntity, 1, layerNumber_);
  // A sink may have changed the list meanwhile, which would make the old iterator invalid, so the
  // entity is searched for again. If it is already gone, the deletion still succeeds.
  it = std::find_if(list.begin(), list.end(), [&](const Entity& e) { return e.handle == hEntity; });
  if (it != list.end()) list.erase(it);
  return S_OK;
}

HRESULT LayerAttributes::AddValue(ULONG hEntity, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) {
  if (HRESULT hr = Enter("IGRepAttribute::AddValue",
                         std::to_string(hEntity) + " " + (szKey ? szKey : "") + " " + std::to_string(cbValue));
      FAILED(hr))
    return hr;
  if (!szKey || !*szKey) return E_INVALIDARG;
  if (cbValue > 0 && !p_Value_i) return E_POINTER;
  // A value may have up to 256 MiB; a larger size is refused before anything is copied.
  if (cbValue > kMaxValueBytes) return E_OUTOFMEMORY;
  Entity* e = layer_ ? layer_->FindEntity(hEntity) : nullptr;
  if (!e) return E_HANDLE;
  // An entity without a metadata set gets one here under a new handle, whereas SetValue needs the
  // handle of an existing set. The push may move the sets, so the pointer is taken only
  // afterwards.
  AttributeSet* set = e->Set(GREP_METADATA_ATTR);
  if (!set) {
    e->sets.push_back(AttributeSet{context_->NextPartHandle(), GREP_METADATA_ATTR, {}});
    set = &e->sets.back();
  }
  set->Put(szKey, p_Value_i, cbValue);
  return S_OK;
}

HRESULT LayerAttributes::SetValue(ULONG hAttrSet, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) {
  if (HRESULT hr = Enter("IGRepAttribute::SetValue",
                         std::to_string(hAttrSet) + " " + (szKey ? szKey : "") + " " + std::to_string(cbValue));
      FAILED(hr))
    return hr;
  if (!szKey || !*szKey) return E_INVALIDARG;
  if (cbValue > 0 && !p_Value_i) return E_POINTER;
  if (cbValue > kMaxValueBytes) return E_OUTOFMEMORY;
  // Without a layer the pair is empty, so that case ends in the same E_HANDLE as an unknown
  // handle.
  auto [entity, set] = layer_ ? layer_->FindSet(hAttrSet) : std::pair<Entity*, AttributeSet*>{};
  if (!set) return E_HANDLE;
  set->Put(szKey, p_Value_i, cbValue);
  return S_OK;
}

HRESULT LayerAttributes::CopyAttributeSet(ULONG hAttrSet, ULONG hEntity) {
  if (HRESULT hr = Enter("IGRepAttribute::CopyAttributeSet", std::to_string(hAttrSet) + " " + std::to_string(hEntity));
      FAILED(hr))
    return hr;
  if (!layer_) return E_FAIL;
  auto [from, set] = layer_->FindSet(hAttrSet);
  Entity* to = layer_->FindEntity(hEntity);
  if (!set || !to) return E_HANDLE;
  // A separate copy lets the handle be changed without touching the source. A set of the same name
  // in the target is replaced as a whole, not merged key by key.
  AttributeSet copy = *set;
  // The target keeps the handle its callers already hold for its set.
  if (AttributeSet* old = to->Set(copy.name)) {
    copy.handle = old->handle;
    *old = std::move(copy);
  } else {
    copy.handle = context_->NextPartHandle();
    to->sets.push_back(std::move(copy));
  }
  return S_OK;
}

HRESULT LayerAttributes::GetAttributeSet(ULONG hEntity, LPCSTR szSetName, ULONG* p_hAttrSet_o) {
  if (HRESULT hr = Enter("IGRepAttribute::GetAttributeSet", std::to_string(hEntity)); FAILED(hr)) return hr;
  if (!p_hAttrSet_o) return E_POINTER;
  *p_hAttrSet_o = 0;
  if (!szSetName) return E_INVALIDARG;
  Entity* e = layer_ ? layer_->FindEntity(hEntity) : nullptr;
  if (!e) return E_HANDLE;
  AttributeSet* set = e->Set(szSetName);
  // A missing set is not an error: S_FALSE with handle 0 sets it apart from an unknown entity,
  // which gives E_HANDLE.
  if (!set) return S_FALSE;
  *p_hAttrSet_o = set->handle;
  return S_OK;
}

HRESULT LayerAttributes::GetValueSize(ULONG hAttrSet, LPCWSTR szKey, ULONG* p_cbValue_o) {
  const std::string key = Narrow(szKey);
  if (HRESULT hr = Enter("IGRepAttribute::GetValueSize", std::to_string(hAttrSet) + " " + key); FAILED(hr)) return hr;
  if (!p_cbValue_o) return E_POINTER;
  *p_cbValue_o = 0;
  if (key.empty()) return E_INVALIDARG;
  auto [entity, set] = layer_ ? layer_->FindSet(hAttrSet) : std::pair<Entity*, AttributeSet*>{};
  if (!set) return E_HANDLE;
  // An absent key leaves the size at 0 and the call succeeds, so it looks the same as an empty
  // value.
  if (const auto* v = set->Value(key)) *p_cbValue_o = static_cast<ULONG>(v->size());
  return S_OK;
}

HRESULT LayerAttributes::GetValue(ULONG hAttrSet, LPCWSTR szKey, BYTE* p_Value_o, ULONG* p_cbValue_io) {
  const std::string key = Narrow(szKey);
  if (HRESULT hr = Enter("IGRepAttribute::GetValue", std::to_string(hAttrSet) + " " + key); FAILED(hr)) return hr;
  if (!p_cbValue_io) return E_POINTER;
  // The count comes in as the room in the buffer and goes out as the full size of the value. It
  // has to be saved here because it is zeroed just below.
  const ULONG room = *p_cbValue_io;
  if (room > 0 && !p_Value_o) return E_POINTER;
  *p_cbValue_io = 0;
  if (key.empty()) return E_INVALIDARG;
  auto [entity, set] = layer_ ? layer_->FindSet(hAttrSet) : std::pair<Entity*, AttributeSet*>{};
  if (!set) return E_HANDLE;
  const auto* v = set->Value(key);
  if (!v) return S_OK;
  // A short buffer gets the leading bytes and the call still returns S_OK. With room for 4 and a
  // value of 10 bytes, 4 are copied and 10 is reported; a caller notices the cut by comparing the
  // two.
  const size_t n = std::min<size_t>(room, v->size());
  if (n > 0) std::memcpy(p_Value_o, v->data(), n);
  *p_cbValue_io = static_cast<ULONG>(v->size());
  return S_OK;
}

HRESULT LayerAttributes::NewQuery(ULONG* p_hQuery_o) {
  if (HRESULT hr = Enter("IAttributeQuery::NewQuery"); FAILED(hr)) return hr;
  if (!p_hQuery_o) return E_POINTER;
  // The handle is entered in this object's own map, so the query can be extended, run and fetched
  // only through the same attribute object.
  const ULONG handle = context_->NextPartHandle();
  queries_[handle] = Query{};
  *p_hQuery_o = handle;
  return S_OK;
}

HRESULT LayerAttributes::AddCriterion(ULONG hQuery, ULONG, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) {
  if (HRESULT hr = Enter("IAttributeQuery::AddCriterion",
                         std::to_string(hQuery) + " " + (szKey ? szKey : "") + " " + std::to_string(cbValue));
      FAILED(hr))
    return hr;
  if (!szKey || !*szKey) return E_INVALIDARG;
  if (cbValue > 0 && !p_Value_i) return E_POINTER;
  if (cbValue > kMaxValueBytes) return E_OUTOFMEMORY;
  auto it = queries_.find(hQuery);
  if (it == queries_.end()) return E_HANDLE;
  it->second.criteria.emplace_back(szKey, std::vector<BYTE>(p_Value_i, p_Value_i + cbValue));
  return S_OK;
}

HRESULT LayerAttributes::Run(ULONG hQuery, BOOL bFirstOnly, BOOL bCollect, BOOL, ULONG* p_ulCount_o) {
  if (HRESULT hr = Enter("IAttributeQuery::Run", std::to_string(hQuery)); FAILED(hr)) return hr;
  if (!p_ulCount_o) return E_POINTER;
  *p_ulCount_o = 0;
  auto it = queries_.find(hQuery);
  if (it == queries_.end()) return E_HANDLE;
  Query& q = it->second;
  // Each run discards the matches of the one before, even if it collects none itself.
  q.matches.clear();
  ULONG count = 0;
  if (layer_) {
    for (Entity& e : layer_->entities) {
      AttributeSet* set = e.Set(GREP_METADATA_ATTR);
      if (!set) continue;
      // An entity matches when its metadata set holds every key with exactly the same bytes,
      // length included. Without criteria all_of is true, so each entity that has a metadata set
      // matches.
      bool all = std::all_of(q.criteria.begin(), q.criteria.end(), [&](const auto& c) {
        const auto* v = set->Value(c.first);
        return v && *v == c.second;
      });
      if (!all) continue;
      ++count;
      // The count is kept apart from the matches: without bCollect the caller learns the number,
      // but Fetch has nothing to give. With bFirstOnly the count is 0 or 1.
      if (bCollect) q.matches.emplace_back(e.handle, set->handle);
      if (bFirstOnly) break;
    }
  }
  *p_ulCount_o = count;
  return S_OK;
}

HRESULT LayerAttributes::Fetch(ULONG hQuery, ULONG* p_ulCount_io, ULONG* p_Entities_o, ULONG* p_AttrSets_o) {
  if (HRESULT hr = Enter("IAttributeQuery::Fetch", std::to_string(hQuery)); FAILED(hr)) return hr;
  if (!p_ulCount_io) return E_POINTER;
  const ULONG room = *p_ulCount_io;
  if (room > 0 && (!p_Entities_o || !p_AttrSets_o)) return E_POINTER;
  auto it = queries_.find(hQuery);
  if (it == queries_.end()) return E_HANDLE;
  // These are handles noted by Run, so an entity deleted since then is still listed. Fetching does
  // not use them up: with 5 matches and room for 3 the caller gets the first 3 and S_FALSE, and a
  // later call starts again at the first.
  const auto& m = it->second.matches;
  const ULONG n = std::min<ULONG>(room, static_cast<ULONG>(m.size()));
  for (ULONG i = 0; i < n; ++i) {
    p_Entities_o[i] = m[i].first;
    p_AttrSets_o[i] = m[i].second;
  }
  *p_ulCount_io = n;
  return m.size() > room ? S_FALSE : S_OK;
}

// --- Document2D ------------------------------------------------------------------------------------------

Document2D::~Document2D() {
  // The window belongs to the document once Setup has stored it. It goes with the last reference,
  // which may be later than Close.
  if (window_ != 0) DestroyWindow(window_);
}

void Document2D::Setup(ULONG self, HWND window, const Options& options) {
  handle_ = self;
  window_ = window;
  options_ = options;
  // The negated comparison also catches NaN, and isfinite catches infinity. ClientToSheet divides
  // by this factor, so it must not be zero.
  if (!(options_.pixelsPerUnit > 0.0) || !std::isfinite(options_.pixelsPerUnit)) options_.pixelsPerUnit = 1.0;
  if (options_.layers.empty()) options_.layers.push_back("Base");
  for (size_t i = 0; i < options_.layers.size(); ++i) {
    Layer* layer = AppendLayer(options_.layers[i]);
    if (!layer) continue;
    // Flags belong to layers by their position in the options; a layer past the end of the flag
    // list keeps its defaults.
    if (i < options_.layerFlags.size()) {
      layer->visible = options_.layerFlags[i].visible ? TRUE : FALSE;
      layer->writable = options_.layerFlags[i].writable ? TRUE : FALSE;
      layer->skip = options_.layerFlags[i].skip ? TRUE : FALSE;
    }
  }
  // The last layer is active unless the options name a valid one. Their number counts from 1, so 2
  // selects index 1, while 0 or a number past the end leaves the last layer active.
  active_ = layers_.empty() ? 0 : layers_.size() - 1;
  if (options_.activeLayer >= 1 && static_cast<size_t>(options_.activeLayer) <= layers_.size())
    active_ = static_cast<size_t>(options_.activeLayer - 1);
}

// The first layer appended becomes the base. Ids come from a running counter, so a layer keeps its
// id when its position changes. The pointer returned is borrowed: layers_ holds the reference.
// Null means that the object could not be made.
Layer* Document2D::AppendLayer(const std::string& name) {
  auto layer = MakeHostObject<Layer>(context_, "Layer");
  if (!layer) return nullptr;
  layer->name = name;
  layer->base = layers_.empty();
  layer->id = nextLayerId_++;
  layers_.emplace_back(layer.Get());
  return layer.Get();
}

// The pointer passed in is compared but never called, so null or a foreign object simply gives
// null. It must be the same IUnknown pointer that GetLayer, GetActiveLayer or AddLayer handed out.
Layer* Document2D::AsLayer(IUnknown* layer) const {
  for (const auto& l : layers_)
    if (static_cast<IUnknown*>(l.Get()) == layer) return l.Get();
  return nullptr;
}

// Counting from 1 leaves 0 free to mean that the layer is not in this document.
INT Document2D::LayerNumber(IUnknown* layer) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (static_cast<IUnknown*>(layers_[i].Get()) == layer) return static_cast<INT>(i + 1);
  return 0;
}

Layer* Document2D::TargetLayer() const {
  // The target is checked against the list on each use, so one that is no longer in the document
  // gives way to the active layer.
  Layer* target = AsLayer(target_);
  return target ? target : ActiveLayer();
}

HRESULT Document2D::GetWindow(HWND* p_hWnd_o) {
  if (HRESULT hr = Enter("IDocument2DWindow::GetWindow", std::to_string(handle_)); FAILED(hr)) return hr;
  if (!p_hWnd_o) return E_POINTER;
  *p_hWnd_o = window_;
  return window_ != 0 ? S_OK : E_FAIL;
}

// The whole page counts as visible, whatever the state of the window.
HRESULT Document2D::GetVisibleRect(RECT* p_Rect_o) {
  if (HRESULT hr = Enter("IDocument2DWindow::GetVisibleRect"); FAILED(hr)) return hr;
  if (!p_Rect_o) return E_POINTER;
  *p_Rect_o = RECT{0, 0, options_.pageWidth, options_.pageHeight};
  return S_OK;
}

HRESULT Document2D::GetLayerCount(LONG* p_lCount_o) {
  if (HRESULT hr = Enter("IPageLayerManager::GetLayerCount"); FAILED(hr)) return hr;
  if (!p_lCount_o) return E_POINTER;
  *p_lCount_o = static_cast<LONG>(layers_.size());
  return S_OK;
}

HRESULT Document2D::GetLayer(LONG lNumber, IUnknown** pp_Layer_o) {
  if (HRESULT hr = Enter("IPageLayerManager::GetLayer", std::to_string(lNumber)); FAILED(hr)) return hr;
  if (!pp_Layer_o) return E_POINTER;
  *pp_Layer_o = nullptr;
  if (lNumber < 1 || static_cast<size_t>(lNumber) > layers_.size()) return E_INVALIDARG;
  IUnknown* layer = layers_[static_cast<size_t>(lNumber - 1)].Get();
  // The caller receives a reference of its own and must release it; the one in layers_ is
  // separate.
  layer->AddRef();
  *pp_Layer_o = layer;
  return S_OK;
}

HRESULT Document2D::GetActiveLayer(IUnknown** pp_Layer_o) {
  if (HRESULT hr = Enter("IPageLayerManager::GetActiveLayer"); FAILED(hr)) return hr;
  if (!pp_Layer_o) return E_POINTER;
  *pp_Layer_o = nullptr;
  Layer* layer = ActiveLayer();
  if (!layer) return E_FAIL;
  layer->AddRef();
  *pp_Layer_o = layer;
  return S_OK;
}

HRESULT Document2D::ActivateLayer(IUnknown* pLayer) {
  if (HRESULT hr = Enter("IPageLayerManager::ActivateLayer"); FAILED(hr)) return hr;
  INT n = LayerNumber(pLayer);
  if (n == 0) return E_INVALIDARG;
  active_ = static_cast<size_t>(n - 1);
  // Imports go to the active layer again until a tool names another target.
  target_ = nullptr;
  return S_OK;
}

HRESULT Document2D::AddLayer(IUnknown** pp_Layer_o, LPCWSTR szName, ULONG, LONG lPosition) {
  if (HRESULT hr = Enter("IPageLayerManager::AddLayer", std::to_string(lPosition)); FAILED(hr)) return hr;
  if (!pp_Layer_o) return E_POINTER;
  *pp_Layer_o = nullptr;
  const LONG count = static_cast<LONG>(layers_.size());
  // The base layer keeps the first place.
  if (lPosition < 2 || lPosition > count + 1) return E_INVALIDARG;
  auto layer = MakeHostObject<Layer>(context_, "Layer");
  if (!layer) return E_OUTOFMEMORY;
  layer->name = szName ? Narrow(szName) : "Layer " + std::to_string(count + 1);
  layer->id = nextLayerId_++;
  // The active role stays with the layer, not with its place, so the index is worked out again
  // after the insertion. With three layers and the third active, adding one at position 2 makes
  // number 4 the active one.
  Layer* activeBefore = ActiveLayer();
  layers_.insert(layers_.begin() + (lPosition - 1), qel::ComPtr<Layer>(layer.Get()));
  active_ = static_cast<size_t>(LayerNumber(activeBefore) - 1);
  // The caller's reference is taken before the sinks run, so a sink that removes the new layer
  // cannot free it under the caller.
  layer->AddRef();
  *pp_Layer_o = layer.Get();
  FireLayerChanged(LAYERCHANGE_ADDED);
  FireLayerChanged(LAYERCHANGE_COMPLETE);
  return S_OK;
}

HRESULT Document2D::RemoveLayer(INT number) {
  // Number 1 is refused because the base layer has to stay, which also means the list is never
  // emptied here.
  if (number < 2 || static_cast<size_t>(number) > layers_.size()) return E_INVALIDARG;
  const bool wasActive = static_cast<size_t>(number - 1) == active_;
  // Sinks hear of a removal beforehand only if the active layer is going, while it is still in the
  // list. The completion below is reported for the other layers too.
  if (wasActive) FireLayerChanged(LAYERCHANGE_REMOVING);
  if (static_cast<size_t>(number - 1) >= layers_.size()) return E_FAIL;  // a sink changed the layers
  Layer* activeBefore = ActiveLayer();
  // Holds the layer past the erase, until the sinks have been told and the function ends.
  qel::ComPtr<Layer> removed = layers_[static_cast<size_t>(number - 1)];
  if (target_ == static_cast<IUnknown*>(removed.Get())) target_ = nullptr;
  layers_.erase(layers_.begin() + (number - 1));
  // If the active layer is still there, it keeps its role at its new place; if it was the one
  // removed, the last remaining layer takes over.
  INT keep = LayerNumber(activeBefore);
  active_ = keep > 0 ? static_cast<size_t>(keep - 1) : layers_.size() - 1;
  FireLayerChanged(LAYERCHANGE_COMPLETE);
  return S_OK;
}

HRESULT Document2D::CopyLayer(INT number, const std::string& name, INT* copyNumber) {
  if (copyNumber) *copyNumber = 0;
  if (number < 1 || static_cast<size_t>(number) > layers_.size()) return E_INVALIDARG;
  // This pointer stays good when AppendLayer grows the vector, because the layer object itself
  // does not move.
  const Layer* source = layers_[static_cast<size_t>(number - 1)].Get();
  Layer* copy = AppendLayer(name.empty() ? source->name + " copy" : name);
  if (!copy) return E_OUTOFMEMORY;
  copy->base = FALSE;
  copy->visible = source->visible;
  copy->writable = source->writable;
  copy->entities = source->entities;
  // Entities and sets are found by handle, so every copied part needs a new one. Handles that
  // callers already hold go on meaning the parts of the source layer.
  for (Entity& e : copy->entities) {
    e.handle = context_->NextPartHandle();
    for (AttributeSet& set : e.sets) set.handle = context_->NextPartHandle();
  }
  // The copy was appended, so the layer count is its number. It is read before the sinks run, as
  // they may change the stack.
  if (copyNumber) *copyNumber = static_cast<INT>(layers_.size());
  FireLayerChanged(LAYERCHANGE_ADDED);
  FireLayerChanged(LAYERCHANGE_COMPLETE);
  return S_OK;
}

bool Document2D::SetActiveLayerNumber(INT number) {
  // Has the effect of ActivateLayer, the cleared target included, for callers that know the
  // layer's number instead of its pointer.
  if (number < 1 || static_cast<size_t>(number) > layers_.size()) return false;
  active_ = static_cast<size_t>(number - 1);
  target_ = nullptr;
  return true;
}

// The getters differ only in name and field. The method name is also turned into the text for
// Enter, so the two cannot drift apart.
#define VHOST_LAYER_FLAG_GETTER(Method, Field)                                    \
  HRESULT Document2D::Method(IUnknown* pLayer, BOOL* out) {                       \
    if (HRESULT hr = Enter("IPageLayerManager::" #Method); FAILED(hr)) return hr; \
    if (!out) return E_POINTER;                                                   \
    Layer* layer = AsLayer(pLayer);                                               \
    if (!layer) return E_INVALIDARG;                                              \
    *out = layer->Field;                                                          \
    return S_OK;                                                                  \
  }
VHOST_LAYER_FLAG_GETTER(GetLayerIsBase, base)
VHOST_LAYER_FLAG_GETTER(GetLayerVisible, visible)
VHOST_LAYER_FLAG_GETTER(GetLayerWritable, writable)
VHOST_LAYER_FLAG_GETTER(GetLayerSkip, skip)
#undef VHOST_LAYER_FLAG_GETTER

HRESULT Document2D::SetLayerVisible(IUnknown* pLayer, BOOL bVisible) {
  if (HRESULT hr = Enter("IPageLayerManager::SetLayerVisible", std::to_string(bVisible)); FAILED(hr)) return hr;
  Layer* layer = AsLayer(pLayer);
  if (!layer) return E_INVALIDARG;
  // Any nonzero input is stored as TRUE, so GetLayerVisible hands back only TRUE or FALSE.
  layer->visible = bVisible ? TRUE : FALSE;
  return S_OK;
}

HRESULT Document2D::GetLayerId(IUnknown* pLayer, LONG* p_lId_o) {
  if (HRESULT hr = Enter("IPageLayerManager::GetLayerId"); FAILED(hr)) return hr;
  if (!p_lId_o) return E_POINTER;
  *p_lId_o = 0;
  Layer* layer = AsLayer(pLayer);
  if (!layer) return E_INVALIDARG;
  *p_lId_o = layer->id;
  return S_OK;
}

HRESULT Document2D::GetLayerName(IUnknown* pLayer, LPSTR szName_o, ULONG cchName) {
  if (HRESULT hr = Enter("IPageLayerManager::GetLayerName"); FAILED(hr)) return hr;
  if (!szName_o || cchName == 0) return E_POINTER;
  szName_o[0] = 0;
  Layer* layer = AsLayer(pLayer);
  if (!layer) return E_INVALIDARG;
  // One place is kept for the terminating zero, and a longer name is cut without an error. If the
  // cut would fall inside a character, it moves back to that character's start: a two-byte
  // character with cchName 2 starts at n = 1 and ends at 0, giving an empty string.
  size_t n = std::min<size_t>(layer->name.size(), cchName - 1);
  // Never cut a UTF-8 sequence.
  while (n > 0 && n < layer->name.size() && (static_cast<unsigned char>(layer->name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(szName_o, layer->name.data(), n);
  szName_o[n] = 0;
  return S_OK;
}

HRESULT Document2D::ClearLayerOption(IUnknown* pLayer, ULONG ulOption) {
  if (HRESULT hr = Enter("IPageLayerManager::ClearLayerOption", std::to_string(ulOption)); FAILED(hr)) return hr;
  Layer* layer = AsLayer(pLayer);
  if (!layer) return E_INVALIDARG;
  // The option is a bit number, not a mask: 3 clears the bit worth 8. Numbers from 32 up change
  // nothing and still succeed, since shifting a 32-bit value that far is undefined.
  if (ulOption < 32) layer->options &= ~(1u << ulOption);
  return S_OK;
}

// Each call makes a new object bound to the layer, with queries of its own. An empty result means
// the object could not be made, which GetAttributeObject reports as E_OUTOFMEMORY.
qel::ComPtr<IUnknown> Document2D::AttributeObject(Layer* layer) {
  auto attributes = MakeHostObject<LayerAttributes>(context_, "LayerAttributes");
  if (!attributes) return {};
  attributes->SetLayer(layer, handle_, LayerNumber(layer));
  return qel::ComPtr<IUnknown>(static_cast<IGRepEntity*>(attributes.Get()));
}

HRESULT Document2D::GetAttributeObject(IUnknown* pLayer, IUnknown** pp_AttrObject_o, LONG* p_lCount_o) {
  if (HRESULT hr = Enter("ILayerPipe::GetAttributeObject"); FAILED(hr)) return hr;
  if (!pp_AttrObject_o || !p_lCount_o) return E_POINTER;
  *pp_AttrObject_o = nullptr;
  *p_lCount_o = 0;
  Layer* layer = AsLayer(pLayer);
  if (!layer) return E_INVALIDARG;
  // The entity count handed out below is the number at this moment, and Detach passes the object's
  // reference on to the caller.
  auto object = AttributeObject(layer);
  if (!object) return E_OUTOFMEMORY;
  *p_lCount_o = static_cast<LONG>(layer->entities.size());
  *pp_AttrObject_o = object.Detach();
  return S_OK;
}

HRESULT Document2D::GetLayerTransform(IUnknown* pLayer, ULONG* p_hContext_o) {
  if (HRESULT hr = Enter("ILayerPipe::GetLayerTransform"); FAILED(hr)) return hr;
  if (!p_hContext_o) return E_POINTER;
  *p_hContext_o = 0;
  if (!AsLayer(pLayer)) return E_INVALIDARG;
  const ULONG handle = context_->NextPartHandle();
  // False means handed out but not begun. The order is GetLayerTransform, BeginTransform, any
  // number of TransformPoint calls, then EndTransform. The layer is checked but not stored, since
  // the mapping depends on the page alone.
  transforms_[handle] = false;
  *p_hContext_o = handle;
  return S_OK;
}

HRESULT Document2D::BeginTransform(ULONG hContext) {
  if (HRESULT hr = Enter("ILayerPipe::BeginTransform", std::to_string(hContext)); FAILED(hr)) return hr;
  auto it = transforms_.find(hContext);
  if (it == transforms_.end()) return E_HANDLE;
  it->second = true;
  return S_OK;
}

HRESULT Document2D::TransformPoint(ULONG hContext, double dX, double dY, LONG* p_lX_o, LONG* p_lY_o) {
  if (HRESULT hr = Enter("ILayerPipe::TransformPoint"); FAILED(hr)) return hr;
  if (!p_lX_o || !p_lY_o) return E_POINTER;
  *p_lX_o = 0;
  *p_lY_o = 0;
  auto it = transforms_.find(hContext);
  if (it == transforms_.end()) return E_HANDLE;
  if (!it->second) return E_UNEXPECTED;
  // NaN, infinity and anything beyond a billion either way are refused, so only ordinary numbers
  // reach the rounding in SheetToClient.
  if (!std::isfinite(dX) || !std::isfinite(dY) || std::fabs(dX) > 1e9 || std::fabs(dY) > 1e9) return E_INVALIDARG;
  SheetToClient(dX, dY, p_lX_o, p_lY_o);
  return S_OK;
}

HRESULT Document2D::EndTransform(ULONG hContext) {
  if (HRESULT hr = Enter("ILayerPipe::EndTransform", std::to_string(hContext)); FAILED(hr)) return hr;
  // The context is used up by its end.
  return transforms_.erase(hContext) ? S_OK : E_HANDLE;
}

HRESULT Document2D::SetTargetLayer(IUnknown* pLayer) {
  if (HRESULT hr = Enter("ILayerPipe::SetTargetLayer"); FAILED(hr)) return hr;
  if (!AsLayer(pLayer)) return E_INVALIDARG;
  // This changes what TargetLayer returns, not which layer is active. ActivateLayer and
  // SetActiveLayerNumber clear it again.
  target_ = pLayer;
  return S_OK;
}

HRESULT Document2D::Advise(ILayerPipeSink* pSink) {
  if (HRESULT hr = Enter("ILayerPipe::Advise"); FAILED(hr)) return hr;
  if (!pSink) return E_POINTER;
  // A sink is listed at most once, so it hears of each change once. A repeated Advise gives
  // S_FALSE and calls for no second Unadvise.
  for (const auto& s : sinks_)
    if (s.Get() == pSink) return S_FALSE;
  sinks_.emplace_back(pSink);
  return S_OK;
}

HRESULT Document2D::Unadvise(ILayerPipeSink* pSink) {
  if (HRESULT hr = Enter("ILayerPipe::Unadvise"); FAILED(hr)) return hr;
  if (!pSink) return E_POINTER;
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->Get() == pSink) {
      // The reference is moved out first, so the sink is released only when the function returns.
      // Its destructor may call back into the document and then finds the list in order.
      qel::ComPtr<ILayerPipeSink> gone = std::move(*it);
      sinks_.erase(it);
      return S_OK;
    }
  return CONNECT_E_NOCONNECTION;
}

HRESULT Document2D::SetToolSite(IMarkupToolSite* pSite) {
  if (HRESULT hr = Enter("IDocumentToolHost::SetToolSite"); FAILED(hr)) return hr;
  // Null is accepted and clears the site.
  toolSite_ = pSite;
  return S_OK;
}

void Document2D::SheetToClient(double x, double y, LONG* cx, LONG* cy) const {
  // The sheet's y axis points up from the page's bottom edge; the window's points down.
  const double k = options_.pixelsPerUnit;
  // The clamp keeps the result within a 32-bit LONG even under a very large scale. With a page
  // height of 600 and 2 pixels per unit, the sheet point (10, 100) becomes (20, 400).
  const double limit = 2147483647.0;
  *cx = static_cast<LONG>(std::lround(std::clamp(x * k, -limit, limit)));
  *cy = static_cast<LONG>(std::lround(std::clamp(static_cast<double>(options_.pageHeight) - y * k, -limit, limit)));
}

// Reverses SheetToClient except for its rounding: with a page height of 600 and 2 pixels per unit,
// (20, 400) gives (10, 100) again.
void Document2D::ClientToSheet(LONG cx, LONG cy, double* x, double* y) const {
  const double k = options_.pixelsPerUnit;
  *x = static_cast<double>(cx) / k;
  *y = (static_cast<double>(options_.pageHeight) - static_cast<double>(cy)) / k;
}

HRESULT Document2D::FireLayerChanged(ULONG change) {
  HRESULT first = S_OK;
  auto sinks = sinks_;  // a sink may unadvise while it is told
  // The copied list holds references, so a sink dropped midway stays alive and is still told. A
  // failing sink does not stop the rest; the first failure is what the caller gets.
  for (auto& sink : sinks) {
    HRESULT hr = sink->LayerChanged(change);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

void Document2D::Close() {
  // Lets go of outside objects without waiting for the destructor: sinks, site and markup object
  // may refer back to the document, and such a cycle would keep it alive. The drop target is
  // revoked while the window still exists.
  if (window_ != 0 && qel::FindDropTarget(window_)) RevokeDragDrop(window_);
  sinks_.clear();
  toolSite_.Reset();
  markupObject_.Reset();
  transforms_.clear();
}

// --- Document2DManager -------------------------------------------------------------------------------

HRESULT Document2DManager::GetActiveDocument(ULONG* p_hDocument_o) {
  if (HRESULT hr = Enter("IDocument2DManager::GetActiveDocument"); FAILED(hr)) return hr;
  if (!p_hDocument_o) return E_POINTER;
  *p_hDocument_o = context_->active2DDocument;
  // Having no active document is a normal state, so it gives handle 0 and S_FALSE instead of a
  // failure.
  return context_->active2DDocument != 0 ? S_OK : S_FALSE;
}

// --- opening and closing ---------------------------------------------------------------------------------

Document2D* FindDocument2D(HostContext& context, ULONG handle) { return context.FindHost<Document2D>(handle); }

HWND CreateDocumentWindow(const Document2D::Options& options) {
  // The class is registered on the first call only. A failure is remembered too, so later calls
  // return 0 without trying again.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kDocumentWindowClass;
    return RegisterClassA(&wc) != FALSE;
  }();
  if (!registered) return 0;
  // Shown without activation, so that the dialogs the module opens keep their owner.
  HWND window =
      CreateWindowExA(0, kDocumentWindowClass, options.name.c_str(), WS_OVERLAPPED | WS_CAPTION, options.windowX,
                      options.windowY, options.pageWidth, options.pageHeight, 0, 0, 0, nullptr);
  if (window == 0) return 0;
  // The client area is the page: the frame grows around it.
  RECT outer{}, client{};
  // The window was first created with the page size as its outer size, so the difference between
  // outer and client size is the frame. If an outer width of 800 leaves a client width of 784, the
  // window is widened to 816 and the client area becomes 800.
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  MoveWindow(window, options.windowX, options.windowY,
             options.pageWidth + (outer.right - outer.left) - (client.right - client.left),
             options.pageHeight + (outer.bottom - outer.top) - (client.bottom - client.top), FALSE);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

ULONG CreateDocument2D(const std::shared_ptr<HostContext>& context, const Document2D::Options& options) {
  auto document = MakeHostObject<Document2D>(context, "Document2D");
  if (!document) return 0;
  const HWND window = CreateDocumentWindow(options);
  if (window == 0) return 0;
  const ULONG handle = context->AddObject(static_cast<IDocument2DWindow*>(document.Get()), GUID_Document2DObjectType,
                                          {GUID_Document2DObjectType}, options.name, false, document.Get());
  // Setup needs the handle, so it can run only after AddObject. Until then the document does not
  // know the window, and a failure has to destroy it here.
  if (handle == 0) {
    DestroyWindow(window);
    return 0;
  }
  document->Setup(handle, window, options);
  return handle;
}

bool DestroyDocument2D(HostContext& context, ULONG handle) {
  Document2D* document = FindDocument2D(context, handle);
  if (!document) return false;
  // Close comes first, while the document is sure to exist. RemoveObject may drop the last
  // reference, so the pointer must not be used after it.
  document->Close();
  context.RemoveObject(handle);
  if (context.active2DDocument == handle) context.active2DDocument = 0;
  return true;
}

}  // namespace vhost
