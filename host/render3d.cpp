/*
 * Draws triangle meshes into a bottom-up 24-bit picture with a depth buffer, and extracts the
 * visible feature edges as line segments. BuildScene loads the models and lines them up side by
 * side; RenderScene projects, shades and fills them. VisibleEdges first renders the same scene to
 * get its depth buffer, then walks each border, crease or silhouette edge and compares sample
 * depths with that buffer. Both must therefore use the same Projector inputs, or the samples would
 * be tested against the wrong pixels. Depth grows towards the viewer throughout.
 */
#include "host/render3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vhost {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr LONG kMaxSide = 16384;
// Below every finite depth, so the first triangle over a pixel wins; VisibleEdges also compares
// with it to recognise background.
constexpr float kEmpty = -std::numeric_limits<float>::infinity();

// Scene to picture: the scene's centre goes to the picture's centre; x right, y up, depth
// towards the viewer.
class Projector {
 public:
  Projector(const std::vector<Mesh>& scene, const Camera& camera, LONG width, LONG height)
      : width_(width), height_(height) {
    Vec3 low, high;
    if (MeshBounds(scene, &low, &high)) {
      centre_ = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
      radius_ = std::sqrt((high.x - low.x) * (high.x - low.x) + (high.y - low.y) * (high.y - low.y) +
                          (high.z - low.z) * (high.z - low.z)) /
                2;
    }
    // Written as a negation so that NaN falls back to 1 as well as a scene of a single point;
    // scale_ divides by this radius.
    if (!(radius_ > 1e-12)) radius_ = 1;
    const double zoom = camera.zoom > 1e-6 && std::isfinite(camera.zoom) ? camera.zoom : 1.0;
    // Half the bounding box's diagonal fits half the shorter side, so the scene stays inside the
    // picture at any rotation when zoom is 1 and pan is 0. One cube from -1 to 1 has radius 1.732,
    // which in a 100 by 100 picture gives about 28.9 pixels per unit.
    scale_ = zoom * std::min(width, height) / (2 * radius_);
    const double yaw = camera.yaw * kPi / 180, pitch = camera.pitch * kPi / 180;
    cy_ = std::cos(yaw), sy_ = std::sin(yaw), cp_ = std::cos(pitch), sp_ = std::sin(pitch);
    panX_ = std::isfinite(camera.panX) ? camera.panX : 0;
    panY_ = std::isfinite(camera.panY) ? camera.panY : 0;
  }

  // View-space position (scene units, centred).
  Vec3 View(const Vec3& p) const {
    const double x = p.x - centre_.x, y = p.y - centre_.y, z = p.z - centre_.z;
    // Yaw turns about the y axis first, then pitch about the x axis. With yaw 90 and pitch 0, a
    // point one unit right of the centre moves to one unit towards the viewer.
    const double x1 = cy_ * x - sy_ * z, z1 = sy_ * x + cy_ * z;
    return {x1, cp_ * y + sp_ * z1, -sp_ * y + cp_ * z1};
  }
  // Picture position: x from the left, y from the top (pixel units), depth in scene units.
  Vec3 Screen(const Vec3& v) const {
    // No division by depth: the projection is parallel, so size does not change with distance. Pan
    // is in scene units and is scaled along with the position.
    return {width_ / 2.0 + scale_ * (v.x + panX_), height_ / 2.0 - scale_ * (v.y + panY_), v.z};
  }
  double Radius() const { return radius_; }

 private:
  LONG width_, height_;
  Vec3 centre_{};
  double radius_ = 1;
  double scale_ = 1;
  double cy_, sy_, cp_, sp_;
  double panX_, panY_;
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Unit(const Vec3& a) {
  const double n = std::sqrt(Dot(a, a));
  // A zero vector, as from a degenerate triangle, stays zero instead of becoming NaN.
  return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : Vec3{0, 0, 0};
}

BYTE Shade(BYTE channel, double intensity) {
  return static_cast<BYTE>(std::clamp(std::lround(channel * intensity), 0L, 255L));
}

void PutPixel(Frame& f, LONG x, LONG y, COLORREF c) {
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  // Rows are stored bottom up and bytes as blue, green, red: y 0 is the top of the picture and
  // lands in the last row.
  BYTE* p = f.pixels.data() + static_cast<size_t>(f.height - 1 - y) * f.stride + 3 * static_cast<size_t>(x);
  p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
}

void Line(Frame& f, double x0, double y0, double x1, double y1, COLORREF c) {
  // The added 1 prevents a division by zero for a single point and keeps steps under one pixel: a
  // run of 3 pixels is walked in 4 steps of 0.75, without gaps.
  const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    PutPixel(f, static_cast<LONG>(std::floor(x0 + t * (x1 - x0))), static_cast<LONG>(std::floor(y0 + t * (y1 - y0))),
             c);
  }
}

