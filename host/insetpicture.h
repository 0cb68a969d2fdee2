// What the image import tool keeps of the file it imports: an image decoded through the image
// library into R, G, B, A rows (top first), or a CGM file's bytes.
#pragma once

#include <string>

#include "host/document2d.h"

namespace vhost {

// Limits of an imported picture.
constexpr int32_t kInsetMaxSide = 16384;
constexpr int64_t kInsetMaxPixels = int64_t{1} << 24;
constexpr size_t kInsetMaxCgmBytes = 64u * 1024u * 1024u;

// Fills the entity's picture (image) or CGM bytes (cgm, by kind). False with the reason when the
// file cannot be read, is not a picture the library reads, or passes the limits.
bool LoadInsetContent(const std::string& path, Entity* entity, std::string* why);

}  // namespace vhost
