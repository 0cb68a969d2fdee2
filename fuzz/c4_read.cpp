// libFuzzer target: arbitrary bytes as a C4 file, through the codec (flat and tiled) and
// through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/c4codec.h"
#include "imagelib/tilecache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("c4_read", ".c4");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(C4Codec::Read(path.c_str(), CodecParams()), fuzzkit::Rows::First);
  const uint8_t was = image_set_tiled_reading(1);
  fuzzkit::Drop(C4Codec::Read(path.c_str(), CodecParams()), fuzzkit::Rows::First);
  image_set_tiled_reading(was);
  int32_t dims[2];
  uint16_t bits;
  C4Codec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  fuzzkit::LoadThroughFrontEnd(path, kFormatC4);
  return 0;
}
