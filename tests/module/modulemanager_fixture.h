// The module manager's tests on the stand-in host: the built module loaded by a HostFixture and
// its module manager created, not yet bound, so that each test sends the broker messages itself.
// Documents and views are made without telling the module; Notify tells it what a test wants
// it to hear. References the module holds on a host object are counted against what the host
// itself held when the object was made, and the test ends with the module unloadable and the
// host's leak report empty.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/broker.h"
#include "host/document2d.h"
#include "host/hostapp.h"
#include "host/hostfixture.h"
#include "host/palette.h"
#include "host/view3d.h"
#include "platform/comptr.h"
#include "resources/typelib/all.h"
#include "tests/module/moduleloader.h"

namespace mmtest {

// The reference count of a COM object as its Release reports it.
inline LONG RefCount(IUnknown* object) {
  if (object == nullptr) return 0;
  object->AddRef();
  return static_cast<LONG>(object->Release());
}

class ModuleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Host().LoadModule(vhost::DefaultModulePath()), S_OK);
    ASSERT_EQ(Host().CreateModuleManager(), S_OK);
    ASSERT_EQ(qel::QueryFace(Host().ModuleManager(), &site), S_OK);
    for (ULONG h : Context().Handles()) Baseline(h);
    Diagnostics().ClearCalls();
  }
  void TearDown() override {
    site.Reset();
    // Nothing the module took is left, and it can go.
    EXPECT_EQ(fixture_.Stop(), S_OK);
    EXPECT_EQ(fixture_.Finish(), "");
  }

 public:
  // The host lets the module manager go (the last reference) without an unbind first.
  void Release() {
    site.Reset();
    Host().ReleaseModuleManager();
  }

  vhost::ViewerHost& Host() { return fixture_.Host(); }
  vhost::HostContext& Context() { return fixture_.Context(); }
  vhost::HostDiagnostics& Diagnostics() { return fixture_.Diagnostics(); }
  ULONG Site() { return Host().ModuleSite(); }

  HRESULT Notify(UI2 code, const std::vector<UI4>& words = {}) {
    std::vector<UI1> bytes = vhost::NotifyMessage(words);
    return site->Notify(code, static_cast<UI4>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
  }
  HRESULT Bind() { return Host().BindModule(); }
  HRESULT Unbind() { return Host().UnbindModule(); }

  // A 2D document with `layers` layers (the first the base layer), not yet announced.
  ULONG AddDocument(int layers = 1, bool reconcileTarget = true, bool locked = false) {
    vhost::Document2D::Options options;
    options.name = "Sheet " + std::to_string(++made_);
    options.layers.clear();
    for (int i = 0; i < layers; ++i) options.layers.push_back(i == 0 ? "Base" : "Layer " + std::to_string(i + 1));
    options.reconcileTarget = reconcileTarget;
    options.locked = locked;
    ULONG handle = vhost::CreateDocument2D(fixture_.Host().SharedContext(), options);
    EXPECT_NE(handle, 0u);
    Baseline(handle);
    if (vhost::Document2D* d = Doc(handle))
      for (size_t i = 0; i < d->LayerCount(); ++i) layerBaseline_[d->LayerAt(i)] = RefCount(d->LayerAt(i));
    return handle;
  }
  // A 3D view of one model, not yet announced.
  ULONG AddView(const std::string& model) {
    vhost::View3DState state;
    state.models = {model};
    ULONG handle = vhost::CreateView3D(fixture_.Host().SharedContext(), state, model);
    EXPECT_NE(handle, 0u);
    Baseline(handle);
    return handle;
  }
  vhost::Document2D* Doc(ULONG handle) { return Host().Document(handle); }

  // References the module holds on the object behind a broker handle.
  LONG ModuleRefs(ULONG handle) {
    auto entry = Context().Find(handle);
    if (!entry) return 0;
    return RefCount(entry->object.Get()) - baseline_[handle];
  }
  // References the module holds on a layer (index from 0) of a document.
  LONG ModuleLayerRefs(ULONG document, size_t index) {
    vhost::Document2D* d = Doc(document);
    if (d == nullptr || index >= d->LayerCount()) return 0;
    return RefCount(d->LayerAt(index)) - layerBaseline_[d->LayerAt(index)];
  }
  // References on the live host objects of a kind the module created (GUID generator, CGM writer).
  LONG ModuleRefsOfKind(const std::string& kind) {
    LONG n = 0;
    for (const vhost::LiveHostObject& o : vhost::LiveHostObjects(&Context()))
      if (o.kind == kind) n += o.references;
    return n;
  }
  // Calls of a host method, and those whose detail is `detail`.
  size_t Calls(const std::string& method) { return Diagnostics().CallCount(method); }
  size_t Calls(const std::string& method, const std::string& detail) {
    size_t n = 0;
    for (const vhost::CallRecord& c : Diagnostics().CallsOf(method)) n += c.detail == detail;
    return n;
  }
  void StopRunning(ULONG handle) { Context().Find(handle)->running = false; }
  vhost::HostApplication* App() { return Context().FindHost<vhost::HostApplication>(Context().hostApplication); }

  // Palette entries that are not annotations, as a host could hold.
  void SetPaletteEntries(int count) {
    for (int i = 0; i < count; ++i) {
      auto entry = vhost::MakeHostObject<vhost::PaletteObj>(Host().SharedContext(), "PaletteObj");
      ASSERT_TRUE(entry);
      ASSERT_EQ(Host().Palette()->Add(entry.Get()), S_OK);
    }
  }

  template <class T>
  qel::ComPtr<T> Face() {
    qel::ComPtr<T> face;
    EXPECT_EQ(qel::QueryFace(site.Get(), &face), S_OK);
    return face;
  }
  // Bit 0 of UpdateUIHandler for a command, starting from flags 0.
  bool Enabled(UINT id) { return Host().QueryCommand(id).enabled; }

  qeltest::ScopedEnv web_{"ORLNET", std::nullopt};
  vhost::HostFixture fixture_;
  qel::ComPtr<IXRObjectBrokerSite> site;

 private:
  void Baseline(ULONG handle) {
    if (auto entry = Context().Find(handle)) baseline_[handle] = RefCount(entry->object.Get());
  }
  std::map<ULONG, LONG> baseline_;
  std::map<IUnknown*, LONG> layerBaseline_;
  int made_ = 0;
};

}  // namespace mmtest
