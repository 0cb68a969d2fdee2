/*
 * Renders a 3D view at its own width and height, wraps the pixels in a reference-counted 24-bit
 * picture and has the image library save that as PNG, giving a reason in words on failure.
 */
#include "host/viewpng.h"

#include <new>

#include "host/view3d.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"

namespace vhost {

HRESULT WriteViewPng(View3D& view, const std::string& path, std::string* why) {
  auto refuse = [&](HRESULT hr, const char* text) {
    if (why) *why = text;
    return hr;
  };
  const View3DState& state = view.State();
  Frame frame;
  if (!view.Render(state.width, state.height, &frame)) return refuse(E_OUTOFMEMORY, "the view does not render");
  const int32_t size[2] = {frame.width, frame.height};
  // Rows bottom first, padded to 4 bytes: the image library's own 24-bit layout.
  ImagePtr* picture = new (std::nothrow) ImagePtr(size, 24, kImageLayoutBGR, frame.pixels.data(), false);
  if (picture == nullptr) return refuse(E_OUTOFMEMORY, "no memory for the picture");
  // This reference keeps the picture alive while the ImageFile uses it; the inner scope ends the
  // ImageFile before the matching Release.
  picture->AddRef();
  bool ok = false;
  if (!picture->allocFailed && picture->pixels != nullptr) {
    ImageFile file(picture);
    ok = file.Save(path.c_str(), kFormatPNG) == 1;
  }
  picture->Release();
  return ok ? S_OK : refuse(E_FAIL, "the PNG file could not be written");
}

}  // namespace vhost
