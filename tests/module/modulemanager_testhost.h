// A small recording host for the module manager's tests: an object broker with running objects
// and object types, the host application's menus and toolbars, 2D documents with layers and a
// window, 3D views with model lists, the markup service and editor, the palette, and the two
// components the module creates. Every object counts the references the module holds on it, so a
// test can end with "nothing held", and every call the module makes is logged.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/ole.h"
#include "platform/registry.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"
#include "tests/module/moduleloader.h"

namespace mmtest {

// One log is shared by the fakes that record calls, so its lines keep the order of calls across
// different objects.
struct Log {
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  // Serves lines that carry arguments, such as "AddMenu 1 2 3". The match is tied to the start of
  // the line, so the prefix "AddMenu" does not count "RemoveMenu 1 2 3".
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  void Clear() { lines.clear(); }
};

// The reference count of a host object: only references the module took (the test owns the
// memory), so 0 means the module holds nothing.
class FakeBase {
 public:
  virtual ~FakeBase() = default;
  LONG Refs() const { return refs_.load(); }
  // Faces the object pretends not to have.
  std::vector<IID> refused;

 protected:
  // Lets a test play an object that lacks a face without a fake class of its own.
  bool Refuses(REFIID iid) const {
    for (const IID& r : refused)
      if (r == iid) return true;
    return false;
  }
  // Atomic, so the count stays exact even when references are taken and dropped on different
  // threads.
  std::atomic<LONG> refs_{0};
};

// Gives a fake one reference count and one QueryInterface for all its faces. First doubles as the
// object's identity: with several COM bases there are several IUnknown parts, and COM requires
// every query for IUnknown to return the same pointer.
template <class First, class... Rest>
class Fake : public FakeBase, public First, public Rest... {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Tested before any face is looked up, so even First or IUnknown can be refused. The count
    // changes only on success.
    if (Refuses(iid)) return E_NOINTERFACE;
    void* face = nullptr;
    // Each cast moves the pointer to the part of the object that carries that face. When
    // FakeEditor is asked for its change source, First does not match, the fold below finds the
    // second base, and the caller gets an address that differs from the first base's.
    if (iid == IID_IUnknown || iid == qel::IidOf<First>()) face = static_cast<First*>(this);
    ((face == nullptr && iid == qel::IidOf<Rest>() ? (face = static_cast<Rest*>(this)) : nullptr), ...);
    if (face == nullptr) return E_NOINTERFACE;
    *ppv = face;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  // Never deletes. The count may reach 0 and rise again, and one release too many shows as -1 in
  // Refs().
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
  // This is the pointer the broker stores. TestHost::Doc relies on it being First when it casts
  // back.
  IUnknown* Unknown() { return static_cast<First*>(this); }
};

// A layer is only an identity.
class FakeLayer : public FakeBase, public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }
};

// For methods the tests give no behaviour: the call fails with E_NOTIMPL, leaves its out
// parameters untouched and adds no line to the log.
#define MM_NOTIMPL(name, ...) \
  STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }

class FakeDocument : public Fake<IDocument2DWindow, IPageLayerManager, ILayerPipe> {
 public:
  FakeDocument(Log* log, HWND window, int layerCount) : log_(log), window_(window) {
    for (int i = 0; i < layerCount; ++i) layers.push_back(std::make_unique<FakeLayer>());
  }
  ~FakeDocument() override { DropSinks(); }
  // What the host does when the document goes: the sinks it holds are let go.
  void DropSinks() {
    for (ILayerPipeSink* sink : sinks) sink->Release();
    // Emptying the list keeps the destructor from releasing the same sinks again after the fixture
    // has already dropped them.
    sinks.clear();
  }

