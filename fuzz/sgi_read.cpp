// libFuzzer target: arbitrary bytes as an SGI file, through the codec and through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/sgicodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("sgi_read", ".sgi");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(SgiCodec::Read(path.c_str(), CodecParams()));
  int32_t dims[2];
  uint16_t bits;
  SgiCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  fuzzkit::LoadThroughFrontEnd(path, kFormatSGI);
  return 0;
}
