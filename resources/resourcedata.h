// The module's resource tables, one file each, gathered into one ResourceTable.
#pragma once

#include "platform/resource.h"

namespace lorimark::resources {

extern const StringResource kStrings[];
extern const size_t kStringCount;
extern const MenuResource kMenus[];
extern const size_t kMenuCount;
extern const ToolbarResource kToolbars[];
extern const size_t kToolbarCount;
extern const BitmapResource kBitmaps[];
extern const size_t kBitmapCount;
extern const ScriptResource kScripts[];
extern const size_t kScriptCount;
extern const DialogResource* const kDialogs;
extern const size_t kDialogCount;

// The table above, with its magic and version.
const ResourceTable* LorimarkResourceTable();

}  // namespace lorimark::resources
