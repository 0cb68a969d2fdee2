// libFuzzer target: arbitrary bytes as a tga file, through the codec and through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/targacodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("targa_read", ".tga");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(TargaCodec::Read(path.c_str(), CodecParams()));
  int32_t dims[2];
  int32_t code;
  TargaCodec().GetInfo(path.c_str(), dims, &code);
  fuzzkit::LoadThroughFrontEnd(path, kFormatTarga);
  return 0;
}
