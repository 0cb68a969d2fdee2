// CGM insets on the rendered page: the inset's CGM bytes drawn by the host's CGM rasteriser into
// the inset's rectangle, its text with the platform's glyphs.
#include "host/cgmraster.h"
#include "host/pagerender.h"

namespace vhost {

bool DrawCgmInset(const Entity& entity, const RECT& target, PageCanvas* canvas, std::string* why) {
  RasterTarget pixels{canvas->rgb.data(), canvas->width, canvas->height, 3 * canvas->width, false};
  std::string reason;
  if (DrawCgm(entity.cgm, pixels, target, &reason, PaintTextGlyphs)) return true;
  canvas->FrameRect(target, RGB(128, 128, 128));
  *why = "CGM inset " + std::to_string(entity.handle) + " drawn as its frame: " + reason;
  return false;
}

}  // namespace vhost
