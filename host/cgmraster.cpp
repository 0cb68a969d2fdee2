/*
 * Draws the first picture of a binary CGM into a rectangle of a 24-bit pixel buffer. DrawCgm has
 * ReadCgmElements split the bytes, then Decode turns the elements into a Picture, a list of shapes
 * that each carry a copy of the style in force when they were read. Drawing starts only after the
 * whole list has decoded, so a refused file leaves the pixels as they were. Shapes are then mapped
 * from VDC to pixels and handed to Raster, which clips them. Text goes to the caller's painter, or
 * to PaintTextBoxes when there is none.
 */
#include "host/cgmraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/cgmout.h"
#include "platform/textrender.h"

namespace vhost {
namespace {

// The coordinate encodings that can be read. Decode keeps one choice for integer and one for real,
// and the VDC type picks between them.
enum class Vdc { Int16, Int32, Fixed32, Float32, Float64 };

// One parameter list, read with the file's precisions; every read is bounded.
class Params {
 public:
  // Keeps a reference to the bytes, so it must not outlive the element it reads.
  Params(const std::vector<BYTE>& p, Vdc vdc) : p_(p), vdc_(vdc) {}
  // at_ never passes the end, because each read checks here before it advances; the subtraction
  // therefore cannot wrap.
  bool Left(size_t n) const { return p_.size() - at_ >= n; }
  bool Int16(int* v) {
    if (!Left(2)) return false;
    *v = static_cast<int16_t>(p_[at_] << 8 | p_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool U8(int* v) {
    if (!Left(1)) return false;
    *v = p_[at_++];
    return true;
  }
  bool U32(uint32_t* v) {
    if (!Left(4)) return false;
    *v = uint32_t{p_[at_]} << 24 | uint32_t{p_[at_ + 1]} << 16 | uint32_t{p_[at_ + 2]} << 8 | p_[at_ + 3];
    at_ += 4;
    return true;
  }
  // A real at the default precision: 32-bit fixed point, 16 whole and 16 fraction bits.
  bool Real(double* v) {
    // The upper half is signed and the fraction is always added, the inverse of the encoder's
    // floor: FF FE C0 00 is -2 + 0.75 = -1.25.
    uint32_t w = 0;
    if (!U32(&w)) return false;
    *v = static_cast<int16_t>(w >> 16) + (w & 0xFFFF) / 65536.0;
    return true;
  }
  bool Point(double* x, double* y) { return VdcValue(x) && VdcValue(y); }
  bool VdcValue(double* v) {
    uint32_t w = 0;
    int i = 0;
    switch (vdc_) {
      case Vdc::Int16:
        if (!Int16(&i)) return false;
        *v = i;
        return true;
      case Vdc::Int32:
        if (!U32(&w)) return false;
        *v = static_cast<int32_t>(w);
        return true;
      case Vdc::Fixed32:
        return Real(v);
      case Vdc::Float32: {
        if (!U32(&w)) return false;
        float f;
        // The bits were assembled high byte first into an integer, so copying them gives the right
        // float whatever the machine's byte order.
        std::memcpy(&f, &w, 4);
        *v = f;
        // NaN and infinity count as malformed, which keeps them out of the extent and the scaling
        // later.
        return std::isfinite(*v);
      }
      case Vdc::Float64: {
        uint32_t lo = 0;
        if (!U32(&w) || !U32(&lo)) return false;
        const uint64_t bits = uint64_t{w} << 32 | lo;
        std::memcpy(v, &bits, 8);
        return std::isfinite(*v);
      }
    }
    return false;
  }
  bool Colour(COLORREF* c) {
    int r = 0, g = 0, b = 0;
    if (!U8(&r) || !U8(&g) || !U8(&b)) return false;
    *c = RGB(r, g, b);
    return true;
  }
  bool String(std::string* s) {
    int n = 0;
    if (!U8(&n)) return false;
    if (n == 255) {  // the long form: a 15-bit length (continuation not used by short texts)
      int hi = 0, lo = 0;
      if (!U8(&hi) || !U8(&lo)) return false;
      // The bytes FF 01 2C announce 300 characters. The top bit of the length, the continuation
      // flag, is masked off.
      n = (hi & 0x7F) << 8 | lo;
    }
    if (!Left(static_cast<size_t>(n))) return false;
    s->assign(reinterpret_cast<const char*>(p_.data() + at_), static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
  }
  // The size of an x, y pair, which Decode uses to get a point count from a parameter length. It
  // has to match what two calls of VdcValue consume.
  size_t PointBytes() const {
    switch (vdc_) {
      case Vdc::Int16:
        return 4;
      case Vdc::Int32:
      case Vdc::Fixed32:
      case Vdc::Float32:
        return 8;
      case Vdc::Float64:
        return 16;
    }
    return 4;
  }
  size_t Remaining() const { return p_.size() - at_; }

 private:
  const std::vector<BYTE>& p_;
  Vdc vdc_;
  size_t at_ = 0;
};

enum class Op { Polyline, Polygon, Rectangle, Circle, Text };

// The attributes in force at one moment. Decode keeps a running copy and stores it in each shape,
// so a later attribute element does not recolour earlier shapes. A charHeight of 0 means that none
// was given, and DrawCgm then picks one.
struct Style {
  COLORREF line = 0, fill = 0, text = 0;
  double lineWidth = 1.0;
  bool solid = false;
  double charHeight = 0;
  int horizontal = 0, vertical = 0;
};

// One primitive, ready to map. xy holds two values per point for lines and polygons, four for a
// rectangle (two opposite corners in any order), three for a circle and two for text.
struct Shape {
  Op op;
  std::vector<double> xy;  // VDC points; a circle is centre and radius
  std::string text;
  Style style;
};

// What Decode hands to DrawCgm. The extent starts as the integer default, 0 to 32767 both ways,
// and becomes 0 to 1 if the file switches to real VDC before setting an extent.
struct Picture {
  bool realVdc = false;
  double x0 = 0, y0 = 0, x1 = 32767, y1 = 32767;
  bool haveBackground = false;
  COLORREF background = RGB(255, 255, 255);
  std::vector<Shape> shapes;
};

// Returns false in every case, so callers can report and leave in one statement.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Runs through the elements in order, holding precisions and style as state. A malformed or
// unsupported value among the elements it reads ends it with false; elements it has no case for
// are skipped.
bool Decode(const std::vector<CgmElement>& elements, Picture* pic, std::string* error) {
  Vdc intVdc = Vdc::Int16, realVdc = Vdc::Fixed32;
  bool extentSet = false, inPicture = false, pictureDone = false;
  Style style;
  for (size_t n = 0; n < elements.size(); ++n) {
    const CgmElement& e = elements[n];
    // Worked out anew for each element, so a change of type or precision applies from the next
    // element on. Both precisions are kept, so they may be set before or after the VDC type.
    const Vdc vdc = pic->realVdc ? realVdc : intVdc;
    Params p(e.params, vdc);
    const std::string where = "element " + std::to_string(n) + " (class " + std::to_string(e.elementClass) + ", id " +
                              std::to_string(e.id) + ")";
    auto bad = [&] { return Fail(error, "malformed " + where); };
    // Class and id in one number for the switch: class 4, id 11 is 0x040B. An id has 7 bits, so it
    // cannot run into the class.
    const int key = e.elementClass << 8 | e.id;
    // What follows the first picture is not parsed here, so a malformed or unsupported element
    // there does not stop the drawing.
    if (pictureDone && key != 0x0002 && key != 0x0003) continue;  // only the first picture is drawn
    switch (key) {
      case 0x0003:  // BEGIN PICTURE
        if (pictureDone) continue;
        inPicture = true;
        break;
      case 0x0005:  // END PICTURE
        if (inPicture) pictureDone = true;
        inPicture = false;
        break;
      case 0x0103: {  // VDC TYPE
        int t = 0;
        if (!p.Int16(&t) || (t != 0 && t != 1)) return bad();
        pic->realVdc = t == 1;
        // Without an extent the far corner would stay at 32767, and a real picture drawn in 0 to 1
        // would shrink to a dot.
        if (!extentSet && pic->realVdc) pic->x1 = pic->y1 = 1.0;
        break;
      }
      case 0x0107: {  // COLOUR PRECISION
        int bits = 0;
        if (!p.Int16(&bits)) return bad();
        // Params::Colour reads one byte per component, so another precision would misplace every
        // later byte of the element.
        if (bits != 8) return Fail(error, "colour precision " + std::to_string(bits) + " is not read");
        break;
      }
      case 0x0302: {  // VDC INTEGER PRECISION
        int bits = 0;
        if (!p.Int16(&bits)) return bad();
        if (bits == 16)
          intVdc = Vdc::Int16;
        else if (bits == 32)
          intVdc = Vdc::Int32;
        else
          return Fail(error, "VDC integer precision " + std::to_string(bits) + " is not read");
        break;
      }
      case 0x0303: {  // VDC REAL PRECISION
        int form = 0, a = 0, b = 0;
        if (!p.Int16(&form) || !p.Int16(&a) || !p.Int16(&b)) return bad();
        // Form 1 is fixed point with whole and fraction bits. Form 0 is floating point, where the
        // first count includes the sign: 9 and 23 make 32 bits, 12 and 52 make 64.
        if (form == 1 && a == 16 && b == 16)
          realVdc = Vdc::Fixed32;
        else if (form == 0 && a == 9 && b == 23)
          realVdc = Vdc::Float32;
        else if (form == 0 && a == 12 && b == 52)
          realVdc = Vdc::Float64;
        else
          return Fail(error, "VDC real precision is not read");
        break;
      }
      case 0x0202: {  // COLOUR SELECTION MODE
        int mode = 0;
        if (!p.Int16(&mode)) return bad();
        if (mode != 1) return Fail(error, "indexed colour is not read");
        break;
      }
      case 0x0206: {  // VDC EXTENT
        double x0, y0, x1, y1;
        if (!p.Point(&x0, &y0) || !p.Point(&x1, &y1)) return bad();
        // DrawCgm divides by both differences, so neither may be zero. Corners in reversed order
        // are accepted and mirror the picture.
        if (x0 == x1 || y0 == y1) return Fail(error, "empty VDC extent");
        pic->x0 = x0, pic->y0 = y0, pic->x1 = x1, pic->y1 = y1;
        extentSet = true;
        break;
      }
      case 0x0207:  // BACKGROUND COLOUR
        if (!p.Colour(&pic->background)) return bad();
        // Without this element DrawCgm paints no background, and the pixels already in the target
        // show between the shapes.
        pic->haveBackground = true;
        break;
      case 0x0503:  // LINE WIDTH (scaled)
        // Read as fixed point whatever the VDC type, just as the encoder writes it.
        if (!p.Real(&style.lineWidth)) return bad();
        break;
      case 0x0504:
        if (!p.Colour(&style.line)) return bad();
        break;
      case 0x050E:
        if (!p.Colour(&style.text)) return bad();
        break;
      case 0x050F:
        if (!p.VdcValue(&style.charHeight)) return bad();
        break;
      case 0x0512:
        // The two continuous alignment values that follow in the element are not read, since
        // nothing here uses them.
        if (!p.Int16(&style.horizontal) || !p.Int16(&style.vertical)) return bad();
        break;
      case 0x0516: {
        int s = 0;
        if (!p.Int16(&s)) return bad();
        // Every style but solid is drawn as an outline.
        style.solid = s == 1;
        break;
      }
      case 0x0517:
        if (!p.Colour(&style.fill)) return bad();
        break;
      case 0x0401:    // POLYLINE
      case 0x0407: {  // POLYGON
        // Attributes are accepted before a picture begins, but primitives are not.
        if (!inPicture) return Fail(error, where + " outside a picture");
        // The division rounds down, so spare bytes too few for another point are ignored. With
        // 16-bit integers, 12 parameter bytes are 3 points.
        const size_t count = p.Remaining() / p.PointBytes();
        // FillPolygon reads the first point without checking, so this minimum has to hold before a
        // shape is stored.
        if (count < (key == 0x0401 ? 2u : 3u)) return bad();
        Shape s{key == 0x0401 ? Op::Polyline : Op::Polygon, {}, {}, style};
        s.xy.resize(2 * count);
        for (size_t i = 0; i < count; ++i)
          if (!p.Point(&s.xy[2 * i], &s.xy[2 * i + 1])) return bad();
        pic->shapes.push_back(std::move(s));
        break;
      }
      case 0x040B: {  // RECTANGLE
        if (!inPicture) return Fail(error, where + " outside a picture");
        Shape s{Op::Rectangle, std::vector<double>(4), {}, style};
        if (!p.Point(&s.xy[0], &s.xy[1]) || !p.Point(&s.xy[2], &s.xy[3])) return bad();
        pic->shapes.push_back(std::move(s));
        break;
      }
      case 0x040C: {  // CIRCLE
        if (!inPicture) return Fail(error, where + " outside a picture");
        Shape s{Op::Circle, std::vector<double>(3), {}, style};
        if (!p.Point(&s.xy[0], &s.xy[1]) || !p.VdcValue(&s.xy[2])) return bad();
        pic->shapes.push_back(std::move(s));
        break;
      }
      case 0x0404: {  // TEXT
        if (!inPicture) return Fail(error, where + " outside a picture");
        Shape s{Op::Text, std::vector<double>(2), {}, style};
        int final = 0;
        // The final flag must be present but has no effect: each text element becomes a shape of
        // its own.
        if (!p.Point(&s.xy[0], &s.xy[1]) || !p.Int16(&final) || !p.String(&s.text)) return bad();
        pic->shapes.push_back(std::move(s));
        break;
      }
      default:
        break;
    }
  }
  // A file that ends inside its picture still passes; only one where no picture began is refused.
  if (!pictureDone && !inPicture) return Fail(error, "no picture");
  return true;
}

// Paints into the target with every pixel held to the clip rectangle. The clip itself is not
// compared with the target, so whoever creates a Raster must pass one that lies within it; DrawCgm
// does this by intersecting. The target is held by reference and must outlive the Raster.
class Raster {
 public:
  Raster(RasterTarget& t, const RECT& clip) : t_(t), clip_(clip) {}

  void Put(int x, int y, COLORREF c) {
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
    // Row 0 is at the start of the buffer. stride is in bytes and may exceed three per pixel, so
    // rows are found through it and not through the width.
    BYTE* px = t_.pixels + static_cast<size_t>(y) * static_cast<size_t>(t_.stride) + 3 * static_cast<size_t>(x);
    px[0] = t_.bgr ? GetBValue(c) : GetRValue(c);
    px[1] = GetGValue(c);
    px[2] = t_.bgr ? GetRValue(c) : GetBValue(c);
  }

  void Span(int y, double xa, double xb, COLORREF c) {
    if (y < clip_.top || y >= clip_.bottom) return;
    int from = 0, to = 0;
    // A pixel is painted when its centre lies between xa and xb: from 2 to 5 the centres 2.5, 3.5
    // and 4.5 qualify, so pixels 2, 3 and 4 are painted. The clip's right edge is exclusive, hence
    // the -1.
    if (!Range(std::ceil(xa - 0.5), std::floor(xb - 0.5), clip_.left, clip_.right - 1, &from, &to)) return;
    for (int x = from; x <= to; ++x) Put(x, y, c);
  }

  void FillRect(double l, double t, double r, double b, COLORREF c) {
    int y0 = 0, y1 = 0;
    // Rows follow the same centre rule as Span, so a height from 0 to 10 covers rows 0 to 9.
    if (!Range(std::ceil(t - 0.5), std::floor(b - 0.5), clip_.top, clip_.bottom - 1, &y0, &y1)) return;
    for (int y = y0; y <= y1; ++y) Span(y, l, r, c);
  }

  // A line of `width` pixels from end to end, both included, clipped first.
  void Line(double ax, double ay, double bx, double by, int width, COLORREF c) {
    // The box is wider than the clip by more than half the brush, so a thick line running just
    // outside still shows its inner edge. Clipping first also bounds the steps of the loop below
    // and keeps the rounded ends within int for far-off points.
    const double pad = width + 1;
    if (!Clip(ax, ay, bx, by, clip_.left - pad, clip_.top - pad, clip_.right + pad, clip_.bottom + pad)) return;
    int x0 = static_cast<int>(std::lround(ax)), y0 = static_cast<int>(std::lround(ay));
    const int x1 = static_cast<int>(std::lround(bx)), y1 = static_cast<int>(std::lround(by));
    // Bresenham's algorithm with dy kept negative, so one error term serves every slope. From
    // (0,0) to (3,1) it visits (0,0), (1,0), (2,1) and (3,1).
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // The square brush reaches from lo to hi around the centre: width 1 gives 0 to 0, width 3
    // gives -1 to 1, and width 4 gives -1 to 2.
    const int lo = -(width - 1) / 2, hi = width / 2;
    for (int err = dx + dy;;) {
      for (int u = lo; u <= hi; ++u)
        for (int v = lo; v <= hi; ++v) Put(x0 + u, y0 + v, c);
      // Tested after painting, so the last point is included and a line of no length still leaves
      // one dot.
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }

  // Even-odd fill of a closed polygon, sampled at pixel centres.
  void FillPolygon(const std::vector<double>& pts, COLORREF c) {
    // pts must hold at least one point. The extremes found below limit the work to rows that the
    // polygon can touch.
    const size_t n = pts.size() / 2;
    double top = pts[1], bottom = pts[1];
    for (size_t i = 0; i < n; ++i) top = std::min(top, pts[2 * i + 1]), bottom = std::max(bottom, pts[2 * i + 1]);
    int y0 = 0, y1 = 0;
    if (!Range(std::floor(top), std::ceil(bottom), clip_.top, clip_.bottom - 1, &y0, &y1)) return;
    std::vector<double> xs;
    for (int y = y0; y <= y1; ++y) {
      const double cy = y + 0.5;
      xs.clear();
      // j trails i and starts at the last point, so the closing edge is covered without repeating
      // the first point in the list.
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double yi = pts[2 * i + 1], yj = pts[2 * j + 1];
        // A vertex exactly on the sample line counts as below it for both of its edges, so it is
        // not counted twice by mistake. Horizontal edges never pass the test, which also keeps yj
        // - yi from being zero.
        if ((yi > cy) != (yj > cy)) xs.push_back(pts[2 * i] + (cy - yi) * (pts[2 * j] - pts[2 * i]) / (yj - yi));
      }
      std::sort(xs.begin(), xs.end());
      // A closed outline crosses a row an even number of times, so the sorted crossings pair up
      // into inside stretches. Where a polygon overlaps itself twice, the area stays empty.
      for (size_t k = 0; k + 1 < xs.size(); k += 2) Span(y, xs[k], xs[k + 1], c);
    }
  }

  void FillEllipse(double cx, double cy, double rx, double ry, COLORREF c) {
    int y0 = 0, y1 = 0;
    if (!Range(std::floor(cy - ry), std::ceil(cy + ry), clip_.top, clip_.bottom - 1, &y0, &y1)) return;
    for (int y = y0; y <= y1; ++y) {
      // d is the row centre's distance from the middle as a share of ry. With cy = 5.5 and both
      // radii 5, row 2 gives d = -0.6 and a half width of 4.
      const double d = (y + 0.5 - cy) / ry;
      if (std::fabs(d) > 1) continue;
      const double half = rx * std::sqrt(1 - d * d);
      Span(y, cx - half, cx + half, c);
    }
  }

  void Ellipse(double cx, double cy, double rx, double ry, int width, COLORREF c) {
    // Enough segments that no chord strays a pixel from the curve; bounded for huge radii,
    // whose visible part is clipped anyway.
    const int steps = static_cast<int>(std::clamp(std::max(rx, ry) * 2, 16.0, 4096.0));
    double px = cx + rx, py = cy;
    // The last angle is a full turn, so the final segment ends at the starting point, up to
    // rounding, and closes the outline.
    for (int i = 1; i <= steps; ++i) {
      const double a = 2 * M_PI * i / steps;
      const double qx = cx + rx * std::cos(a), qy = cy + ry * std::sin(a);
      Line(px, py, qx, qy, width, c);
      px = qx, py = qy;
    }
  }

  RasterTarget& Target() { return t_; }
  const RECT& ClipRect() const { return clip_; }

 private:
  // [a, b] within [lo, hi], as integers; false when empty. Done in doubles first, so far-off
  // coordinates never overflow an int.
  static bool Range(double a, double b, int lo, int hi, int* from, int* to) {
    a = std::max<double>(a, lo);
    b = std::min<double>(b, hi);
    // Written as a negation so that a NaN on either side also counts as empty and never reaches
    // the casts.
    if (!(a <= b)) return false;
    *from = static_cast<int>(a);
    *to = static_cast<int>(b);
    return true;
  }

  // Liang-Barsky: false when nothing of the segment is inside the box.
  static bool Clip(double& ax, double& ay, double& bx, double& by, double l, double t, double r, double b) {
    // u0 and u1 bound the part of the segment still inside, as shares of its length. Each side of
    // the box can only raise u0 or lower u1, and once they cross nothing is left.
    double u0 = 0, u1 = 1;
    const double dx = bx - ax, dy = by - ay;
    // p is the speed towards a side and q the room left before it. From (-10,0) to (10,0) with l =
    // 0, the left side has p = -20 and q = -10, so the visible part starts at u = 0.5, which is x
    // = 0.
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {ax - l, r - ax, ay - t, b - ay};
    for (int i = 0; i < 4; ++i) {
      if (p[i] == 0) {
        // The segment runs parallel to this side, so it is either wholly beyond it or not limited
        // by it.
        if (q[i] < 0) return false;
      } else {
        const double u = q[i] / p[i];
        if (p[i] < 0)
          u0 = std::max(u0, u);
        else
          u1 = std::min(u1, u);
        if (u0 > u1) return false;
      }
    }
    // The new start waits in temporaries because the new end is still computed from the old ax and
    // ay.
    const double nax = ax + u0 * dx, nay = ay + u0 * dy;
    bx = ax + u1 * dx, by = ay + u1 * dy;
    ax = nax, ay = nay;
    return true;
  }

  RasterTarget& t_;
  RECT clip_;
};

}  // namespace

// Stands in for glyphs with one filled box per byte, on cells 0.6 of the height wide. It needs no
// font, and clip must lie within the target.
void PaintTextBoxes(RasterTarget& target, const RECT& clip, const CgmText& text) {
  Raster r(target, clip);
  const double h = std::max(1.0, text.height), cell = 0.6 * h;
  const double width = cell * double(text.text.size());
  // x is the left edge by default; centre and right alignment move it back by half or all of the
  // width.
  double left = text.x;
  if (text.horizontal == 2)
    left -= width / 2;
  else if (text.horizontal == 3)
    left -= width;
  // The base line sits 0.8 of the height below the top. Alignments 0 and 4 keep this value, while
  // top and cap put the top at y.
  double top = text.y - 0.8 * h;  // base line
  if (text.vertical == 1 || text.vertical == 2)
    top = text.y;
  else if (text.vertical == 3)
    top = text.y - h / 2;
  else if (text.vertical == 5)
    top = text.y - h;
  for (size_t i = 0; i < text.text.size(); ++i) {
    if (text.text[i] == ' ') continue;
    const double x = left + cell * double(i);
    // One pixel is left free on each side so that neighbouring boxes stay apart: at height 10 a
    // cell is 6 wide and its box 4.
    r.FillRect(x + 1, top + 1, x + cell - 1, top + h - 1, text.colour);
  }
}

// Draws real glyphs, blended over what is already in the target. Its parameters are those DrawCgm
// passes to a painter. As in PaintTextBoxes, clip must lie within the target.
void PaintTextGlyphs(RasterTarget& target, const RECT& clip, const CgmText& text) {
  const int em = static_cast<int>(std::clamp<double>(std::lround(text.height), qel::text::kMinEm, qel::text::kMaxEm));
  std::u32string codepoints;
  // The cast matters where char is signed: byte E9 must become code point E9, not a huge value
  // from a negative number.
  for (char c : text.text) codepoints.push_back(static_cast<unsigned char>(c));  // ISO 8859-1
  // The width is summed before anything is drawn, because centre and right alignment need it to
  // find the starting point.
  int width = 0;
  for (char32_t c : codepoints) width += qel::text::AdvanceOf(c, em);
  const qel::text::FontMetrics m = qel::text::Metrics(em);
  double left = text.x;
  if (text.horizontal == 2)
    left -= width / 2.0;
  else if (text.horizontal == 3)
    left -= width;
  double top = text.y - m.ascent;  // base line
  if (text.vertical == 1 || text.vertical == 2)
    top = text.y;
  else if (text.vertical == 3)
    top = text.y - m.height / 2.0;
  else if (text.vertical == 5)
    top = text.y - m.height;
  // Far off the target the text cannot show; the plot below clips the rest.
  if (std::fabs(left) > 1e6 || std::fabs(top) > 1e6) return;
  const COLORREF c = text.colour;
  // left and top are within a million here, so the conversions to int cannot overflow.
  qel::text::RenderText(codepoints, static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), em,
                        [&](int x, int y, uint8_t coverage) {
                          // The callback writes straight to the buffer without going through
                          // Raster, so it has to do its own clipping.
                          if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
                          BYTE* px = target.pixels + static_cast<size_t>(y) * static_cast<size_t>(target.stride) +
                                     3 * static_cast<size_t>(x);
                          const BYTE want[3] = {target.bgr ? GetBValue(c) : GetRValue(c), GetGValue(c),
                                                target.bgr ? GetRValue(c) : GetBValue(c)};
                          // Coverage 255 gives exactly the text colour and 0 leaves the pixel
                          // alone. The 127 rounds to nearest: black at coverage 128 over 255 gives
                          // 127.
                          for (int k = 0; k < 3; ++k)
                            px[k] = static_cast<BYTE>((want[k] * coverage + px[k] * (255 - coverage) + 127) / 255);
                        });
}

bool DrawCgm(const std::vector<BYTE>& cgm, RasterTarget& target, const RECT& rect, std::string* error,
             const CgmTextPainter& painter) {
  // Rows must hold at least three bytes per pixel; this also turns away a negative stride, which
  // the row arithmetic could not use.
  if (!target.pixels || target.width <= 0 || target.height <= 0 || target.stride < 3 * target.width)
    return Fail(error, "no pixels to draw into");
  std::vector<CgmElement> elements;
  if (!ReadCgmElements(cgm, &elements, error)) return false;
  Picture pic;
  if (!Decode(elements, &pic, error)) return false;

  // rect may reach past the target. Only the clip is cut back; the scales below use the whole
  // rect, so a picture partly off the target is cropped, not squeezed.
  const RECT clip{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, target.width),
                  std::min<LONG>(rect.bottom, target.height)};
  // Nothing would show, which is a success. The file has been decoded by now, so a malformed one
  // fails even when it is out of view.
  if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
  Raster r(target, clip);
  // The first VDC corner is the lower left of the rectangle, the second its upper right.
  const double sx = (rect.right - rect.left) / (pic.x1 - pic.x0);
  const double sy = (rect.bottom - rect.top) / (pic.y1 - pic.y0);
  // VDC y grows upwards and pixel rows grow downwards, so Y measures from the second corner. With
  // an extent of 0 to 100 on rows 10 to 210 the scale is 2, and y = 25 lands on 10 + 75 * 2 = 160.
  auto X = [&](double x) { return rect.left + (x - pic.x0) * sx; };
  auto Y = [&](double y) { return rect.top + (pic.y1 - y) * sy; };
  // The line width is used directly as a number of pixels, not scaled with the picture. At least 1
  // keeps thin lines visible, and at most 64 bounds the brush.
  auto Width = [](double w) { return static_cast<int>(std::clamp(std::lround(w), 1L, 64L)); };

