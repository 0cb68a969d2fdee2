/*
 * Takes one queued answer per dialog and logs the request with its reply; the installed handler
 * feeds it for as long as the context lives.
 */
#include "host/filedialog.h"

#include "host/hostcontext.h"
#include "platform/msgbox.h"

namespace vhost {

FileDialogAnswer FileDialogScript::Respond(const FileDialogRequest& request) {
  FileDialogAnswer answer{IDCANCEL, {}};
  if (!answers_.empty()) {
    ScriptedFileAnswer next = std::move(answers_.front());
    answers_.pop_front();
    answer.button = next.button;
    if (next.intoFolder) {
      // The proposed name may come from a module's data: only its last component is used.
      std::string name = request.defaultName;
      // Both separators count, so "..\a/b.txt" gives "b.txt"; a name that ends in a separator
      // becomes empty and falls to "untitled".
      const auto slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (name.empty() || name == "." || name == "..") name = "untitled";
      answer.path = next.path + "/" + name;
    } else {
      answer.path = next.path;
    }
  }
  shown_.push_back({request, answer.button, answer.path});
  return answer;
}

FileDialogHandler InstallFileDialogScript(const std::shared_ptr<HostContext>& context) {
  std::weak_ptr<HostContext> weak = context;
  return SetFileDialogHandler([weak](const FileDialogRequest& request) {
    auto ctx = weak.lock();
    if (!ctx) return FileDialogAnswer{IDCANCEL, {}};
    // A failure here yields -1, neither OK nor Cancel, and leaves the queued answer unused and the
    // dialog unrecorded.
    if (HRESULT hr = ctx->diagnostics.Enter("Host::FileDialog", request.title); FAILED(hr))
      return FileDialogAnswer{-1, {}};
    return ctx->fileDialogs.Respond(request);
  });
}

}  // namespace vhost
