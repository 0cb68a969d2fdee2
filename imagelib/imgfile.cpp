/*
 * Wraps POSIX file descriptors behind numbered tokens and keeps positions and sizes within 32
 * bits. img_file_open enters a descriptor in the shared HandleTable; reading, writing, seeking,
 * sizing and mapping look it up there by token, and img_file_close takes it out. Reads, writes and
 * seeks work on the descriptor's own file position. The table's mutex guards the lookup alone, not
 * the input or output that follows, so a handle must not be closed while another thread still uses
 * it.
 */
#include "imagelib/imgfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace {

// Files past this size or position are outside the layer's 32-bit range. The all-bits-set
// value itself is the failure result, so the last usable position is one below it.
constexpr uint64_t kLimit = 0xFFFFFFFFull;

class HandleTable {
 public:
  ImgFileHandle Add(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ == 0) return 0;  // every token has been used once; never reuse one
    ImgFileHandle h = next_++;
    fds_.emplace(h, fd);
    return h;
  }
  int Find(ImgFileHandle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(h);
    return it == fds_.end() ? -1 : it->second;
  }
  // Taking the descriptor out before it is closed lets one caller have it; a second close of the
  // same token gets -1.
  int Remove(ImgFileHandle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(h);
    if (it == fds_.end()) return -1;
    int fd = it->second;
    fds_.erase(it);
    return fd;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<ImgFileHandle, int> fds_;
  ImgFileHandle next_ = 1;
};

HandleTable& Table() {
  // A plain static, so that unloading the module that holds the library frees it too.
  static HandleTable table;
  return table;
}

// Letters after the first are ignored, except a '+' directly behind 'r'. O_EXCL makes 'a' fail
// when the path exists.
int ModeFlags(const char* mode) {
  if (!mode) return -1;
  switch (mode[0]) {
    case 'r':
      return mode[1] == '+' ? (O_RDWR | O_CREAT) : O_RDONLY;
    case 'w':
      return O_RDWR | O_CREAT | O_TRUNC;
    case 'a':
      return O_RDWR | O_CREAT | O_EXCL;
    default:
      return -1;
  }
}

off_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }

}  // namespace

ImgFileHandle img_file_open(const char* path, const char* mode) {
  int flags = ModeFlags(mode);
  if (flags < 0 || !path || !*path) return 0;
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat st;
  // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return 0;
  }
  ImgFileHandle h = Table().Add(fd);
  if (h == 0) close(fd);
  return h;
}

DWORD img_file_read(ImgFileHandle h, void* buffer, DWORD count) {
  int fd = Table().Find(h);
  if (fd < 0 || !buffer || count == 0) return 0;
  off_t pos = Position(fd);
  if (pos < 0 || static_cast<uint64_t>(pos) >= kLimit) return 0;
  uint64_t room = kLimit - static_cast<uint64_t>(pos);
  // A read is shortened at the limit: at position 0xFFFFFFF0 the room is 15 bytes.
  if (count > room) count = static_cast<DWORD>(room);
  auto* p = static_cast<uint8_t*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  return done;
}

DWORD img_file_write(ImgFileHandle h, const void* buffer, DWORD count) {
  int fd = Table().Find(h);
  if (fd < 0 || !buffer || count == 0) return 0;
  off_t pos = Position(fd);
  // Unlike a read, a write that would pass the limit is refused whole, before a byte is written.
  if (pos < 0 || static_cast<uint64_t>(pos) + count > kLimit) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  return done;
}

DWORD img_file_seek(ImgFileHandle h, LONG offset, int origin) {
  int fd = Table().Find(h);
  if (fd < 0) return IMG_FILE_ERROR;
  int64_t base = 0;
  if (origin == 1) {
    off_t pos = Position(fd);
    if (pos < 0) return IMG_FILE_ERROR;
    base = pos;
  } else if (origin == 2) {
    struct stat st;
    if (fstat(fd, &st) != 0) return IMG_FILE_ERROR;
    base = st.st_size;
  }
  // Summing in 64 bits keeps a negative or oversized target visible: size 100, origin 2 and offset
  // -10 give 90, while offset -101 gives -1 and fails before the position moves.
  int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) >= kLimit) return IMG_FILE_ERROR;
  if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return IMG_FILE_ERROR;
  return static_cast<DWORD>(target);
}

int img_file_close(ImgFileHandle h) {
  int fd = Table().Remove(h);
  if (fd < 0) return -1;
  // The descriptor is gone even when close reports an error; retrying could close another file.
  return close(fd) == 0 ? 0 : -1;
}

DWORD img_file_size(ImgFileHandle h) {
  int fd = Table().Find(h);
  if (fd < 0) return IMG_FILE_ERROR;
  struct stat st;
  // A size equal to the limit is refused too, as it would read as IMG_FILE_ERROR.
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) >= kLimit) return IMG_FILE_ERROR;
  return static_cast<DWORD>(st.st_size);
}

int img_file_map(ImgFileHandle h, const void** base, DWORD* size) {
  if (!base || !size) return 0;
  DWORD n = img_file_size(h);
  if (n == IMG_FILE_ERROR || n == 0) return 0;
  int fd = Table().Find(h);
  void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return 0;
  *base = p;
  *size = n;
  return 1;
}

// The mapping outlives its handle, so h plays no part; base and size must be the pair img_file_map
// filled in.
void img_file_unmap(ImgFileHandle h, const void* base, DWORD size) {
  if (base && size) munmap(const_cast<void*>(base), size);
}

int img_file_nomap(ImgFileHandle h, const void** base, DWORD* size) { return 0; }

void img_file_nounmap(ImgFileHandle h, const void* base, DWORD size) {}