  STDMETHOD(GetWindow)(HWND* w) override {
    log_->Add("GetWindow");
    *w = window_;
    return S_OK;
  }
  MM_NOTIMPL(GetVisibleRect, RECT*)
  STDMETHOD(GetLayerCount)(LONG* n) override {
    log_->Add("GetLayerCount");
    *n = static_cast<LONG>(layers.size());
    return S_OK;
  }
  STDMETHOD(GetLayer)(LONG number, IUnknown** layer) override {
    *layer = nullptr;
    // Layer numbers start at 1: with two layers, 1 and 2 are valid, while 0 and 3 give
    // E_INVALIDARG and a null layer. The caller owns the reference added below.
    if (number < 1 || number > static_cast<LONG>(layers.size())) return E_INVALIDARG;
    *layer = layers[number - 1].get();
    (*layer)->AddRef();
    return S_OK;
  }
  MM_NOTIMPL(GetActiveLayer, IUnknown**)
  MM_NOTIMPL(ActivateLayer, IUnknown*)
  MM_NOTIMPL(AddLayer, IUnknown**, LPCWSTR, ULONG, LONG)
  MM_NOTIMPL(GetLayerIsBase, IUnknown*, BOOL*)
  MM_NOTIMPL(GetLayerVisible, IUnknown*, BOOL*)
  MM_NOTIMPL(SetLayerVisible, IUnknown*, BOOL)
  MM_NOTIMPL(GetLayerWritable, IUnknown*, BOOL*)
  // The fake documents hold no insets: inset searches pass over every layer.
  STDMETHOD(GetLayerSkip)(IUnknown*, BOOL* skip) override {
    *skip = TRUE;
    return S_OK;
  }
  // Ids differ from both numbers and indexes, so mixing them up shows: the second layer has number
  // 2, index 1 and id 11. An unknown layer still gives S_OK and leaves the id as it was.
  STDMETHOD(GetLayerId)(IUnknown* layer, LONG* id) override {
    for (size_t i = 0; i < layers.size(); ++i)
      if (layers[i].get() == layer) *id = static_cast<LONG>(10 + i);
    return S_OK;
  }
  STDMETHOD(GetLayerName)(IUnknown*, LPSTR name, ULONG size) override {
    // Answers with an empty name, and writes nothing at all when the buffer has no room.
    if (size > 0) name[0] = '\0';
    return S_OK;
  }
  MM_NOTIMPL(ClearLayerOption, IUnknown*, ULONG)
  MM_NOTIMPL(GetAttributeObject, IUnknown*, IUnknown**, LONG*)
  MM_NOTIMPL(GetLayerTransform, IUnknown*, ULONG*)
  MM_NOTIMPL(BeginTransform, ULONG)
  MM_NOTIMPL(TransformPoint, ULONG, double, double, LONG*, LONG*)
  MM_NOTIMPL(EndTransform, ULONG)
  MM_NOTIMPL(SetTargetLayer, IUnknown*)
  STDMETHOD(Advise)(ILayerPipeSink* sink) override {
    log_->Add("LayerPipe.Advise");
    // The list owns one reference for each Advise, given back by Unadvise or DropSinks. Advising
    // the same sink twice makes two entries.
    sink->AddRef();
    sinks.push_back(sink);
    return S_OK;
  }
  STDMETHOD(Unadvise)(ILayerPipeSink* sink) override {
    log_->Add("LayerPipe.Unadvise");
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
      if (*it != sink) continue;
      // The entry leaves the list before the sink is released, so code run by that release no
      // longer finds it here. Returning straight away also matters because erase invalidates the
      // iterator. A sink that was never advised ends in E_FAIL.
      sinks.erase(it);
      sink->Release();
      return S_OK;
    }
    return E_FAIL;
  }

  HWND Window() const { return window_; }
  std::vector<std::unique_ptr<FakeLayer>> layers;
  std::vector<ILayerPipeSink*> sinks;

 private:
  Log* log_;
  HWND window_;
};

// GetName allocates a new BSTR on every call, which the caller has to free.
class FakeModelList : public Fake<IModelList> {
 public:
  explicit FakeModelList(std::u16string name) : name_(std::move(name)) {}
  MM_NOTIMPL(GetModelCount, LONG*)
  MM_NOTIMPL(GetModelName, LONG, BSTR*)
  STDMETHOD(GetName)(BSTR* name) override {
    *name = SysAllocString(name_.c_str());
    return S_OK;
  }

 private:
  std::u16string name_;
};

