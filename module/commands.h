// The module's commands: the string-table texts their failures show and the wait cursor they
// run under. module/commands.cpp says where each command and face of the module manager lives.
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
