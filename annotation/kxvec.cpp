/*
 * Supplies the vector template's accounting object and records its storage errors; raising them is
 * left to the template.
 */
#include "annotation/kxvec.h"

#include <new>

namespace kxdetail {

namespace {
bool g_creatingPlatform = false;  // guards the creation against re-entry
}

KxPlatform* Accounting() {
  // A vector that allocates while the platform is being built gets null and goes uncounted,
  // instead of starting a second creation.
  if (g_creatingPlatform) return nullptr;
  KxPlatform*& instance = KxSingleton<KxPlatform>::_pInstance;
  if (!instance) {
    g_creatingPlatform = true;
    try {
      instance = KxPlatform::_createInstance();
    } catch (const std::bad_alloc&) {
      // The singleton stays null, so the next call tries again.
      instance = nullptr;
    }
    if (instance) instance->ref();
    g_creatingPlatform = false;
  }
  return instance;
}

void RecordAllocFailure() {
  KxErrorState::throwStdError("KxVecBase", "reallocMem", "Allocation failed: p = new KxChar[cNewAllocBytes]",
                              kAllocFailedCode);
}

void RecordBadCapacity() {
  KxErrorState::throwStdError("KxVecBase", "reallocMem", "New capacity below the element count", kBadCapacityCode);
}

}  // namespace kxdetail