void Triangle(Frame& f, const Vec3& a, const Vec3& b, const Vec3& c, COLORREF colour) {
  // Twice the signed area. Its sign follows the winding, and dividing the weights by it cancels
  // that sign, so both windings are filled.
  const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (std::fabs(area) < 1e-12 || !std::isfinite(area)) return;
  // The box is cut to the picture while still in doubles, since a coordinate far outside could not
  // be converted to LONG.
  const double minX = std::max(0.0, std::floor(std::min({a.x, b.x, c.x})));
  const double maxX = std::min(static_cast<double>(f.width - 1), std::ceil(std::max({a.x, b.x, c.x})));
  const double minY = std::max(0.0, std::floor(std::min({a.y, b.y, c.y})));
  const double maxY = std::min(static_cast<double>(f.height - 1), std::ceil(std::max({a.y, b.y, c.y})));
  if (minX > maxX || minY > maxY) return;
  const BYTE blue = GetBValue(colour), green = GetGValue(colour), red = GetRValue(colour);
  for (LONG y = static_cast<LONG>(minY); y <= static_cast<LONG>(maxY); ++y) {
    const double py = y + 0.5;
    for (LONG x = static_cast<LONG>(minX); x <= static_cast<LONG>(maxX); ++x) {
      const double px = x + 0.5;
      // Barycentric weights of the pixel centre.
      double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
      // For corners (0,0), (4,0), (0,4) the area value is 16, and the centre of pixel (0,0) gets
      // weights 0.75, 0.125 and 0.125. They sum to 1, and a negative one means the centre lies
      // outside.
      double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
      double w2 = 1 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const float depth = static_cast<float>(w0 * a.z + w1 * b.z + w2 * c.z);
      float& stored = f.depth[static_cast<size_t>(y) * f.width + x];
      // At equal depth the triangle drawn first keeps the pixel.
      if (depth <= stored) continue;
      stored = depth;
      BYTE* p = f.pixels.data() + static_cast<size_t>(f.height - 1 - y) * f.stride + 3 * static_cast<size_t>(x);
      p[0] = blue, p[1] = green, p[2] = red;
    }
  }
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Scales the mesh into the cube from -1 to 1 and moves it offset units right. False when the
// fit is not finite (coordinates near the largest doubles overflow their differences): such a
// mesh would put NaN into every later step.
bool FitIntoUnitCube(Mesh& mesh, double offset) {
  Vec3 low, high;
  if (!MeshBounds({mesh}, &low, &high)) return true;
  const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  if (!std::isfinite(extent)) return false;
  // A mesh with no extent keeps scale 1 rather than dividing by zero. With x from 0 to 10 and
  // offset 3 the scale is 0.2 and the middle 5, so x 10 becomes 4.
  const double s = extent > 0 ? 2 / extent : 1;
  // Each bound is halved before the sum, which could otherwise overflow.
  const Vec3 mid{low.x / 2 + high.x / 2, low.y / 2 + high.y / 2, low.z / 2 + high.z / 2};
  for (Vec3& v : mesh.vertices) {
    v = {(v.x - mid.x) * s + offset, (v.y - mid.y) * s, (v.z - mid.z) * s};
    if (!Finite(v)) return false;
  }
  return true;
}

// Clips the segment from a to b to the rectangle [0, width] x [0, height] (Liang-Barsky); false
// when nothing of it is inside.
bool ClipToFrame(Vec3& a, Vec3& b, double width, double height) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Each side gives a limit on t, the share of the way from a to b. In a picture 100 wide, a level
  // segment from x -50 to 150 enters at 50/200 = 0.25 and leaves at 150/200 = 0.75, so it is cut
  // to 0 and 100.
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x, width - a.x, a.y, height - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side: it is either wholly beyond it or not limited by it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Kept because a is overwritten before the new b is worked out from it.
  const Vec3 start = a;
  a = {start.x + t0 * dx, start.y + t0 * dy, start.z + t0 * (b.z - start.z)};
  b = {start.x + t1 * dx, start.y + t1 * dy, start.z + t1 * (b.z - start.z)};
  return true;
}

}  // namespace

