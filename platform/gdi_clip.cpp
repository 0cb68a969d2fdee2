// Clip regions of device contexts.
#include "platform/gdi_internal.h"

using namespace qel::win::gdi;

// ---- clipping ---------------------------------------------------------------------------------

namespace {
int RegionKind(const std::vector<RECT>& clip) {
  if (clip.empty()) return NULLREGION;
  return clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

// The region's rectangle is copied into the DC in surface coordinates, so the region can be
// deleted straight afterwards. Handle 0 drops the user clip; a handle that isn't a region returns
// ERROR and leaves the clip as it was.
int SelectClipRgn(HDC h, HRGN region) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return ERROR;
  if (region == 0) {
    dc->hasUserClip = false;
    dc->userClip.clear();
  } else {
    GdiObject* r = Obj(region, ObjKind::Region);
    if (r == nullptr) return ERROR;
    dc->hasUserClip = true;
    dc->userClip = {ToSurface(*dc, r->rect)};
  }
  return RegionKind(Clip(*dc));
}

int IntersectClipRect(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return ERROR;
  RECT s = ToSurface(*dc, {left, top, right, bottom});
  if (!dc->hasUserClip) {
    dc->hasUserClip = true;
    dc->userClip = {s};
  } else {
    qel::win::IntersectRects(dc->userClip, s);
  }
  return RegionKind(Clip(*dc));
}

int ExcludeClipRect(HDC h, int left, int top, int right, int bottom) {
  Dc* dc = FindDc(h);
  if (dc == nullptr) return ERROR;
  // With no user clip there is nothing to cut from, so the rectangle is taken out of a copy of the
  // base clip.
  if (!dc->hasUserClip) {
    dc->hasUserClip = true;
    dc->userClip = dc->baseClip;
  }
  qel::win::SubtractRect(dc->userClip, ToSurface(*dc, {left, top, right, bottom}));
  return RegionKind(Clip(*dc));
}

int GetClipBox(HDC h, RECT* box) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || box == nullptr) return ERROR;
  std::vector<RECT> clip = Clip(*dc);
  RECT b{0, 0, 0, 0};
  // UnionRect ignores empty rectangles, so the zero start adds nothing. With {10, 5, 20, 15} and
  // {30, 10, 40, 25} the union is {10, 5, 40, 25}; origin (10, 5) turns it into the logical box
  // {0, 0, 30, 20}.
  for (const RECT& r : clip) UnionRect(&b, &b, &r);
  if (!clip.empty()) OffsetRect(&b, -dc->origin.x, -dc->origin.y);
  *box = b;
  return RegionKind(clip);
}

BOOL RectVisible(HDC h, const RECT* rect) {
  Dc* dc = FindDc(h);
  if (dc == nullptr || rect == nullptr) return FALSE;
  RECT s = ToSurface(*dc, *rect);
  for (const RECT& c : Clip(*dc)) {
    RECT i;
    if (IntersectRect(&i, &s, &c)) return TRUE;
  }
  return FALSE;
}

BOOL PtVisible(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  return dc != nullptr && Visible(*dc, x + dc->origin.x, y + dc->origin.y);
}
