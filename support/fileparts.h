// A file path split into its parts. Both '\\' and '/' separate folders; a drive prefix
// ("C:") belongs to the path.
//   "C:\\models\\wing.prt":  path "C:\\models\\", name "wing.prt", title "wing", extension ".prt"
// The extension starts at the name's last '.' and keeps it; a name without a '.' has none.
#pragma once

#include "platform/export.h"
#include "support/qelstring.h"

class QEL_EXPORT CFileSpec {
 public:
  QEL_EXPORT_INLINE CFileSpec() {}
  explicit CFileSpec(const char* pathText);
  virtual ~CFileSpec();

  QEL_EXPORT_INLINE const CQELString& GetFileSpec() const { return m_fileSpec; }
  QEL_EXPORT_INLINE const CQELString& GetName() const { return m_name; }
  QEL_EXPORT_INLINE const CQELString& GetTitle() const { return m_title; }
  QEL_EXPORT_INLINE const CQELString& GetPath() const { return m_path; }
  QEL_EXPORT_INLINE const CQELString& GetExt() const { return m_ext; }

 private:
  CQELString m_fileSpec;
  CQELString m_name;
  CQELString m_title;
  CQELString m_path;
  CQELString m_ext;
};
