// A broker client for host tests: it records every Notify it gets and what the host's state was
// at that moment, so a test can tell delivery order and that delivery is synchronous.
#pragma once

#include <functional>
#include <vector>

#include "host/hostcontext.h"
#include "platform/com.h"
#include "resources/typelib/all.h"

namespace hosttest {

struct Heard {
  UI2 code;
  std::vector<UI4> words;
  ULONG active3DView;  // the host's active 3D view when the message came
  ULONG active2DDocument;
};

class TestSite : public qel::ComObjectRoot, public IXRObjectBrokerSite {
 public:
  QEL_BEGIN_COM_MAP(TestSite)
    QEL_COM_INTERFACE_ENTRY(IXRObjectBrokerSite)
  QEL_END_COM_MAP()

  HRESULT Notify(UI2 code, UI4 length, UI1* message) override {
    Heard h{code, {}, context ? context->active3DView : 0, context ? context->active2DDocument : 0};
    for (UI4 i = 0; i + 4 <= length; i += 4)
      h.words.push_back(static_cast<UI4>(message[i]) | static_cast<UI4>(message[i + 1]) << 8 |
                        static_cast<UI4>(message[i + 2]) << 16 | static_cast<UI4>(message[i + 3]) << 24);
    heard.push_back(h);
    if (onNotify) return onNotify(h);
    return answer;
  }
  HRESULT BindObjectBroker(IXRObjectBroker* b) override {
    broker = b;
    return S_OK;
  }
  HRESULT SiteQueryA(ULONG) override { return 1; }
  HRESULT SiteQueryB(ULONG, ULONG) override { return 1; }
  HRESULT GetSiteCode(UI2* code) override {
    *code = 2;
    return S_OK;
  }

  std::vector<UI2> Codes() const {
    std::vector<UI2> out;
    for (const Heard& h : heard) out.push_back(h.code);
    return out;
  }

  vhost::HostContext* context = nullptr;
  IXRObjectBroker* broker = nullptr;
  std::vector<Heard> heard;
  HRESULT answer = S_OK;
  std::function<HRESULT(const Heard&)> onNotify;

 protected:
  ~TestSite() = default;
};

// Makes a site and enters it into the host's broker; *handle receives its broker handle.
inline qel::ComPtr<qel::ComObject<TestSite>> AddTestSite(vhost::HostContext& context, ULONG* handle) {
  qel::ComPtr<qel::ComObject<TestSite>> site;
  qel::ComObject<TestSite>::Create(&site);
  site->context = &context;
  *handle = context.AddObject(static_cast<IXRObjectBrokerSite*>(site.Get()), GUID_NULL, {}, "test site", false);
  return site;
}

}  // namespace hosttest