std::vector<Mesh> BuildScene(const std::vector<std::string>& models, std::vector<std::string>* errors) {
  std::vector<Mesh> scene;
  double offset = 0;
  for (const std::string& name : models) {
    Mesh mesh;
    std::string error;
    if (!LoadModelMesh(name, &mesh, &error)) {
      if (errors) errors->push_back(name + ": " + error);
    }
    if (!FitIntoUnitCube(mesh, offset)) {
      if (errors) errors->push_back(name + ": coordinates too far apart to fit the view");
      // The failed fit may have scaled some vertices already, so the whole mesh is dropped.
      mesh = Mesh{};
    }
    // A model that failed still takes its place, so scene[i] belongs to models[i]. The fitted
    // cubes are 2 wide and 3 apart, which leaves a gap of 1.
    scene.push_back(std::move(mesh));
    offset += 3;
  }
  return scene;
}

uint64_t FrameBytes(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return 0;
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16. A
  // result of 0 stands for a bad size or one beyond ULONG.
  const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
  const uint64_t bytes = stride * static_cast<uint64_t>(height);
  return bytes > std::numeric_limits<ULONG>::max() ? 0 : bytes;
}

bool RenderScene(const std::vector<Mesh>& scene, const Camera& camera, LONG width, LONG height, COLORREF background,
                 bool showAxes, Frame* frame) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || FrameBytes(width, height) == 0)
    return false;
  Frame f;
  f.width = width;
  f.height = height;
  f.stride = static_cast<uint32_t>((static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3});
  f.pixels.assign(static_cast<size_t>(FrameBytes(width, height)), 0);
  f.depth.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kEmpty);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) PutPixel(f, x, y, background);

  const Projector project(scene, camera, width, height);
  for (const Mesh& mesh : scene) {
    std::vector<Vec3> view(mesh.vertices.size()), screen(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      view[i] = project.View(mesh.vertices[i]);
      screen[i] = project.Screen(view[i]);
    }
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const uint32_t i0 = mesh.triangles[t], i1 = mesh.triangles[t + 1], i2 = mesh.triangles[t + 2];
      // A triangle naming a vertex that does not exist is skipped, and the loop condition drops
      // leftover indices that make no full triple.
      if (i0 >= view.size() || i1 >= view.size() || i2 >= view.size()) continue;
      // A headlight: faces turned to the viewer show their full colour, others darken to 30 %.
      const Vec3 n = Unit(Cross(Sub(view[i1], view[i0]), Sub(view[i2], view[i0])));
      // The absolute value makes the shade independent of winding. A face tilted 60 degrees has
      // |n.z| 0.5 and intensity 0.65, so a channel of 200 becomes 130.
      const double intensity = 0.3 + 0.7 * std::fabs(n.z);
      const COLORREF c = RGB(Shade(GetRValue(mesh.colour), intensity), Shade(GetGValue(mesh.colour), intensity),
                             Shade(GetBValue(mesh.colour), intensity));
      Triangle(f, screen[i0], screen[i1], screen[i2], c);
    }
  }

  if (showAxes && width >= 32 && height >= 32) {
    // View also centres the scene; subtracting the transformed origin leaves the rotation alone.
    // The axes are drawn last and without a depth test, so they lie over the scene in the lower
    // left corner.
    const Vec3 o = project.View({0, 0, 0});
    const Vec3 axes[3] = {project.View({1, 0, 0}), project.View({0, 1, 0}), project.View({0, 0, 1})};
    const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    const double ox = 14, oy = height - 14.0, len = 10;
    for (int i = 0; i < 3; ++i) Line(f, ox, oy, ox + len * (axes[i].x - o.x), oy - len * (axes[i].y - o.y), colours[i]);
  }
  *frame = std::move(f);
  return true;
}

