// The registry stand-in: one tree per root, kept in memory and written to one text file.
//
// File layout (UTF-8, one record per line, fields separated by a tab):
//   QEL-REGISTRY 1                         magic line
//   K <root> <name> <name> ...             a key; its parent came before it (the roots always exist)
//   V <name> <type> <hex bytes>            a value of the key of the last K line ("" = default)
//   END <records>                          the number of K and V lines; nothing may follow
// <root> is HKCR, HKCU or HKLM. In names, "\\" is a backslash, "\t", "\n", "\r" are tab, line
// feed and carriage return, "\xHH" any other control byte. Anything else is a malformed file.
#include "platform/registry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/handles.h"
#include "platform/kernel.h"

namespace {

// Parse compares the whole first line with this, so changing it makes existing files fail with
// ERROR_BADDB.
constexpr char kMagic[] = "QEL-REGISTRY 1";
constexpr size_t kMaxFileBytes = 64u << 20;  // a file above this is not one we wrote
constexpr int kRootCount = 3;
// The order must follow the HKEY_* constants: Resolve takes handle minus HKEY_CLASSES_ROOT as the
// index, and Parse and WriteKey use the same index into Tree::roots.
constexpr const char* kRootNames[kRootCount] = {"HKCR", "HKCU", "HKLM"};

// The bytes are kept just as they were set, so a string may or may not end in a NUL; CopyOut and
// RegQueryValueA cope with both.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

// A key owns its whole subtree by value. Copying one is therefore a deep copy, which ChangeKey
// relies on, and adding or erasing a subkey may move its siblings and invalidate pointers to them.
struct Key {
  std::string name;
  std::vector<Key> subkeys;  // sorted ignoring case
  std::vector<Value> values; // in the order first set
};

struct Tree {
  std::array<Key, kRootCount> roots;
};

bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}
// Uses the same comparison as SameName, so names that count as equal also sort as equal and
// AddSubkey's order agrees with FindSubkey's matches.
bool NameLess(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Key* FindSubkey(Key& key, const std::string& name) {
  for (Key& k : key.subkeys)
    if (SameName(k.name, name)) return &k;
  return nullptr;
}

// The caller must have checked with FindSubkey that the name is new, since no duplicate is refused
// here. The reference holds only until the next change to key.subkeys.
Key& AddSubkey(Key& key, const std::string& name) {
  auto at = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), name,
                             [](const Key& k, const std::string& n) { return NameLess(k.name, n); });
  Key fresh;
  fresh.name = name;
  return *key.subkeys.insert(at, std::move(fresh));
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// --- text form -------------------------------------------------------------------------------

