// A 3D view's picture as a PNG file, at the view's own size, written as the module writes its
// captures (24-bit, through the image library).
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace vhost {

class View3D;

// E_FAIL (with *why) when the view does not render or the file cannot be written.
HRESULT WriteViewPng(View3D& view, const std::string& path, std::string* why = nullptr);

}  // namespace vhost
