// The host classes an annotation talks to: the stand-in host's own palette entry (PaletteObj,
// aggregated by every annotation) and metadata objects (ReconcileMetaData, with the host's
// memory form), and a reconcile module manager with switches that hands those metadata objects
// out. Header-only so that the fuzz target can use it too.
#pragma once

#include <memory>
#include <string>

#include "host/components.h"
#include "host/hostcontext.h"
#include "host/palette.h"
#include "host/reconcile.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"

namespace annobjtest {

// The host session the objects below belong to (set while a ScopedHostClasses lives).
inline std::shared_ptr<vhost::HostContext>& CurrentHost() {
  static std::shared_ptr<vhost::HostContext> context;
  return context;
}

// The record a metadata object handed out for a model holds: its file name says which model.
inline vhost::ModelMetaRecord RecordFor(const std::string& content, bool part) {
  vhost::ModelMetaRecord record;
  record.fileName = content;
  record.partData = part;
  return record;
}

// The model a metadata object that the annotation holds names (empty for none).
inline std::string ContentOf(IReconcileMetaData* metaData) {
  if (!metaData) return std::string();
  return static_cast<vhost::ReconcileMetaData*>(metaData)->Record().fileName;
}

// The reconcile module manager: GetModelMetaData answers `result` and, when `handOut` is set,
// hands out a new host metadata object named "meta:<name>" (with ":part" for part data).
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
    *out = nullptr;
    if (handOut) {
      auto object = vhost::MakeHostObject<vhost::ReconcileMetaData>(CurrentHost(), "ReconcileMetaData");
      if (!object) return E_OUTOFMEMORY;
      object->SetRecord(RecordFor("meta:" + qel::Utf16ToUtf8(name) + (part ? ":part" : ""), part != FALSE));
      *out = object.Detach();
    }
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

// Puts the host's component classes (the palette entry and the metadata class among them)
// where QELCoCreateInstance finds them, for the life of the object. The host objects log their
// calls into Context().diagnostics, where failures and faults are planned too.
class ScopedHostClasses {
 public:
  ScopedHostClasses() : context_(std::make_shared<vhost::HostContext>()) {
    CurrentHost() = context_;
    vhost::RegisterHostClasses(context_);
  }
  ~ScopedHostClasses() {
    vhost::RevokeHostClasses();
    CurrentHost().reset();
  }
  ScopedHostClasses(const ScopedHostClasses&) = delete;
  ScopedHostClasses& operator=(const ScopedHostClasses&) = delete;

  vhost::HostContext& Context() { return *context_; }
  vhost::HostDiagnostics& Diagnostics() { return context_->diagnostics; }

 private:
  std::shared_ptr<vhost::HostContext> context_;
};

}  // namespace annobjtest
