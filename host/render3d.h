// The 3D views' renderer: the models of a view placed side by side, seen through an orbiting
// orthographic camera, drawn with a z-buffer into B,G,R rows bottom row first (each row padded
// to 4 bytes, as the image library keeps 24-bit pictures); and the visible edges of the same
// picture for outline drawings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/solids.h"
#include "platform/wintypes.h"

namespace vhost {

// The view's camera: yaw turns the scene about the vertical axis, pitch tilts it towards the
// viewer (degrees); zoom 1 fits the scene's bounding sphere into the shorter side of the view;
// pan moves the picture in scene units.
struct Camera {
  double yaw = 30.0;
  double pitch = 20.0;
  double zoom = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  bool operator==(const Camera&) const = default;
};

// The meshes of a view's models: each model's mesh scaled into the cube from -1 to 1 and placed
// 3 units right of the previous one. errors gets one line per model that could not be read
// (such a model shows nothing).
std::vector<Mesh> BuildScene(const std::vector<std::string>& models, std::vector<std::string>* errors = nullptr);

struct Frame {
  LONG width = 0;
  LONG height = 0;
  uint32_t stride = 0;       // bytes per row, a multiple of 4
  std::vector<BYTE> pixels;  // B,G,R; row 0 is the bottom row
  std::vector<float> depth;  // per pixel, top row first; larger is nearer; -infinity where empty
  // The pixel at column x of row y counted from the top.
  const BYTE* At(LONG x, LONG y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride + 3 * x; }
};

// Bytes of a bottom-up 24-bit picture of that size; 0 when the size is not positive or the
// count does not fit 32 bits.
uint64_t FrameBytes(LONG width, LONG height);

// Renders the scene; with showAxes a small axis triad is drawn in the lower left corner (the
// view toggle's overlay). False only when the size is not positive or too large.
bool RenderScene(const std::vector<Mesh>& scene, const Camera& camera, LONG width, LONG height, COLORREF background,
                 bool showAxes, Frame* frame);

// A visible part of an edge, in picture coordinates with y pointing up (0 at the bottom row).
struct EdgeSegment {
  double x0, y0, x1, y1;
  COLORREF colour;
};

// The edges of the picture RenderScene draws that are not hidden by nearer faces: outlines
// (silhouettes and open borders) and creases sharper than featureAngle degrees.
std::vector<EdgeSegment> VisibleEdges(const std::vector<Mesh>& scene, const Camera& camera, LONG width, LONG height,
                                      double featureAngle = 30.0);

}  // namespace vhost
