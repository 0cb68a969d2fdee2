// libFuzzer target: arbitrary bytes as a tga file, through the codec and through the front end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "imagelib/targacodec.h"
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
  static const std::string path = "/tmp/fuzz_targa_read_" + std::to_string(getpid()) + ".tga";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  if (ImagePtr* image = TargaCodec::Read(path.c_str(), CodecParams())) {
    image->AddRef();
    image->Release();
  }
  int32_t dims[2];
  int32_t code;
  TargaCodec().GetInfo(path.c_str(), dims, &code);
  ImageFile file;
  file.Load(path.c_str(), kFormatTarga, 0);
  return 0;
}
