// LorimarkModuleManager: the module's central component. The host binds it to its object broker
// and drives it through the broker site (Notify), the menu and toolbar exchange and the other
// faces below. Also the module-wide state that every module manager object shares.
#pragma once

#include <map>

#include "annotation/insetcriterion.h"
#include "annotation/outlinetypes.h"
#include "annotation/simplearray.h"
#include "module/lorimarkapp.h"
#include "module/nodepool.h"
#include "module/preferences.h"
#include "platform/com.h"
#include "platform/ole.h"
#include "resources/typelib/all.h"
#include "support/qelstring.h"
#include "support/statushelper.h"

namespace lorimark {

// One open 3D view: its model list and the base model's name.
struct OpenViewEntry {
  ULONG modelList = 0;
  CQELString baseModelName;
};
// 3D view handle to its entry, in ascending order of the view handle; its nodes live in the
// node pool of their size.
using OpenViewMap =
    std::map<ULONG, OpenViewEntry, std::less<ULONG>, NodePoolAllocator<std::pair<const ULONG, OpenViewEntry>>>;

// The current relaunch of a 3D view from an inset.
struct LaunchContext {
  GUID annotationId = {};
  ULONG launchedView = 0;
  ULONG sourceDocument = 0;
  ULONG inset = 0;
  ULONG attribute = 0;
  IGRepAttribute* attributeInterface = nullptr;  // one reference held
  IUnknown* layer = nullptr;                     // one reference held
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  BOOL active = FALSE;
};

// Shared by every module manager object of the loaded module. Set up by the first object that is
// constructed and released by the last one that goes, so one object's lifetime never cuts off
// another's binding.
struct ModuleWideState {
  IXRObjectBroker* broker = nullptr;            // referenced only when brokerReferenced
  bool brokerReferenced = false;                // the bind message took its one reference
  IHostApplication* hostApplication = nullptr;  // one reference
  ULONG ownHandle = 0;
  ULONG document2DClass = 0;
  ULONG view3DClass = 0;
  CQELString temporaryFolder;
  IReconcileDocument* reconcileDocument = nullptr;  // one reference
  OpenViewMap openViews;
  LaunchContext launch;
  int toolkitCount = 0;
  int managerCount = 0;
};
ModuleWideState& Shared();

// Releases and clears the launch context's two interfaces.
void ReleaseLaunchInterfaces();

// One layer of the active 2D document as last seen.
struct LayerSnapshotEntry {
  IUnknown* layer = nullptr;  // one reference, compared by identity
  LONG id = 0;
  char name[261] = {};
};

struct LayerSnapshot {
  SimpleArray<LayerSnapshotEntry*> entries;  // owned
};

// Outline polylines with their extents and records, drawn as CGM.
struct OutlineDrawingData {
  OutlinePolylines polylines;
  OutlineExtents extents;
  SimpleArray<OutlineAttrRecord> attributes;
  SimpleArray<OutlineAnnoRecord> annotations;
  void Clear();
};

// The general-message listener list, a part of the module manager.
class IGeneralMessageImpl : public IGeneralMessage {
 public:
  STDMETHOD(MessageNotify)(ULONG ulMsg, IGeneralMessage* pSender, ULONG ulParam1, LPVOID pParam2,
                           ULONG* pResult) override;
  STDMETHOD(Register)(IGeneralMessage* pGM) override;
  STDMETHOD(UnRegister)(IGeneralMessage* pGM) override;
  STDMETHOD(PostAllInterested)(ULONG ulMsg, IGeneralMessage* pSender, ULONG ulParam1, LPVOID pParam2,
                               ULONG* pResult) override;

  int ListenerCount() const { return listeners_.GetCount(); }

 protected:
  IGeneralMessageImpl() = default;
  ~IGeneralMessageImpl();  // releases the listeners still registered

