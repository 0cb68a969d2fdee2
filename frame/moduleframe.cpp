/*
 * Both objects are function-local statics, built on the first call, so initialisers of other
 * static objects can use them.
 */
#include "frame/moduleframe.h"

namespace lorimark {

qel::ComModule& Module() {
  static qel::ComModule module;
  return module;
}

AFX_MODULE_STATE* ModuleState() {
  static AFX_MODULE_STATE state;
  return &state;
}

HINSTANCE ModuleInstance() { return ModuleState()->instance; }
HINSTANCE ResourceInstance() { return ModuleState()->resource; }

}  // namespace lorimark
