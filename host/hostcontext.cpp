#include "host/hostcontext.h"

#include "platform/handles.h"

namespace vhost {

HostContext::HostContext() = default;

HostContext::~HostContext() { Clear(); }

ULONG HostContext::AddObject(IUnknown* object, REFCLSID classId, std::vector<GUID> types, std::string name,
                             bool running, HostObject* host) {
  if (object == nullptr) return 0;
  auto entry = std::make_shared<BrokerEntry>();
  entry->classId = classId;
  entry->types = std::move(types);
  entry->name = std::move(name);
  entry->running = running;
  entry->object = object;
  entry->host = host;
  // The platform's table only hands out the token; the broker keeps its own map for order.
  ULONG handle = qel::AllocHandle(kBrokerHandleKind, std::make_shared<int>(0));
  if (handle == 0) return 0;
  entry->handle = handle;
  objects_[handle] = std::move(entry);
  return handle;
}

bool HostContext::RemoveObject(ULONG handle) {
  auto it = objects_.find(handle);
  if (it == objects_.end()) return false;
  // Released after the entry is gone, so a final Release that calls back finds a clean table.
  std::shared_ptr<BrokerEntry> entry = std::move(it->second);
  objects_.erase(it);
  qel::CloseHandleToken(handle, kBrokerHandleKind);
  for (auto i = interests.begin(); i != interests.end();) i = i->site == handle ? interests.erase(i) : i + 1;
  entry.reset();
  return true;
}

std::shared_ptr<BrokerEntry> HostContext::Find(ULONG handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

std::vector<ULONG> HostContext::RunningObjects(REFCLSID classId) const {
  std::vector<ULONG> out;
  for (const auto& [handle, entry] : objects_)
    if (entry->running && entry->classId == classId) out.push_back(handle);
  return out;
}

std::vector<ULONG> HostContext::Handles() const {
  std::vector<ULONG> out;
  for (const auto& [handle, entry] : objects_) out.push_back(handle);
  return out;
}

HRESULT HostContext::FireAnnotationChanged(ULONG change, ULONG entity, INT page, INT layer) {
  HRESULT first = S_OK;
  // A sink may unadvise while it is told: walk a copy that keeps each sink alive.
  auto sinks = annotationSinks;
  for (auto& sink : sinks) {
    HRESULT hr = sink->AnnotationChanged(change, entity, page, layer, nullptr);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

void HostContext::Clear() {
  annotationSinks.clear();
  interests.clear();
  // Entries go one at a time so that a Release that reaches back into the table is safe.
  while (!objects_.empty()) RemoveObject(objects_.begin()->first);
  sessionStreams.clear();
  classMenus.clear();
  ownerMenus.clear();
  toolbars.clear();
  hostApplication = view3DManager = document2DManager = markupService = markupEditor = palette = viewingSession =
      relaunchService = 0;
  active3DView = active2DDocument = 0;
}

}  // namespace vhost