class FakeView : public Fake<IView3DDocument> {
 public:
  FakeView(Log* log, ULONG modelList) : log_(log), modelList_(modelList) {}
  // Hands out a broker handle, not a pointer, so the caller has to ask the broker for the model
  // list. No reference is taken here.
  STDMETHOD(GetModelList)(ULONG* list) override {
    log_->Add("GetModelList");
    *list = modelList_;
    return S_OK;
  }

 private:
  Log* log_;
  ULONG modelList_;
};

// Needed only as an object with a handle and a reference count, since its one method is not
// implemented.
class FakeDocumentManager : public Fake<IDocument2DManager> {
 public:
  MM_NOTIMPL(GetActiveDocument, ULONG*)
};

class FakeViewManager : public Fake<IView3DManager> {
 public:
  MM_NOTIMPL(GetActiveView, ULONG*)
};

class FakeReconcileDocument : public Fake<IReconcileDocument> {
 public:
  MM_NOTIMPL(AddAnnotation, GUID, IUnknown*)
  MM_NOTIMPL(RemoveAnnotation, GUID)
};

class FakeMarkupService : public Fake<IMarkupService> {
 public:
  explicit FakeMarkupService(Log* log) : log_(log) {}
  STDMETHOD(GetDocumentObject)(ULONG document, IUnknown** object) override {
    log_->Add("GetDocumentObject " + std::to_string(document));
    *object = nullptr;
    auto it = objects.find(document);
    // A document without an object is no error: the result is S_OK with a null pointer, so callers
    // must test the pointer.
    if (it == objects.end()) return S_OK;
    *object = it->second;
    (*object)->AddRef();
    return S_OK;
  }
  STDMETHOD_(INT, IsDocumentLocked)(ULONG) override {
    log_->Add("IsDocumentLocked");
    // The answer is a plain INT, not an HRESULT, and whatever a test puts into locked is returned
    // as it is.
    return locked;
  }
  INT locked = 0;
  // Borrowed pointers: the test keeps these objects alive, and TestHost::HeldReferences does not
  // count references on them.
  std::map<ULONG, IUnknown*> objects;

 private:
  Log* log_;
};

// The change source is a second face of the editor, reached by QueryInterface. Putting its IID
// into refused gives an editor without change notifications.
class FakeEditor : public Fake<IMarkupEditor, IAnnotation2DChangeSource> {
 public:
  explicit FakeEditor(Log* log) : log_(log) {}
  ~FakeEditor() override {
    for (INQAnnotation2DChangedSink* sink : sinks) sink->Release();
  }
  MM_NOTIMPL(CreateTool, CLSID, IUnknown**)
  STDMETHOD(Advise)(INQAnnotation2DChangedSink* sink) override {
    log_->Add("ChangeSource.Advise");
    sink->AddRef();
    sinks.push_back(sink);
    return S_OK;
  }
  STDMETHOD(Unadvise)(INQAnnotation2DChangedSink* sink) override {
    log_->Add("ChangeSource.Unadvise");
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
      if (*it != sink) continue;
      sinks.erase(it);
      // Gives back the reference taken in Advise, after the entry has left the list.
      sink->Release();
      return S_OK;
    }
    return E_FAIL;
  }
  std::vector<INQAnnotation2DChangedSink*> sinks;

 private:
  Log* log_;
};

class FakeEntry : public Fake<IPaletteObj> {
 public:
  MM_NOTIMPL(GetName, ULONG*, LPWSTR)
  MM_NOTIMPL(SetName, LPCWSTR)
  MM_NOTIMPL(GetIconBitmap, BYTE*, ULONG*)
  MM_NOTIMPL(SetIconBitmap, const BYTE*, ULONG)
};

