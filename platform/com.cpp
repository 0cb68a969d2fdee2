#include "platform/com.h"

namespace qel {
ComModule& DefaultComModule() {
  static ComModule* module = new ComModule;  // objects may outlive static destruction
  return *module;
}
}  // namespace qel
