// The one entry point of the data-only resource library "Lorimark_res.dll": it hands out the
// same resource table that is compiled into the module.
#include "platform/export.h"
#include "platform/resource.h"
#include "resources/resourcedata.h"

extern "C" QEL_EXPORT const ResourceTable* QELGetResourceTable() {
  return lorimark::resources::LorimarkResourceTable();
}