class FakePalette : public Fake<IAnnotationPalette> {
 public:
  explicit FakePalette(Log* log) : log_(log) {}
  MM_NOTIMPL(Add, IPaletteObj*)
  MM_NOTIMPL(Clear)
  STDMETHOD(GetCount)(LONG* count) override {
    log_->Add("Palette.GetCount");
    *count = static_cast<LONG>(entries.size());
    // The count is filled in even when countResult is a failure, so a caller that ignores the
    // result goes on with a plausible number.
    return countResult;
  }
  // Indexes start at 0 here, unlike layer numbers. An index out of range throws from at() instead
  // of returning an error code.
  STDMETHOD(GetItem)(LONG index, IPaletteObj** entry) override {
    log_->Add("Palette.GetItem " + std::to_string(index));
    *entry = entries.at(static_cast<size_t>(index)).get();
    (*entry)->AddRef();
    return S_OK;
  }
  STDMETHOD(HasSelection)(BOOL* selected) override {
    log_->Add("Palette.HasSelection");
    *selected = selection >= 0;
    // Like the count, the flag is written whatever selectionResult says.
    return selectionResult;
  }
  STDMETHOD(GetSelected)(IPaletteObj** entry) override {
    log_->Add("Palette.GetSelected");
    *entry = nullptr;
    if (selection < 0) return E_FAIL;
    *entry = entries.at(static_cast<size_t>(selection)).get();
    (*entry)->AddRef();
    return S_OK;
  }
  // Destroys the old entries, and their reference counts with them, so call it only while the
  // module holds none. The selection is not adjusted: with selection 2, shrinking to one entry
  // makes GetSelected throw.
  void SetEntries(int count) {
    entries.clear();
    for (int i = 0; i < count; ++i) entries.push_back(std::make_unique<FakeEntry>());
  }
  std::vector<std::unique_ptr<FakeEntry>> entries;
  int selection = -1;
  HRESULT selectionResult = S_OK;
  HRESULT countResult = S_OK;

 private:
  Log* log_;
};

class FakeGuidGenerator : public Fake<IGuidGenerator> {
 public:
  MM_NOTIMPL(CreateGuid, GUID*)
};

class FakeCgmWriter : public Fake<ICGMWriter> {
 public:
  MM_NOTIMPL(BeginGroup, ULONG*)
  MM_NOTIMPL(EndGroup)
  MM_NOTIMPL(DrawPolyline, ULONG*, ULONG, const double*, const double*)
  MM_NOTIMPL(DrawRectangle, ULONG*, double, double, double, double)
  MM_NOTIMPL(DrawCircle, ULONG*, double, double, double)
  MM_NOTIMPL(DrawText, ULONG*, double, double, double, double, double, LPCWSTR, LONG)
  MM_NOTIMPL(SetLineAttributes, ULONG, const CGMPenRecord*)
  MM_NOTIMPL(SetFillAttributes, ULONG, const CGMFillRecord*)
  MM_NOTIMPL(SetTextAttributes, ULONG, const CGMTextRecord*)
  MM_NOTIMPL(SetPictureAttributes, ULONG, const CGMPictureRecord*)
  MM_NOTIMPL(SetLineWidth, FLOAT)
  MM_NOTIMPL(Open, LPCSTR)
  MM_NOTIMPL(SetExtents, double, double, double, double)
  MM_NOTIMPL(BeginPicture, ULONG*)
  MM_NOTIMPL(Close)
};