 private:
  SimpleArray<IGeneralMessage*> listeners_;  // one reference each
};

// Active object kinds.
constexpr int kViewKind2D = 0;
constexpr int kViewKind3D = 1;
constexpr int kViewKindNone = 2;

class LorimarkModuleManager : public qel::ComObjectRoot,
                              public IXRObjectBrokerSite,
                              public IXRUIExchange,
                              public ILoader,
                              public IDropTarget,
                              public IMetaDataReconcile,
                              public INQAnnotation2DChangedSink,
                              public ILayerPipeSink,
                              public ILorimarkModuleManager,
                              public IGeneralMessageImpl,
                              public IPersistMemory {
 public:
  QEL_BEGIN_COM_MAP(LorimarkModuleManager)
    QEL_COM_INTERFACE_ENTRY(ILorimarkModuleManager)
    QEL_COM_INTERFACE_ENTRY(IXRUIExchange)
    QEL_COM_INTERFACE_ENTRY(IXRObjectBrokerSite)
    QEL_COM_INTERFACE_ENTRY(ILoader)
    QEL_COM_INTERFACE_ENTRY(IDropTarget)
    QEL_COM_INTERFACE_ENTRY(IMetaDataReconcile)
    QEL_COM_INTERFACE_ENTRY(INQAnnotation2DChangedSink)
    QEL_COM_INTERFACE_ENTRY(ILayerPipeSink)
    QEL_COM_INTERFACE_ENTRY(IGeneralMessage)
    QEL_COM_INTERFACE_ENTRY(IPersistMemory)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return Module(); }

  // --- IXRObjectBrokerSite ---
  STDMETHOD(Notify)(UI2 Command, UI4 MessageLength, UI1* Message) override;
  STDMETHOD(BindObjectBroker)(IXRObjectBroker* broker) override;
  STDMETHOD(SiteQueryA)(ULONG ulQuery) override;
  STDMETHOD(SiteQueryB)(ULONG ulQuery, ULONG ulParam) override;
  STDMETHOD(GetSiteCode)(UI2* p_uiCode_o) override;

  // --- IXRUIExchange ---
  STDMETHOD(GetInProcResourceHandle)(UI4* hInst) override;
  STDMETHOD(GetMenuID)(INT* IDMenu) override;
  STDMETHOD(GetIconID)(INT* IDIcon) override;
  STDMETHOD(UpdateUIHandler)(INT menuid, INT* UIFlags) override;
  STDMETHOD(GetDefaultToolBarData)(LPSTR szTBName, UINT* numDefToolBars, UINT* numItems, UINT* pItems,
                                   UI4* pPageOwnerHandle) override;
  STDMETHOD(GetExecutablePath)(LPSTR Path, UI4 Size) override;
  STDMETHOD(GetContextMenuKey)(INT* MenuKey, INT* addposition) override;

  // --- ILoader ---
  STDMETHOD(get_Capabilities)(ULONG* pVal) override;
  STDMETHOD(get_Filename)(LPWSTR* pVal) override;
  STDMETHOD(put_Filename)(LPWSTR newVal) override;
  STDMETHOD(LoadPage)(IUnknown* loadee, LONG block) override;
  STDMETHOD(get_PageNumber)(LONG* pVal) override;
  STDMETHOD(put_PageNumber)(LONG newVal) override;
  STDMETHOD(get_Progress)(double* percentDone) override;
  STDMETHOD(get_TotalPages)(LONG* pVal) override;
  STDMETHOD(get_Version)(ULONG* pVal) override;
  STDMETHOD(getExtents)(double* left, double* right, double* top, double* bottom) override;
  STDMETHOD(get_Units)(LONG* pVal) override;
  STDMETHOD(getDensity)(double* xDensity, double* yDensity) override;
  STDMETHOD(IsLoadable)(LPWSTR Filename, INT* pPriority) override;
  STDMETHOD(get_SupportedExtension)(LPWSTR extensions) override;

  // --- IDropTarget ---
  HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
  HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

  // --- IMetaDataReconcile ---
  STDMETHOD(UpdateInset)(GUID guidAnnID) override;

  // --- INQAnnotation2DChangedSink ---
  STDMETHOD(AnnotationChanged)(ULONG dwChange, ULONG dwEntity, INT nPageNum, INT nLayerNum,
                               IUnknown* pUnk2DImageView) override;

