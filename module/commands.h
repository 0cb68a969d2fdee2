// The module's commands. The operations that later work completes are members of
// LorimarkModuleManager gathered in module/commands.cpp: each answers E_NOTIMPL (leaving in the
// status collector the text its finished form leaves on failure), so Notify's routing, wait
// cursor and failure texts already hold.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lorimark {

// String-table text of the module's resources (empty when there is none).
std::string ModuleString(UINT id);

// The application's wait cursor for the scope of a command.
class CommandWaitCursor {
 public:
  CommandWaitCursor();
  ~CommandWaitCursor();
  CommandWaitCursor(const CommandWaitCursor&) = delete;
  CommandWaitCursor& operator=(const CommandWaitCursor&) = delete;
};

}  // namespace lorimark
