// What the module's folders (annotation/, module/, controls/) share at their COM boundaries: the
// module's lock count, its framework state, and the guard every interface method runs under.
#pragma once

#include <utility>

#include "platform/afxstate.h"
#include "platform/com.h"
#include "platform/wintypes.h"

namespace lorimark {

// The lock count of the module's objects; the module's classes return it from ObjectModule().
qel::ComModule& Module();
// The module's framework state (instance and resource handle); entry points make it current
// with AFX_MANAGE_STATE(lorimark::ModuleState()) or run under Guarded().
AFX_MODULE_STATE* ModuleState();
HINSTANCE ModuleInstance();
// Where the module's resources come from: the resource library when one was loaded, else the
// module itself. This is the handle the host is given.
HINSTANCE ResourceInstance();

// Runs an interface method's body in the module's framework state; no exception leaves it
// (std::bad_alloc becomes E_OUTOFMEMORY, anything else E_FAIL).
template <class F>
HRESULT Guarded(F&& body) noexcept {
  AFX_MANAGE_STATE(ModuleState());
  return qel::CatchToHResult(std::forward<F>(body));
}

}  // namespace lorimark
