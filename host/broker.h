// The object broker: running objects by class, interfaces by handle, object types, interest
// registration, and the synchronous Notify delivery to broker sites.
#pragma once

#include <string>
#include <vector>

#include "host/hostcontext.h"
#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class ObjectBroker : public HostObject, public IXRObjectBroker {
 public:
  QEL_BEGIN_COM_MAP(ObjectBroker)
    QEL_COM_INTERFACE_ENTRY(IXRObjectBroker)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(EnumRunningObjectsByClass)(REFCLSID clsid, ULONG* p_ulCount_io, ULONG* p_Handles_o) override;
  STDMETHOD(GetInterface)(ULONG hObject, REFIID riid, void** ppv) override;
  STDMETHOD(EnumGUIDInfo)(ULONG hObject, ULONG* p_ulCount_io, GUID* p_Guids_o) override;
  STDMETHOD(RegisterInterest)(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) override;
  STDMETHOD(UnregisterInterest)(ULONG hSite, ULONG ulCount, const GUID* p_Categories_i) override;

 protected:
  ObjectBroker() = default;
  ~ObjectBroker() = default;
};

// Which interest category an event goes to: object events (activated, opened, closed, code 3)
// to the first, session events (save, load) to the second.
GUID CategoryOfNotify(UI2 code);

// The message of a Notify: little-endian u32 words.
std::vector<UI1> NotifyMessage(const std::vector<UI4>& words);

// Notify on one site (a broker object with an IXRObjectBrokerSite face), synchronously.
HRESULT NotifySite(HostContext& context, ULONG site, UI2 code, const std::vector<UI4>& words);

struct NotifyResult {
  ULONG site;
  HRESULT result;
};
// Notify on every site registered for the event's category, in registration order.
std::vector<NotifyResult> NotifyInterested(HostContext& context, UI2 code, const std::vector<UI4>& words);

// The first failure among the results, else S_OK.
HRESULT FirstFailure(const std::vector<NotifyResult>& results);

}  // namespace vhost
