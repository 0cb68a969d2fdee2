// The module hands out the helper library's inline members (CFileSpec, CGuid, CStatusHelper) and
// the two-blank status separator itself, as modules built against that library do; nothing in
// the module calls them. Including the headers emits the members (QEL_EXPORT_INLINE); the
// separator is emitted where it is used.
#include "support/fileparts.h"
#include "support/guid.h"
#include "support/statushelper.h"

namespace lorimark {
namespace {
[[gnu::used]] const char* const kExportedSeparator = kStatusSeparator;
}  // namespace
}  // namespace lorimark