  // --- ILayerPipeSink ---
  STDMETHOD(LayerChanged)(ULONG dwChange) override;

  // --- ILorimarkModuleManager ---
  STDMETHOD(KGT2DLoadComplete)(ULONG h2DView) override;
  STDMETHOD(SetForceFocus)(BOOL bFocus) override;
  STDMETHOD(PrepareForLaunch)(LONG bCloseView, LPWSTR szModelName, ULONG ulNumModels) override;
  STDMETHOD(TerminateActiveLaunch)() override;

  // --- IPersistMemory ---
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT IsDirty() override;
  HRESULT Load(LPVOID pMem, ULONG cbSize) override;
  HRESULT Save(LPVOID pMem, BOOL fClearDirty, ULONG cbSize) override;
  HRESULT GetSizeMax(ULONG* pcbSize) override;
  HRESULT InitNew() override;

  // --- module manager operations ---
  HRESULT AttachActiveDocument();
  HRESULT InstallMenus();
  HRESULT RemoveMenus(BOOL remove);
  HRESULT ReadPreferences();
  HRESULT WritePreferences();
  HRESULT ReadOutlinePreferences();
  HRESULT SnapshotLayers(LayerSnapshot* snapshot);
  HRESULT FreeLayerSnapshot(LayerSnapshot* snapshot);

  // Commands and operations that later work fills (module/commands.cpp).
  HRESULT CaptureCurrentView();
  HRESULT CaptureCurrentViewWithOutline();
  HRESULT PasteSelectedAnnotation();
  HRESULT PreferencesCommand();
  // Command 187: the capture preferences dialog; OK stores its values (module/prefscommand.cpp).
  HRESULT OnCapturePreferences();
  // Commands 190 and 191 (module/insets/outlinetoggle.cpp).
  HRESULT ReplaceInsetsWithOutlines();
  HRESULT RestoreInsetImages();
  HRESULT UpdateSourceAnnotation();
  HRESULT SavePaletteViewToSessionFile(IPaletteObj* entry, int number, int count);
  HRESULT SavePalette();
  HRESULT LoadPalette();
  // The active 3D view into the annotation; with makeIcon also its icon and a palette entry
  // (module/capture.cpp).
  HRESULT CaptureView(BOOL makeIcon, BOOL usePreferences, BOOL withOutline, IAnnObj* annotation, LONG width,
                      LONG height, COLORREF colour);
  // The one attempt per object to reach the host's reconcile module manager.
  void ConnectReconcileModuleMgr();
  HRESULT FindOutlinableInsets(BOOL* canOutline);
  HRESULT FindRestorableInsets(BOOL* canRestore);
  // The outline drawing with the settings in use (module/outlinedrawing.cpp): a whole CGM file
  // through the host's CGM writer (the outline preferences are read again first), or the
  // vectors alone on any drawing interface.
  bool WriteOutlineCGM(const OutlinePolylines& polylines, const OutlineExtents& extents,
                       const SimpleArray<OutlineAttrRecord>& attributes,
                       const SimpleArray<OutlineAnnoRecord>& annotations, const CQELString& path);
  HRESULT EmitOutlineVectors(const OutlineExtents& extents, const OutlinePolylines& polylines,
                             const SimpleArray<OutlineAttrRecord>& attributes, IDrawingSink* sink);

