// libFuzzer target: arbitrary bytes as a bmp file, through the codec and through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/bmpcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("bmp_read", ".bmp");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(BmpCodec::Read(path.c_str(), CodecParams()));
  int32_t dims[2];
  uint16_t bits;
  BmpCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  BmpSetExpandToRgb(true);
  fuzzkit::Drop(BmpCodec::Read(path.c_str(), CodecParams()));
  BmpSetExpandToRgb(false);
  fuzzkit::LoadThroughFrontEnd(path, kFormatBMP);
  return 0;
}
