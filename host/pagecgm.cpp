// CGM insets on the rendered page. Until the CGM rasteriser is in, a CGM inset shows as its
// frame, and the page names it as not drawn.
#include "host/pagerender.h"

namespace vhost {

bool DrawCgmInset(const Entity& entity, const RECT& target, PageCanvas* canvas, std::string* why) {
  canvas->FrameRect(target, RGB(128, 128, 128));
  *why = "CGM inset " + std::to_string(entity.handle) + " drawn as its frame (no CGM rasteriser)";
  return false;
}

}  // namespace vhost
