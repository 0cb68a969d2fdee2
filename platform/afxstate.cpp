/*
 * Finds the current module handles through one thread-local pointer, which guards swap and put
 * back like a stack. While it is null, reads and AfxSetResourceHandle alike use one program-wide
 * state, built on first use.
 */
#include "platform/afxstate.h"

#include "platform/module.h"

namespace {
thread_local AFX_MODULE_STATE* t_current = nullptr;

AFX_MODULE_STATE& ProgramState() {
  static AFX_MODULE_STATE* state = [] {
    auto* s = new AFX_MODULE_STATE;
    s->instance = s->resource = GetModuleHandleA(nullptr);
    return s;
  }();
  return *state;
}
}  // namespace

void AfxInitModuleState(AFX_MODULE_STATE* state, HINSTANCE instance) {
  if (state == nullptr) return;
  state->instance = instance;
  state->resource = instance;
}

AFX_MODULE_STATE* AfxGetModuleState() { return t_current ? t_current : &ProgramState(); }
HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->instance; }
HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->resource; }
void AfxSetResourceHandle(HINSTANCE resource) { AfxGetModuleState()->resource = resource; }

namespace qel {
// A null state leaves the current one in place; the destructor then restores that same pointer.
ModuleStateGuard::ModuleStateGuard(AFX_MODULE_STATE* state) : previous_(t_current) {
  if (state != nullptr) t_current = state;
}
ModuleStateGuard::~ModuleStateGuard() { t_current = previous_; }
}  // namespace qel
