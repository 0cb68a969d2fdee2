// The host classes an annotation talks to: the stand-in host's own palette entry (PaletteObj,
// aggregated by every annotation), and as small in-process stand-ins the per-model metadata
// object (ReconcileMetaData) with a raw-bytes memory form and fault switches, and a reconcile
// module manager that hands metadata objects out. Header-only so that the fuzz target can use
// it too.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/components.h"
#include "host/hostcontext.h"
#include "host/palette.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"

namespace annobjtest {

// Switches a test sets to make the metadata class misbehave.
struct MetaDataFaults {
  HRESULT sizeMax = S_OK;
  HRESULT save = S_OK;
  HRESULT load = S_OK;
  ULONG saveShortBy = 0;  // Save writes this many bytes fewer than GetSizeMax promised
  BYTE saveFill = 0;      // ...and fills its whole block with this first (0: leave it)
  ULONG reportedSize = 0; // GetSizeMax reports this instead of the content's size (0: the truth)
};
inline MetaDataFaults& Faults() {
  static MetaDataFaults faults;
  return faults;
}

// The metadata object: its memory form is its content, byte for byte.
class TestMetaData : public qel::ComObjectRoot, public IReconcileMetaData, public IPersistMetaDataMemory {
 public:
  QEL_BEGIN_COM_MAP(TestMetaData)
    QEL_COM_INTERFACE_ENTRY(IReconcileMetaData)
    QEL_COM_INTERFACE_ENTRY(IPersistMetaDataMemory)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  std::vector<BYTE> content;
  BOOL dirty = TRUE;

  STDMETHOD(GetClassID)(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_ReconcileMetaData;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return dirty ? S_OK : S_FALSE; }
  STDMETHOD(Load)(const BYTE* mem, ULONG size) override {
    if (FAILED(Faults().load)) return Faults().load;
    if (!mem) return E_POINTER;
    content.assign(mem, mem + size);
    return S_OK;
  }
  STDMETHOD(Save)(BYTE* mem, BOOL clearDirty, ULONG size) override {
    if (FAILED(Faults().save)) return Faults().save;
    if (!mem) return E_POINTER;
    if (size < content.size()) return STG_E_INSUFFICIENTMEMORY;
    if (Faults().saveFill) std::memset(mem, Faults().saveFill, size);
    size_t n = content.size() - std::min<size_t>(content.size(), Faults().saveShortBy);
    if (n) std::memcpy(mem, content.data(), n);
    if (clearDirty) dirty = FALSE;
    return S_OK;
  }
  STDMETHOD(GetSizeMax)(ULONG* size) override {
    if (FAILED(Faults().sizeMax)) return Faults().sizeMax;
    if (!size) return E_POINTER;
    *size = Faults().reportedSize ? Faults().reportedSize : static_cast<ULONG>(content.size());
    return S_OK;
  }
  STDMETHOD(InitNew)() override { return S_OK; }

  // A new object with one reference for the caller.
  static IReconcileMetaData* Make(const std::string& text) {
    qel::ComObject<TestMetaData>* p = nullptr;
    if (FAILED(qel::ComObject<TestMetaData>::CreateWithReference(&p))) return nullptr;
    p->content.assign(text.begin(), text.end());
    return p;
  }

 protected:
  TestMetaData() = default;
  ~TestMetaData() = default;
};

// The content of a metadata object that the annotation holds (empty for none).
inline std::string ContentOf(IReconcileMetaData* metaData) {
  if (!metaData) return std::string();
  auto* object = static_cast<TestMetaData*>(metaData);
  return std::string(object->content.begin(), object->content.end());
}

// The reconcile module manager: GetModelMetaData answers `result` and, when `handOut` is set,
// hands out a new metadata object whose content is "meta:<name>" (with ":part" for part data).
class TestReconcileManager : public qel::ComObjectRoot, public INQReconcileModuleMgr, public IReconcileModuleMgrEx {
 public:
  QEL_BEGIN_COM_MAP(TestReconcileManager)
    QEL_COM_INTERFACE_ENTRY(INQReconcileModuleMgr)
    QEL_COM_INTERFACE_ENTRY(IReconcileModuleMgrEx)
  QEL_END_COM_MAP()

  HRESULT result = S_OK;
  bool handOut = true;
  LONG lastFlags = 0;
  int calls = 0;

  STDMETHOD(GetModelMetaData)(LPCWSTR name, BOOL part, LONG flags, IReconcileMetaData** out) override {
    ++calls;
    lastFlags = flags;
    if (!out) return E_POINTER;
    *out = handOut ? TestMetaData::Make("meta:" + qel::Utf16ToUtf8(name) + (part ? ":part" : "")) : nullptr;
    return result;
  }

 protected:
  TestReconcileManager() = default;
  ~TestReconcileManager() = default;
};

inline HRESULT MakeManager(qel::ComPtr<qel::ComObject<TestReconcileManager>>& out) {
  qel::ComObject<TestReconcileManager>* p = nullptr;
  HRESULT hr = qel::ComObject<TestReconcileManager>::CreateWithReference(&p);
  out.Attach(p);
  return hr;
}

// Puts the host's component classes (the palette entry among them) and the test's metadata
// class where QELCoCreateInstance finds them, for the life of the object. The host objects log
// their calls into Context().diagnostics, where failures can be planned too.
class ScopedHostClasses {
 public:
  ScopedHostClasses() : context_(std::make_shared<vhost::HostContext>()) {
    Faults() = MetaDataFaults();
    vhost::RegisterHostClasses(context_);
    qel::RegisterInProcessClass(CLSID_ReconcileMetaData, [](IUnknown* outer, REFIID riid, void** ppv) {
      return qel::CreateInstance<TestMetaData>(outer, riid, ppv);
    });
  }
  ~ScopedHostClasses() {
    vhost::RevokeHostClasses();
    Faults() = MetaDataFaults();
  }
  ScopedHostClasses(const ScopedHostClasses&) = delete;
  ScopedHostClasses& operator=(const ScopedHostClasses&) = delete;

  vhost::HostContext& Context() { return *context_; }

 private:
  std::shared_ptr<vhost::HostContext> context_;
};

}  // namespace annobjtest
