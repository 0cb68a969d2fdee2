// The geometry a 3D view shows: triangle meshes with a colour, the host's built-in solids, and
// the choice of solid (or OBJ file) by model name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace vhost {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> triangles;  // three vertex indices each, counter-clockwise seen from outside
  COLORREF colour = RGB(160, 160, 160);
};

// The built-in solids, each centred on the origin and fitting the cube from -1 to 1.
enum class SolidKind { Cube, Cylinder, Cone, Sphere, Wedge };

Mesh MakeSolid(SolidKind kind);

// The solid a model name picks: a name holding "cube" or "box", "cyl", "cone", "sphere" or
// "ball", "wedge" (any case) picks that solid; any other name picks one by a hash of the name.
SolidKind SolidForName(const std::string& name);
// The colour a model name is drawn in: fixed per solid for the keyword names, from the name's
// hash otherwise.
COLORREF ColourForName(const std::string& name);

// A model name that names a Wavefront OBJ file rather than a built-in solid.
bool IsModelPath(const std::string& name);

// The mesh of one model: an OBJ file when the name is a path (false and an empty mesh when it
// cannot be read), else the built-in solid.
bool LoadModelMesh(const std::string& name, Mesh* mesh, std::string* error = nullptr);

// Bounding box of the meshes; false when they hold no vertex.
bool MeshBounds(const std::vector<Mesh>& meshes, Vec3* low, Vec3* high);

}  // namespace vhost
