// libFuzzer target: arbitrary bytes as a TLC file, through the codec (flat and tiled) and
// through the front end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "imagelib/tlccodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "imagelib/tilecache.h"
#include "platform/msgbox.h"

namespace {

void ReadAndDrop(const char* path) {
  if (ImagePtr* image = TlcCodec::Read(path, CodecParams())) {
    image->AddRef();
    if (image->size[1] > 0) image->GetRow(0);  // a tiled picture decodes a tile here
    image->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    image_set_text_sink([](ImageTextStream, const char*) {});
    return true;
  }();
  (void)quiet;
  static const std::string path = "/tmp/fuzz_tlc_read_" + std::to_string(getpid()) + ".tlc";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ReadAndDrop(path.c_str());
  const uint8_t was = image_set_tiled_reading(1);
  ReadAndDrop(path.c_str());
  image_set_tiled_reading(was);
  int32_t dims[2];
  uint16_t bits;
  TlcCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  ImageFile file;
  file.Load(path.c_str(), kFormatTLC, 0);
  return 0;
}
