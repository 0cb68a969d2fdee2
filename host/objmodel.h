// A reader of Wavefront OBJ geometry: vertex positions and faces (polygons are fanned into
// triangles); texture coordinates, normals, groups and materials are skipped.
#pragma once

#include <string>
#include <string_view>

#include "host/solids.h"

namespace vhost {

// Limits that keep a hostile file from exhausting memory.
constexpr size_t kObjMaxFileBytes = 256u * 1024u * 1024u;
constexpr size_t kObjMaxVertices = 8u * 1024u * 1024u;
constexpr size_t kObjMaxTriangles = 16u * 1024u * 1024u;

// Parses OBJ text; false with a reason (line number included) on malformed input: a bad
// number, a face index out of range, a face with fewer than three corners, or a limit passed.
bool ParseObj(std::string_view text, Mesh* mesh, std::string* error);
bool LoadObjFile(const std::string& path, Mesh* mesh, std::string* error);

}  // namespace vhost
