/*
 * Turns an outline's polylines and text annotations into calls on a drawing sink, and can run both
 * passes into one CGM file. Each pass opens a group, hands the sink attribute records and then the
 * shapes that follow them, so setting attributes after drawing would change the result. The group
 * value filled by BeginGroup goes by address to each draw call of that pass. Polyline failures
 * stop the work at once, while failures of single annotation calls are passed over.
 */
#include "annotation/outlinecgm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/kernel.h"

namespace {

// A null colour gives three zero words; otherwise the signed words are cast to ULONG without any
// range check.
CGMPenRecord Pen(const int32_t colour[3], float width) {
  CGMPenRecord pen{};
  pen.v0 = -1;
  for (int k = 0; k < 3; ++k) pen.colour[k] = colour ? static_cast<ULONG>(colour[k]) : 0u;
  pen.v24 = 1;
  pen.lineWidth = width;
  return pen;
}

// The sink takes x and y as separate arrays, so the points are split into two temporary vectors.
// Their allocation can throw, which is why this is called from within CatchToHResult.
HRESULT DrawOne(const OutlinePolyline& line, ULONG* group, IDrawingSink* sink) {
  if (line.count() < 1) return E_FAIL;
  std::vector<double> x(static_cast<size_t>(line.count())), y(x.size());
  for (int k = 0; k < line.count(); ++k) {
    x[static_cast<size_t>(k)] = line[k].x;
    y[static_cast<size_t>(k)] = line[k].y;
  }
  return sink->DrawPolyline(group, static_cast<ULONG>(line.count()), x.data(), y.data());
}

}  // namespace

HRESULT EmitOutlineVectors(const OutlinePolylines& polylines, const SimpleArray<OutlineAttrRecord>& attributes,
                           const OutlineDrawSettings& settings, IDrawingSink* sink) {
  if (!sink) return E_POINTER;
  return qel::CatchToHResult([&]() -> HRESULT {
    ULONG group = 0;
    if (HRESULT hr = sink->BeginGroup(&group); FAILED(hr)) return hr;
    const int total = polylines.count();
    if (total == 0) return E_FAIL;
    const float width = static_cast<float>(settings.lineThickness);
    // Preserve colours without any record would draw nothing of a non-empty outline.
    const bool perRecord = settings.preserveColours && attributes.GetCount() > 0;
    const int groups = perRecord ? attributes.GetCount() : 1;
    // 64-bit because the sum over the groups can pass the int range: each record may add up to
    // total.
    int64_t next = 0;
    for (int g = 0; g < groups; ++g) {
      const OutlineAttrRecord* record = perRecord ? &attributes[g] : nullptr;
      // A stored count is capped at the outline's own size: past the end only the last
      // polyline repeats, and a huge count must not mean billions of draw calls.
      const int64_t draws = record ? std::clamp<int64_t>(record->polylineCount, 0, total) : total;
      const CGMPenRecord pen = Pen(record ? record->colour : nullptr, width);
      if (HRESULT hr = sink->SetLineAttributes(CGM_PEN_RECORD_SIZE, &pen); FAILED(hr)) return hr;
      for (int64_t k = 0; k < draws; ++k) {
        // The minimum is taken before the cast so that the value fits an int. With 3 polylines and
        // records counting 2 and 5, the first draws 0 and 1; the second is capped at 3 draws, asks
        // for 2, 3 and 3, and so draws polyline 2 three times.
        const int index = polylines.clampIndex(static_cast<int>(std::min<int64_t>(next + k, total)));
        if (HRESULT hr = DrawOne(polylines[index], &group, sink); FAILED(hr)) return hr;
      }
      next += draws;
    }
    sink->EndGroup();
    return S_OK;
  });
}

