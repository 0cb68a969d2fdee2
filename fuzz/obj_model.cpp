// libFuzzer target: arbitrary bytes as a Wavefront OBJ model shown in a 3D view: read, fitted
// into the view, rendered with the axis triad and walked for its visible edges.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzfiles.h"
#include "host/render3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::PrivatePath("model.obj");
  if (!fuzzkit::WriteBytes(path, data, size)) return 0;
  std::vector<std::string> errors;
  const std::vector<vhost::Mesh> scene = vhost::BuildScene({path, "cube"}, &errors);
  vhost::Camera camera;
  vhost::Frame frame;
  vhost::RenderScene(scene, camera, 48, 32, RGB(255, 255, 255), true, &frame);
  vhost::VisibleEdges(scene, camera, 48, 32);
  camera.zoom = 1000;  // most edges run far outside the picture
  vhost::VisibleEdges(scene, camera, 48, 32);
  return 0;
}
