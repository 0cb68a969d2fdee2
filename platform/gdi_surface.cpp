// Surfaces, rectangle lists and the pixel helpers that every drawing call goes through.
#include <algorithm>
#include <new>

#include "platform/gdi_internal.h"

namespace qel::win {

// The sides are tested before the product, so w * h is computed only for sides within kMaxSide,
// and in 64 bits. Zero sides are allowed.
bool SizeFits(int64_t w, int64_t h) {
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Every pixel becomes `fill`, so nothing of the earlier picture survives a success. Width and
// height change only after the buffer is filled and keep their values on failure.
bool Surface::Resize(int32_t w, int32_t h, COLORREF fill) {
  if (!SizeFits(w, h)) return false;
  try {
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

// Each rectangle that meets the cut is replaced by up to four pieces that do not overlap:
// full-width bands above and below, then the rests to the left and right. Cutting {2, 3, 5, 6}
// from {0, 0, 10, 10} leaves {0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 2, 6} and {5, 3, 10, 6}.
void SubtractRect(std::vector<RECT>& rects, const RECT& cut) {
  if (cut.left >= cut.right || cut.top >= cut.bottom) return;
  std::vector<RECT> out;
  out.reserve(rects.size() + 4);
  for (const RECT& r : rects) {
    RECT i;
    if (!IntersectRect(&i, &r, &cut)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  rects.swap(out);
}

void IntersectRects(std::vector<RECT>& rects, const RECT& with) {
  std::vector<RECT> out;
  for (const RECT& r : rects) {
    RECT i;
    if (IntersectRect(&i, &r, &with)) out.push_back(i);
  }
  rects.swap(out);
}

}  // namespace qel::win

namespace qel::win::gdi {

// The clip in surface coordinates.
std::vector<RECT> Clip(const Dc& dc) {
  if (dc.dead || !dc.surface) return {};
  std::vector<RECT> clip = dc.baseClip;
  qel::win::IntersectRects(clip, RECT{0, 0, dc.surface->width, dc.surface->height});
  // The user clip is a union, so each of its rectangles is intersected with the base clip
  // separately and the results are collected. With the flag set and an empty list, nothing remains
  // to draw on.
  if (dc.hasUserClip) {
    std::vector<RECT> out;
    for (const RECT& u : dc.userClip) {
      std::vector<RECT> part = clip;
      qel::win::IntersectRects(part, u);
      out.insert(out.end(), part.begin(), part.end());
    }
    clip.swap(out);
  }
  return clip;
}

RECT ToSurface(const Dc& dc, RECT r) {
  // The corners are put in order first, because IntersectRect treats a rectangle with left > right
  // as empty.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  OffsetRect(&r, dc.origin.x, dc.origin.y);
  return r;
}

void Fill(const Dc& dc, const RECT& logical, COLORREF colour) {
  Surface& s = *dc.surface;
  ForEachPixel(dc, logical, [&](LONG x, LONG y) {
    s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = colour;
  });
}

bool Visible(const Dc& dc, LONG sx, LONG sy) {
  for (const RECT& c : Clip(dc))
    if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom) return true;
  return false;
}

// There is no range check here. The index holds for points inside Clip(dc), which is bounded by
// the surface.
COLORREF& PixelRef(const Dc& dc, LONG sx, LONG sy) {
  return dc.surface->pixels[static_cast<size_t>(sy) * static_cast<size_t>(dc.surface->width) + static_cast<size_t>(sx)];
}

// The caller passes a clip it has already built, so plotting many points does not rebuild it for
// each one as Visible does.
void Plot(const Dc& dc, const std::vector<RECT>& clip, int x, int y, COLORREF colour) {
  LONG sx = x + dc.origin.x, sy = y + dc.origin.y;
  for (const RECT& c : clip)
    if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom) {
      PixelRef(dc, sx, sy) = colour;
      return;
    }
}
}  // namespace qel::win::gdi
