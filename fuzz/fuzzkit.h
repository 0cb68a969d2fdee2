// Shared parts of the image reader fuzz targets: a library that shows nothing, the input as a
// file the readers can open (in the process's private folder, fuzz/fuzzfiles.h), and pictures
// read and released.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzzfiles.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"

namespace fuzzkit {

// Silences message boxes and text lines (a box would wait for an answer) and names the file this
// process writes its inputs to.
inline std::string Start(const char* target, const char* extension) {
  SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
  image_set_text_sink([](ImageTextStream, const char*) {});
  return PrivatePath(std::string(target) + extension);
}

// False when the file cannot be written; the input is then skipped.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  return WriteBytes(path, data, size);
}

// Which rows of a read picture are fetched before it goes: a tiled picture decodes its tiles
// only then.
enum class Rows { None, First, All };

// Releases what a reader returned, after fetching the rows asked for.
inline void Drop(ImagePtr* image, Rows rows = Rows::None) {
  if (!image) return;
  image->AddRef();
  if (rows == Rows::First && image->size[1] > 0) image->GetRow(0);
  if (rows == Rows::All)
    for (int32_t row = 0; row < image->size[1]; ++row) image->GetRow(row);
  image->Release();
}

// The same file through the front end.
inline void LoadThroughFrontEnd(const std::string& path, int32_t format) {
  ImageFile file;
  file.Load(path.c_str(), format, 0);
}

}  // namespace fuzzkit
