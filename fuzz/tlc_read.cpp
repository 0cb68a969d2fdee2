// libFuzzer target: arbitrary bytes as a TLC file, through the codec (flat and tiled) and
// through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/tlccodec.h"
#include "imagelib/tilecache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("tlc_read", ".tlc");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(TlcCodec::Read(path.c_str(), CodecParams()), fuzzkit::Rows::First);
  const uint8_t was = image_set_tiled_reading(1);
  fuzzkit::Drop(TlcCodec::Read(path.c_str(), CodecParams()), fuzzkit::Rows::First);
  image_set_tiled_reading(was);
  int32_t dims[2];
  uint16_t bits;
  TlcCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  fuzzkit::LoadThroughFrontEnd(path, kFormatTLC);
  return 0;
}