std::string Escape(const std::string& s) {
  std::string out;
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // fall into the control range below.
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Four characters and the NUL, as in \x1F for the byte 31.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// The inverse of Escape. A raw control byte, an unknown escape or one cut short gives nullopt,
// which Parse turns into a malformed file.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        // i is at the 'x', so both digits must lie at i + 1 and i + 2. For \x1F they give 1 * 16 +
        // 15 = 31, and i then moves on to the last digit.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = qel::detail::HexDigit(s[i + 1]), lo = qel::detail::HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// prefix is the complete, already escaped K line of this key; each level adds a tab and its own
// name to it. records counts the K and V lines for the END line.
void WriteKey(std::string& out, const std::string& prefix, const Key& key, bool isRoot, size_t& records) {
  // A root without values needs no line because Parse starts with all roots present. One with
  // values does, or its V lines would attach to the key before it.
  if (!isRoot || !key.values.empty()) {
    out += prefix;
    out += '\n';
    ++records;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (const Value& v : key.values) {
    out += "V\t" + Escape(v.name) + '\t' + std::to_string(v.type) + '\t';
    for (uint8_t b : v.data) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    out += '\n';
    ++records;
  }
  // Subkeys must come after the values: a V line belongs to the last K line, and Parse wants a
  // parent before its children.
  for (const Key& k : key.subkeys) WriteKey(out, prefix + '\t' + Escape(k.name), k, false, records);
}

// If HKCU holds only a key Soft whose default value is the REG_SZ text "a" with its NUL, and the
// other roots are empty, the lines after the magic are K HKCU Soft, then V with an empty name,
// type 1 and 6100, then END 2.
std::string Serialize(const Tree& tree) {
  std::string out = std::string(kMagic) + '\n';
  size_t records = 0;
  for (int r = 0; r < kRootCount; ++r)
    WriteKey(out, std::string("K\t") + kRootNames[r], tree.roots[r], true, records);
  out += "END\t" + std::to_string(records) + '\n';
  return out;
}

// Gives at least one field, even for an empty line, so callers may read fields[0] unchecked. Empty
// fields are kept, which the empty name of a default value needs. The views point into the
// caller's text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::optional<uint32_t> ParseDecimal(std::string_view s) {
  // Ten digits stay below 10^10, so the 64-bit sum cannot overflow; the later test then refuses
  // 4294967296 and above.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The whole file or nothing: any doubt makes it malformed.
std::optional<Tree> Parse(const std::string& text) {
  Tree tree;
  size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // a last line without its end: truncated
    line = std::string_view(text).substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kMagic) return std::nullopt;
  // Points into tree. Adding a key can move its siblings, but only a K line adds keys, and it sets
  // current again before a V line can use it.
  Key* current = nullptr;
  size_t records = 0;
  for (;;) {
    if (!nextLine(line)) return std::nullopt;
    auto fields = SplitTabs(line);
    if (fields[0] == "END") {
      auto count = fields.size() == 2 ? ParseDecimal(fields[1]) : std::nullopt;
      // The count and the end position together catch lost lines as well as text after the END
      // line.
      if (!count || *count != records || pos != text.size()) return std::nullopt;
      return tree;
    }
    ++records;
    if (fields[0] == "K") {
      if (fields.size() < 2) return std::nullopt;
      int root = -1;
      for (int r = 0; r < kRootCount; ++r)
        if (fields[1] == kRootNames[r]) root = r;
      if (root < 0) return std::nullopt;
      Key* key = &tree.roots[root];
      // Walks from the root on every K line. All names but the last must already exist, and the
      // last must be new; a line with the root alone just selects that root.
      for (size_t i = 2; i < fields.size(); ++i) {
        auto name = Unescape(fields[i]);
        // A backslash can never be part of a key name, since SplitPath cuts there and such a key
        // could not be reached.
        if (!name || name->empty() || name->find('\\') != std::string::npos) return std::nullopt;
        Key* sub = FindSubkey(*key, *name);
        if (i + 1 < fields.size()) {
          if (sub == nullptr) return std::nullopt;  // parents come first
          key = sub;
        } else {
          if (sub != nullptr) return std::nullopt;  // each key once
          key = &AddSubkey(*key, *name);
        }
      }
      current = key;
    } else if (fields[0] == "V") {
      if (current == nullptr || fields.size() != 4) return std::nullopt;
      auto name = Unescape(fields[1]);
      auto type = ParseDecimal(fields[2]);
      // Two hex digits make one byte, so an odd length is malformed; an empty field is a value
      // with no data.
      if (!name || !type || fields[3].size() % 2 != 0) return std::nullopt;
      if (FindValue(*current, *name) != nullptr) return std::nullopt;
      Value v;
      v.name = *name;
      v.type = *type;
      v.data.reserve(fields[3].size() / 2);
      for (size_t i = 0; i < fields[3].size(); i += 2) {
        int hi = qel::detail::HexDigit(fields[3][i]), lo = qel::detail::HexDigit(fields[3][i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      current->values.push_back(std::move(v));
    } else {
      return std::nullopt;
    }
  }
}

// --- the stored registry -----------------------------------------------------------------------

struct FileIdentity {
  // Every field takes part in the comparison. A missing file is the all-default identity, so a
  // file that is still missing counts as unchanged and the empty tree stays cached.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The process-wide registry. lock guards all the other fields, and tree, bad and identity mean
// something only while cached is true and describe the file at cachedPath.
struct State {
  std::mutex lock;
  std::string configuredPath;  // SetRegistryFile; empty: environment or default
  std::string cachedPath;
  bool cached = false;
  bool bad = false;  // the cached identity is a malformed file
  FileIdentity identity;
  Tree tree;
  // Makes the temporary names of one process differ; the process id in the name separates
  // processes.
  uint64_t tempCounter = 0;
};

State& TheState() {
  // Never deleted, so registry calls made while static objects are being destroyed still find a
  // live state and mutex.
  static auto* state = new State;
  return *state;
}

// Evaluated again at each Load, so a changed environment variable takes effect at the next call.
// An empty variable counts as unset, and without HOME the file goes to /tmp.
std::string ResolvePath(const State& s) {
  if (!s.configuredPath.empty()) return s.configuredPath;
  if (auto env = qel::GetEnv("QEL_REGISTRY_FILE"); env && !env->empty()) return *env;
  auto home = qel::GetEnv("HOME");
  return (home && !home->empty() ? *home : std::string("/tmp")) + "/.qel-registry";
}

// True with id.exists false means there is no file, which is no error. Other stat failures give
// ERROR_CANTREAD, and a path that is not a regular file gives ERROR_BADDB.
bool Identify(const std::string& path, FileIdentity& id, LONG& error) {
  struct stat st;
  id = FileIdentity{};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;  // no file yet: an empty registry
    error = ERROR_CANTREAD;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ERROR_BADDB;
    return false;
  }
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Brings the in-memory tree in line with the file. Caller holds the lock.
LONG Load(State& s, std::string& path) {
  path = ResolvePath(s);
  // The identity is taken before the file is read. If the file is replaced in between, the stored
  // identity no longer matches and the next call reads it again.
  FileIdentity id;
  LONG error = ERROR_SUCCESS;
  if (!Identify(path, id, error)) return error;
  // A malformed file is remembered too, so it is not parsed again on each call but keeps failing
  // until its identity changes.
  if (s.cached && s.cachedPath == path && s.identity == id) return s.bad ? ERROR_BADDB : ERROR_SUCCESS;
  Tree tree;
  bool bad = false;
  if (id.exists) {
    if (static_cast<uint64_t>(id.size) > kMaxFileBytes) {
      bad = true;
    } else {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // A read failure returns without touching the cache, unlike a malformed file, so the next
      // call tries again.
      if (fd < 0) return ERROR_CANTREAD;
      std::string text;
      char buffer[65536];
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          close(fd);
          return ERROR_CANTREAD;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The file may have grown since its size was taken, so the limit is checked while reading
        // as well.
        if (text.size() > kMaxFileBytes) break;
      }
      close(fd);
      auto parsed = text.size() > kMaxFileBytes ? std::nullopt : Parse(text);
      if (parsed)
        tree = std::move(*parsed);
      else
        bad = true;
    }
  }
  s.cached = true;
  s.cachedPath = path;
  s.identity = id;
  s.bad = bad;
  // A malformed file leaves an empty tree, but WithKey and ChangeKey stop at ERROR_BADDB before
  // they use it, so it is never stored over the file.
  s.tree = bad ? Tree{} : std::move(tree);
  return bad ? ERROR_BADDB : ERROR_SUCCESS;
}

// write may take only part of the text, so the loop goes on from done. A result of zero counts as
// a failure, or the loop might never end.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the tree to a temporary file beside the registry and renames it over the old one.
LONG Store(State& s, const std::string& path, Tree tree) {
  std::string text;
  try {
    text = Serialize(tree);
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
  // The temporary file must be in the same directory, since rename replaces a file in one step
  // only within a file system.
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++s.tempCounter);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_CANTWRITE;
  // The data is flushed before the rename, so that the new name does not come to stand for
  // contents that were never written.
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is closed even when writing failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  FileIdentity id;
  LONG error = ERROR_SUCCESS;
  // Records the identity of the file just written, so that the next Load does not read our own
  // change back.
  if (Identify(path, id, error)) {
    s.cached = true;
    s.cachedPath = path;
    s.identity = id;
    s.bad = false;
    s.tree = std::move(tree);
  } else {
    // The new file is in place, so the call still succeeds; the next Load has to read it again.
    s.cached = false;
  }
  return ERROR_SUCCESS;
}

// --- handles -----------------------------------------------------------------------------------

struct OpenKey {
  // Index into Tree::roots, from 0 to kRootCount - 1.
  int root;
  // Names rather than a Key pointer, because Load and Store replace the tree. A handle to a
  // deleted key gives ERROR_KEY_DELETED, and works again once a key with the same path exists.
  std::vector<std::string> path;
};

std::vector<std::string> SplitPath(LPCSTR subKey) {
  std::vector<std::string> parts;
  if (subKey == nullptr) return parts;
  std::string_view s(subKey);
  size_t start = 0;
  // Only non-empty pieces are kept. For \A\\B the separators are found at 0, 2 and 3 and the end
  // at 5, which gives A and B. Null and "" both give no parts, meaning the key itself.
  while (start <= s.size()) {
    size_t sep = s.find('\\', start);
    if (sep == std::string_view::npos) sep = s.size();
    if (sep > start) parts.emplace_back(s.substr(start, sep - start));
    start = sep + 1;
  }
  return parts;
}

// The root and path a handle names; false for a handle that is not a key.
bool Resolve(HKEY key, OpenKey& out) {
  // The roots are fixed numbers and not allocated handles: 0x80000001 gives index 1, HKCU, with an
  // empty path.
  if (key >= HKEY_CLASSES_ROOT && key < HKEY_CLASSES_ROOT + kRootCount) {
    out.root = static_cast<int>(key - HKEY_CLASSES_ROOT);
    out.path.clear();
    return true;
  }
  auto open = qel::LookupHandle<OpenKey>(key, qel::HandleKind::RegistryKey);
  if (!open) return false;
  out = *open;
  return true;
}

Key* Walk(Tree& tree, const OpenKey& at) {
  Key* key = &tree.roots[at.root];
  for (const std::string& name : at.path) {
    key = FindSubkey(*key, name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Returns 0 when memory runs out; callers turn that into ERROR_NOT_ENOUGH_MEMORY.
HKEY NewHandle(int root, std::vector<std::string> path) {
  try {
    auto open = std::make_shared<OpenKey>(OpenKey{root, std::move(path)});
    return qel::AllocHandle(qel::HandleKind::RegistryKey, std::move(open));
  } catch (...) {
    return 0;
  }
}

// Runs a reading operation on the key the handle names.
template <typename F>
LONG WithKey(HKEY hkey, F&& f) {
  OpenKey at;
  if (!Resolve(hkey, at)) return ERROR_INVALID_HANDLE;
  State& s = TheState();
  // Held while f runs, and the mutex is not recursive: f must not call a Reg* function that takes
  // the lock again. It must not change the key either, since this is the cached tree and nothing
  // would be stored.
  std::lock_guard<std::mutex> hold(s.lock);
  std::string path;
  if (LONG rc = Load(s, path); rc != ERROR_SUCCESS) return rc;
  Key* key = Walk(s.tree, at);
  if (key == nullptr) return ERROR_KEY_DELETED;
  try {
    return f(*key, at);
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

// Runs a changing operation on a copy of the tree and stores the copy when f reports a change;
// a failed store leaves memory and file as they were.
template <typename F>
LONG ChangeKey(HKEY hkey, F&& f) {
  OpenKey at;
  if (!Resolve(hkey, at)) return ERROR_INVALID_HANDLE;
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  std::string path;
  if (LONG rc = Load(s, path); rc != ERROR_SUCCESS) return rc;
  try {
    // f works on the copy, so it may fail halfway, as when the second name of a path is too long,
    // without undoing its first steps. The key must be looked up in the copy, not in s.tree.
    Tree copy = s.tree;
    Key* key = Walk(copy, at);
    if (key == nullptr) return ERROR_KEY_DELETED;
    bool changed = false;
    LONG rc = f(*key, at, changed);
    // An operation that changes nothing, such as creating a key that exists, does not write the
    // file.
    if (rc != ERROR_SUCCESS || !changed) return rc;
    return Store(s, path, std::move(copy));
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}

// On return *size is the value's full length, even when the buffer is too small. The type matters
// only for the added NUL.
LONG CopyOut(const std::vector<uint8_t>& data, DWORD type, LPBYTE out, LPDWORD size) {
  if (data.size() > 0xFFFFFFFFu) return ERROR_MORE_DATA;
  DWORD needed = static_cast<DWORD>(data.size());
  if (out == nullptr) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD capacity = *size;
  *size = needed;
  if (capacity < needed) return ERROR_MORE_DATA;
  if (needed > 0) std::memcpy(out, data.data(), needed);
  bool isString = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
  // With "ab" stored as 2 bytes and a capacity of 3, out[2] becomes 0 while *size stays 2. With a
  // capacity of 2 the call succeeds without a NUL.
  if (isString && (needed == 0 || data.back() != 0) && capacity > needed) out[needed] = 0;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, LPSTR out, LPDWORD size) {
  if (out == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  // The capacity must have room for the NUL, though the length reported back leaves it out: "abc"
  // needs 4 and reports 3.
  if (name.size() + 1 > *size) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hkey, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = 0;
  return WithKey(hkey, [&](Key& key, const OpenKey& at) -> LONG {
    OpenKey target = at;
    Key* k = &key;
    for (const std::string& name : SplitPath(subKey)) {
      k = FindSubkey(*k, name);
      if (k == nullptr) return ERROR_FILE_NOT_FOUND;
      // Takes the stored spelling of the name, not the caller's.
      target.path.push_back(k->name);
    }
    HKEY h = NewHandle(target.root, std::move(target.path));
    if (h == 0) return ERROR_NOT_ENOUGH_MEMORY;
    *result = h;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegOpenKeyA(HKEY hkey, LPCSTR subKey, PHKEY result) {
  return RegOpenKeyExA(hkey, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegCreateKeyExA(HKEY hkey, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                        LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = 0;
  // Filled inside the change but used after it: the handle is made only once the store has
  // succeeded.
  OpenKey target;
  bool created = false;
  LONG rc = ChangeKey(hkey, [&](Key& key, const OpenKey& at, bool& changed) -> LONG {
    target = at;
    Key* k = &key;
    for (const std::string& name : SplitPath(subKey)) {
      // Fails the whole call; keys already added for earlier parts were made in ChangeKey's copy
      // and vanish with it.
      if (name.size() > 255) return ERROR_INVALID_PARAMETER;
      Key* next = FindSubkey(*k, name);
      if (next == nullptr) {
        // The insertion can move the subkeys of k but not k itself, so the pointer stays good
        // while going down one level at a time.
        next = &AddSubkey(*k, name);
        created = changed = true;
      }
      k = next;
      target.path.push_back(k->name);
    }
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  HKEY h = NewHandle(target.root, std::move(target.path));
  if (h == 0) return ERROR_NOT_ENOUGH_MEMORY;
  *result = h;
  // Reports a new key when at least one part of the path had to be created.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hkey, LPCSTR subKey, PHKEY result) {
  return RegCreateKeyExA(hkey, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegCloseKey(HKEY hkey) {
  // Root handles are not in the handle table, so closing one succeeds and does nothing.
  if (hkey >= HKEY_CLASSES_ROOT && hkey < HKEY_CLASSES_ROOT + kRootCount) return ERROR_SUCCESS;
  return qel::CloseHandleToken(hkey, qel::HandleKind::RegistryKey) ? ERROR_SUCCESS
                                                                   : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY hkey, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    Value* v = FindValue(key, name ? name : "");
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    // Set before the copying, so the type is known even when the buffer turns out too small.
    if (type) *type = v->type;
    return CopyOut(v->data, v->type, data, dataSize);
  });
}

LSTATUS RegSetValueExA(HKEY hkey, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize > 0) return ERROR_INVALID_PARAMETER;
  return ChangeKey(hkey, [&](Key& key, const OpenKey&, bool& changed) -> LONG {
    std::string valueName = name ? name : "";
    Value* v = FindValue(key, valueName);
    if (v == nullptr) {
      // A new value goes to the end, which keeps the enumeration order. An existing one keeps its
      // place and the spelling of its name and gets only new type and data.
      key.values.push_back(Value{valueName, type, {}});
      v = &key.values.back();
    }
    v->type = type;
    v->data.assign(data, data + dataSize);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueA(HKEY hkey, LPCSTR subKey, LPSTR data, LPLONG dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    Key* k = &key;
    for (const std::string& part : SplitPath(subKey)) {
      k = FindSubkey(*k, part);
      if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    }
    Value* v = FindValue(*k, "");
    std::vector<uint8_t> text = v ? v->data : std::vector<uint8_t>();
    // Works on a copy that surely ends in a NUL, so the reported size includes it: a missing
    // default needs 1 byte. RegQueryValueExA gives ERROR_FILE_NOT_FOUND there instead.
    if (text.empty() || text.back() != 0) text.push_back(0);  // a missing default reads as ""
    // A negative size counts as 0. The local variable also gives CopyOut a size when the caller
    // passed none.
    DWORD size = dataSize ? static_cast<DWORD>(std::max<LONG>(*dataSize, 0)) : 0;
    LONG rc = CopyOut(text, REG_SZ, reinterpret_cast<LPBYTE>(data), &size);
    if (dataSize) *dataSize = static_cast<LONG>(size);
    return rc;
  });
}

// The size argument is ignored; the length comes from the text itself, plus its NUL. Creating the
// key and setting the value are two separate changes, each stored on its own.
LSTATUS RegSetValueA(HKEY hkey, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY target = 0;
  LONG rc = RegCreateKeyA(hkey, subKey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                      static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(target);
  return rc;
}

LSTATUS RegDeleteValueA(HKEY hkey, LPCSTR name) {
  return ChangeKey(hkey, [&](Key& key, const OpenKey&, bool& changed) -> LONG {
    std::string valueName = name ? name : "";
    auto it = std::find_if(key.values.begin(), key.values.end(),
                           [&](const Value& v) { return SameName(v.name, valueName); });
    if (it == key.values.end()) return ERROR_FILE_NOT_FOUND;
    key.values.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {
// Deletes the key at subKey below key; withSubkeys false refuses a key that has some.
LONG DeleteBelow(Key& key, LPCSTR subKey, bool withSubkeys, bool& changed) {
  std::vector<std::string> parts = SplitPath(subKey);
  // An empty path would mean the key itself, which cannot be removed from here because its parent
  // is not known. This is also what protects the roots.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  Key* parent = &key;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = FindSubkey(*parent, parts[i]);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
  }
  auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                         [&](const Key& k) { return SameName(k.name, parts.back()); });
  if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
  if (!withSubkeys && !it->subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->subkeys.erase(it);
  changed = true;
  return ERROR_SUCCESS;
}
}  // namespace

LSTATUS RegDeleteKeyA(HKEY hkey, LPCSTR subKey) {
  return ChangeKey(hkey, [&](Key& key, const OpenKey&, bool& changed) {
    return DeleteBelow(key, subKey, false, changed);
  });
}

LSTATUS RegDeleteTreeA(HKEY hkey, LPCSTR subKey) {
  return ChangeKey(hkey, [&](Key& key, const OpenKey&, bool& changed) -> LONG {
    if (SplitPath(subKey).empty()) {
      // Clearing a key that is already empty reports no change and so writes nothing. The key
      // itself stays, and its handles remain usable.
      changed = !key.subkeys.empty() || !key.values.empty();
      key.subkeys.clear();
      key.values.clear();
      return ERROR_SUCCESS;
    }
    return DeleteBelow(key, subKey, true, changed);
  });
}

LSTATUS RegEnumKeyExA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite) {
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    // The index counts in the list as it is now. With A, B and C, deleting A after reading index 0
    // makes index 1 C, so B is skipped; a deleting loop should stay at index 0.
    if (index >= key.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    LONG rc = CopyName(key.subkeys[index].name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    // Keys store neither a class nor a time, so the class reads as empty and the time as zero.
    if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
    if (classSize) *classSize = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    if (index >= key.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = key.values[index];
    // The name is copied first; if it does not fit, type and data are left untouched.
    LONG rc = CopyName(v.name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    return CopyOut(v.data, v.type, data, dataSize);
  });
}

namespace qel {

// Open handles stay valid but from now on name the same paths in the new file. The file itself is
// not read until the next registry call.
void SetRegistryFile(const std::string& path) {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.configuredPath = path;
  s.cached = false;
}

std::string RegistryFilePath() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  return ResolvePath(s);
}

void ReloadRegistry() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  // Clearing this flag is what forces the read; open handles are not affected, as they hold only
  // paths.
  s.cached = false;
  s.tree = Tree{};
}

size_t OpenRegistryKeyCount() { return LiveHandleCount(HandleKind::RegistryKey); }

}  // namespace qel
