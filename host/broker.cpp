/*
 * Answers callers' questions about running objects and records which site wants which category of
 * notice. Both halves work on the shared HostContext: the broker's methods look handles up in it
 * and edit its interests list, and the free functions at the end read that list to send notices
 * out. Each broker method passes through Enter first, and a failure there ends the call before an
 * argument is looked at.
 */
#include "host/broker.h"

#include <algorithm>

#include "platform/byteform.h"

namespace vhost {

// The count carries the array's room in and the number written out. With five objects running,
// room 3 writes three handles, sets the count to 3 and returns S_FALSE; room 0 sets it to 5 and
// returns S_OK.
HRESULT ObjectBroker::EnumRunningObjectsByClass(REFCLSID clsid, ULONG* p_ulCount_io, ULONG* p_Handles_o) {
  if (HRESULT hr = Enter("IXRObjectBroker::EnumRunningObjectsByClass", GuidText(clsid)); FAILED(hr)) return hr;
  if (p_ulCount_io == nullptr) return E_POINTER;
  const ULONG room = *p_ulCount_io;
  if (room > 0 && p_Handles_o == nullptr) return E_POINTER;
  std::vector<ULONG> running = context_->RunningObjects(clsid);
  // Room 0 asks how many run.
  if (room == 0) {
    *p_ulCount_io = static_cast<ULONG>(running.size());
    return S_OK;
  }
  const ULONG n = std::min<ULONG>(room, static_cast<ULONG>(running.size()));
  std::copy_n(running.begin(), n, p_Handles_o);
  *p_ulCount_io = n;
  return running.size() > room ? S_FALSE : S_OK;
}

HRESULT ObjectBroker::GetInterface(ULONG hObject, REFIID riid, void** ppv) {
  if (HRESULT hr = Enter("IXRObjectBroker::GetInterface", std::to_string(hObject) + " " + GuidText(riid)); FAILED(hr))
    return hr;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  auto entry = context_->Find(hObject);
  // An entry can exist without an object; EnumGUIDInfo still lists the types of such an entry.
  if (!entry || !entry->object) return E_HANDLE;
  return entry->object->QueryInterface(riid, ppv);
}

HRESULT ObjectBroker::EnumGUIDInfo(ULONG hObject, ULONG* p_ulCount_io, GUID* p_Guids_o) {
  if (HRESULT hr = Enter("IXRObjectBroker::EnumGUIDInfo", std::to_string(hObject)); FAILED(hr)) return hr;
  if (p_ulCount_io == nullptr) return E_POINTER;
  const ULONG room = *p_ulCount_io;
  if (room > 0 && p_Guids_o == nullptr) return E_POINTER;
  auto entry = context_->Find(hObject);
  if (!entry) {
    *p_ulCount_io = 0;
    return E_HANDLE;
  }
  if (room == 0) {
    *p_ulCount_io = static_cast<ULONG>(entry->types.size());
    return S_OK;
  }
  const ULONG n = std::min<ULONG>(room, static_cast<ULONG>(entry->types.size()));
  std::copy_n(entry->types.begin(), n, p_Guids_o);
  *p_ulCount_io = n;
  return entry->types.size() > room ? S_FALSE : S_OK;
}

HRESULT ObjectBroker::RegisterInterest(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) {
  if (HRESULT hr = Enter("IXRObjectBroker::RegisterInterest", std::to_string(hSite) + " n=" + std::to_string(ulCount));
      FAILED(hr))
    return hr;
  if (ulCount > 0 && p_Categories_i == nullptr) return E_POINTER;
  qel::ComPtr<IXRObjectBrokerSite> site;
  // The pointer only proves that the handle leads to a site; the list keeps the handle and holds
  // no reference.
  if (HRESULT hr = context_->GetInterface(hSite, &site); FAILED(hr)) return hr;
  bool added = false;
  for (ULONG i = 0; i < ulCount; ++i) {
    const GUID& category = p_Categories_i[i];
    auto& list = context_->interests;
    // Searched afresh for each category, so one repeated within the same call is also added only
    // once.
    bool known = std::any_of(list.begin(), list.end(),
                             [&](const InterestRecord& r) { return r.site == hSite && r.category == category; });
    if (!known) {
      list.push_back({hSite, category});
      added = true;
    }
  }
  return added || ulCount == 0 ? S_OK : S_FALSE;
}

// The site is not looked up here, so interests can be withdrawn even when its handle no longer
// resolves.
HRESULT ObjectBroker::UnregisterInterest(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) {
  if (HRESULT hr =
          Enter("IXRObjectBroker::UnregisterInterest", std::to_string(hSite) + " n=" + std::to_string(ulCount));
      FAILED(hr))
    return hr;
  if (ulCount > 0 && p_Categories_i == nullptr) return E_POINTER;
  bool removed = false;
  auto& list = context_->interests;
  for (ULONG i = 0; i < ulCount; ++i) {
    const GUID& category = p_Categories_i[i];
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const InterestRecord& r) { return r.site == hSite && r.category == category; });
    if (it != list.end()) {
      list.erase(it);
      removed = true;
    }
  }
  return removed || ulCount == 0 ? S_OK : S_FALSE;
}

GUID CategoryOfNotify(UI2 code) {
  switch (code) {
    case XRNOTIFY_SESSION_SAVE:
    case XRNOTIFY_SESSION_LOAD:
    case XRNOTIFY_SESSION_LOADED:
      return GUID_XRInterestCategory2;
    default:
      return GUID_XRInterestCategory1;
  }
}

std::vector<UI1> NotifyMessage(const std::vector<UI4>& words) {
  std::vector<UI1> bytes;
  bytes.reserve(words.size() * 4);
  for (UI4 w : words) qel::PutU32(bytes, w);
  return bytes;
}

// Returns the lookup's failure or whatever the site answers. An empty word list is sent as size 0
// with a null pointer.
HRESULT NotifySite(HostContext& context, ULONG site, UI2 code, const std::vector<UI4>& words) {
  qel::ComPtr<IXRObjectBrokerSite> target;
  if (HRESULT hr = context.GetInterface(site, &target); FAILED(hr)) return hr;
  std::vector<UI1> message = NotifyMessage(words);
  return target->Notify(code, static_cast<UI4>(message.size()), message.empty() ? nullptr : message.data());
}

std::vector<NotifyResult> NotifyInterested(HostContext& context, UI2 code, const std::vector<UI4>& words) {
  const GUID category = CategoryOfNotify(code);
  // Sites are gathered before the first Notify, since a site may change the interests list during
  // its call, which would invalidate the iteration.
  std::vector<ULONG> sites;
  for (const InterestRecord& r : context.interests)
    if (r.category == category && std::find(sites.begin(), sites.end(), r.site) == sites.end()) sites.push_back(r.site);
  std::vector<NotifyResult> results;
  // A failing site does not stop the round; its result is kept beside the others.
  for (ULONG site : sites) results.push_back({site, NotifySite(context, site, code, words)});
  return results;
}

// Success codes such as S_FALSE are passed over, so S_OK also covers an empty list.
HRESULT FirstFailure(const std::vector<NotifyResult>& results) {
  for (const NotifyResult& r : results)
    if (FAILED(r.result)) return r.result;
  return S_OK;
}

}  // namespace vhost
