// Reading samples of a picture's rows: the one table of channel positions per colour layout, and
// the grey samples the writers that convert rows (EPS, PICT, SGI) need.
#pragma once

#include <cstdint>

#include "imagelib/image.h"

namespace samples {

// The 8-bit grey value of pixel x of a grey row of the given depth (set bits are white).
inline BYTE GreySample(const BYTE* row, int32_t bits, int32_t x) {
  switch (bits) {
    case 1:
      return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    case 2:
      return static_cast<BYTE>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case 4:
      return static_cast<BYTE>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case 16:
      return row[2 * x];  // grey byte, then alpha
    default:
      return row[x];
  }
}

inline bool IsGreyDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Byte positions of R, G, B and A (-1: none) in one pixel of a colour layout, and its size.
struct ChannelOrder {
  int r, g, b, a, stride;
};
inline bool ChannelOrderOf(int32_t layout, ChannelOrder& o) {
  switch (layout) {
    case kImageLayoutRGB:
      o = {0, 1, 2, -1, 3};
      return true;
    case kImageLayoutBGR:
      o = {2, 1, 0, -1, 3};
      return true;
    case kImageLayoutRGBA:
      o = {0, 1, 2, 3, 4};
      return true;
    case kImageLayoutABGR:
      o = {3, 2, 1, 0, 4};
      return true;
    default:
      return false;
  }
}

// The same as offsets o[0..3] and a size; false for layouts without colour or a depth that does
// not match the layout.
inline bool ColourOffsets(int32_t layout, int32_t bits, int o[4], int* stride) {
  ChannelOrder c;
  if (!ChannelOrderOf(layout, c)) return false;
  o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a, *stride = c.stride;
  return bits == c.stride * 8;
}

}  // namespace samples
