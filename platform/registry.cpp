// The registry stand-in: one tree per root, kept in memory and written to one text file in the
// registry editor's export form (platform/registryform.h).
#include "platform/registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/byteform.h"
#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/registryform.h"

namespace {

using qel::registry::AddSubkey;
using qel::registry::FindSubkey;
using qel::registry::FindValue;
using qel::registry::Key;
using qel::registry::kRootCount;
using qel::registry::SameName;
using qel::registry::Tree;
using qel::registry::Value;

constexpr size_t kMaxFileBytes = 64u << 20;  // a file above this is not one we wrote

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
  FileIdentity id;
  LONG error = ERROR_SUCCESS;
  if (!Identify(path, id, error)) return error;
  if (s.cached && s.cachedPath == path && s.identity == id) return s.bad ? ERROR_BADDB : ERROR_SUCCESS;
  Tree tree;
  bool bad = false;
  if (id.exists) {
    if (static_cast<uint64_t>(id.size) > kMaxFileBytes) {
      bad = true;
    } else {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        if (text.size() > kMaxFileBytes) break;
      }
      close(fd);
      auto parsed = text.size() > kMaxFileBytes ? std::nullopt : qel::registry::ParseRegistry(text);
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

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[256];
  const int n = getgroups(256, groups);
  return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// Whether the file's mode lets this user write it. The bits are read rather than asked of the
// kernel, so that a registry its owner made read-only stays so even for the superuser.
bool WritableByMode(const struct stat& st) {
  if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// Writes the tree to a temporary file beside the registry and renames it over the old one,
// which keeps its permissions; a file the user may not write is left alone.
LONG Store(State& s, const std::string& path, Tree tree) {
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    if (!WritableByMode(old)) return ERROR_ACCESS_DENIED;
    mode = old.st_mode & 07777;
  }
  std::string text;
  try {
    text = qel::registry::FormatRegistry(tree);
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(++s.tempCounter);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return ERROR_CANTWRITE;
  bool ok = WriteAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  FileIdentity id;
  LONG error = ERROR_SUCCESS;
  if (Identify(path, id, error)) {
    s.cached = true;
    s.cachedPath = path;
    s.identity = id;
    s.bad = false;
    s.tree = std::move(tree);
  } else {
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
  OpenKey target;
  bool created = false;
  LONG rc = ChangeKey(hkey, [&](Key& key, const OpenKey& at, bool& changed) -> LONG {
    target = at;
    Key* k = &key;
    for (const std::string& name : SplitPath(subKey)) {
      // A name the file cannot hold on its key line is refused rather than mangled.
      if (!qel::registry::WritableKeyName(name) || target.path.size() >= qel::registry::kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
      Key* next = FindSubkey(*k, name);
      if (next == nullptr) {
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
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hkey, LPCSTR subKey, PHKEY result) {
  return RegCreateKeyExA(hkey, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LSTATUS RegCloseKey(HKEY hkey) {
  if (hkey >= HKEY_CLASSES_ROOT && hkey < HKEY_CLASSES_ROOT + kRootCount) return ERROR_SUCCESS;
  return qel::CloseHandleToken(hkey, qel::HandleKind::RegistryKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY hkey, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    Value* v = FindValue(key, name ? name : "");
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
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
    auto it =
        std::find_if(key.values.begin(), key.values.end(), [&](const Value& v) { return SameName(v.name, valueName); });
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
  return ChangeKey(hkey,
                   [&](Key& key, const OpenKey&, bool& changed) { return DeleteBelow(key, subKey, false, changed); });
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

LSTATUS RegEnumKeyExA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD classSize,
                      FILETIME* lastWrite) {
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    if (index >= key.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    LONG rc = CopyName(key.subkeys[index].name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
    if (classSize) *classSize = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueA(HKEY hkey, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithKey(hkey, [&](Key& key, const OpenKey&) -> LONG {
    if (index >= key.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = key.values[index];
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

LSTATUS RegQueryDword(HKEY key, LPCSTR name, DWORD* value, DWORD* type) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  BYTE data[4] = {};
  DWORD size = sizeof data;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, type, data, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (size != sizeof data) return ERROR_INVALID_DATA;
  *value = LoadLe32(data);
  return ERROR_SUCCESS;
}

LSTATUS RegSetDword(HKEY key, LPCSTR name, DWORD value) {
  BYTE data[4];
  StoreLe32(data, value);
  return RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data);
}

}  // namespace qel
