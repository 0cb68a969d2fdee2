// libFuzzer target: arbitrary bytes as a GIF file, through the codec and through the front end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "imagelib/gifcodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    image_set_text_sink([](ImageTextStream, const char*) {});
    return true;
  }();
  (void)quiet;
  static const std::string path = "/tmp/fuzz_gif_read_" + std::to_string(getpid()) + ".gif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  if (ImagePtr* image = GifCodec::Read(path.c_str(), CodecParams())) {
    image->AddRef();
    image->Release();
  }
  int32_t dims[2];
  uint16_t bits;
  GifCodec::GetInfo(path.c_str(), CodecParams(), dims, &bits);
  ImageFile file;
  file.Load(path.c_str(), kFormatGIF, 0);
  return 0;
}
