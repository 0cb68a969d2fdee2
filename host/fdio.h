// Whole-buffer reads and writes on a file descriptor, for the host's file readers and writers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vhost {

// Reads until size bytes are in, the file ends or a read fails (interrupted reads are retried);
// the count read. errno is the failing read's.
inline size_t ReadFully(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, at + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Writes until size bytes are out or a write fails (interrupted writes are retried); the count
// written. errno is the failing write's.
inline size_t WriteFully(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, at + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace vhost
