// The one size check every reader makes right after parsing a header, before any pixel memory
// is asked for: width, height and bits per pixel become row bytes and total bytes in 64-bit
// arithmetic, and negative sizes or buffers over 2^31 - 1 bytes are refused.
#pragma once

#include <cstdint>

// The largest pixel buffer (and row) the library allocates.
constexpr int64_t kImageMaxBytes = 0x7FFFFFFF;

struct ImageSizeCheck {
  bool ok = false;         // false: refused; rowBytes and totalBytes are then 0
  int32_t rowBytes = 0;    // (bits x width + 7) / 8 rounded up to a multiple of 4
  int64_t totalBytes = 0;  // rowBytes x height
};

// Row bytes of one row; -1 when the size is negative or the row passes the limit.
constexpr int64_t image_checked_row_bytes(int64_t width, int64_t bits) {
  if (width < 0 || bits < 0 || width > kImageMaxBytes || bits > 0xFFFF) return -1;
  int64_t b = (bits * width + 7) / 8;  // at most 2^47: no overflow
  b = (b + 3) & ~int64_t{3};
  return b > kImageMaxBytes ? -1 : b;
}

// Checks a picture of width x height at bits per pixel.
constexpr ImageSizeCheck image_check_size(int64_t width, int64_t height, int64_t bits) {
  ImageSizeCheck out;
  if (height < 0 || height > kImageMaxBytes) return out;
  const int64_t row = image_checked_row_bytes(width, bits);
  if (row < 0) return out;
  const int64_t total = row * height;  // both below 2^31: no overflow
  if (total > kImageMaxBytes) return out;
  out.ok = true;
  out.rowBytes = static_cast<int32_t>(row);
  out.totalBytes = total;
  return out;
}
