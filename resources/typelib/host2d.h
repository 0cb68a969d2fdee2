// The host's 2D markup documents: the document manager and window, layers, the layer pipe and
// its sink, entities and their attribute sets, attribute queries, the markup editor with its
// tools and the image importer, the 2D annotation change source and its sink, and the markup
// service.
//
// Documents are 32-bit broker handles; layers are interface pointers (IUnknown*, compared by
// identity); entities, attribute sets, queries and transform contexts are 32-bit handles of the
// document, 0 meaning none. Layer numbers count from 1 (the base layer).
#pragma once

#include "resources/typelib/iidof.h"

struct ILayerPipeSink;
struct INQAnnotation2DChangedSink;
struct IMarkupToolSite;
struct IMarkupTool;
struct ILoader;

// The attribute set that carries an inset's metadata keys.
constexpr char GREP_METADATA_ATTR[] = "GRepMetaDataAttr";

// --- documents --------------------------------------------------------------------------------
struct IDocument2DManager : IUnknown {
  STDMETHOD(GetActiveDocument)(ULONG* p_hDocument_o) PURE;

 protected:
  ~IDocument2DManager() = default;
};

// The broker object of a 2D document. Its IPageLayerManager and ILayerPipe are faces of the same
// object.
struct IDocument2DWindow : IUnknown {
  STDMETHOD(GetWindow)(HWND* p_hWnd_o) PURE;
  // The visible part of the document in client coordinates of its window.
  STDMETHOD(GetVisibleRect)(RECT* p_Rect_o) PURE;

 protected:
  ~IDocument2DWindow() = default;
};

// --- layers -----------------------------------------------------------------------------------
struct IPageLayerManager : IUnknown {
  STDMETHOD(GetLayerCount)(LONG* p_lCount_o) PURE;
  // Layer lNumber (1-based), with a reference for the caller.
  STDMETHOD(GetLayer)(LONG lNumber, IUnknown** pp_Layer_o) PURE;
  STDMETHOD(GetActiveLayer)(IUnknown** pp_Layer_o) PURE;
  STDMETHOD(ActivateLayer)(IUnknown* pLayer) PURE;
  // Adds a layer at position lPosition (count + 1 appends); szName null lets the host name it;
  // ulFlags 0.
  STDMETHOD(AddLayer)(IUnknown** pp_Layer_o, LPCWSTR szName, ULONG ulFlags, LONG lPosition) PURE;
  STDMETHOD(GetLayerIsBase)(IUnknown* pLayer, BOOL* p_bBase_o) PURE;
  STDMETHOD(GetLayerVisible)(IUnknown* pLayer, BOOL* p_bVisible_o) PURE;
  STDMETHOD(SetLayerVisible)(IUnknown* pLayer, BOOL bVisible) PURE;
  STDMETHOD(GetLayerWritable)(IUnknown* pLayer, BOOL* p_bWritable_o) PURE;
  // A layer searches for annotation insets pass over (non-zero).
  STDMETHOD(GetLayerSkip)(IUnknown* pLayer, BOOL* p_bSkip_o) PURE;
  STDMETHOD(GetLayerId)(IUnknown* pLayer, LONG* p_lId_o) PURE;
  // The narrow layer name into cchName bytes, NUL included (truncated to fit).
  STDMETHOD(GetLayerName)(IUnknown* pLayer, LPSTR szName_o, ULONG cchName) PURE;
  // Clears a host option of the layer; the module passes option 0 after refreshing its insets.
  STDMETHOD(ClearLayerOption)(IUnknown* pLayer, ULONG ulOption) PURE;

 protected:
  ~IPageLayerManager() = default;
};

// Layer change codes of ILayerPipeSink::LayerChanged.
constexpr ULONG LAYERCHANGE_ADDED = 2;     // a layer was added
constexpr ULONG LAYERCHANGE_REMOVING = 4;  // the active layer is going away
constexpr ULONG LAYERCHANGE_COMPLETE = 8;  // a layer change is complete

struct ILayerPipeSink : IUnknown {
  STDMETHOD(LayerChanged)(ULONG dwChange) PURE;

 protected:
  ~ILayerPipeSink() = default;
};

struct ILayerPipe : IUnknown {
  // The attribute object of a layer (faces IGRepEntity, IGRepAttribute, IAttributeQuery) and the
  // number of entities on the layer.
  STDMETHOD(GetAttributeObject)(IUnknown* pLayer, IUnknown** pp_AttrObject_o, LONG* p_lCount_o) PURE;
  // Sheet-to-client transform of a layer: get a context, begin, transform points, end.
  STDMETHOD(GetLayerTransform)(IUnknown* pLayer, ULONG* p_hContext_o) PURE;
  STDMETHOD(BeginTransform)(ULONG hContext) PURE;
  // A sheet point to client coordinates of the document window.
  STDMETHOD(TransformPoint)(ULONG hContext, double dX, double dY, LONG* p_lX_o, LONG* p_lY_o) PURE;
  STDMETHOD(EndTransform)(ULONG hContext) PURE;
  // The layer that imports and edits go to.
  STDMETHOD(SetTargetLayer)(IUnknown* pLayer) PURE;
  // Layer changes of the document go to every advised sink (one reference held each).
  STDMETHOD(Advise)(ILayerPipeSink* pSink) PURE;
  STDMETHOD(Unadvise)(ILayerPipeSink* pSink) PURE;

