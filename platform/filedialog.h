// CFileDialog stand-in for save and open dialogs. Nothing here ever waits for a person: the host
// (or a test) installs a handler that answers with a button and a path; without one the dialog
// is cancelled.
#pragma once

#include <functional>
#include <string>

#include "platform/wintypes.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// What a file dialog was asked to show; handed to the installed handler.
struct FileDialogRequest {
  bool open = false;        // an open dialog; false: a save dialog
  std::string title;        // empty: the dialog's own title
  std::string filter;       // "Name (*.x)|*.x||" as the caller gave it
  std::string defaultName;  // the proposed file name
  std::string defaultExt;   // without or with its leading dot, as the caller gave it
  DWORD flags = 0;
};

// The handler's answer: the button (IDOK, IDCANCEL or anything else for a failed dialog) and,
// for IDOK, the chosen path.
struct FileDialogAnswer {
  int button = 2;  // IDCANCEL
  std::string path;
};

using FileDialogHandler = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// Installs the handler and returns the previous one; an empty handler restores the default.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

// Runs one dialog through the installed handler.
FileDialogAnswer RunFileDialog(const FileDialogRequest& request);

// The framework's file dialog: constructed with its defaults, run by DoModal.
class CFileDialog {
 public:
  // The title the dialog shows (null: its own), set before DoModal as with the framework.
  struct OpenFileName {
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
  };

  CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
              CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;

  // IDOK, IDCANCEL, or another value when the dialog could not be shown. On IDOK a chosen name
  // without an extension gains the default extension.
  virtual int DoModal();
  std::string GetPathName() const { return path_; }
  // The chosen file's name without its folder.
  std::string GetFileName() const;

  OpenFileName m_ofn;

 private:
  bool open_;
  std::string defExt_;
  std::string fileName_;
  std::string filter_;
  std::string path_;
};
