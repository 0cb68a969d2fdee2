// libFuzzer target: arbitrary bytes as a GIF file, through the codec and through the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/gifcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("gif_read", ".gif");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  fuzzkit::Drop(GifCodec::Read(path.c_str(), CodecParams()));
  int32_t dims[2];
  uint16_t bits;
  GifCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  fuzzkit::LoadThroughFrontEnd(path, kFormatGIF);
  return 0;
}
