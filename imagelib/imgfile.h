// The image library's raw file layer: counted byte input and output by handle.
// A handle is an opaque 32-bit token; 0 is never a valid handle and a closed token is never
// handed out again, so a stale handle can only fail, never reach another file.
// Positions and sizes are 32-bit: anything that would pass 4 GiB fails instead of wrapping.
#pragma once

#include "platform/wintypes.h"

using ImgFileHandle = HANDLE;

// All bits set: the failure value of img_file_seek and img_file_size.
constexpr DWORD IMG_FILE_ERROR = 0xFFFFFFFFu;

// Mode letters: "r..." read only (must exist), "r+" read/write (created when missing),
// "w..." read/write created or emptied, "a..." read/write, must not exist yet.
// Any other first letter is refused without touching the file system. Directories are refused.
ImgFileHandle img_file_open(const char* path, const char* mode);

// Bytes read; fewer at the end of the file; 0 at the end or on failure.
DWORD img_file_read(ImgFileHandle h, void* buffer, DWORD count);

// Bytes written; 0 on failure (or fewer than asked when the medium fills up).
DWORD img_file_write(ImgFileHandle h, const void* buffer, DWORD count);

// Origin 1: from the current position, 2: from the end, anything else: from the start.
// Returns the new position, IMG_FILE_ERROR on failure (the position is then unchanged).
DWORD img_file_seek(ImgFileHandle h, LONG offset, int origin);

// 0 on success, -1 on failure (also for a handle already closed).
int img_file_close(ImgFileHandle h);

// The file's size, IMG_FILE_ERROR on failure or when it does not fit 32 bits.
DWORD img_file_size(ImgFileHandle h);

// Maps the whole file read-only: 1 with base and size filled, 0 on failure (an empty file
// cannot be mapped).
int img_file_map(ImgFileHandle h, const void** base, DWORD* size);
void img_file_unmap(ImgFileHandle h, const void* base, DWORD size);

// The refusing twins of the mapping pair: a reader given these always reads by bytes.
int img_file_nomap(ImgFileHandle h, const void** base, DWORD* size);
void img_file_nounmap(ImgFileHandle h, const void* base, DWORD size);

// Closes a handle on every exit path of its scope.
class ScopedImgFile {
 public:
  explicit ScopedImgFile(ImgFileHandle h) : h_(h) {}
  ~ScopedImgFile() {
    if (h_) img_file_close(h_);
  }
  // Closes now; false when the close failed, which for a written file means lost data.
  bool Close() {
    const ImgFileHandle h = h_;
    h_ = 0;
    return h == 0 || img_file_close(h) == 0;
  }
  ScopedImgFile(const ScopedImgFile&) = delete;
  ScopedImgFile& operator=(const ScopedImgFile&) = delete;

 private:
  ImgFileHandle h_;
};
