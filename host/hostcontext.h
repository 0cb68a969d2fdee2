// The host's shared state: the broker's object table and interest registrations, the session
// store, the merged menus and toolbars, the active objects and the record of what the module
// showed the user. Every host object holds the context; ViewerHost::Shutdown clears it, which
// releases what the tables hold.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/filedialog.h"
#include "host/hostcore.h"
#include "host/menumerge.h"
#include "platform/comptr.h"
#include "platform/handles.h"
#include "resources/typelib/all.h"

namespace vhost {

// One object of the broker's table.
struct BrokerEntry {
  ULONG handle = 0;
  CLSID classId = GUID_NULL;
  std::vector<GUID> types;  // object type first
  std::string name;
  bool running = false;  // listed by EnumRunningObjectsByClass under classId
  qel::ComPtr<IUnknown> object;
  HostObject* host = nullptr;  // the same object when it is one of the host's, else null
};

struct InterestRecord {
  ULONG site;
  GUID category;
};

// Session store key: class identifier and the two further keys.
struct SessionKey {
  CLSID classId;
  ULONG key1;
  ULONG key2;
  bool operator<(const SessionKey& o) const {
    if (classId != o.classId) return classId < o.classId;
    return std::tie(key1, key2) < std::tie(o.key1, o.key2);
  }
};

// A toolbar bitmap handed over by a module, copied out of its resources.
struct ToolbarRecord {
  ULONG module = 0;
  UINT bitmapId = 0;
  std::string name;
  WORD buttonWidth = 0;
  WORD buttonHeight = 0;
  std::vector<UINT> items;
  LONG bitmapWidth = 0;
  LONG bitmapHeight = 0;
  WORD bitCount = 0;
  std::vector<BYTE> bits;
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;
};

// The broker's handle kind in the platform's handle table.
constexpr qel::HandleKind kBrokerHandleKind =
    static_cast<qel::HandleKind>(static_cast<uint32_t>(qel::HandleKind::FirstUserKind) + 0x10);

class HostContext {
 public:
  HostContext();
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  HostDiagnostics diagnostics;

  // --- the broker's table ---
  // Adds an object; 0 when no handle could be made. The table holds one reference.
  ULONG AddObject(IUnknown* object, REFCLSID classId, std::vector<GUID> types, std::string name, bool running,
                  HostObject* host = nullptr);
  // The host object of class T behind a handle, or null; no reference is added.
  template <typename T>
  T* FindHost(ULONG handle) const {
    auto entry = Find(handle);
    return entry ? dynamic_cast<T*>(entry->host) : nullptr;
  }
  // Drops the object's entry and its reference; false for an unknown handle.
  bool RemoveObject(ULONG handle);
  std::shared_ptr<BrokerEntry> Find(ULONG handle) const;
  // Running objects of a class, in handle order.
  std::vector<ULONG> RunningObjects(REFCLSID classId) const;
  std::vector<ULONG> Handles() const;
  // An interface of a table object with a reference, or a failure.
  template <typename T>
  HRESULT GetInterface(ULONG handle, T** out) const {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto entry = Find(handle);
    if (!entry || !entry->object) return E_HANDLE;
    return qel::QueryFace(entry->object.Get(), out);
  }

  std::vector<InterestRecord> interests;

  // --- 2D annotation change sinks (advised on the markup editor) ---
  std::vector<qel::ComPtr<INQAnnotation2DChangedSink>> annotationSinks;
  // Tells every advised sink; returns the first failure.
  HRESULT FireAnnotationChanged(ULONG change, ULONG entity, INT page, INT layer);

  // --- the session store ---
  std::map<SessionKey, std::vector<BYTE>> sessionStreams;

  // --- menus and toolbars ---
  std::map<ULONG, MenuBar> classMenus;  // by class handle (View3DManager, Document2DManager)
  std::map<ULONG, MenuBar> ownerMenus;  // by menu owner handle (a relaunched view's owners)
  std::vector<ToolbarRecord> toolbars;

  // --- well-known running objects ---
  ULONG hostApplication = 0;
  ULONG view3DManager = 0;
  ULONG document2DManager = 0;
  ULONG markupService = 0;
  ULONG markupEditor = 0;
  ULONG palette = 0;
  ULONG viewingSession = 0;
  ULONG reconcileManager = 0;
  ULONG relaunchService = 0;

  // --- active objects ---
  ULONG active3DView = 0;
  ULONG active2DDocument = 0;

  // --- what the module showed ---
  std::vector<std::string> statusTexts;
  std::vector<MessageBoxRecord> messageBoxes;
  std::deque<int> messageBoxAnswers;  // scripted answers, oldest first; empty: default button
  FileDialogScript fileDialogs;       // scripted file dialog answers and what each dialog showed

  // Handles of document parts (entities, attribute sets, queries, transform contexts).
  ULONG NextPartHandle() { return ++partHandles_; }

  // Drops every table; what they held is released.
  void Clear();

 private:
  std::map<ULONG, std::shared_ptr<BrokerEntry>> objects_;
  ULONG partHandles_ = 0;
};

}  // namespace vhost
