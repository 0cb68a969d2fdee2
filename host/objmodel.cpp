/*
 * Turns OBJ text into a mesh of vertices and a flat list of triangle corner indices. LoadObjFile
 * checks the type and size of the opened file, reads it into memory and hands the text to
 * ParseObj, which goes through it line by line and takes each line apart word by word. Faces are
 * checked against the vertices read so far, so the order of lines matters. The first bad line ends
 * the parse with its number in the error text.
 */
#include "host/objmodel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host/fdio.h"

namespace vhost {
namespace {

bool Fail(std::string* error, size_t line, const std::string& why) {
  if (error) *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

// The next blank-separated word of a line; empty at the end.
std::string_view NextWord(std::string_view& rest) {
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  // At the end of the line the whole rest is consumed, so the next call returns an empty word and
  // the callers' loops end.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return word;
}

bool ParseDouble(std::string_view word, double* value) {
  // strtod needs a terminated string, which a view into the text is not, so the word is copied
  // into a buffer with room for 64 characters and the terminator.
  if (word.empty() || word.size() > 64) return false;
  char buffer[65];
  word.copy(buffer, word.size());
  buffer[word.size()] = 0;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(buffer, &end);
  // The whole word must be used up, so "1.5x" fails. strtod also accepts "inf" and "nan"; the
  // finite test refuses them.
  if (end != buffer + word.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A face corner "v", "v/vt", "v//vn" or "v/vt/vn": the position index, 1-based or negative
// (counted back from the last vertex read so far).
bool ParseCorner(std::string_view word, size_t vertexCount, uint32_t* index) {
  std::string_view number = word.substr(0, word.find('/'));
  if (number.empty() || number.size() > 20) return false;
  bool negative = number[0] == '-';
  if (negative) number.remove_prefix(1);
  if (number.empty()) return false;
  uint64_t v = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps v small, so the multiplication cannot overflow.
    if (v > kObjMaxVertices) return false;
  }
  // With 8 vertices read, "8" and "-1" both give index 7 and "-8" gives 0, while "0", "9" and "-9"
  // are refused.
  if (v == 0 || v > vertexCount) return false;
  *index = static_cast<uint32_t>(negative ? vertexCount - v : v - 1);
  return true;
}

}  // namespace

bool ParseObj(std::string_view text, Mesh* mesh, std::string* error) {
  // Filled aside and moved out at the end, so a failed parse leaves the caller's mesh untouched.
  // Empty text succeeds with an empty mesh.
  Mesh out;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string_view rest = line;
    const std::string_view key = NextWord(rest);
    if (key == "v") {
      Vec3 v;
      if (!ParseDouble(NextWord(rest), &v.x) || !ParseDouble(NextWord(rest), &v.y) ||
          !ParseDouble(NextWord(rest), &v.z))
        return Fail(error, lineNo, "bad vertex");
      if (out.vertices.size() >= kObjMaxVertices) return Fail(error, lineNo, "too many vertices");
      out.vertices.push_back(v);  // an optional w is ignored
    } else if (key == "f") {
      std::vector<uint32_t> corners;
      for (std::string_view w = NextWord(rest); !w.empty(); w = NextWord(rest)) {
        uint32_t index = 0;
        if (!ParseCorner(w, out.vertices.size(), &index)) return Fail(error, lineNo, "bad face corner");
        corners.push_back(index);
        if (corners.size() > kObjMaxVertices) return Fail(error, lineNo, "face too large");
      }
      if (corners.size() < 3) return Fail(error, lineNo, "face with fewer than three corners");
      // A face of n corners makes n - 2 triangles, and the list holds three indices for each. The
      // limit is tested before anything is added.
      if (out.triangles.size() / 3 + (corners.size() - 2) > kObjMaxTriangles)
        return Fail(error, lineNo, "too many triangles");
      // Each triangle starts at the first corner: corners 4, 5, 6, 7 become 4, 5, 6 and 4, 6, 7.
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        out.triangles.insert(out.triangles.end(), {corners[0], corners[i], corners[i + 1]});
    }
    // Every other statement (vt, vn, g, o, s, usemtl, mtllib, l, p) does not change the shape.
  }
  *mesh = std::move(out);
  return true;
}

bool LoadObjFile(const std::string& path, Mesh* mesh, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  struct stat info {};
  // Asked of the open descriptor, so the answer is about the very file that is read, and before
  // memory of that size is taken.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kObjMaxFileBytes) {
    ::close(fd);
    if (error) *error = "not a readable file of at most " + std::to_string(kObjMaxFileBytes) + " bytes: " + path;
    return false;
  }
  std::string text(static_cast<size_t>(info.st_size), '\0');
  const size_t got = ReadFully(fd, text.data(), text.size());
  ::close(fd);
  // If fewer bytes arrive than fstat promised, the zero bytes left over from sizing the string
  // must not reach the parser.
  text.resize(got);
  return ParseObj(text, mesh, error);
}

}  // namespace vhost