std::vector<EdgeSegment> VisibleEdges(const std::vector<Mesh>& scene, const Camera& camera, LONG width, LONG height,
                                      double featureAngle) {
  std::vector<EdgeSegment> out;
  Frame frame;
  if (!RenderScene(scene, camera, width, height, RGB(255, 255, 255), false, &frame)) return out;
  const Projector project(scene, camera, width, height);
  const double creaseCos = std::cos(featureAngle * kPi / 180);
  // An edge lies on the very surface that filled the buffer, so rounding alone could hide it. The
  // margin is 2 % of the scene's radius, about 0.035 for a single fitted cube.
  const double eps = 0.02 * project.Radius();

  for (const Mesh& mesh : scene) {
    std::vector<Vec3> view(mesh.vertices.size()), screen(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      view[i] = project.View(mesh.vertices[i]);
      screen[i] = project.Screen(view[i]);
    }
    // Each undirected edge with the normals of the faces that share it.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<Vec3>> edges;
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const uint32_t v[3] = {mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]};
      if (v[0] >= view.size() || v[1] >= view.size() || v[2] >= view.size()) continue;
      const Vec3 n = Unit(Cross(Sub(view[v[1]], view[v[0]]), Sub(view[v[2]], view[v[0]])));
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = v[k], b = v[(k + 1) % 3];
        // Neighbouring faces usually run along their shared edge in opposite directions; putting
        // the smaller index first makes both land on one key. Faces that meet at equal positions
        // but use different indices do not share an edge here.
        if (a != b) edges[{std::min(a, b), std::max(a, b)}].push_back(n);
      }
    }
    for (const auto& [ends, normals] : edges) {
      bool feature = normals.size() != 2;  // open borders and non-manifold edges
      if (!feature) {
        const Vec3& n0 = normals[0];
        const Vec3& n1 = normals[1];
        // With a feature angle of 30 the limit is 0.866: faces whose normals differ by more make a
        // crease. The second test finds an edge between a face turned to the viewer and one turned
        // away.
        feature = Dot(n0, n1) < creaseCos || (n0.z > 0) != (n1.z > 0);  // crease or silhouette
      }
      if (!feature) continue;
      Vec3 a = screen[ends.first], b = screen[ends.second];
      // Only the part inside the picture is walked: the sample count stays within its size.
      if (!Finite(a) || !Finite(b) || !ClipToFrame(a, b, width, height)) continue;
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      // About two samples per pixel: a length of 10 gives 21 intervals, so a gap one pixel wide is
      // not stepped over.
      const int samples = std::max(2, static_cast<int>(length * 2) + 1);
      bool inRun = false;
      double runX = 0, runY = 0, lastX = 0, lastY = 0;
      auto flush = [&] {
        // A run of one sample has no length and is dropped. The y values are turned over here, so
        // the segments measure height from the bottom of the picture.
        if (inRun && (runX != lastX || runY != lastY))
          out.push_back({runX, height - runY, lastX, height - lastY, mesh.colour});
        inRun = false;
      };
      for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y), z = a.z + t * (b.z - a.z);
        // A point exactly on the right or bottom border still counts as inside, but its floor is
        // one past the last pixel; the clamp keeps the buffer index in range.
        const LONG px = std::clamp<LONG>(static_cast<LONG>(std::floor(x)), 0, width - 1);
        const LONG py = std::clamp<LONG>(static_cast<LONG>(std::floor(y)), 0, height - 1);
        const bool inside = x >= 0 && y >= 0 && x <= width && y <= height;
        const float stored = frame.depth[static_cast<size_t>(py) * width + px];
        // Background counts as visible because an outline sample can fall in a pixel whose centre
        // no triangle covers.
        const bool visible = inside && (stored == kEmpty || z + eps >= stored);
        if (visible) {
          if (!inRun) runX = x, runY = y, inRun = true;
          lastX = x, lastY = y;
        } else {
          // A hidden sample closes the run, so an edge covered in the middle comes out as two
          // segments.
          flush();
        }
      }
      // Writes the run that is still open when the edge ends in view.
      flush();
    }
  }
  return out;
}

}  // namespace vhost
