/*
 * Collects the separately defined resource tables and their counts into one constant
 * ResourceTable, which callers share through a pointer and must not free.
 */
#include "resources/resourcedata.h"

namespace lorimark::resources {

const ResourceTable* LorimarkResourceTable() {
  // Initialisation is by position, so the entries must follow the member order of ResourceTable,
  // each table directly before its count.
  static const ResourceTable table = {
      kResourceTableMagic,
      kResourceTableVersion,
      kStrings,
      kStringCount,
      kMenus,
      kMenuCount,
      kToolbars,
      kToolbarCount,
      kBitmaps,
      kBitmapCount,
      kScripts,
      kScriptCount,
      kDialogs,
      kDialogCount,
  };
  return &table;
}

}  // namespace lorimark::resources
