// libFuzzer target: arbitrary bytes as a TIFF file, through the codec (flat and into the tile
// cache), the probes and the front end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "imagelib/tiffcodec.h"
#include "imagelib/tilecache.h"
#include "platform/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    image_set_text_sink([](ImageTextStream, const char*) {});
    return true;
  }();
  (void)quiet;
  static const std::string path = "/tmp/fuzz_tiff_read_" + std::to_string(getpid()) + ".tif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  for (uint8_t tiled : {0, 1}) {
    const uint8_t previous = image_set_tiled_reading(tiled);
    CodecParams params;
    params.page = size > 0 ? data[0] % 3 : 0;
    if (ImagePtr* image = TiffCodec::Read(path.c_str(), params)) {
      image->AddRef();
      // Touch every row so that tiles stored still coded are decoded too.
      for (int32_t row = 0; row < image->size[1]; ++row) image->GetRow(row);
      image->Release();
    }
    image_set_tiled_reading(previous);
  }
  int32_t dims[2];
  uint16_t bits;
  TiffCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  TiffCodec::CountPages(path.c_str(), CodecParams());
  ImageFile file;
  file.Load(path.c_str(), kFormatTIFF, 0);
  return 0;
}
