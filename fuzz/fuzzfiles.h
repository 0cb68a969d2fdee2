// The files a fuzz target writes (its inputs, a registry, temporary files) live in a folder of
// the process's own under /tmp, removed with everything in it when the process exits, so that
// long runs and replays leave nothing behind.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzkit {

namespace detail {
// Never destroyed: the exit handler still reads it after static objects have gone.
inline std::string* folder = nullptr;
inline void RemoveFolder() {
  std::error_code ignored;
  if (folder && !folder->empty()) std::filesystem::remove_all(*folder, ignored);
}
}  // namespace detail

// Made on first use; "" when no folder can be made (the target then skips its inputs).
inline const std::string& PrivateFolder() {
  if (!detail::folder) {
    char pattern[] = "/tmp/qel-fuzz-XXXXXX";
    detail::folder = new std::string(mkdtemp(pattern) ? pattern : "");
    if (!detail::folder->empty()) std::atexit(detail::RemoveFolder);
  }
  return *detail::folder;
}

// A path inside the private folder.
inline std::string PrivatePath(const std::string& name) {
  const std::string& folder = PrivateFolder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

// Writes the bytes to path; false when that fails (the input is then skipped).
inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzzkit
