/*
 * Builds, cuts and compares path names as plain text, and asks the file system about them through
 * small helpers. A path is made absolute when it is set, by putting the cached current directory
 * in front; "." and ".." parts are not resolved. The getters then search that text for its last
 * separator or dot and return pieces of it. The search for a free numbered name ties the two
 * halves together: it formats a name, joins it to the directory and tests whether it exists.
 * Creating directories works apart from the class and reads the current directory afresh.
 */
#include "imagelib/pathname.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/imgerror.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The test of p[0] for zero comes before p[1] is read, so an empty string is never read past its
// terminator.
bool IsAbsolute(const char* p) { return IsSeparator(p[0]) || (p[0] != '\0' && p[1] == ':'); }

int32_t LastSeparator(const ImgString& s) {
  int32_t slash = s.ReverseFind('/');
  int32_t backslash = s.ReverseFind('\\');
  // The later of the two kinds wins, so mixed paths work: "C:\a/b" gives 4.
  return slash > backslash ? slash : backslash;
}

// Read once, on the first need; empty while the directory cannot be read.
ImgString& CurrentDirectory() {
  static ImgString cwd;
  // A failed getcwd leaves the string empty, so the next call tries again. The reference returned
  // lets ForgetCurrentDirectory empty this same string.
  if (cwd.IsEmpty()) {
    char buffer[PATH_MAX + 1];
    if (getcwd(buffer, sizeof buffer)) cwd = buffer;
  }
  return cwd;
}

// dir + '/' + name, without doubling a separator; an unknown (empty) dir leaves name alone.
ImgString Join(const ImgString& dir, const char* name) {
  if (dir.IsEmpty()) return ImgString(name);
  ImgString out(dir);
  // Keeps the root directory right: "/" and "a" give "/a", not "//a".
  if (!IsSeparator(dir.GetAt(dir.GetLength() - 1))) out += '/';
  out += name;
  return out;
}

ImgString Absolute(const char* path) {
  if (!path || !*path) return CurrentDirectory();
  if (IsAbsolute(path)) return ImgString(path);
  return Join(CurrentDirectory(), path);
}

ImgString Left(const ImgString& s, int32_t n) {
  ImgString out;
  s.Mid(out, 0, n);
  return out;
}

ImgString From(const ImgString& s, int32_t start) {
  ImgString out;
  s.Mid(out, start, -1);
  return out;
}

void StripBase(const ImgString& whole, const char* base, ImgString& out) {
  const int32_t n = base ? static_cast<int32_t>(std::strlen(base)) : 0;
  // The bytes must match exactly, so letter case matters and '/' does not match '\'.
  if (n == 0 || whole.GetLength() < n || std::strncmp(whole.GetText(), base, n) != 0) {
    out = whole;
    return;
  }
  // Only a whole leading part counts: "/a" is a base of "/a/b" but not of "/ab".
  if (IsSeparator(base[n - 1])) {
    out = From(whole, n);
  } else if (whole.GetLength() == n) {
    out = "";
  } else if (IsSeparator(whole.GetAt(n))) {
    // Skips the separator too: "/a/b" with base "/a" has n = 2 and a separator at 2, so the text
    // from 3, "b", remains.
    out = From(whole, n + 1);
  } else {
    out = whole;
  }
}

}  // namespace

CPathName::CPathName(const char* fileName) { SetPath(fileName); }

void CPathName::SetPath(const char* path) { m_path = Absolute(path); }

void CPathName::SetPath(const char* directory, const char* name) {
  m_path = Join(Absolute(directory), name ? name : "");
}

void CPathName::ForgetCurrentDirectory() { CurrentDirectory().Empty(); }

ImgString CPathName::GetDirectory() const {
  int32_t i = LastSeparator(m_path);
  return i < 0 ? ImgString() : Left(m_path, i);
}

ImgString CPathName::GetFileName() const {
  int32_t i = LastSeparator(m_path);
  return i < 0 ? m_path : From(m_path, i + 1);
}

ImgString CPathName::GetExtension() const {
  int32_t dot = m_path.ReverseFind('.');
  // A dot before the last separator belongs to a directory: "/a.b/c" has its dot at 2 and its
  // separator at 4, so there is no extension.
  if (dot < 0 || LastSeparator(m_path) > dot) return ImgString();
  return From(m_path, dot + 1);
}

void CPathName::SetExtension(const char* ext) {
  if (!ext) ext = "";
  if (*ext == '.') ++ext;
  if (GetExtension() == ext) return;
  int32_t dot = m_path.ReverseFind('.');
  if (dot >= 0 && LastSeparator(m_path) < dot) {
    // Keeps the dot itself: "/a.txt" with ".png" is cut to "/a." and then gets "png". An empty ext
    // therefore leaves "/a.".
    m_path = Left(m_path, dot + 1);
  } else if (m_path.GetLength() == 0 || m_path.GetAt(m_path.GetLength() - 1) != '.') {
    m_path += '.';
  }
  m_path += ext;
}

void CPathName::SplitPath(ImgString& directory, ImgString& name) const {
  directory = GetDirectory();
  name = GetFileName();
}

void CPathName::SplitPath(ImgString& directory, ImgString& title, ImgString& extension) const {
  ImgString name;
  SplitPath(directory, name);
  // Searches the file name alone, so dots in the directory cannot count. For ".rc" the title is
  // empty and the extension is "rc".
  int32_t dot = name.ReverseFind('.');
  if (dot < 0) {
    title = name;
    extension = "";
  } else {
    title = Left(name, dot);
    extension = From(name, dot + 1);
  }
}

