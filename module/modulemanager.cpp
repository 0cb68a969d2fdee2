/*
 * Sets up and tears down the module manager object and the state that all such objects share, and
 * binds that state to the host. The first object constructed resets the shared state, and the last
 * one destroyed releases what it holds. BindObjectBroker stores the broker and looks up the host
 * application, on which the menu and loader code depends. A second part keeps a list of referenced
 * listeners and passes general messages on to them.
 */
#include "module/modulemanager.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/afxstate.h"
#include "platform/guid.h"
#include "platform/kernel.h"
#include "resources/resourceids.h"
#include "support/kx.h"

namespace lorimark {

// Built on the first call, so it does not depend on the order in which static objects are
// initialized.
ModuleWideState& Shared() {
  static ModuleWideState state;
  return state;
}

// The pointers are cleared as they are released, so a second call releases nothing.
void ReleaseLaunchInterfaces() {
  LaunchContext& launch = Shared().launch;
  if (launch.attributeInterface) launch.attributeInterface->Release();
  launch.attributeInterface = nullptr;
  if (launch.layer) launch.layer->Release();
  launch.layer = nullptr;
}

void OutlineDrawingData::Clear() {
  polylines.clear();
  extents = OutlineExtents();
  attributes.SetSize(0);
  annotations.SetSize(0);
}

namespace {

// Everything the module-wide state holds a reference on goes; the rest starts again empty.
void ReleaseModuleWideState() {
  // The broker is released only when the bind message took a reference, because BindObjectBroker
  // stores the bare pointer. The two object counts are left alone; the constructor and destructor
  // keep them.
  ModuleWideState& s = Shared();
  if (s.brokerReferenced && s.broker) s.broker->Release();
  s.broker = nullptr;
  s.brokerReferenced = false;
  if (s.hostApplication) s.hostApplication->Release();
  s.hostApplication = nullptr;
  if (s.reconcileDocument) s.reconcileDocument->Release();
  s.reconcileDocument = nullptr;
  // Must come before the launch context is overwritten, or the two interface pointers would be
  // lost with their references still held.
  ReleaseLaunchInterfaces();
  s.launch = LaunchContext();
  s.openViews.clear();
}

// "TMP", else "TMPDIR", else /tmp: the temporary files go into an existing folder even when the
// host's environment names none.
CQELString TemporaryFolderFromEnvironment() {
  // An empty value counts as unset: with "TMP" empty and "TMPDIR" set to "/var/tmp", the result is
  // "/var/tmp".
  for (const char* name : {"TMP", "TMPDIR"}) {
    std::optional<std::string> value = qel::GetEnv(name);
    if (value && !value->empty()) return CQELString(value->c_str());
  }
  return CQELString("/tmp");
}

BYTE* NewValue(const void* bytes, size_t size) {
  BYTE* block = new BYTE[size];
  std::memcpy(block, bytes, size);
  return block;
}

// The criterion owns the copied value, which the destructor frees with delete[]. An earlier value
// is not freed here, so this is for criteria that hold none yet.
void SetTemplate(InsetAttrSpec& criterion, const char* key, const void* value, int32_t size) {
  criterion.key = key;
  criterion.cbValue = size;
  criterion.pValue = NewValue(value, static_cast<size_t>(size));
}

}  // namespace

// --- construction and destruction ----------------------------------------------------------------

LorimarkModuleManager::LorimarkModuleManager() {
  status_.Reset(CStatusHelper::eDisplay);
  ModuleWideState& s = Shared();
  // Only the step from 0 to 1 starts the toolkit; the destructor's step back to 0 ends it.
  if (s.toolkitCount++ == 0) Kx::init();
  if (s.managerCount++ == 0) ReleaseModuleWideState();

  BYTE classId[16];
  qel::WriteGuidBytes(CLSID_InsetImageAct, classId);
  const BYTE one[4] = {1, 0, 0, 0};
  const BYTE zero[4] = {0, 0, 0, 0};
  const BYTE noId[16] = {};
  // The values are copied to the heap because the arrays above end with the constructor. Entries 2
  // and 3 share a key and differ only in the value, 0 against 1, so their index matters to whoever
  // picks one.
  SetTemplate(insetTemplates_[0], "ClassId", classId, 16);
  SetTemplate(insetTemplates_[1], "KGT_OutlinePresent", one, 4);
  SetTemplate(insetTemplates_[2], "KGT_OutlineDisplay", zero, 4);
  SetTemplate(insetTemplates_[3], "KGT_OutlineDisplay", one, 4);
  SetTemplate(insetTemplates_[4], "KGT_AnnId", noId, 16);

  // Every new object sets the shared folder again from the environment as it is then.
  s.temporaryFolder = TemporaryFolderFromEnvironment();
}

LorimarkModuleManager::~LorimarkModuleManager() {
  for (InsetAttrSpec& criterion : insetTemplates_) {
    delete[] criterion.pValue;
    criterion.pValue = nullptr;
    criterion.cbValue = 0;
  }
  ModuleWideState& s = Shared();
  if (s.toolkitCount > 0 && --s.toolkitCount == 0) Kx::fini();
  outline_.Clear();
  loaderOutline_.Clear();
  // The loop after this takes the first sink until the map is empty, so ForgetDocumentLayerSink
  // has to erase the entry it is given or the loop would not end.
  FreeLayerSnapshots();
  while (!documentLayerSinks_.empty()) ForgetDocumentLayerSink(documentLayerSinks_.begin()->first, nullptr);

  markupEditor_.Reset();
  changeSource_.Reset();
  reconcileManager_.Reset();
  markupService_.Reset();
  guidGenerator_.Reset();
  cgmWriter_.Reset();
  layerPipe_.Reset();
  layerManager_.Reset();
  documentWindow_.Reset();
  palette_.Reset();

  // Comes last, so this object's own interfaces are let go before the shared broker and host
  // application.
  if (s.managerCount > 0 && --s.managerCount == 0) ReleaseModuleWideState();
}

// --- IXRObjectBrokerSite: binding ----------------------------------------------------------------

HRESULT LorimarkModuleManager::BindObjectBroker(IXRObjectBroker* broker) {
  if (broker == nullptr) return E_POINTER;
  return Guarded([&] {
    ModuleWideState& s = Shared();
    // A new broker replaces the old one: the reference the old one got at bind goes with it,
    // and the next bind message takes one on the new broker.
    if (s.broker != broker && s.brokerReferenced && s.broker) {
      // Binding the same broker again skips this and keeps the reference already taken.
      s.broker->Release();
      s.brokerReferenced = false;
    }
    s.broker = broker;

    // The host application is looked up afresh on each bind. When that fails the pointer stays
    // null and the bind still succeeds, so users of the pointer must test it.
    if (s.hostApplication) s.hostApplication->Release();
    s.hostApplication = nullptr;
    ULONG count = 1;
    ULONG handle = 0;
    HRESULT hr = broker->EnumRunningObjectsByClass(CLSID_HostApplication, &count, &handle);
    if (SUCCEEDED(hr) && count > 0) {
      void* app = nullptr;
      if (SUCCEEDED(broker->GetInterface(handle, IID_IHostApplication, &app)))
        s.hostApplication = static_cast<IHostApplication*>(app);
    }
    return S_OK;
  });
}

// The 1 returned is S_FALSE, a success code that differs from S_OK.
HRESULT LorimarkModuleManager::SiteQueryA(ULONG) {
  AFX_MANAGE_STATE(ModuleState());
  return 1;
}

HRESULT LorimarkModuleManager::SiteQueryB(ULONG, ULONG) {
  AFX_MANAGE_STATE(ModuleState());
  return 1;
}

HRESULT LorimarkModuleManager::GetSiteCode(UI2* p_uiCode_o) {
  AFX_MANAGE_STATE(ModuleState());
  if (p_uiCode_o == nullptr) return E_POINTER;
  *p_uiCode_o = 2;
  return S_OK;
}

// --- ILorimarkModuleManager ----------------------------------------------------------------------

HRESULT LorimarkModuleManager::KGT2DLoadComplete(ULONG) {
  AFX_MANAGE_STATE(ModuleState());
  return S_OK;
}

HRESULT LorimarkModuleManager::SetForceFocus(BOOL) { return S_OK; }

// --- general messages ----------------------------------------------------------------------------

IGeneralMessageImpl::~IGeneralMessageImpl() {
  for (IGeneralMessage* listener : listeners_)
    if (listener) listener->Release();
}

HRESULT IGeneralMessageImpl::MessageNotify(ULONG, IGeneralMessage*, ULONG, LPVOID, ULONG*) { return E_NOTIMPL; }

// A listener can be in the list only once; a second registration gets E_FAIL and takes no further
// reference.
HRESULT IGeneralMessageImpl::Register(IGeneralMessage* pGM) {
  if (pGM == nullptr) return E_INVALIDARG;
  return Guarded([&] {
    for (IGeneralMessage* listener : listeners_)
      if (listener == pGM) return E_FAIL;
    // The listener is in the list and referenced before it gets its two messages, so a message
    // posted from inside them reaches it too. What it returns does not affect the registration.
    listeners_.Add(pGM);
    pGM->AddRef();
    ULONG result = 0;
    pGM->MessageNotify(GENMSG_REGISTER_QUERY, this, 0, nullptr, &result);
    // This message carries a null result pointer, unlike the query before it, so a listener must
    // not write its result unchecked.
    pGM->MessageNotify(GENMSG_REGISTER_DONE, this, 0, nullptr, nullptr);
    return S_OK;
  });
}

HRESULT IGeneralMessageImpl::UnRegister(IGeneralMessage* pGM) {
  AFX_MANAGE_STATE(ModuleState());
  if (pGM == nullptr) return E_INVALIDARG;
  int count = listeners_.GetCount();
  for (int i = 0; i < count; ++i) {
    if (listeners_[i] != pGM) continue;
    // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2, then the
    // size drops to 3.
    for (int k = i; k + 1 < count; ++k) listeners_[k] = listeners_[k + 1];
    listeners_.SetSize(count - 1);
    // Released once the list no longer holds it, as this may be the last reference and destroy the
    // listener.
    pGM->Release();
    return S_OK;
  }
  return E_FAIL;
}

HRESULT IGeneralMessageImpl::PostAllInterested(ULONG ulMsg, IGeneralMessage* pSender, ULONG ulParam1, LPVOID pParam2,
                                               ULONG* pResult) {
  return Guarded([&] {
    // A listener may register or unregister from inside MessageNotify: walk a copy that holds
    // its own references, so the list can change (and a listener can go) under the walk.
    SimpleArray<qel::ComPtr<IGeneralMessage>> walk;
    // A listener added during the walk misses this message, while one removed during it still gets
    // it. All share pResult, so a later listener can overwrite an earlier answer, and their return
    // codes are ignored.
    for (IGeneralMessage* listener : listeners_)
      if (listener) walk.Add(qel::ComPtr<IGeneralMessage>(listener));
    for (const qel::ComPtr<IGeneralMessage>& listener : walk)
      listener->MessageNotify(ulMsg, pSender, ulParam1, pParam2, pResult);
    return S_OK;
  });
}

// --- IPersistMemory (the palette's block is later work) -----------------------------------------

HRESULT LorimarkModuleManager::GetClassID(CLSID* pClassID) {
  AFX_MANAGE_STATE(ModuleState());
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_LorimarkModuleManager;
  return S_OK;
}

HRESULT LorimarkModuleManager::IsDirty() {
  AFX_MANAGE_STATE(ModuleState());
  // S_FALSE is a success code too, so a caller must compare with S_OK; SUCCEEDED holds in both
  // cases.
  return paletteDirty_ ? S_OK : S_FALSE;
}

HRESULT LorimarkModuleManager::InitNew() {
  AFX_MANAGE_STATE(ModuleState());
  return S_OK;
}

}  // namespace lorimark
