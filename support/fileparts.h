// A file path split into its parts. Both '\\' and '/' separate folders; a drive prefix
// ("C:") belongs to the path.
//   "C:\\models\\wing.prt":  path "C:\\models\\", name "wing.prt", title "wing", extension ".prt"
// The extension starts at the name's last '.' and keeps it; a name without a '.' has none.
#pragma once

#include "platform/export.h"
#include "support/qelstring.h"

class QEL_EXPORT CFileSpec {
 public:
  CFileSpec() = default;
  explicit CFileSpec(const char* pathText);
  virtual ~CFileSpec();

  // Defined out of line so that the library exports them.
  const CQELString& GetFileSpec() const;
  const CQELString& GetName() const;
  const CQELString& GetTitle() const;
  const CQELString& GetPath() const;
  const CQELString& GetExt() const;

 private:
  CQELString m_fileSpec;
  CQELString m_name;
  CQELString m_title;
  CQELString m_path;
  CQELString m_ext;
};
