/*
 * Logs host calls, injects planned failures and keeps the registry of live objects that the leak
 * report reads. A host method reaches the log through HostObject::Enter, which forwards to the
 * diagnostics of the attached context, where the plans settle the result before the call is
 * stored. Objects join the registry in their constructor and leave it in their destructor. One
 * mutex guards that registry, not the diagnostics.
 */
#include "host/hostcore.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "host/hostcontext.h"
#include "platform/guid.h"

namespace vhost {

qel::ComModule& HostModule() {
  static qel::ComModule module;
  return module;
}

// --- diagnostics ---------------------------------------------------------------------------------

HRESULT HostDiagnostics::Enter(std::string_view method, std::string detail) {
  CallRecord record{std::string(method), std::move(detail), S_OK};
  auto it = plans_.find(method);
  if (it != plans_.end()) {
    // Plans are counted before the log's size is checked, so they still fire once the log is full.
    // With nth 3, seen goes 1, 2, 3 and the third call gets the planned result; a fourth makes
    // seen 4 and passes.
    for (Plan& plan : it->second) {
      ++plan.seen;
      if (plan.nth == 0 || plan.seen == plan.nth) {
        record.injected = plan.result;
        break;
      }
    }
  }
  // Copied out first because the record is moved into the log below.
  HRESULT result = record.injected;
  if (result != S_OK) AddReason(record.method + ": planned failure " + HexResult(result));
  if (calls_.size() < kMaxCalls) {
    calls_.push_back(std::move(record));
  } else {
    ++droppedCalls_;
  }
  return result;
}

bool HostDiagnostics::FaultPlanned(std::string_view point) {
  auto it = plans_.find(point);
  if (it == plans_.end()) return false;
  for (Plan& plan : it->second) {
    ++plan.seen;
    if (plan.nth == 0 || plan.seen == plan.nth) {
      AddReason(std::string(point) + ": planned fault");
      if (calls_.size() < kMaxCalls) {
        // The record carries S_OK even when the plan holds a failure, since the caller learns of
        // the fault only through the returned true.
        calls_.push_back(CallRecord{std::string(point), "planned fault", S_OK});
      } else {
        ++droppedCalls_;
      }
      return true;
    }
  }
  return false;
}

void HostDiagnostics::Fail(std::string_view method, const std::string& why) {
  Enter(method, "failed: " + why);
  AddReason(std::string(method) + ": " + why);
}

void HostDiagnostics::AddReason(std::string line) {
  if (reasons_.size() < kMaxReasons) reasons_.push_back(std::move(line));
  ++reasonCount_;
}

void HostDiagnostics::FailOn(const std::string& method, HRESULT result, uint32_t nthCall) {
  plans_[method].push_back(Plan{result, nthCall, 0});
}

void HostDiagnostics::ClearFailures() { plans_.clear(); }

size_t HostDiagnostics::CallCount(std::string_view method) const {
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const CallRecord& c) { return c.method == method; }));
}

std::vector<CallRecord> HostDiagnostics::CallsOf(std::string_view method) const {
  std::vector<CallRecord> out;
  for (const CallRecord& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

// --- live objects ----------------------------------------------------------------------------------

namespace {
// Built on first use, so a host object constructed during another file's static initialisation
// still finds a working lock.
std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}
std::vector<const HostObject*>& Live() {
  static std::vector<const HostObject*> live;
  return live;
}
}  // namespace

HostObject::HostObject() {
  std::lock_guard<std::mutex> hold(LiveLock());
  Live().push_back(this);
}

HostObject::~HostObject() {
  std::lock_guard<std::mutex> hold(LiveLock());
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void HostObject::AttachContext(std::shared_ptr<HostContext> context, std::string kind) {
  context_ = std::move(context);
  kind_ = std::move(kind);
}

// Without a context, as before AttachContext runs, nothing is logged and no failure can be
// injected.
HRESULT HostObject::Enter(std::string_view method, std::string detail) {
  if (!context_) return S_OK;
  return context_->diagnostics.Enter(method, std::move(detail));
}

bool HostObject::FaultPlanned(std::string_view point) { return context_ && context_->diagnostics.FaultPlanned(point); }

// The lock is not recursive and is held for the whole walk, so nothing in the loop may create or
// destroy a host object. Objects without a context are listed only when no context is named.
std::vector<LiveHostObject> LiveHostObjects(const HostContext* of) {
  std::lock_guard<std::mutex> hold(LiveLock());
  std::vector<LiveHostObject> out;
  for (const HostObject* o : Live())
    if (!of || o->Context() == of) out.push_back({o->Kind().empty() ? "(unnamed)" : o->Kind(), o->DebugRefCount()});
  return out;
}

std::string LeakReport(const HostContext* of) {
  std::ostringstream text;
  for (const LiveHostObject& o : LiveHostObjects(of)) text << o.kind << " refs=" << o.references << "\n";
  return text.str();
}

std::string HexResult(HRESULT hr) {
  // Ten characters and the terminator fit: E_NOINTERFACE gives "0x80004002".
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
  return text;
}

std::string GuidText(REFGUID guid) { return qel::GuidToString(guid); }

}  // namespace vhost