class FakeHostApp : public Fake<IHostApplication, IHostMenus, IHostToolbars> {
 public:
  explicit FakeHostApp(Log* log) : log_(log) {}
  MM_NOTIMPL(GetObjectName, ULONG, LPSTR, ULONG)
  MM_NOTIMPL(ActivateView, ULONG)
  MM_NOTIMPL(GetActiveView3D, ULONG*)
  MM_NOTIMPL(OpenView3DFromSession, ULONG, ULONG, const BYTE*, ULONG*)
  MM_NOTIMPL(EnumNamedObjects, ULONG*, ULONG*, ULONG*, LPSTR)
  MM_NOTIMPL(GetNamedObject, ULONG, ULONG*)
  MM_NOTIMPL(GetSessionData, BYTE*, ULONG*)
  MM_NOTIMPL(GetSessionStreamSize, REFCLSID, ULONG, ULONG, ULONG*)
  MM_NOTIMPL(ReadSessionStream, REFCLSID, ULONG, ULONG, ULONG, BYTE*)
  MM_NOTIMPL(WriteSessionStream, REFCLSID, ULONG, ULONG, ULONG, const BYTE*)
  MM_NOTIMPL(PrepareMenuOwner, ULONG, ULONG)
  MM_NOTIMPL(AddMenu, ULONG, ULONG, UINT, ULONG)
  MM_NOTIMPL(RefreshMenuOwner, ULONG, ULONG)
  STDMETHOD(AddMenu)(ULONG hClass, ULONG hModule, UINT id) override {
    // Logged before the result is chosen, so an attempt shows even when addMenuResult makes it
    // fail. Only this overload is recorded; the one with four parameters answers E_NOTIMPL.
    log_->Add("AddMenu " + std::to_string(hClass) + " " + std::to_string(hModule) + " " + std::to_string(id));
    return addMenuResult;
  }
  STDMETHOD(RemoveMenu)(ULONG hClass, ULONG hModule, UINT id) override {
    // Uses the same number order as AddMenu, so a test can match each removal to its addition.
    log_->Add("RemoveMenu " + std::to_string(hClass) + " " + std::to_string(hModule) + " " + std::to_string(id));
    return S_OK;
  }
  STDMETHOD(AddToolbarBitmap)(ULONG hModule, UINT id, ULONG flags, LPCSTR name) override {
    log_->Add("AddToolbarBitmap " + std::to_string(hModule) + " " + std::to_string(id) + " " +
              std::to_string(flags) + " " + name);
    return S_OK;
  }
  HRESULT addMenuResult = S_OK;

 private:
  Log* log_;
};

// Maps handles to objects. It only borrows the pointers: the sole references taken through it are
// those a successful GetInterface passes to its caller.
class FakeBroker : public Fake<IXRObjectBroker> {
 public:
  explicit FakeBroker(Log* log) : log_(log) {}
  struct Entry {
    IUnknown* object;
    CLSID classId;
    GUID type;
  };
  ULONG Add(IUnknown* object, REFCLSID classId, REFGUID type) {
    // Handles count up from 100 and are never reused, so the handle of a stopped object cannot
    // come to mean another one.
    ULONG h = next_++;
    objects[h] = Entry{object, classId, type};
    return h;
  }
  STDMETHOD(EnumRunningObjectsByClass)(REFCLSID classId, ULONG* count, ULONG* handles) override {
    log_->Add("EnumRunning " + qel::GuidToString(classId));
    // The count is the array's capacity on entry and the number found on return, so it must be
    // read before it is zeroed. Matches come in ascending handle order: with room for one and
    // matches at 100 and 105, only 100 is returned.
    ULONG room = *count;
    *count = 0;
    for (auto& [h, e] : objects)
      if (e.classId == classId && *count < room) handles[(*count)++] = h;
    return S_OK;
  }
  STDMETHOD(GetInterface)(ULONG h, REFIID iid, void** ppv) override {
    *ppv = nullptr;
    auto it = objects.find(h);
    if (it == objects.end()) return E_INVALIDARG;
    // The object's own QueryInterface takes the reference, so it is counted on that object and a
    // refused face is refused here too.
    return it->second.object->QueryInterface(iid, ppv);
  }
  STDMETHOD(EnumGUIDInfo)(ULONG h, ULONG* count, GUID* guids) override {
    auto it = objects.find(h);
    // An unknown handle or an object without a type gives no GUIDs and still S_OK. Only
    // failGuidInfo turns the answer into E_FAIL, and it does so for every handle.
    if (failGuidInfo || it == objects.end() || it->second.type == GUID_NULL) {
      *count = 0;
      return failGuidInfo ? E_FAIL : S_OK;
    }
    guids[0] = it->second.type;
    *count = 1;
    return S_OK;
  }
  STDMETHOD(RegisterInterest)(ULONG site, ULONG count, const GUID* categories) override {
    // The order of the two categories counts. For site 77 with both in place the line reads
    // "RegisterInterest 77 2 ok"; swapped, it ends in "wrong".
    log_->Add("RegisterInterest " + std::to_string(site) + " " + std::to_string(count) +
              (categories[0] == GUID_XRInterestCategory1 && categories[1] == GUID_XRInterestCategory2 ? " ok" : " wrong"));
    return S_OK;
  }
  STDMETHOD(UnregisterInterest)(ULONG site, ULONG count, const GUID*) override {
    log_->Add("UnregisterInterest " + std::to_string(site) + " " + std::to_string(count));
    return S_OK;
  }
  std::map<ULONG, Entry> objects;
  bool failGuidInfo = false;

