// The broker site's main loop: bind and unbind, commands, object activation, opening and closing,
// session save and load; and the attachment of the active 2D document.
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "module/brokercalls.h"
#include "module/commands.h"
#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/bstr.h"
#include "platform/byteform.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "resources/resourceids.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

UI4 Word(const UI1* message, int index) { return qel::LoadLe32(message + 4 * index); }

// The number of message words a code reads; a shorter message is refused before anything
// changes.
UI4 WordsRead(UI2 code) {
  // Counts only the words a code cannot do without. A session save may carry a second word, which
  // Notify tests for separately. A code that answers 0 may come with a null message.
  switch (code) {
    case XRNOTIFY_BIND:
    case XRNOTIFY_COMMAND:
    case XRNOTIFY_OBJECT_ACTIVATED:
    case XRNOTIFY_OBJECT_OPENED:
    case XRNOTIFY_OBJECT_CLOSED:
    case XRNOTIFY_SESSION_SAVE:
      return 1;
    default:
      return 0;
  }
}

bool WebModeFromEnvironment() {
  std::optional<std::string> value = qel::GetEnv("ORLNET");
  // Only the three letters in any case count: "yes" and "Yes" turn web mode on, while "Y", "1" or
  // "YES " with a trailing space do not. The cast to unsigned char is required because toupper is
  // undefined for negative char values.
  if (!value || value->size() != 3) return false;
  const char* yes = "YES";
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>((*value)[i])) != yes[i]) return false;
  return true;
}

}  // namespace

GUID LorimarkModuleManager::ObjectType(ULONG handle) {
  IXRObjectBroker* broker = Shared().broker;
  if (broker == nullptr) return GUID_NULL;
  // On input count is the room in type, one GUID; on return it is tested as the number delivered.
  // Failure and an empty answer both become GUID_NULL, so callers need only compare the result
  // with the types they handle.
  ULONG count = 1;
  GUID type = GUID_NULL;
  HRESULT hr = broker->EnumGUIDInfo(handle, &count, &type);
  if (FAILED(hr) || count == 0) return GUID_NULL;
  return type;
}

void LorimarkModuleManager::ShowFailure(UINT textId) {
  status_.AddStatus(ModuleString(textId).c_str());
  status_.DisplayStatus();
}

HRESULT LorimarkModuleManager::RevokeFromDocumentWindow() {
  // Succeeds when no document window is attached, so callers need not test first. The window
  // handle comes from documentWindow_, so this has to run before that pointer is reset.
  if (!documentWindow_) return S_OK;
  HWND window = 0;
  HRESULT hr = documentWindow_->GetWindow(&window);
  if (FAILED(hr)) return hr;
  return RevokeDragDrop(window);
}

HRESULT LorimarkModuleManager::RecomputeInsetFlags() {
  HRESULT hr = FindOutlinableInsets(&canOutline_);
  if (FAILED(hr)) return hr;
  return FindRestorableInsets(&canRestore_);
}

// --- Notify ----------------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::Notify(UI2 Command, UI4 MessageLength, UI1* Message) {
  return Guarded([&]() -> HRESULT {
    UI4 words = WordsRead(Command);
    if (words > 0 && (Message == nullptr || MessageLength < 4 * words)) return E_INVALIDARG;
    status_.Reset(CStatusHelper::eDisplay);
    switch (Command) {
      case XRNOTIFY_BIND:
        return Bind(Word(Message, 0));
      case XRNOTIFY_UNBIND:
        return Unbind();
      case XRNOTIFY_COMMAND:
        return this->Command(Word(Message, 0));
      case XRNOTIFY_OBJECT_ACTIVATED:
        return ObjectActivated(Word(Message, 0));
      case XRNOTIFY_OBJECT_OPENED:
        return ObjectOpened(Word(Message, 0));
      case XRNOTIFY_OBJECT_CLOSED:
        return ObjectClosed(Word(Message, 0));
      case XRNOTIFY_SESSION_SAVE: {
        bool hasMode = Message != nullptr && MessageLength >= 8;
        return SessionSave(Word(Message, 0), hasMode, hasMode ? Word(Message, 1) : 0);
      }
      case XRNOTIFY_SESSION_LOAD:
      case XRNOTIFY_SESSION_LOADED:
        return LoadPalette();
      default:
        return S_OK;
    }
  });
}

