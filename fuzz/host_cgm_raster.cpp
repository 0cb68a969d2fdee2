// libFuzzer target: arbitrary bytes as a CGM file drawn by the host's rasteriser into a small
// rectangle partly off its pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "host/cgmraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<BYTE> cgm(data, data + size);
  std::vector<BYTE> pixels(48 * 32 * 3, 0xFF);
  vhost::RasterTarget target{pixels.data(), 48, 32, 48 * 3, true};
  std::string error;
  vhost::DrawCgm(cgm, target, RECT{-8, 4, 40, 40}, &error);
  return 0;
}
