// The host's 2D markup documents: the Document2DManager class object, the document object
// (window, layer manager, layer pipe and tool host faces), its layers, and each layer's
// attribute object (entities, attribute sets and attribute queries).
//
// A layer is an object of its own, compared by identity. Entities, attribute sets, queries and
// transform contexts are handles of the host's part counter, unique across documents.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/hostcore.h"
#include "platform/handles.h"
#include "resources/typelib/all.h"

namespace vhost {

struct AttributeSet {
  ULONG handle = 0;
  std::string name;
  std::vector<std::pair<std::string, std::vector<BYTE>>> values;  // key order as written

  const std::vector<BYTE>* Value(const std::string& key) const;
  void Put(const std::string& key, const BYTE* data, ULONG size);
};

struct Entity {
  ULONG handle = 0;
  std::string kind;                       // "image", "cgm", "line", ...
  std::string source;                     // the file an import came from
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // sheet extents
  std::vector<AttributeSet> sets;
  // An image inset's decoded picture: rows top first, R, G, B, A.
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  std::vector<BYTE> rgba;
  // A CGM inset's file bytes, drawn by the page renderer's CGM hook.
  std::vector<BYTE> cgm;

  AttributeSet* Set(const std::string& name);
};

class Layer : public HostObject, public IUnknown {
 public:
  QEL_BEGIN_COM_MAP(Layer)
    QEL_COM_INTERFACE_ENTRY_IID(IID_IUnknown, IUnknown)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  std::string name;
  LONG id = 0;  // stable for the layer's life, whatever its position
  BOOL base = FALSE;
  BOOL visible = TRUE;
  BOOL writable = TRUE;
  BOOL skip = FALSE;
  ULONG options = 0;
  std::vector<Entity> entities;  // drawing order

  Entity* FindEntity(ULONG handle);
  // The entity and set behind an attribute-set handle.
  std::pair<Entity*, AttributeSet*> FindSet(ULONG handle);

 protected:
  Layer() = default;
  ~Layer() = default;
};

// The attribute object of one layer.
class LayerAttributes : public HostObject, public IGRepEntity, public IGRepAttribute, public IAttributeQuery {
 public:
  QEL_BEGIN_COM_MAP(LayerAttributes)
    QEL_COM_INTERFACE_ENTRY(IGRepEntity)
    QEL_COM_INTERFACE_ENTRY(IGRepAttribute)
    QEL_COM_INTERFACE_ENTRY(IAttributeQuery)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetExtents)(ULONG hEntity, double* p_dX0_o, double* p_dY0_o, double* p_dX1_o, double* p_dY1_o) override;
  STDMETHOD(GetEntityAt)(LONG lPosition, ULONG* p_hEntity_o) override;
  STDMETHOD(ReorderEntity)(ULONG hReference, ULONG hEntity) override;
  STDMETHOD(DeleteEntity)(ULONG hEntity) override;

  STDMETHOD(AddValue)(ULONG hEntity, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) override;
  STDMETHOD(SetValue)(ULONG hAttrSet, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) override;
  STDMETHOD(CopyAttributeSet)(ULONG hAttrSet, ULONG hEntity) override;
  STDMETHOD(GetAttributeSet)(ULONG hEntity, LPCSTR szSetName, ULONG* p_hAttrSet_o) override;
  STDMETHOD(GetValueSize)(ULONG hAttrSet, LPCWSTR szKey, ULONG* p_cbValue_o) override;
  STDMETHOD(GetValue)(ULONG hAttrSet, LPCWSTR szKey, BYTE* p_Value_o, ULONG* p_cbValue_io) override;

  STDMETHOD(NewQuery)(ULONG* p_hQuery_o) override;
  STDMETHOD(AddCriterion)(ULONG hQuery, ULONG ulReserved, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) override;
  STDMETHOD(Run)(ULONG hQuery, BOOL bFirstOnly, BOOL bCollect, BOOL bThird, ULONG* p_ulCount_o) override;
  STDMETHOD(Fetch)(ULONG hQuery, ULONG* p_ulCount_io, ULONG* p_Entities_o, ULONG* p_AttrSets_o) override;

  void SetLayer(Layer* layer, ULONG document, INT layerNumber);