// An empty array still opens and closes a group.
HRESULT EmitOutlineAnnotations(const SimpleArray<OutlineAnnoRecord>& annotations, IDrawingSink* sink) {
  if (!sink) return E_POINTER;
  return qel::CatchToHResult([&]() -> HRESULT {
    ULONG group = 0;
    if (HRESULT hr = sink->BeginGroup(&group); FAILED(hr)) return hr;
    sink->SetLineWidth(2.0f);
    sink->SetLineWidth(1.0f);
    for (const OutlineAnnoRecord& a : annotations) {
      const CGMPenRecord pen = Pen(a.lineColour, 0.0f);
      sink->SetLineAttributes(CGM_PEN_RECORD_SIZE, &pen);
      const double lx[2] = {a.leaderStartX, a.leaderEndX}, ly[2] = {a.leaderStartY, a.leaderEndY};
      sink->DrawPolyline(&group, 2, lx, ly);

      CGMFillRecord fill{};
      fill.v0 = -1;
      fill.v4 = 1;
      for (int k = 0; k < 3; ++k) fill.colour[k] = static_cast<ULONG>(a.lineColour[k]);
      fill.v28 = 1;
      sink->SetFillAttributes(CGM_FILL_RECORD_SIZE, &fill);
      CGMPictureRecord picture{};
      picture.v0 = -1;
      picture.v60 = 1;
      sink->SetPictureAttributes(CGM_PICTURE_RECORD_SIZE, &picture);

      double w = std::fabs(double{a.boxX2} - a.boxX1);
      const double hb = std::fabs(double{a.boxY2} - a.boxY1);
      double x0 = a.boxX1;
      double y = a.boxY2;
      // 92 percent of the stored height, cut to a whole number: 12 gives 11.
      const int64_t th = static_cast<int64_t>(std::trunc(a.textHeight * 0.92));
      // The insets also shift the text's midpoint. For x from 10 to 50, a box gives 13 + 36 / 2 =
      // 31 and a circle 12 + 35 / 2 = 29.5, against 30 without a frame.
      if (a.frameKind == 1) {
        sink->DrawRectangle(&group, a.boxX1, a.boxY1, a.boxX2, a.boxY2);
        x0 += 3;
        y -= 6;
        w -= 4;
      } else if (a.frameKind == 2) {
        // Taken before w is narrowed for the text. The radius depends on the width alone, so in a
        // box wider than high the circle reaches beyond it vertically.
        const double r = w / 2;
        sink->DrawCircle(&group, a.boxX1 + r, a.boxY1 + hb / 2, r);
        const int64_t lines = 1 + std::count(a.text.str().begin(), a.text.str().end(), '\r');
        // Starts half the text block away from the box's middle, in whole units: three lines of
        // height 11 give 33 / 2 = 16.
        y = static_cast<double>(lines * th / 2) + (a.boxY1 + hb / 2);
        x0 += 2;
        w -= 5;
      }

      const std::string font = a.fontName.str();  // the record's own copy for this call
      const char empty[1] = {0};
      CGMTextRecord text{};
      text.v0 = -1;
      for (int k = 0; k < 3; ++k) text.colour[k] = static_cast<ULONG>(a.textColour[k]);
      text.v24 = 0;
      // The record holds only pointers, so font and empty must outlive the SetTextAttributes call.
      text.fontName = font.c_str();
      text.altText = empty;
      text.v36 = 2;
      text.v40 = 1.0f;
      text.height = static_cast<float>(th);
      text.v52 = 1.0f;
      text.v64 = -1.0f;
      text.v72 = 2;
      text.v76 = 2;
      text.v100 = -1;
      text.v128 = 1;
      sink->SetTextAttributes(CGM_TEXT_RECORD_SIZE, &text);
      const std::u16string units = qel::Utf8ToUtf16(a.text.str());
      sink->DrawText(&group, x0 + w / 2, y, 0.0, w, hb, units.c_str(), 1);
    }
    return sink->EndGroup();
  });
}

// An outline without polylines makes this false even when there are annotations, since the vector
// pass fails first and neither the annotations nor Close are reached.
bool WriteOutlineCGM(ICGMWriter* writer, const OutlinePolylines& polylines, const OutlineExtents& extents,
                     const SimpleArray<OutlineAttrRecord>& attributes,
                     const SimpleArray<OutlineAnnoRecord>& annotations, const OutlineDrawSettings& settings,
                     const char* path) {
  if (!writer || !path) return false;
  HRESULT hr = qel::CatchToHResult([&]() -> HRESULT {
    if (HRESULT h = writer->Open(path); FAILED(h)) return h;
    // Runs before BeginPicture, once per annotation, so a font used twice is announced twice. Only
    // fontName is filled in, and the smaller font record size is passed.
    for (const OutlineAnnoRecord& a : annotations) {
      const std::string font = a.fontName.str();
      CGMTextRecord announce{};
      announce.fontName = font.c_str();
      writer->SetTextAttributes(CGM_FONT_RECORD_SIZE, &announce);
    }
    writer->SetExtents(extents.left, extents.right, extents.top, extents.bottom);
    ULONG picture = 0;
    if (HRESULT h = writer->BeginPicture(&picture); FAILED(h)) return h;
    CGMPictureRecord whole{};
    whole.v0 = 2;
    whole.v24 = 1;
    if (HRESULT h = writer->SetPictureAttributes(CGM_PICTURE_RECORD_SIZE, &whole); FAILED(h)) return h;
    if (HRESULT h = EmitOutlineVectors(polylines, attributes, settings, writer); FAILED(h)) return h;
    if (HRESULT h = EmitOutlineAnnotations(annotations, writer); FAILED(h)) return h;
    return writer->Close();
  });
  return SUCCEEDED(hr);
}