  // --- the 2D side (module/insets/) ---
  // Paste of an annotation into the active layer of the active 2D document.
  HRESULT PasteAnnotation(IAnnObj* annotation, BOOL bAtRect, BOOL bOutline, double* pX, double* pY, double dX1,
                          double dY1, ULONG* pInsetEntity, ULONG* pAttrSet);
  HRESULT EnsureMarkupLayer(BOOL* pbReady);
  // Placements: the picture into a temporary file, imported into the active layer.
  HRESULT PasteImageInset(const BYTE* image, ULONG size, int width, int height, BOOL bAtRect, double* pX, double* pY,
                          double dX1, double dY1, ULONG* pInsetEntity, ULONG* pAttrSet, IGRepAttribute** ppAttribute);
  HRESULT ImportOutlineCGM(const BYTE* cgm, ULONG size, double* pX, double* pY, double dX1, double dY1, BOOL bAtRect,
                           ULONG* pInsetEntity, ULONG* pAttrSet, IGRepAttribute** ppAttribute);
  HRESULT PasteOutlineInset(BOOL bAtRect, double* pX, double* pY, double dX1, double dY1, ULONG* pInsetEntity,
                            ULONG* pAttrSet, IGRepAttribute** ppAttribute);
  // The outline blobs of an old-form annotation unpacked into the outline drawing data and
  // placed with PasteOutlineInset (sizes: vectors, margins, attributes, annotations).
  HRESULT PasteOutlineBlobs(IAnnObj* annotation, const INT sizes[4], BOOL bAtRect, double* pX, double* pY, double dX1,
                            double dY1, ULONG* pInsetEntity, ULONG* pAttrSet, IGRepAttribute** ppAttribute);
  HRESULT LoadInsetPNG(IImageImportTool* tool, const BYTE* image, ULONG size, int width, int height, double x0,
                       double y0, double x1, double y1);
  HRESULT LoadOutlineCGM(IImageImportTool* tool, double x0, double y0, double x1, double y1);
  // Imports a written file through the tool into the layer pipe, at window coordinates.
  HRESULT ImportFileAt(IImageImportTool* tool, const std::string& path, double x0, double y0, double x1, double y1);
  HRESULT SheetRectToView(double x0, double y0, double x1, double y1, LONG* left, LONG* top, LONG* right, LONG* bottom);
  // The import tools for an inset placed at a sheet rectangle (bAtRect must be 1) of the active
  // document, and that rectangle in view coordinates (left, top, right, bottom).
  HRESULT RectInsetImport(BOOL bAtRect, double x0, double y0, double x1, double y1,
                          qel::ComPtr<IMarkupTool>& markupTool, qel::ComPtr<IImageImportTool>& importTool,
                          LONG view[4]);
  // Annotation insets of the active document found by their keys on layers 2..n.
  HRESULT FindAnnotationInsets(BOOL bFirstOnly, BOOL bCollect, BOOL bThird, SimpleArray<InsetAttrSpec> criteria,
                               SimpleArray<DWORD>* layers, SimpleArray<DWORD>* insets, SimpleArray<DWORD>* attrSets,
                               ULONG* pTotal);
  HRESULT SearchLayerInsets(BOOL bFirstOnly, BOOL bCollect, BOOL bThird, IUnknown* layer,
                            SimpleArray<InsetAttrSpec> criteria, SimpleArray<DWORD>* insets,
                            SimpleArray<DWORD>* attrSets, ULONG* pCount);
  HRESULT FindAddedLayer(LONG* id);
  HRESULT SelectDefaultViewTool();
  // Replaces one inset by a new one at its rectangle showing its outline drawing (nMode 0) or
  // its image (any other mode), with its keys; ToggleAllInsets does so for every inset found.
  HRESULT ToggleInsetOutline(int nMode, int nLayer, ULONG hInset, ULONG hAttrSet);
  HRESULT ToggleAllInsets(int nMode);
  // The document sinks' work on layers: an added layer's insets take the form their keys record
  // (the layer reference given to RefreshLayerInsets is released by it); a layer's insets are
  // reported as removed.
  HRESULT CheckAddedLayer(LONG n);
  HRESULT RefreshLayerInsets(LONG number, IUnknown* layer);
  HRESULT ReportLayerAnnotations(IUnknown* layer);
  // Each opened document's layer pipe is advised with a sink of its own that passes on the
  // events of the active document only; forgetting it unadvises it when the pipe is given.
  HRESULT AdviseDocumentLayerSink(ULONG document, ILayerPipe* pipe);
  void ForgetDocumentLayerSink(ULONG document, ILayerPipe* pipe);
  // Hands the loader face to the first named host object whose name holds "ImageView".
  bool RegisterCaptureLoader();

