// Path names and small file-system helpers of the image library.
//
// Both '/' and '\' separate path parts; a joined path gets '/'. A path is absolute when it
// begins with a separator or its second character is ':' (a drive, as in "C:\pics").
#pragma once

#include <cstdint>
#include <cstdio>

#include "imagelib/imgstring.h"

class CPathName {
 public:
  // The absolute form of fileName; null stands for the current directory.
  explicit CPathName(const char* fileName = nullptr);

  // The path itself when absolute, else current directory, '/', path. While the current
  // directory cannot be read a relative path stays relative.
  void SetPath(const char* path);
  // The directory made absolute as above, '/', name.
  void SetPath(const char* directory, const char* name);

  const ImgString& GetPath() const { return m_path; }
  const char* GetText() const { return m_path.GetText(); }
  operator const char*() const { return m_path.GetText(); }  // NOLINT

  // Text before the last separator (empty without one).
  ImgString GetDirectory() const;
  // Text after the last separator (the whole path without one).
  ImgString GetFileName() const;
  // Text after the last '.' that no separator follows; else empty.
  ImgString GetExtension() const;
  // Replaces the extension or appends one (a leading '.' of ext is ignored).
  void SetExtension(const char* ext);
  void SplitPath(ImgString& directory, ImgString& name) const;
  // The name split at its last '.': title before it, extension after it (without the '.').
  void SplitPath(ImgString& directory, ImgString& title, ImgString& extension) const;
  // Cuts suffix when the path ends with it; true when it did.
  bool RemoveSuffix(const char* suffix);
  // The path (or its directory) without the base and the separator after it; the whole path
  // (directory) when it does not begin with the base followed by a separator or its end.
  void GetRelativePath(const char* base, ImgString& out) const;
  void GetRelativeDirectory(const char* base, ImgString& out) const;

  // Becomes directory/prefixN.extension for the first N from 0 that does not exist; false
  // (path unchanged) when every N of `digits` digits is taken.
  bool MakeUniqueNumberedPath(const char* directory, int32_t digits, const char* extension, const char* prefix);
  // True when the file name's part after prefix (the whole name for a null or empty prefix),
  // cut at its last '.', is exactly `digits` decimal digits.
  bool IsNumberedName(int32_t digits, const char* prefix) const;

  // The current directory is read once, on first need; this makes the next need read it again.
  static void ForgetCurrentDirectory();

 private:
  ImgString m_path;
};

bool file_exists(const char* path);
bool is_directory(const char* path);
// -1 when the path has no status.
int64_t file_size(const char* path);
bool is_readable(const char* path);
bool is_writable(const char* path);
bool is_executable(const char* path);

// prefix, number with at least `digits` digits, '.' (unless extension begins with one),
// extension. prefix and extension may be null (no '.' without an extension).
void format_numbered_name(ImgString& out, int32_t number, int32_t digits, const char* extension, const char* prefix);

// A text stream ("r") on the first readable file of: name, $HOME/name, $QEL_INSTALL/etc/name.
// An unset or empty variable skips its candidate. Null when none is readable.
FILE* open_config_file(const char* name);

// Each ' ' and '/' becomes '_', in place.
void replace_blanks_and_slashes(char* text);

// Makes the directory and its missing parents. 0: all exist now; 1: a part exists and is not a
// directory; 2: a missing part's parent is not writable; errno x 256 + 1: a directory could
// not be made ("Cannot Create directory" goes to the error stream).
int32_t make_directory_path(const char* path);