bool CPathName::RemoveSuffix(const char* suffix) {
  const int32_t n = suffix ? static_cast<int32_t>(std::strlen(suffix)) : 0;
  const int32_t len = m_path.GetLength();
  // The length test must precede the pointer arithmetic, which would otherwise start before the
  // text.
  if (n == 0 || n > len || std::strcmp(m_path.GetText() + (len - n), suffix) != 0) return false;
  m_path = Left(m_path, len - n);
  return true;
}

void CPathName::GetRelativePath(const char* base, ImgString& out) const { StripBase(m_path, base, out); }

void CPathName::GetRelativeDirectory(const char* base, ImgString& out) const { StripBase(GetDirectory(), base, out); }

bool CPathName::MakeUniqueNumberedPath(const char* directory, int32_t digits, const char* extension,
                                       const char* prefix) {
  // The search ends with the last number that still has `digits` digits, well before the
  // counter could overflow.
  int64_t last = 1;
  // Three digits give 1000 and so a last number of 999; fewer than 1 digit counts as 1, giving 0
  // .. 9. From 10 digits on, the loop stops at 10000000000 and the limit becomes INT32_MAX.
  for (int32_t i = 0; i < (digits < 1 ? 1 : digits) && last <= INT32_MAX; ++i) last *= 10;
  last = last - 1 > INT32_MAX ? INT32_MAX : last - 1;
  CPathName candidate;
  ImgString name;
  for (int64_t n = 0; n <= last; ++n) {
    format_numbered_name(name, static_cast<int32_t>(n), digits, extension, prefix);
    candidate.SetPath(directory, name);
    if (!file_exists(candidate)) {
      m_path = candidate.m_path;
      return true;
    }
  }
  return false;
}

bool CPathName::IsNumberedName(int32_t digits, const char* prefix) const {
  ImgString name = GetFileName();
  ImgString rest = name;
  if (prefix && *prefix) {
    // The prefix need not begin the name: with "img" and 3 digits, "old_img007.tif" leaves
    // "007.tif", then "007", and passes.
    int32_t at = name.Find(prefix, 0);
    if (at < 0) return false;
    rest = From(name, at + static_cast<int32_t>(std::strlen(prefix)));
  }
  int32_t dot = rest.ReverseFind('.');
  if (dot >= 0) rest = Left(rest, dot);
  if (digits < 0 || rest.GetLength() != digits) return false;
  for (int32_t i = 0; i < digits; ++i) {
    char c = rest.GetAt(i);
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool file_exists(const char* path) { return path && access(path, F_OK) == 0; }

bool is_directory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t file_size(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool is_readable(const char* path) { return path && access(path, R_OK) == 0; }
bool is_writable(const char* path) { return path && access(path, W_OK) == 0; }
bool is_executable(const char* path) { return path && access(path, X_OK) == 0; }

void format_numbered_name(ImgString& out, int32_t number, int32_t digits, const char* extension, const char* prefix) {
  char num[64];
  // The precision pads with zeros but never cuts: 7 with 3 digits gives "007", 1234 stays "1234".
  // With 0 digits the number 0 prints nothing. The cap of 40 keeps the result within num.
  std::snprintf(num, sizeof num, "%.*d", digits < 0 ? 0 : (digits > 40 ? 40 : digits), number);
  ImgString s(prefix ? prefix : "");
  s += num;
  if (extension && *extension) {
    if (*extension != '.') s += '.';
    s += extension;
  }
  // Assigned last, so prefix and extension may point into the old text of out.
  out = s;
}

FILE* open_config_file(const char* name) {
  if (!name || !*name) return nullptr;
  std::string candidates[3];
  candidates[0] = name;
  const char* home = std::getenv("HOME");
  if (home && *home) candidates[1] = std::string(home) + "/" + name;
  const char* install = std::getenv("QEL_INSTALL");
  if (install && *install) candidates[2] = std::string(install) + "/etc/" + name;
  for (const std::string& c : candidates) {
    // Directories are skipped explicitly because they can pass the read test, and on some systems
    // fopen too. A candidate that fails to open also gives way to the next.
    if (c.empty() || is_directory(c.c_str()) || !is_readable(c.c_str())) continue;
    if (FILE* f = std::fopen(c.c_str(), "r")) return f;
  }
  return nullptr;
}

void replace_blanks_and_slashes(char* text) {
  if (!text) return;
  for (; *text; ++text)
    if (*text == ' ' || *text == '/') *text = '_';
}

int32_t make_directory_path(const char* path) {
  if (!path || !*path) return 0;
  std::string full;
  if (IsAbsolute(path)) {
    full = path;
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return (errno << 8) + 1;
    full = std::string(cwd) + "/" + path;
  }
  // '\' separates parts here as '/' does, so it must also separate them for the file system.
  for (char& c : full)
    if (c == '\\') c = '/';
  while (full.size() > 1 && full.back() == '/') full.pop_back();

  // Tells whether the last part found to exist is writable. After a mkdir it stays true, and a
  // problem below the new directory shows up as an error from the next mkdir.
  bool parentWritable = is_writable("/");
  // Each pass ends a part at a separator or at the end of the text: "/a/b" is checked as "/a" at i
  // = 2 and as "/a/b" at i = 4.
  for (size_t i = 1; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '/') continue;
    if (i < full.size() && full[i - 1] == '/') continue;  // doubled separators
    std::string part = full.substr(0, i);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return 1;
      parentWritable = access(part.c_str(), W_OK) == 0;
      continue;
    }
    if (!parentWritable) return 2;
    if (mkdir(part.c_str(), 0777) != 0) {
      // Saved at once, because printing may change errno. An errno of 13 returns 13 * 256 + 1 =
      // 3329, which stays distinct from the plain result 1.
      int e = errno;
      image_print_text(ImageTextStream::Err, "Cannot Create directory: %s\n", std::strerror(e));
      return (e << 8) + 1;
    }
  }
  return 0;
}
