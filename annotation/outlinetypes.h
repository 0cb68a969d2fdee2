// The outline drawing in memory: polylines of points, the drawing's extents, and the
// attribute and text-annotation records that the host's outline component fills.
#pragma once

#include <cstdint>

#include "annotation/kxvec.h"
#include "support/qelstring.h"

// One point of a polyline, in the drawing's own units.
struct OutlinePoint {
  float x = 0.0f;
  float y = 0.0f;
};
static_assert(sizeof(OutlinePoint) == 8);

using OutlinePolyline = KxVecBase<OutlinePoint>;
using OutlinePolylines = KxVecBase<KxVecBase<OutlinePoint>>;

struct OutlineExtents {
  double left = 0.0;
  double right = 0.0;
  double top = 0.0;
  double bottom = 0.0;
};

// One attribute group, fields in their persisted order. Only `flags`, `colour` and
// `polylineCount` mean something to the module; the rest is carried unchanged.
struct OutlineAttrRecord {
  uint32_t flags = 0;              // field 0: bits 0 to 10 are separate flags
  int32_t carried1 = 0;            // field 1
  int32_t colour[3] = {};          // fields 2 to 4: pen colour words, passed on as they are
  int32_t carried5to8[4] = {};     // fields 5 to 8
  int8_t carried9 = 0;             // field 9: a single signed byte
  int32_t carried10to20[11] = {};  // fields 10 to 20
  int32_t polylineCount = 0;       // field 21: consecutive polylines this group draws
};

// One text annotation of the outline drawing, fields in their persisted order.
struct OutlineAnnoRecord {
  float leaderStartX = 0.0f;
  float leaderStartY = 0.0f;
  float boxX1 = 0.0f;
  float boxY1 = 0.0f;
  float leaderEndX = 0.0f;
  float leaderEndY = 0.0f;
  CQELString text;  // lines separated by "\r"
  CQELString fontName;
  int32_t carried[4] = {};
  int32_t textHeight = 0;
  int32_t textColour[3] = {};
  int32_t frameKind = 0;  // 1 box, 2 circle, anything else no frame
  int32_t carriedAfterFrame = 0;
  float boxX2 = 0.0f;
  float boxY2 = 0.0f;
  int32_t lineColour[3] = {};  // leader, frame and fill
};