 protected:
  LayerAttributes() = default;
  ~LayerAttributes() = default;

 private:
  struct Query {
    std::vector<std::pair<std::string, std::vector<BYTE>>> criteria;
    std::vector<std::pair<ULONG, ULONG>> matches;  // entity, attribute set
  };
  qel::ComPtr<Layer> layer_;
  ULONG document_ = 0;
  INT layerNumber_ = 0;
  std::map<ULONG, Query> queries_;
};

class Document2D : public HostObject,
                   public IDocument2DWindow,
                   public IPageLayerManager,
                   public ILayerPipe,
                   public IDocumentToolHost {
 public:
  QEL_BEGIN_COM_MAP(Document2D)
    QEL_COM_INTERFACE_ENTRY(IDocument2DWindow)
    QEL_COM_INTERFACE_ENTRY(IPageLayerManager)
    QEL_COM_INTERFACE_ENTRY(ILayerPipe)
    QEL_COM_INTERFACE_ENTRY(IDocumentToolHost)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // IDocument2DWindow
  STDMETHOD(GetWindow)(HWND* p_hWnd_o) override;
  STDMETHOD(GetVisibleRect)(RECT* p_Rect_o) override;
  // IPageLayerManager
  STDMETHOD(GetLayerCount)(LONG* p_lCount_o) override;
  STDMETHOD(GetLayer)(LONG lNumber, IUnknown** pp_Layer_o) override;
  STDMETHOD(GetActiveLayer)(IUnknown** pp_Layer_o) override;
  STDMETHOD(ActivateLayer)(IUnknown* pLayer) override;
  STDMETHOD(AddLayer)(IUnknown** pp_Layer_o, LPCWSTR szName, ULONG ulFlags, LONG lPosition) override;
  STDMETHOD(GetLayerIsBase)(IUnknown* pLayer, BOOL* p_bBase_o) override;
  STDMETHOD(GetLayerVisible)(IUnknown* pLayer, BOOL* p_bVisible_o) override;
  STDMETHOD(SetLayerVisible)(IUnknown* pLayer, BOOL bVisible) override;
  STDMETHOD(GetLayerWritable)(IUnknown* pLayer, BOOL* p_bWritable_o) override;
  STDMETHOD(GetLayerSkip)(IUnknown* pLayer, BOOL* p_bSkip_o) override;
  STDMETHOD(GetLayerId)(IUnknown* pLayer, LONG* p_lId_o) override;
  STDMETHOD(GetLayerName)(IUnknown* pLayer, LPSTR szName_o, ULONG cchName) override;
  STDMETHOD(ClearLayerOption)(IUnknown* pLayer, ULONG ulOption) override;
  // ILayerPipe
  STDMETHOD(GetAttributeObject)(IUnknown* pLayer, IUnknown** pp_AttrObject_o, LONG* p_lCount_o) override;
  STDMETHOD(GetLayerTransform)(IUnknown* pLayer, ULONG* p_hContext_o) override;
  STDMETHOD(BeginTransform)(ULONG hContext) override;
  STDMETHOD(TransformPoint)(ULONG hContext, double dX, double dY, LONG* p_lX_o, LONG* p_lY_o) override;
  STDMETHOD(EndTransform)(ULONG hContext) override;
  STDMETHOD(SetTargetLayer)(IUnknown* pLayer) override;
  STDMETHOD(Advise)(ILayerPipeSink* pSink) override;
  STDMETHOD(Unadvise)(ILayerPipeSink* pSink) override;
  // IDocumentToolHost
  STDMETHOD(SetToolSite)(IMarkupToolSite* pSite) override;

  // --- host side ---
  struct LayerFlags {
    bool visible = true;
    bool writable = true;
    bool skip = false;
  };
  struct Options {
    std::string name;
    std::vector<std::string> layers = {"Base"};  // the first is the base layer
    std::vector<LayerFlags> layerFlags;          // by layer index; missing ones are the defaults
    LONG activeLayer = 0;                        // 1-based; 0: the last layer
    bool locked = false;
    bool reconcileTarget = true;
    LONG pageWidth = 850;  // the window's client size in view pixels
    LONG pageHeight = 1100;
    double pixelsPerUnit = 1.0;  // view pixels per sheet unit; the sheet's origin is the bottom left
    LONG windowX = 100;          // the window's top left on the screen
    LONG windowY = 40;
  };
  void Setup(ULONG self, HWND window, const Options& options);
  ULONG Handle() const { return handle_; }
  HWND Window() const { return window_; }
  const std::string& Name() const { return options_.name; }
  bool Locked() const { return options_.locked; }
  void SetLocked(bool locked) { options_.locked = locked; }
  bool HasReconcileTarget() const { return options_.reconcileTarget; }
  // The per-document object of the markup service (made on first use).
  qel::ComPtr<IUnknown>& MarkupObject() { return markupObject_; }

  size_t LayerCount() const { return layers_.size(); }
  Layer* LayerAt(size_t index) const { return layers_[index].Get(); }  // 0-based
  // The 1-based number of a layer of this document, 0 when it is not one.
  INT LayerNumber(IUnknown* layer) const;
  Layer* ActiveLayer() const { return layers_.empty() ? nullptr : layers_[active_].Get(); }
  Layer* TargetLayer() const;
  // Removes layer `number` (1-based; the base layer stays), telling the layer sinks.
  HRESULT RemoveLayer(INT number);
  // Appends a copy of layer `number` (its entities under new handles, with their keys and
  // pictures) as the last layer, telling the layer sinks; *copyNumber is the copy's number.
  HRESULT CopyLayer(INT number, const std::string& name, INT* copyNumber);
  // Makes layer `number` (1-based) the active layer, as the user's pick in the layer list.
  bool SetActiveLayerNumber(INT number);
  // Sheet to client coordinates of the window, and back.
  void SheetToClient(double x, double y, LONG* cx, LONG* cy) const;
  void ClientToSheet(LONG cx, LONG cy, double* x, double* y) const;
  // Tells every advised layer sink.
  HRESULT FireLayerChanged(ULONG change);
  size_t LayerSinkCount() const { return sinks_.size(); }
  // Drops the sinks, the tool site and the markup object, and revokes a drop target left on
  // the window (document closed, or the module that advised them going away).
  void Close();
  // Makes an attribute object for the layer at 1-based number.
  qel::ComPtr<IUnknown> AttributeObject(Layer* layer);
  // Gives a layer the id a reopened file holds for it; later layers get ids above it.
  void AdoptLayerId(Layer* layer, LONG id) {
    layer->id = id;
    nextLayerId_ = std::max(nextLayerId_, id + 1);
  }
  size_t ActiveIndex() const { return active_; }
  const Options& GetOptions() const { return options_; }

 protected:
  Document2D() = default;
  ~Document2D();

 private:
  Layer* AsLayer(IUnknown* layer) const;
  Layer* AppendLayer(const std::string& name);

  ULONG handle_ = 0;
  HWND window_ = 0;
  Options options_;
  std::vector<qel::ComPtr<Layer>> layers_;
  size_t active_ = 0;
  LONG nextLayerId_ = 101;      // ids never follow positions, so a caller cannot mix them up
  IUnknown* target_ = nullptr;  // one of layers_, compared by identity
  std::vector<qel::ComPtr<ILayerPipeSink>> sinks_;
  qel::ComPtr<IMarkupToolSite> toolSite_;
  qel::ComPtr<IUnknown> markupObject_;
  std::map<ULONG, bool> transforms_;  // context handle -> begun
};

class Document2DManager : public HostObject, public IDocument2DManager {
 public:
  QEL_BEGIN_COM_MAP(Document2DManager)
    QEL_COM_INTERFACE_ENTRY(IDocument2DManager)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetActiveDocument)(ULONG* p_hDocument_o) override;

 protected:
  Document2DManager() = default;
  ~Document2DManager() = default;
};

Document2D* FindDocument2D(HostContext& context, ULONG handle);
ULONG CreateDocument2D(const std::shared_ptr<HostContext>& context, const Document2D::Options& options);
bool DestroyDocument2D(HostContext& context, ULONG document);

// Document windows are windows of the window layer, of this class, with the page as their client
// area; the module's drop target is registered on them.
constexpr char kDocumentWindowClass[] = "VhostDocument2D";
HWND CreateDocumentWindow(const Document2D::Options& options);

}  // namespace vhost