 private:
  Log* log_;
  ULONG next_ = 100;
};

// Lies below 100, where the broker starts, so the module's own handle never equals that of a host
// object.
constexpr ULONG kOwnHandle = 77;

// The whole host with the module loaded and one module manager made through its class object.
class TestHost {
 public:
  TestHost() : broker(&log), app(&log), palette(&log), markup(&log), editor(&log) {
    registry_ = std::string(folder_.Path()) + "/registry";
    qel::SetRegistryFile(registry_);
    // The order of these calls fixes the handles: the application gets 100 and the editor 105, so
    // the first object a test adds gets 106.
    appHandle = broker.Add(app.Unknown(), CLSID_HostApplication, GUID_NULL);
    docManagerHandle = broker.Add(docManager.Unknown(), CLSID_Document2DManager, GUID_NULL);
    viewManagerHandle = broker.Add(viewManager.Unknown(), CLSID_View3DManager, GUID_NULL);
    paletteHandle = broker.Add(palette.Unknown(), CLSID_AnnotationPalette, GUID_NULL);
    markupHandle = broker.Add(markup.Unknown(), CLSID_MarkupService, GUID_NULL);
    editorHandle = broker.Add(editor.Unknown(), CLSID_MarkupEditor, GUID_NULL);
    // The class functions capture this host, so the destructor has to revoke them.
    // guidGeneratorResult is read at each creation, so a test can set a failure at any time before
    // one.
    qel::RegisterInProcessClass(CLSID_GuidGenerator, [this](IUnknown*, REFIID iid, void** ppv) -> HRESULT {
      if (guidGeneratorResult != S_OK) return guidGeneratorResult;
      return guidGenerator.QueryInterface(iid, ppv);
    });
    qel::RegisterInProcessClass(CLSID_CGMWriter, [this](IUnknown*, REFIID iid, void** ppv) -> HRESULT {
      return cgmWriter.QueryInterface(iid, ppv);
    });
  }
  ~TestHost() {
    qel::RevokeInProcessClass(CLSID_GuidGenerator);
    qel::RevokeInProcessClass(CLSID_CGMWriter);
    qel::SetRegistryFile("");
  }

  // Stops a running object (the host runs without it).
  void StopRunning(ULONG handle) { broker.objects.erase(handle); }

  ULONG AddDocument(int layers = 1) {
    // Windows are numbered by document: the first gets 0x5000, the second 0x5001.
    HWND window = static_cast<HWND>(0x5000 + docs.size());
    docs.push_back(std::make_unique<FakeDocument>(&log, window, layers));
    // Registered by object type and without a class, so it is recognised through EnumGUIDInfo and
    // not found by a search for one of the host classes.
    return broker.Add(docs.back()->Unknown(), GUID_NULL, GUID_Document2DObjectType);
  }
  FakeDocument& Doc(ULONG handle) {
    // The cast goes back through IDocument2DWindow because FakeDocument has several IUnknown bases
    // and the stored pointer belongs to the first. The handle must be a document's; at() throws
    // for one that has been stopped.
    return *static_cast<FakeDocument*>(static_cast<IDocument2DWindow*>(broker.objects.at(handle).object));
  }
  ULONG AddView(const std::u16string& model) {
    lists.push_back(std::make_unique<FakeModelList>(model));
    // The list is registered first because the view is built with its handle. Each view therefore
    // uses two handles: on a fresh host the list gets 106 and the view 107.
    ULONG list = broker.Add(lists.back()->Unknown(), GUID_NULL, GUID_NULL);
    views.push_back(std::make_unique<FakeView>(&log, list));
    return broker.Add(views.back()->Unknown(), GUID_NULL, GUID_View3DObjectType);
  }

