// libFuzzer target: arbitrary bytes as a TIFF file, through the codec (flat and into the tile
// cache), the probes and the front end.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/tilecache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::Start("tiff_read", ".tif");
  if (!fuzzkit::WriteInput(path, data, size)) return 0;

  for (uint8_t tiled : {0, 1}) {
    const uint8_t previous = image_set_tiled_reading(tiled);
    CodecParams params;
    params.page = size > 0 ? data[0] % 3 : 0;
    // Every row, so that tiles stored still coded are decoded too.
    fuzzkit::Drop(TiffCodec::Read(path.c_str(), params), fuzzkit::Rows::All);
    image_set_tiled_reading(previous);
  }
  int32_t dims[2];
  uint16_t bits;
  TiffCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  TiffCodec::CountPages(path.c_str(), CodecParams());
  fuzzkit::LoadThroughFrontEnd(path, kFormatTIFF);
  return 0;
}
