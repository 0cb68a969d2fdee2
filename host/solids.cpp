/*
 * Builds indexed triangle meshes for five fixed shapes and turns a model name into a mesh and a
 * colour. The shape builders append vertices first and then join them by index, with corners
 * ordered so that faces look outward. A name is tested as a path first and read as an OBJ file if
 * it is one; otherwise a keyword search picks the shape, with a hash as the fallback. Shape and
 * colour go through the same search and hash, so they agree for a given name.
 */
#include "host/solids.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/objmodel.h"

namespace vhost {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSegments = 32;

// Equal positions are not merged: each call appends a vertex and returns its index, which is what
// Tri and Quad take.
uint32_t Add(Mesh& m, double x, double y, double z) {
  m.vertices.push_back({x, y, z});
  return static_cast<uint32_t>(m.vertices.size() - 1);
}

void Tri(Mesh& m, uint32_t a, uint32_t b, uint32_t c) { m.triangles.insert(m.triangles.end(), {a, b, c}); }
// Splits along the a-c diagonal. The corners must run round the face counter-clockwise seen from
// outside; both halves then keep that winding.
void Quad(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Tri(m, a, b, c);
  Tri(m, a, c, d);
}

Mesh Cube() {
  Mesh m;
  // The bits of i pick the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary 101) is
  // (1, -1, 1), and the quads below depend on this numbering.
  for (int i = 0; i < 8; ++i) Add(m, (i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1);
  Quad(m, 4, 5, 7, 6);  // +z
  Quad(m, 1, 0, 2, 3);  // -z
  Quad(m, 5, 1, 3, 7);  // +x
  Quad(m, 0, 4, 6, 2);  // -x
  Quad(m, 6, 7, 3, 2);  // +y
  Quad(m, 0, 1, 5, 4);  // -y
  return m;
}

// A solid of revolution about y from y = -1 (radius r0) to y = 1 (radius r1), capped.
Mesh Revolved(double r0, double r1) {
  Mesh m;
  const uint32_t bottom = Add(m, 0, -1, 0), top = Add(m, 0, 1, 0);
  std::vector<uint32_t> lo, hi;
  for (int i = 0; i < kSegments; ++i) {
    const double a = 2 * kPi * i / kSegments;
    // The negated sine makes growing angles run counter-clockwise seen from above, which the
    // winding of the caps and sides relies on.
    lo.push_back(Add(m, r0 * std::cos(a), -1, -r0 * std::sin(a)));
    hi.push_back(Add(m, r1 * std::cos(a), 1, -r1 * std::sin(a)));
  }
  for (int i = 0; i < kSegments; ++i) {
    // The last segment, 31, joins back to 0, so the seam needs no second set of vertices.
    const int j = (i + 1) % kSegments;
    Tri(m, bottom, lo[j], lo[i]);
    Tri(m, top, hi[i], hi[j]);
    // With r1 = 0 the upper ring shrinks to one point, so half of each side quad would have no
    // area and one triangle is enough.
    if (r1 > 0)
      Quad(m, lo[i], lo[j], hi[j], hi[i]);
    else
      Tri(m, lo[i], lo[j], hi[i]);
  }
  return m;
}

Mesh Sphere() {
  Mesh m;
  const int rings = kSegments / 2;
  const uint32_t south = Add(m, 0, -1, 0);
  std::vector<std::vector<uint32_t>> ring;
  // The poles are single vertices, so rows run from 1 to 15 of 16 steps. Row 8 has latitude 0, the
  // equator.
  for (int r = 1; r < rings; ++r) {
    const double phi = -kPi / 2 + kPi * r / rings;
    std::vector<uint32_t> row;
    for (int i = 0; i < kSegments; ++i) {
      const double a = 2 * kPi * i / kSegments;
      row.push_back(Add(m, std::cos(phi) * std::cos(a), std::sin(phi), -std::cos(phi) * std::sin(a)));
    }
    ring.push_back(std::move(row));
  }
  const uint32_t north = Add(m, 0, 1, 0);
  for (int i = 0; i < kSegments; ++i) {
    const int j = (i + 1) % kSegments;
    Tri(m, south, ring.front()[j], ring.front()[i]);
    Tri(m, north, ring.back()[i], ring.back()[j]);
    // Joins each row to the one above it; the two pole fans close the ends.
    for (size_t r = 0; r + 1 < ring.size(); ++r) Quad(m, ring[r][i], ring[r][j], ring[r + 1][j], ring[r + 1][i]);
  }
  return m;
}

Mesh Wedge() {
  Mesh m;
  // A right prism over the triangle (-1,-1) (1,-1) (-1,1) in x, y, extruded along z.
  const uint32_t a0 = Add(m, -1, -1, -1), b0 = Add(m, 1, -1, -1), c0 = Add(m, -1, 1, -1);
  const uint32_t a1 = Add(m, -1, -1, 1), b1 = Add(m, 1, -1, 1), c1 = Add(m, -1, 1, 1);
  // The two end faces look in opposite directions, so their corners are listed in opposite orders.
  Tri(m, a1, b1, c1);
  Tri(m, a0, c0, b0);
  Quad(m, a0, b0, b1, a1);
  Quad(m, a0, a1, c1, c0);
  Quad(m, b0, c0, c1, b1);
  return m;
}

std::string Lower(const std::string& text) {
  std::string out = text;
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes above 127 can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;  // FNV-1a: stable across runs and platforms
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

bool Keyword(const std::string& name, SolidKind* kind) {
  const std::string l = Lower(name);
  struct Entry {
    const char* word;
    SolidKind kind;
  };
  // Words match anywhere in the name and the first table entry found wins, so "cylinder_box" gives
  // a cube.
  static const Entry kWords[] = {{"cube", SolidKind::Cube},     {"box", SolidKind::Cube},
                                 {"cyl", SolidKind::Cylinder},  {"cone", SolidKind::Cone},
                                 {"sphere", SolidKind::Sphere}, {"ball", SolidKind::Sphere},
                                 {"wedge", SolidKind::Wedge}};
  for (const Entry& e : kWords)
    if (l.find(e.word) != std::string::npos) {
      *kind = e.kind;
      return true;
    }
  return false;
}

}  // namespace

Mesh MakeSolid(SolidKind kind) {
  switch (kind) {
    case SolidKind::Cube:
      return Cube();
    case SolidKind::Cylinder:
      return Revolved(1, 1);
    case SolidKind::Cone:
      return Revolved(1, 0);
    case SolidKind::Sphere:
      return Sphere();
    case SolidKind::Wedge:
      return Wedge();
  }
  return Cube();
}

SolidKind SolidForName(const std::string& name) {
  SolidKind kind = SolidKind::Cube;
  if (Keyword(name, &kind)) return kind;
  // The divisor equals the number of SolidKind values, so the cast gives a valid kind; a new solid
  // needs it raised. The hash sees the name as written, so here letter case counts, unlike in the
  // keyword search.
  return static_cast<SolidKind>(Hash(name) % 5);
}

COLORREF ColourForName(const std::string& name) {
  SolidKind kind = SolidKind::Cube;
  if (Keyword(name, &kind)) {
    switch (kind) {
      case SolidKind::Cube:
        return RGB(200, 40, 40);
      case SolidKind::Cylinder:
        return RGB(40, 160, 60);
      case SolidKind::Cone:
        return RGB(230, 160, 20);
      case SolidKind::Sphere:
        return RGB(40, 80, 200);
      case SolidKind::Wedge:
        return RGB(150, 60, 170);
    }
  }
  // The mask 0x9F leaves 0 to 159 of each hash byte, so a channel lies between 48 and 207; a byte
  // of 0xFF gives 48 + 159 = 207.
  const uint32_t h = Hash(name);
  // Kept away from black and white so that a model never vanishes into a plain background.
  return RGB(48 + (h & 0x9F), 48 + ((h >> 8) & 0x9F), 48 + ((h >> 16) & 0x9F));
}

bool IsModelPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return true;
  const std::string l = Lower(name);
  // The length test keeps the subtraction from wrapping and means a bare ".obj" is not a path.
  return l.size() > 4 && l.compare(l.size() - 4, 4, ".obj") == 0;
}

bool LoadModelMesh(const std::string& name, Mesh* mesh, std::string* error) {
  *mesh = Mesh{};
  if (IsModelPath(name)) {
    // Reading into a local keeps the caller's mesh empty on failure, even if the reader had
    // already stored something.
    Mesh loaded;
    if (!LoadObjFile(name, &loaded, error)) return false;
    loaded.colour = ColourForName(name);
    *mesh = std::move(loaded);
    return true;
  }
  *mesh = MakeSolid(SolidForName(name));
  mesh->colour = ColourForName(name);
  return true;
}

bool MeshBounds(const std::vector<Mesh>& meshes, Vec3* low, Vec3* high) {
  bool any = false;
  for (const Mesh& m : meshes)
    for (const Vec3& v : m.vertices) {
      // The first vertex sets both corners. With no vertex low and high stay unwritten, so the
      // result must be checked before they are used.
      if (!any) {
        *low = *high = v;
        any = true;
        continue;
      }
      low->x = std::min(low->x, v.x), low->y = std::min(low->y, v.y), low->z = std::min(low->z, v.z);
      high->x = std::max(high->x, v.x), high->y = std::max(high->y, v.y), high->z = std::max(high->z, v.z);
    }
  return any;
}

}  // namespace vhost