  if (pic.haveBackground) r.FillRect(rect.left, rect.top, rect.right, rect.bottom, pic.background);
  // Shapes are drawn in file order, so later ones cover earlier ones.
  for (const Shape& s : pic.shapes) {
    const Style& st = s.style;
    switch (s.op) {
      case Op::Polyline:
        for (size_t i = 0; i + 3 < s.xy.size(); i += 2)
          r.Line(X(s.xy[i]), Y(s.xy[i + 1]), X(s.xy[i + 2]), Y(s.xy[i + 3]), Width(st.lineWidth), st.line);
        break;
      case Op::Polygon: {
        std::vector<double> pts(s.xy.size());
        for (size_t i = 0; i + 1 < s.xy.size(); i += 2) pts[i] = X(s.xy[i]), pts[i + 1] = Y(s.xy[i + 1]);
        if (st.solid) {
          r.FillPolygon(pts, st.fill);
        } else {
          for (size_t i = 0; i + 1 < pts.size(); i += 2) {
            // The remainder takes the last point back to the first: with three points, i = 4 gives
            // j = 0. The outline uses the fill colour at one pixel, not the line attributes.
            const size_t j = (i + 2) % pts.size();
            r.Line(pts[i], pts[i + 1], pts[j], pts[j + 1], 1, st.fill);
          }
        }
        break;
      }
      case Op::Rectangle: {
        // Y turns the corners upside down and a reversed extent can swap them too, and FillRect
        // paints nothing when its edges are out of order.
        const double l = std::min(X(s.xy[0]), X(s.xy[2])), rt = std::max(X(s.xy[0]), X(s.xy[2]));
        const double t = std::min(Y(s.xy[1]), Y(s.xy[3])), b = std::max(Y(s.xy[1]), Y(s.xy[3]));
        if (st.solid) {
          r.FillRect(l, t, rt, b, st.fill);
        } else {
          r.Line(l, t, rt, t, 1, st.fill);
          r.Line(rt, t, rt, b, 1, st.fill);
          r.Line(rt, b, l, b, 1, st.fill);
          r.Line(l, b, l, t, 1, st.fill);
        }
        break;
      }
      case Op::Circle: {
        const double cx = X(s.xy[0]), cy = Y(s.xy[1]);
        // Unequal scales turn the circle into an ellipse, and fabs is needed because a reversed
        // extent makes a scale negative.
        const double rx = std::fabs(s.xy[2] * sx), ry = std::fabs(s.xy[2] * sy);
        // Too small to show, but a shape that is thin in one direction only is still drawn.
        if (rx < 0.5 && ry < 0.5) break;
        if (st.solid)
          r.FillEllipse(cx, cy, rx, ry, st.fill);
        else
          r.Ellipse(cx, cy, rx, ry, 1, st.fill);
        break;
      }
      case Op::Text: {
        CgmText t;
        t.x = X(s.xy[0]);
        t.y = Y(s.xy[1]);
        // The height is in VDC units and scales with the picture's height; a reversed extent would
        // make it negative.
        t.height = std::fabs(st.charHeight * sy);
        // A rectangle 600 pixels high gives text of 6 pixels.
        if (t.height == 0) t.height = std::fabs((rect.bottom - rect.top) / 100.0);  // the standard's default
        t.colour = st.text;
        t.horizontal = st.horizontal;
        t.vertical = st.vertical;
        t.text = s.text;
        if (painter)
          painter(target, clip, t);
        else
          PaintTextBoxes(target, clip, t);
        break;
      }
    }
  }
  return true;
}

}  // namespace vhost