 protected:
  LorimarkModuleManager();
  ~LorimarkModuleManager();

 private:
  HRESULT Bind(ULONG ownHandle);
  HRESULT Unbind();
  HRESULT ObjectActivated(ULONG handle);
  HRESULT ObjectOpened(ULONG handle);
  HRESULT ObjectClosed(ULONG handle);
  HRESULT SessionSave(ULONG handle, bool hasMode, UI4 mode);
  HRESULT Command(UI4 id);
  HRESULT SavePaletteViews(UI4 id);
  // The first type GUID the broker reports for an object; GUID_NULL when it reports none.
  GUID ObjectType(ULONG handle);
  // Revokes the drop target from the held document window (when there is one).
  HRESULT RevokeFromDocumentWindow();
  void FreeLayerSnapshots();
  HRESULT RecomputeInsetFlags();
  // Puts the string-table text in front of the collected status and shows it.
  void ShowFailure(UINT textId);

 public:
  // --- fields (the module's later operations read and write them) ---
  CStatusHelper status_;
  ULONG active2DDocument_ = 0;
  ULONG active3DView_ = 0;
  qel::ComPtr<IAnnotationPalette> palette_;
  IDropTarget* ownDropTarget_ = nullptr;  // this object's own face, held without a reference
  qel::ComPtr<IDocument2DWindow> documentWindow_;
  qel::ComPtr<IPageLayerManager> layerManager_;
  qel::ComPtr<ILayerPipe> layerPipe_;
  qel::ComPtr<ICGMWriter> cgmWriter_;
  qel::ComPtr<IGuidGenerator> guidGenerator_;
  qel::ComPtr<IMarkupService> markupService_;
  qel::ComPtr<INQReconcileModuleMgr> reconcileManager_;
  qel::ComPtr<IAnnotation2DChangeSource> changeSource_;
  qel::ComPtr<IMarkupEditor> markupEditor_;
  int viewKind_ = kViewKindNone;
  BOOL paletteDirty_ = FALSE;
  LayerSnapshot* previousSnapshot_ = nullptr;
  LayerSnapshot* currentSnapshot_ = nullptr;
  BOOL reconcileConnected_ = FALSE;
  BOOL backgroundColorMatch_ = FALSE;
  COLORREF backgroundColor_ = 0;
  BOOL partData_ = FALSE;
  BOOL interfaceFlagsDirty_ = FALSE;
  BOOL layerChangePending_ = FALSE;
  BYTE reconcileAttempted_ = 0;
  BYTE webMode_ = 0;
  float featureAngle_ = 0.0f;
  BOOL preserveColors_ = FALSE;
  INT lineThickness_ = 0;
  BOOL removeHiddenLines_ = FALSE;
  BOOL planeLines_ = FALSE;
  BOOL preserveColorsInUse_ = FALSE;
  INT lineThicknessInUse_ = 0;
  int toolbarCallCounter_ = 0;
  BOOL canOutline_ = FALSE;
  BOOL canRestore_ = FALSE;
  double pasteX_ = 0.0, pasteY_ = 0.0;
  double pasteOriginX_ = 50.0, pasteOriginY_ = 50.0;
  double wrapOffsetX_ = 0.0, wrapOffsetY_ = 0.0;
  InsetAttrSpec insetTemplates_[5];
  // The entity the module is deleting as part of a replacement (0: none), so that the document
  // sinks pass over the module's own deletion.
  ULONG entityBeingReplaced_ = 0;
  std::map<ULONG, qel::ComPtr<ILayerPipeSink>> documentLayerSinks_;  // by document handle
  OutlineDrawingData outline_;                                       // filled from outline blobs for the placements
  OutlineDrawingData loaderOutline_;                                 // drawn by the loader face; nothing fills it
  BYTE menus2DInstalled_ = 0;
  BYTE menus3DInstalled_ = 0;
};

}  // namespace lorimark

using lorimark::LorimarkModuleManager;
