#include "platform/com.h"

#include <cstdio>
#include <cstdlib>

namespace qel {
ComModule& DefaultComModule() {
  static ComModule* module = new ComModule;  // objects may outlive static destruction
  return *module;
}

namespace detail {
void ReportReleaseBelowZero(const char* where) {
  std::fprintf(stderr, "%s: Release below zero (a reference released that was never held)\n", where);
  std::abort();
}
}  // namespace detail
}  // namespace qel
