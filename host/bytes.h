// Little-endian byte forms of the host's own persisted data (view sessions, host session
// files, metadata records): appenders, and a reader bounded by the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wintypes.h"

namespace vhost {

inline void PutU16(std::vector<BYTE>& out, UI2 v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

inline void PutU32(std::vector<BYTE>& out, UI4 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

inline void PutDouble(std::vector<BYTE>& out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(bits >> (8 * i)));
}

// Every read fails, and moves nothing, when fewer bytes are left than it needs.
class ByteCursor {
 public:
  ByteCursor(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool U16(UI2* v) {
    if (size_ - pos_ < 2) return false;
    *v = static_cast<UI2>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U32(UI4* v) {
    if (size_ - pos_ < 4) return false;
    *v = static_cast<UI4>(data_[pos_]) | static_cast<UI4>(data_[pos_ + 1]) << 8 |
         static_cast<UI4>(data_[pos_ + 2]) << 16 | static_cast<UI4>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool Double(double* d) {
    if (size_ - pos_ < 8) return false;
    UI4 lo = 0, hi = 0;
    U32(&lo);
    U32(&hi);
    const uint64_t bits = static_cast<uint64_t>(hi) << 32 | lo;
    std::memcpy(d, &bits, sizeof *d);
    return true;
  }
  bool Bytes(size_t n, const BYTE** at) {
    if (size_ - pos_ < n) return false;
    *at = data_ + pos_;
    pos_ += n;
    return true;
  }
  size_t Left() const { return size_ - pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace vhost