// --- bind and unbind -------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::Bind(ULONG ownHandle) {
  ModuleWideState& s = Shared();
  s.ownHandle = ownHandle;
  // Settled before the services are fetched, because web mode goes without the markup service, the
  // GUID generator, the CGM writer and the module's own drop target.
  webMode_ = WebModeFromEnvironment() ? 1 : 0;
  InstallMenus();
  OleInitialize(nullptr);

  if (s.hostApplication == nullptr) return E_FAIL;
  {
    // Only a test that the host offers its toolbars; the pointer is released at the end of the
    // block. The second check covers a query that succeeds but yields nothing.
    qel::ComPtr<IHostToolbars> toolbars;
    HRESULT hr = qel::QueryFace(s.hostApplication, &toolbars);
    if (FAILED(hr)) return hr;
    if (!toolbars) return E_FAIL;
  }

  if (s.broker == nullptr) return E_FAIL;
  // A repeated bind message keeps the one reference the first one took.
  if (!s.brokerReferenced) {
    s.broker->AddRef();
    s.brokerReferenced = true;
  }
  s.broker->RegisterInterest(s.ownHandle, XR_INTEREST_CATEGORY_COUNT, XR_INTEREST_CATEGORIES);

  // Stays null in web mode, which ObjectActivated allows for by leaving the reconcile document
  // unset.
  markupService_.Reset();
  if (!webMode_) {
    ULONG service = 0;
    if (FAILED(RunningObject(s.broker, CLSID_MarkupService, &service))) return E_FAIL;
    s.broker->GetInterface(service, IID_IMarkupService, markupService_.ReleaseAndGetVoidAddress());
  }

  ReadPreferences();

  guidGenerator_.Reset();
  if (!webMode_) {
    HRESULT hr = QELCoCreateInstance(CLSID_GuidGenerator, nullptr, CLSCTX_INPROC_SERVER, IID_IGuidGenerator,
                                     guidGenerator_.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    hr = QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                             cgmWriter_.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
  }

  ULONG paletteHandle = 0;
  if (FAILED(RunningObject(s.broker, CLSID_AnnotationPalette, &paletteHandle))) return E_FAIL;
  HRESULT hr = s.broker->GetInterface(paletteHandle, IID_IAnnotationPalette, palette_.ReleaseAndGetVoidAddress());

  markupEditor_.Reset();

  if (!webMode_) {
    IDropTarget* target = nullptr;
    hr = qel::QueryFace(static_cast<ILorimarkModuleManager*>(this), &target);
    // Kept without a reference: the face is part of this object.
    if (target) target->Release();
    ownDropTarget_ = target;
  }

  pasteX_ = pasteOriginX_;
  pasteY_ = pasteOriginY_;
  return hr;
}

HRESULT LorimarkModuleManager::Unbind() {
  ModuleWideState& s = Shared();
  RemoveMenus(TRUE);
  OleUninitialize();
  FreeLayerSnapshots();
  // The drop table holds a reference on this object while the target is registered; without
  // the revocation the object could never go.
  RevokeFromDocumentWindow();
  if (changeSource_) {
    changeSource_->Unadvise(this);
    changeSource_.Reset();
  }
  // Must come before the broker is released below, with the same handle and categories that Bind
  // registered.
  if (s.ownHandle != 0 && s.broker != nullptr)
    s.broker->UnregisterInterest(s.ownHandle, XR_INTEREST_CATEGORY_COUNT, XR_INTEREST_CATEGORIES);
  markupEditor_.Reset();
  ReleaseLaunchInterfaces();
  // Gives back only the reference that Bind took, as recorded by brokerReferenced; the shared
  // pointer is cleared either way, so later handlers return E_FAIL instead of using it.
  if (s.brokerReferenced && s.broker != nullptr) s.broker->Release();
  s.brokerReferenced = false;
  s.broker = nullptr;
  if (s.hostApplication != nullptr) s.hostApplication->Release();
  s.hostApplication = nullptr;
  markupService_.Reset();
  reconcileManager_.Reset();
  return S_OK;
}

// --- activation, opening, closing --------------------------------------------------------------------

