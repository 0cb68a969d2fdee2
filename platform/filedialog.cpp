/*
 * Answers file dialogs through an installed handler instead of showing a window. DoModal packs the
 * constructor's values and m_ofn into a request, RunFileDialog passes it on, and the answer is
 * checked before it becomes the path.
 */
#include "platform/filedialog.h"

#include <mutex>
#include <utility>

#include "platform/msgbox.h"

namespace {
std::mutex g_lock;
FileDialogHandler g_handler;
}  // namespace

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  std::lock_guard<std::mutex> hold(g_lock);
  return std::exchange(g_handler, std::move(handler));
}

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
  FileDialogHandler handler;
  {
    // The handler is copied under the lock and called outside it, so it can install another
    // handler without a deadlock.
    std::lock_guard<std::mutex> hold(g_lock);
    handler = g_handler;
  }
  if (!handler) return FileDialogAnswer{IDCANCEL, {}};
  return handler(request);
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd*)
    : open_(bOpenFileDialog != FALSE),
      defExt_(lpszDefExt ? lpszDefExt : ""),
      fileName_(lpszFileName ? lpszFileName : ""),
      filter_(lpszFilter ? lpszFilter : "") {
  m_ofn.Flags = dwFlags;
}

namespace {
// The name part of a path: after the last separator.
std::string::size_type NameStart(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}
}  // namespace

int CFileDialog::DoModal() {
  FileDialogRequest request;
  request.open = open_;
  request.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
  request.filter = filter_;
  request.defaultName = fileName_;
  request.defaultExt = defExt_;
  request.flags = m_ofn.Flags;
  FileDialogAnswer answer = RunFileDialog(request);
  // Cleared first, so a cancelled second run does not keep the earlier path.
  path_.clear();
  if (answer.button != IDOK) return answer.button;
  // A path that is empty or ends in a separator names no file, so OK counts as a cancel.
  if (answer.path.empty() || NameStart(answer.path) == answer.path.size()) return IDCANCEL;
  path_ = answer.path;
  // As the system dialog does: a name typed without an extension gets the default one.
  const std::string ext = !defExt_.empty() && defExt_[0] == '.' ? defExt_.substr(1) : defExt_;
  // The dot is sought in the name part only: "a.b/save" with "txt" becomes "a.b/save.txt".
  if (!ext.empty() && path_.find('.', NameStart(path_)) == std::string::npos) path_ += "." + ext;
  return IDOK;
}

std::string CFileDialog::GetFileName() const { return path_.substr(NameStart(path_)); }