  // References the module holds on host objects.
  LONG HeldReferences() const {
    LONG n = broker.Refs() + app.Refs() + palette.Refs() + markup.Refs() + editor.Refs() +
             docManager.Refs() + viewManager.Refs() + guidGenerator.Refs() + cgmWriter.Refs();
    for (auto& d : docs) {
      // Layers are counted along with their document, since the module can keep a layer after
      // letting the document go.
      n += d->Refs();
      for (auto& l : d->layers) n += l->Refs();
    }
    for (auto& v : views) n += v->Refs();
    for (auto& l : lists) n += l->Refs();
    for (auto& e : palette.entries) n += e->Refs();
    return n;
  }

  // Declared ahead of the fakes that keep its address, so it outlives them.
  Log log;
  FakeBroker broker;
  FakeHostApp app;
  FakePalette palette;
  FakeMarkupService markup;
  FakeEditor editor;
  FakeDocumentManager docManager;
  FakeViewManager viewManager;
  FakeGuidGenerator guidGenerator;
  FakeCgmWriter cgmWriter;
  HRESULT guidGeneratorResult = S_OK;
  std::vector<std::unique_ptr<FakeDocument>> docs;
  std::vector<std::unique_ptr<FakeView>> views;
  std::vector<std::unique_ptr<FakeModelList>> lists;
  ULONG appHandle = 0, docManagerHandle = 0, viewManagerHandle = 0, paletteHandle = 0, markupHandle = 0,
        editorHandle = 0;

 private:
  qeltest::TempFolder folder_;
  std::string registry_;
};

// The built module loaded as the host loads it, and one module manager from its class object.
class ModuleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Ok());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(module_.getClassObject(CLSID_LorimarkModuleManager, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IXRObjectBrokerSite, reinterpret_cast<void**>(&site)), S_OK);
    // The factory goes at once, so that from here on the test holds the module through site alone.
    factory->Release();
  }
  void TearDown() override {
    // Release clears site, so a test that has already let the manager go does not release it
    // twice.
    if (site) Release();
    // Nothing the module took is left, and it can go.
    EXPECT_EQ(host.HeldReferences(), 0);
    // Has to come after the release above, since a living manager would keep the module in use.
    EXPECT_EQ(module_.canUnloadNow(), S_OK);
    EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  }
  void Release() {
    // Each document owns references on the module's sinks. Dropping them first keeps those from
    // outlasting the release of site.
    for (auto& d : host.docs) d->DropSinks();
    site->Release();
    site = nullptr;
  }

  HRESULT Notify(UI2 code, std::vector<UI4> words = {}) {
    // Packs each word low byte first, four bytes a word: {77} becomes 4D 00 00 00 with size 4.
    // Without words the module gets a null pointer and size 0.
    std::vector<UI1> bytes;
    for (UI4 w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<UI1>(w >> (8 * i)));
    return site->Notify(code, static_cast<UI4>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
  }
  HRESULT Bind() {
    // The broker has to be in place before the bind notification, whose result is the one
    // returned. A refused broker is recorded as a failure, but the notification is still sent.
    EXPECT_EQ(site->BindObjectBroker(&host.broker), S_OK);
    return Notify(XRNOTIFY_BIND, {kOwnHandle});
  }
  HRESULT Unbind() { return Notify(XRNOTIFY_UNBIND); }

  template <class T>
  qel::ComPtr<T> Face() {
    qel::ComPtr<T> face;
    // A missing face is recorded as a failure and comes back null. The returned pointer owns its
    // reference, so a temporary one lets go at the end of the statement.
    EXPECT_EQ(qel::QueryFace(site, &face), S_OK);
    return face;
  }
  // Bit 0 of UpdateUIHandler for a command, starting from flags 0.
  bool Enabled(INT id) {
    INT flags = 0;
    // The result is dropped, so false can mean a disabled command or a failed query.
    Face<IXRUIExchange>()->UpdateUIHandler(id, &flags);
    return (flags & XRUI_ENABLED) != 0;
  }

  // Members are built in this order: the environment first, then the host with its registry file
  // and component classes, and the module loader last, so the module finds all of it in place.
  qeltest::ScopedEnv web_{"ORLNET", std::nullopt};
  TestHost host;
  qeltest::ModuleLoader module_;
  IXRObjectBrokerSite* site = nullptr;
};

}  // namespace mmtest
