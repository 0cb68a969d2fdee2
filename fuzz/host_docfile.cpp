// libFuzzer target: arbitrary bytes as the host's 2D document file. A refusal must say why; a
// file that reads must hold pictures whose bytes match their sizes, within the limits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/document2dfile.h"
#include "host/insetpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> bytes(data, data + size);  // exactly the bytes given, so a read past them is caught
  bytes.reserve(1);
  vhost::DocumentFileContent content;
  std::string why;
  if (!vhost::ParseDocumentFile(bytes.data(), bytes.size(), &content, &why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (content.options.layers.empty() || content.entities.size() != content.options.layers.size()) std::abort();
  for (const auto& layer : content.entities)
    for (const vhost::Entity& e : layer) {
      if (e.rgba.size() != static_cast<size_t>(e.pixelWidth) * static_cast<size_t>(e.pixelHeight) * 4) std::abort();
      if (static_cast<int64_t>(e.pixelWidth) * e.pixelHeight > vhost::kInsetMaxPixels) std::abort();
    }
  return 0;
}