HRESULT LorimarkModuleManager::ObjectActivated(ULONG handle) {
  ModuleWideState& s = Shared();
  if (s.broker == nullptr) return E_FAIL;
  // Cleared before the type is known, so activating an object of another kind leaves no view
  // active and SessionSave then saves nothing.
  viewKind_ = kViewKindNone;
  active2DDocument_ = 0;
  active3DView_ = 0;
  GUID type = ObjectType(handle);

  if (type == GUID_View3DObjectType) {
    viewKind_ = kViewKind3D;
    active3DView_ = handle;
    HRESULT hr = RevokeFromDocumentWindow();
    // The model list and base name are read once per view. ObjectClosed erases the entry, so a
    // handle that is opened again is read afresh.
    if (s.openViews.find(handle) != s.openViews.end()) return hr;
    qel::ComPtr<IView3DDocument> document;
    hr = BrokerInterface(handle, document);
    if (FAILED(hr)) return hr;
    ULONG modelListHandle = 0;
    hr = document->GetModelList(&modelListHandle);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IModelList> modelList;
    hr = BrokerInterface(modelListHandle, modelList);
    if (FAILED(hr)) return hr;
    BSTR name = nullptr;
    modelList->GetName(&name);
    OpenViewEntry entry;
    entry.modelList = modelListHandle;
    // The name is converted before the BSTR, which this method must free, is released;
    // SysFreeString accepts null.
    entry.baseModelName = CQELString(qel::Utf8FromBstr(name).c_str());
    SysFreeString(name);
    s.openViews[handle] = entry;
    return hr;
  }

  if (type == GUID_Document2DObjectType) {
    // Set before the attachment, since AttachActiveDocument takes its handle from this member.
    active2DDocument_ = handle;
    viewKind_ = kViewKind2D;
    HRESULT hr = AttachActiveDocument();
    if (FAILED(hr)) return hr;
    // The snapshots are raw pointers from new, so the earlier pair is freed before the members are
    // overwritten. Only the previous snapshot is filled here, as the baseline; the current one
    // starts empty.
    FreeLayerSnapshots();
    previousSnapshot_ = new LayerSnapshot;
    currentSnapshot_ = new LayerSnapshot;
    hr = SnapshotLayers(previousSnapshot_);
    if (FAILED(hr)) return hr;
    HWND window = 0;
    hr = documentWindow_->GetWindow(&window);
    if (FAILED(hr)) return hr;
    // OLE refuses a second registration on the same window; AttachActiveDocument has already
    // revoked the earlier one. In a web mode bind no target is set, so nothing is registered.
    if (ownDropTarget_ != nullptr) RegisterDragDrop(window, ownDropTarget_);
    qel::ComPtr<IUnknown> documentObject;
    if (markupService_) markupService_->GetDocumentObject(handle, &documentObject);
    // The shared pointer owns a reference. It is released and nulled before the new query, so a
    // missing document object or a failed query does not leave the former document behind.
    if (s.reconcileDocument) s.reconcileDocument->Release();
    s.reconcileDocument = nullptr;
    if (documentObject) {
      hr = qel::QueryFace(documentObject.Get(), &s.reconcileDocument);
      if (FAILED(hr)) return hr;
    }
    return RecomputeInsetFlags();
  }
  return S_OK;
}

HRESULT LorimarkModuleManager::ObjectOpened(ULONG handle) {
  ModuleWideState& s = Shared();
  if (s.broker == nullptr) return E_FAIL;
  if (ObjectType(handle) != GUID_Document2DObjectType) return S_OK;
  if (!markupEditor_) {
    ULONG editor = 0;
    if (FAILED(RunningObject(s.broker, CLSID_MarkupEditor, &editor))) return E_FAIL;
    HRESULT hr = BrokerInterface(editor, markupEditor_);
    if (FAILED(hr)) return hr;
    hr = qel::QueryFace(markupEditor_.Get(), &changeSource_);
    if (FAILED(hr)) return hr;
    if (!changeSource_) return E_FAIL;
    hr = changeSource_->Advise(this);
    if (FAILED(hr)) return hr;
  }
  active2DDocument_ = handle;
  HRESULT hr = AttachActiveDocument();
  if (FAILED(hr)) return hr;
  if (layerPipe_) return AdviseDocumentLayerSink(handle, layerPipe_.Get());
  return S_OK;
}

HRESULT LorimarkModuleManager::ObjectClosed(ULONG handle) {
  ModuleWideState& s = Shared();
  if (s.broker == nullptr) return E_FAIL;
  GUID type = ObjectType(handle);
  if (type == GUID_Document2DObjectType && handle == active2DDocument_) {
    FreeLayerSnapshots();
    RevokeFromDocumentWindow();
    documentWindow_.Reset();
    layerManager_.Reset();
    ForgetDocumentLayerSink(handle, layerPipe_.Get());
    layerPipe_.Reset();
    if (s.reconcileDocument) s.reconcileDocument->Release();
    s.reconcileDocument = nullptr;
  } else if (type == GUID_Document2DObjectType) {
    // The host drops the sink it holds with the document.
    ForgetDocumentLayerSink(handle, nullptr);
  } else if (type == GUID_View3DObjectType) {
    s.openViews.erase(handle);
  }
  if (handle != 0 && handle == s.launch.sourceDocument)
    return static_cast<ILorimarkModuleManager*>(this)->TerminateActiveLaunch();
  return S_OK;
}

