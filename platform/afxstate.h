// The framework's module state: which module's instance and resource handles are current.
// A module registers its state once; each entry point of the module then makes it current for
// the call with ModuleStateGuard (or AFX_MANAGE_STATE), so that resource lookups find the
// module's own resources and not the host's.
#pragma once

#include "platform/wintypes.h"

struct AFX_MODULE_STATE {
  HINSTANCE instance = 0;
  HINSTANCE resource = 0;
};

// Fills state with the module's instance handle (which is also its first resource handle).
void AfxInitModuleState(AFX_MODULE_STATE* state, HINSTANCE instance);

// The state current on this thread: the innermost guard's, else the program's own.
AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Sets the resource handle of the current state.
void AfxSetResourceHandle(HINSTANCE resource);

namespace qel {
class ModuleStateGuard {
 public:
  explicit ModuleStateGuard(AFX_MODULE_STATE* state);
  ~ModuleStateGuard();
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
}  // namespace qel

#define AFX_MANAGE_STATE(state) ::qel::ModuleStateGuard qelModuleStateGuard_(state)
