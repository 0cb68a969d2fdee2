// Drawing an outline held in the older form (polylines grouped by attribute records, text
// annotations with leaders and frames) through a host drawing interface: IDrawingSink for a
// loadee, ICGMWriter for a whole CGM file. The module manager supplies its outline settings in
// use (preserve colours, line thickness).
#pragma once

#include "annotation/outlinetypes.h"
#include "annotation/simplearray.h"
#include "resources/typelib/components.h"

struct OutlineDrawSettings {
  BOOL preserveColours = FALSE;
  INT lineThickness = 0;
};

// One group of pens and polylines: with preserve colours one pen per attribute record (its
// colour, drawing the next polylineCount polylines), else one colourless pen for every polyline;
// preserve colours without records draws as without. A group never draws more polylines than the
// outline has; indices past the end repeat the last polyline. E_FAIL without polylines or for a
// polyline without points; otherwise the first failure of the sink (an open group stays open).
HRESULT EmitOutlineVectors(const OutlinePolylines& polylines, const SimpleArray<OutlineAttrRecord>& attributes,
                           const OutlineDrawSettings& settings, IDrawingSink* sink);

// Leaders, fills, frames and texts of the annotation records, in one group; the per-annotation
// results are not examined. The result of the closing EndGroup, or the failure of BeginGroup.
HRESULT EmitOutlineAnnotations(const SimpleArray<OutlineAnnoRecord>& annotations, IDrawingSink* sink);

// Opens path on the writer, announces the fonts, sets the extents, begins the picture and draws
// the vectors and annotations, then closes it. False at the first failing step; the writer is then
// left as that step left it (possibly open).
bool WriteOutlineCGM(ICGMWriter* writer, const OutlinePolylines& polylines, const OutlineExtents& extents,
                     const SimpleArray<OutlineAttrRecord>& attributes,
                     const SimpleArray<OutlineAnnoRecord>& annotations, const OutlineDrawSettings& settings,
                     const char* path);