 protected:
  ~ILayerPipe() = default;
};

// --- entities and attributes --------------------------------------------------------------------
struct IGRepEntity : IUnknown {
  // Sheet-coordinate extents of an entity.
  STDMETHOD(GetExtents)(ULONG hEntity, double* p_dX0_o, double* p_dY0_o, double* p_dX1_o, double* p_dY1_o) PURE;
  // The entity at a drawing-order position of the layer (-1: the last one).
  STDMETHOD(GetEntityAt)(LONG lPosition, ULONG* p_hEntity_o) PURE;
  // Moves hEntity in the drawing order next to hReference.
  STDMETHOD(ReorderEntity)(ULONG hReference, ULONG hEntity) PURE;
  STDMETHOD(DeleteEntity)(ULONG hEntity) PURE;

 protected:
  ~IGRepEntity() = default;
};

// Named attribute sets of entities: entries of a key and a value of an explicit byte count.
// Writing operations and criteria name keys in 8-bit text, reading operations in UTF-16.
struct IGRepAttribute : IUnknown {
  // Adds (or replaces) a key in the entity's GREP_METADATA_ATTR set, making the set if needed.
  STDMETHOD(AddValue)(ULONG hEntity, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) PURE;
  // Replaces a key's value in an existing set.
  STDMETHOD(SetValue)(ULONG hAttrSet, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) PURE;
  // Copies a whole set onto another entity.
  STDMETHOD(CopyAttributeSet)(ULONG hAttrSet, ULONG hEntity) PURE;
  // The handle of an entity's set by name; 0 (or a failure) when the entity has none.
  STDMETHOD(GetAttributeSet)(ULONG hEntity, LPCSTR szSetName, ULONG* p_hAttrSet_o) PURE;
  // A key's byte count; 0 for a key the set does not hold.
  STDMETHOD(GetValueSize)(ULONG hAttrSet, LPCWSTR szKey, ULONG* p_cbValue_o) PURE;
  // *p_cbValue_io: the buffer's room on entry; on return the value's byte count (0 for a missing
  // key). At most the room is copied, so a count other than the one expected tells the caller
  // the value is not of the expected width.
  STDMETHOD(GetValue)(ULONG hAttrSet, LPCWSTR szKey, BYTE* p_Value_o, ULONG* p_cbValue_io) PURE;

 protected:
  ~IGRepAttribute() = default;
};

// Search of a layer's entities by whole attribute values: an entity matches when its set holds
// every criterion key with exactly that value (same bytes, same count).
struct IAttributeQuery : IUnknown {
  STDMETHOD(NewQuery)(ULONG* p_hQuery_o) PURE;
  // ulReserved is 0.
  STDMETHOD(AddCriterion)(ULONG hQuery, ULONG ulReserved, LPCSTR szKey, const BYTE* p_Value_i, ULONG cbValue) PURE;
  // Runs the query; bFirstOnly stops at the first match, bCollect keeps the matches for Fetch,
  // bThird is passed as 1.
  STDMETHOD(Run)(ULONG hQuery, BOOL bFirstOnly, BOOL bCollect, BOOL bThird, ULONG* p_ulCount_o) PURE;
  // The matches as parallel arrays of entity and attribute-set handles; *p_ulCount_io is the
  // arrays' room on entry and the number written on return.
  STDMETHOD(Fetch)(ULONG hQuery, ULONG* p_ulCount_io, ULONG* p_Entities_o, ULONG* p_AttrSets_o) PURE;

 protected:
  ~IAttributeQuery() = default;
};

// --- markup tools -------------------------------------------------------------------------------
// Imports an image or CGM file into the target layer as a new inset entity.
struct IImageImportTool : IUnknown {
  // The file (narrow path) fills the rectangle in client coordinates of the document window.
  STDMETHOD(ImportFile)(LPCSTR szPath, LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) PURE;
  // The entity the last import made, with its entity object (faces IGRepEntity, IGRepAttribute).
  STDMETHOD(GetCreatedEntity)(ULONG* p_hEntity_o, IUnknown** pp_EntityObject_o) PURE;

 protected:
  ~IImageImportTool() = default;
};

