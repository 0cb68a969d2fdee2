// The host's answers to the file dialogs a module opens: scripted answers, oldest first, and a
// record of what each dialog showed (title, filter, proposed name, default extension, flags).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/filedialog.h"

namespace vhost {

class HostContext;

// One scripted answer. With intoFolder the chosen path is the folder, a separator and the name
// the dialog proposed (as a user who only presses OK in that folder).
struct ScriptedFileAnswer {
  int button = 2;  // IDOK, IDCANCEL, or any other value for a dialog that fails
  std::string path;
  bool intoFolder = false;
};

struct FileDialogRecord {
  FileDialogRequest request;
  int button = 0;
  std::string path;  // the path handed back (before the dialog adds the default extension)
};

// The answers and the record; ViewerHost keeps one in its context.
class FileDialogScript {
 public:
  void Answer(ScriptedFileAnswer answer) { answers_.push_back(std::move(answer)); }
  void AnswerOk(const std::string& path) { Answer({1, path, false}); }
  void AnswerOkInto(const std::string& folder) { Answer({1, folder, true}); }
  void AnswerCancel() { Answer({2, {}, false}); }
  size_t Pending() const { return answers_.size(); }
  void ClearAnswers() { answers_.clear(); }

  // The next answer for a dialog (Cancel when none is left) and its record.
  FileDialogAnswer Respond(const FileDialogRequest& request);
  const std::vector<FileDialogRecord>& Shown() const { return shown_; }

 private:
  std::deque<ScriptedFileAnswer> answers_;
  std::vector<FileDialogRecord> shown_;
};

// Routes the process's file dialogs to the context's script (the context is held weakly);
// returns the handler it replaced.
FileDialogHandler InstallFileDialogScript(const std::shared_ptr<HostContext>& context);

}  // namespace vhost
