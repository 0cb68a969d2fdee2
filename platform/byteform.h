// Little-endian byte forms: appenders, loads and stores at an offset, and a writer and a cursor
// bounded by the bytes they were given. Every persisted form of the project is read and written
// through these, byte by byte and without alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wintypes.h"

namespace qel {

inline UI2 LoadLe16(const BYTE* p) { return static_cast<UI2>(p[0] | p[1] << 8); }

inline UI4 LoadLe32(const BYTE* p) {
  return static_cast<UI4>(p[0]) | static_cast<UI4>(p[1]) << 8 | static_cast<UI4>(p[2]) << 16 |
         static_cast<UI4>(p[3]) << 24;
}

inline uint64_t LoadLe64(const BYTE* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}

inline void StoreLe16(BYTE* p, UI2 v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

inline void StoreLe32(BYTE* p, UI4 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

inline void StoreLe64(BYTE* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

inline void PutU16(std::vector<BYTE>& out, UI2 v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

inline void PutU32(std::vector<BYTE>& out, UI4 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

inline void PutU64(std::vector<BYTE>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

inline void PutDouble(std::vector<BYTE>& out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  PutU64(out, bits);
}

inline void PutBytes(std::vector<BYTE>& out, const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  out.insert(out.end(), p, p + size);
}

// Writes into a block of fixed size, the caller's: every write fails, and writes nothing, when
// fewer bytes are left than it needs.
class ByteWriter {
 public:
  ByteWriter(BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Fits(uint64_t n) const { return n <= size_ - pos_; }
  bool U8(BYTE v) {
    BYTE* at = nullptr;
    if (!Reserve(1, &at)) return false;
    *at = v;
    return true;
  }
  bool U16(UI2 v) {
    BYTE* at = nullptr;
    if (!Reserve(2, &at)) return false;
    StoreLe16(at, v);
    return true;
  }
  bool U32(UI4 v) {
    BYTE* at = nullptr;
    if (!Reserve(4, &at)) return false;
    StoreLe32(at, v);
    return true;
  }
  bool U64(uint64_t v) {
    BYTE* at = nullptr;
    if (!Reserve(8, &at)) return false;
    StoreLe64(at, v);
    return true;
  }
  bool Double(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return U64(bits);
  }
  bool Bytes(const void* from, size_t n) {
    BYTE* at = nullptr;
    if (!Reserve(n, &at)) return false;
    if (n) std::memcpy(at, from, n);
    return true;
  }
  // Hands out the next n bytes for the caller to fill, and moves past them.
  bool Reserve(size_t n, BYTE** at) {
    if (!Fits(n)) return false;
    *at = data_ + pos_;
    pos_ += n;
    return true;
  }
  // The bytes after the form carry no meaning; they are zero rather than stale memory.
  void ZeroRest() {
    if (size_ > pos_) std::memset(data_ + pos_, 0, size_ - pos_);
  }
  size_t Left() const { return size_ - pos_; }
  size_t Position() const { return pos_; }

 private:
  BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Every read fails, and moves nothing, when fewer bytes are left than it needs.
class ByteCursor {
 public:
  ByteCursor(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool U8(BYTE* v) {
    if (size_ - pos_ < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  bool U16(UI2* v) {
    if (size_ - pos_ < 2) return false;
    *v = LoadLe16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool U32(UI4* v) {
    if (size_ - pos_ < 4) return false;
    *v = LoadLe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    if (size_ - pos_ < 8) return false;
    *v = LoadLe64(data_ + pos_);
    pos_ += 8;
    return true;
  }
  bool Double(double* d) {
    uint64_t bits = 0;
    if (!U64(&bits)) return false;
    std::memcpy(d, &bits, sizeof *d);
    return true;
  }
  // Points *at into the buffer; nothing is copied.
  bool Bytes(size_t n, const BYTE** at) {
    if (size_ - pos_ < n) return false;
    *at = data_ + pos_;
    pos_ += n;
    return true;
  }
  bool Copy(void* to, size_t n) {
    const BYTE* at = nullptr;
    if (!Bytes(n, &at)) return false;
    if (n) std::memcpy(to, at, n);
    return true;
  }
  bool Skip(size_t n) {
    const BYTE* at = nullptr;
    return Bytes(n, &at);
  }
  size_t Left() const { return size_ - pos_; }
  size_t Position() const { return pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qel