HRESULT LorimarkModuleManager::SessionSave(ULONG handle, bool hasMode, UI4 mode) {
  if (Shared().broker == nullptr) return E_FAIL;
  GUID type = ObjectType(handle);
  bool save3D = type == GUID_View3DObjectType && viewKind_ == kViewKind3D && handle == active3DView_ && hasMode &&
                mode != XRSAVE_MODE_NO_PALETTE;
  bool save2D = type == GUID_Document2DObjectType && viewKind_ == kViewKind2D && handle == active2DDocument_;
  if (save3D || save2D) return SavePalette();
  return S_OK;
}

HRESULT LorimarkModuleManager::AttachActiveDocument() {
  if (Shared().broker == nullptr) return E_FAIL;
  if (documentWindow_) {
    RevokeFromDocumentWindow();
    documentWindow_.Reset();
  }
  HRESULT hr = BrokerInterface(active2DDocument_, documentWindow_);
  if (FAILED(hr)) return hr;
  layerManager_.Reset();
  // The layer manager and the layer pipe are queried from the window object itself, so all three
  // members refer to the same document.
  hr = qel::QueryFace(documentWindow_.Get(), &layerManager_);
  if (FAILED(hr)) return hr;
  // The previous document's pipe keeps this object advised until that document closes.
  layerPipe_.Reset();
  return qel::QueryFace(documentWindow_.Get(), &layerPipe_);
}

// --- commands ----------------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::Command(UI4 id) {
  switch (id) {
    case ID_PASTE_3D_ANNOTATION:
      if (FAILED(PasteSelectedAnnotation())) ShowFailure(IDS_FAILED_PASTE_ANNOTATION);
      return S_OK;
    case ID_CAPTURE_PREFERENCES:
      return PreferencesCommand();
    case ID_OUTLINE_3D_ANNOTATIONS: {
      CommandWaitCursor wait;
      ReplaceInsetsWithOutlines();
      return RecomputeInsetFlags();
    }
    case ID_RESTORE_3D_ANNOTATIONS: {
      CommandWaitCursor wait;
      RestoreInsetImages();
      return RecomputeInsetFlags();
    }
    case ID_UPDATE_SOURCE_ANNOTATION:
      return UpdateSourceAnnotation();
    case ID_CAPTURE_VIEW_WITH_OUTLINE: {
      CommandWaitCursor wait;
      if (FAILED(CaptureCurrentViewWithOutline())) ShowFailure(IDS_FAILED_CAPTURE_VIEW);
      return S_OK;
    }
    case ID_CAPTURE_CURRENT_VIEW: {
      CommandWaitCursor wait;
      if (FAILED(CaptureCurrentView())) ShowFailure(IDS_FAILED_CAPTURE_VIEW);
      return S_OK;
    }
    case ID_SAVE_SELECTED_PALETTE_VIEW:
    case ID_SAVE_ALL_PALETTE_VIEWS:
      return SavePaletteViews(id);
    default:
      return S_OK;
  }
}

HRESULT LorimarkModuleManager::SavePaletteViews(UI4 id) {
  if (!palette_) return E_FAIL;
  if (id == ID_SAVE_SELECTED_PALETTE_VIEW) {
    BOOL selected = FALSE;
    HRESULT hr = palette_->HasSelection(&selected);
    if (FAILED(hr)) return hr;
    // Nothing selected is not an error: the command simply has no work.
    if (!selected) return S_OK;
    qel::ComPtr<IPaletteObj> entry;
    hr = palette_->GetSelected(&entry);
    if (FAILED(hr)) return hr;
    if (!entry) return E_FAIL;
    return SavePaletteViewToSessionFile(entry.Get(), 0, 0);
  }
  LONG count = 0;
  HRESULT hr = palette_->GetCount(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    qel::ComPtr<IPaletteObj> entry;
    hr = palette_->GetItem(i, &entry);
    if (FAILED(hr)) return hr;
    if (!entry) return E_FAIL;
    // Passes a position counted from 1 and the total: three entries give 1 of 3, 2 of 3 and 3 of
    // 3, where the single save above passes 0 and 0. The first failure ends the run, and views
    // saved before it are not undone.
    hr = SavePaletteViewToSessionFile(entry.Get(), static_cast<int>(i + 1), static_cast<int>(count));
    if (FAILED(hr)) return hr;
  }
  return hr;
}

}  // namespace lorimark