struct IMarkupTool : IUnknown {
  // The document's layer pipe the tool works on.
  STDMETHOD(SetTarget)(ILayerPipe* pTarget) PURE;

 protected:
  ~IMarkupTool() = default;
};

struct IMarkupEditor : IUnknown {
  // A new tool of the given class (ImageImportTool, ...), with a reference for the caller.
  STDMETHOD(CreateTool)(CLSID clsidTool, IUnknown** pp_Tool_o) PURE;

 protected:
  ~IMarkupEditor() = default;
};

// The markup editor's tool manager (a face of the running MarkupEditor object).
struct IMarkupToolManager : IUnknown {
  STDMETHOD(CreateTool)(CLSID clsidTool, IUnknown** pp_Tool_o) PURE;
  // The tool object now active; null when none is.
  STDMETHOD(GetActiveToolObject)(IUnknown** pp_Tool_o) PURE;

 protected:
  ~IMarkupToolManager() = default;
};

struct IMarkupToolSite : IUnknown {
  STDMETHOD(EndActiveTool)() PURE;

 protected:
  ~IMarkupToolSite() = default;
};

// Tool selection of the markup editor (a face of the tool manager's object).
struct IToolSelector : IUnknown {
  // The class of the active tool; GUID_NULL when no tool is active.
  STDMETHOD(GetActiveTool)(CLSID* p_clsidTool_o) PURE;
  STDMETHOD(SelectTool)(IMarkupTool* pTool) PURE;

 protected:
  ~IToolSelector() = default;
};

// The tool host of a 2D document (a face of the document's broker object).
struct IDocumentToolHost : IUnknown {
  STDMETHOD(SetToolSite)(IMarkupToolSite* pSite) PURE;

 protected:
  ~IDocumentToolHost() = default;
};

// --- 2D annotation changes ------------------------------------------------------------------------
// Change codes of INQAnnotation2DChangedSink::AnnotationChanged that the module acts on: both
// mean the entity is leaving the document.
constexpr ULONG ANN2DCHANGE_DELETED = 4;
constexpr ULONG ANN2DCHANGE_REMOVED = 5;

struct INQAnnotation2DChangedSink : IUnknown {
  STDMETHOD(AnnotationChanged)(ULONG dwChange, ULONG dwEntity, INT nPageNum, INT nLayerNum,
                               IUnknown* pUnk2DImageView) PURE;

 protected:
  ~INQAnnotation2DChangedSink() = default;
};

// A face of the running MarkupEditor object; changes of every document go to each advised sink.
struct IAnnotation2DChangeSource : IUnknown {
  STDMETHOD(Advise)(INQAnnotation2DChangedSink* pSink) PURE;
  STDMETHOD(Unadvise)(INQAnnotation2DChangedSink* pSink) PURE;

 protected:
  ~IAnnotation2DChangeSource() = default;
};

// --- markup service -------------------------------------------------------------------------------
struct IMarkupService : IUnknown {
  // The per-document object of a 2D document (its IReconcileDocument face, when it has a
  // reconcile target); null with S_OK when the document has none.
  STDMETHOD(GetDocumentObject)(ULONG hDocument, IUnknown** pp_Object_o) PURE;
  // A plain integer, not an HRESULT: non-zero means the document cannot be marked up (1: locked).
  STDMETHOD_(INT, IsDocumentLocked)(ULONG hDocument) PURE;

 protected:
  ~IMarkupService() = default;
};

// --- image view loaders ---------------------------------------------------------------------------
struct IImageViewLoaders : IUnknown {
  STDMETHOD(RegisterLoader)(ILoader* pLoader, LPCSTR szName) PURE;

 protected:
  ~IImageViewLoaders() = default;
};

QEL_DECLARE_IID(IDocument2DManager)
QEL_DECLARE_IID(IDocument2DWindow)
QEL_DECLARE_IID(IPageLayerManager)
QEL_DECLARE_IID(ILayerPipeSink)
QEL_DECLARE_IID(ILayerPipe)
QEL_DECLARE_IID(IGRepEntity)
QEL_DECLARE_IID(IGRepAttribute)
QEL_DECLARE_IID(IAttributeQuery)
QEL_DECLARE_IID(IImageImportTool)
QEL_DECLARE_IID(IMarkupTool)
QEL_DECLARE_IID(IMarkupEditor)
QEL_DECLARE_IID(IMarkupToolManager)
QEL_DECLARE_IID(IMarkupToolSite)
QEL_DECLARE_IID(IToolSelector)
QEL_DECLARE_IID(IDocumentToolHost)
QEL_DECLARE_IID(INQAnnotation2DChangedSink)
QEL_DECLARE_IID(IAnnotation2DChangeSource)
QEL_DECLARE_IID(IMarkupService)
QEL_DECLARE_IID(IImageViewLoaders)
