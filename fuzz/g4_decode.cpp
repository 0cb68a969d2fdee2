// libFuzzer target of the Group 4 decoder. The first two bytes pick the geometry (width 8 to
// 2048 in steps of 8, height 1 to 256); the rest is the coded data. A decoded bitmap must code
// and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagelib/codecs/g4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 8 * (1 + data[0]);
  const int32_t height = 1 + data[1];
  // An exact-size copy, so that any read past the input is caught.
  std::vector<uint8_t> input(data + 2, data + size);
  const size_t bytes = static_cast<size_t>(width / 8) * static_cast<size_t>(height);
  std::vector<uint8_t> out(bytes, 0);
  const uint8_t* in = input.empty() ? data : input.data();
  if (g4_decode(in, input.size(), width, height, out.data(), nullptr) == 0) return 0;
  if (g4_bytes_read() > input.size()) std::abort();
  std::vector<uint8_t> coded(g4_encode_bound(width, height));
  const uint64_t n = g4_encode_into(out.data(), out.size(), width, height, coded.data(), coded.size(), nullptr);
  if (n == 0) std::abort();
  std::vector<uint8_t> again(bytes, 0xA5);
  if (g4_decode(coded.data(), n, width, height, again.data(), nullptr) != bytes || again != out) std::abort();
  return 0;
}
