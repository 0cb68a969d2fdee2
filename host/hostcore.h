// The base every host object is built on: the host's lock count, the call log with failure
// injection, and the registry of live host objects behind the zero-leak check.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/wintypes.h"

namespace vhost {

class HostContext;

// Unadvise of a sink that is not advised.
constexpr HRESULT CONNECT_E_NOCONNECTION = QEL_HR(0x80040200u);

// The lock count of the host's own component objects (palette entries, views, ...).
qel::ComModule& HostModule();

struct CallRecord {
  std::string method;       // "Interface::Method"
  std::string detail;       // the arguments worth reading, as text
  HRESULT injected = S_OK;  // the failure handed back instead of running the call
};

// Every host method starts with Enter: the call is logged and, when a failure is planned for
// it, that failure is returned and the method does nothing else. The log keeps the first
// kMaxCalls calls and counts the rest. Why a host call failed (a planned failure, or the host's
// own reason given to Fail) is also kept as a reason line, so that a report can show it under
// the step that failed.
class HostDiagnostics {
 public:
  static constexpr size_t kMaxCalls = 100000;
  static constexpr size_t kMaxReasons = 10000;

  HRESULT Enter(std::string_view method, std::string detail = {});
  // Logs the call as "method failed: why" and keeps the reason line.
  void Fail(std::string_view method, const std::string& why);

  // Plans a failure of method: nthCall 0 fails every call until cleared; n fails only the n-th
  // call counted from now.
  void FailOn(const std::string& method, HRESULT result, uint32_t nthCall = 0);
  void ClearFailures();
  // Whether a misbehaviour planned with FailOn under a point's name ("Method:what") fires now;
  // for faults that are not a failed result (a short write, a lying size). Counted like a
  // call, and logged only when it fires, so that call logs without such a plan stay as they are.
  bool FaultPlanned(std::string_view point);

  const std::vector<CallRecord>& Calls() const { return calls_; }
  // Calls made after the log was full.
  size_t DroppedCalls() const { return droppedCalls_; }
  // "Method: why" lines, oldest first; ReasonCount goes on counting past kMaxReasons.
  const std::vector<std::string>& Reasons() const { return reasons_; }
  size_t ReasonCount() const { return reasonCount_; }
  size_t CallCount(std::string_view method) const;
  // Calls of method, oldest first.
  std::vector<CallRecord> CallsOf(std::string_view method) const;
  void ClearCalls() {
    calls_.clear();
    droppedCalls_ = 0;
  }

 private:
  struct Plan {
    HRESULT result;
    uint32_t nth;   // 0: always
    uint32_t seen;  // calls counted since the plan was made
  };
  std::map<std::string, std::vector<Plan>, std::less<>> plans_;
  void AddReason(std::string line);

  std::vector<CallRecord> calls_;
  size_t droppedCalls_ = 0;
  std::vector<std::string> reasons_;
  size_t reasonCount_ = 0;
};

// A host component: counted in HostModule, listed among the live host objects, and given the
// host context that holds its diagnostics and shared state.
class HostObject : public qel::ComObjectRoot {
 public:
  static qel::ComModule& ObjectModule() { return HostModule(); }

  void AttachContext(std::shared_ptr<HostContext> context, std::string kind);
  const std::string& Kind() const { return kind_; }
  HostContext* Context() const { return context_.get(); }

 protected:
  HostObject();
  virtual ~HostObject();
  // Logs the call through the context and returns a planned failure (S_OK otherwise).
  HRESULT Enter(std::string_view method, std::string detail = {});
  // HostDiagnostics::FaultPlanned through the context (false without one).
  bool FaultPlanned(std::string_view point);

  std::shared_ptr<HostContext> context_;

 private:
  std::string kind_;
};

struct LiveHostObject {
  std::string kind;
  LONG references;
};
// Every host object alive now (of one host's context when one is named), in creation order.
std::vector<LiveHostObject> LiveHostObjects(const HostContext* of = nullptr);
// One line per live host object ("kind refs=N"); empty when nothing leaked.
std::string LeakReport(const HostContext* of = nullptr);

// Makes a host object of class T with one reference, bound to the context.
template <typename T>
qel::ComPtr<qel::ComObject<T>> MakeHostObject(const std::shared_ptr<HostContext>& context, const char* kind) {
  qel::ComPtr<qel::ComObject<T>> object;
  if (FAILED(qel::ComObject<T>::Create(&object))) return {};
  object->AttachContext(context, kind);
  return object;
}

// Runs a creator as IClassFactory::CreateInstance would for a host class (alone or aggregated).
template <typename T>
HRESULT CreateHostInstance(const std::shared_ptr<HostContext>& context, const char* kind, IUnknown* outer, REFIID riid,
                           void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) {
    if constexpr (T::kAggregation == qel::Aggregation::None) {
      return CLASS_E_NOAGGREGATION;
    } else {
      if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
      qel::AggObject<T>* inner = nullptr;
      HRESULT hr = qel::AggObject<T>::CreateWithReference(outer, &inner);
      if (FAILED(hr)) return hr;
      inner->Object().AttachContext(context, kind);
      *ppv = static_cast<IUnknown*>(inner);
      return S_OK;
    }
  }
  auto object = MakeHostObject<T>(context, kind);
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(riid, ppv);
}

// Text helpers for the call log.
std::string HexResult(HRESULT hr);
std::string GuidText(REFGUID guid);

}  // namespace vhost
