// Reading samples of a picture's rows for the writers that convert them (EPS, PICT, SGI).
#pragma once

#include <cstdint>

#include "imagelib/image.h"

namespace samples {

// The 8-bit grey value of pixel x of a grey row of the given depth (set bits are white).
inline BYTE GreySample(const BYTE* row, int32_t bits, int32_t x) {
  switch (bits) {
    case 1: return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    case 2: return static_cast<BYTE>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case 4: return static_cast<BYTE>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case 16: return row[2 * x];  // grey byte, then alpha
    default: return row[x];
  }
}

inline bool IsGreyDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Byte offsets of red, green, blue and alpha (-1: none) in a colour pixel, and its size; false
// for layouts without colour or a depth that does not match the layout.
inline bool ColourOffsets(int32_t layout, int32_t bits, int o[4], int* stride) {
  switch (layout) {
    case kImageLayoutRGB: o[0] = 0, o[1] = 1, o[2] = 2, o[3] = -1, *stride = 3; return bits == 24;
    case kImageLayoutBGR: o[0] = 2, o[1] = 1, o[2] = 0, o[3] = -1, *stride = 3; return bits == 24;
    case kImageLayoutRGBA: o[0] = 0, o[1] = 1, o[2] = 2, o[3] = 3, *stride = 4; return bits == 32;
    case kImageLayoutABGR: o[0] = 3, o[1] = 2, o[2] = 1, o[3] = 0, *stride = 4; return bits == 32;
    default: return false;
  }
}

}  // namespace samples
