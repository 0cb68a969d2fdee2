/*
 * Builds a binary CGM in memory, splits one back into its elements, and puts finished bytes on
 * disk. The drawing calls pack their parameters into a scratch vector and hand it to Element,
 * which adds the header, partitions and padding and appends the result to bytes_. The encoder
 * checks no order, so the caller must make the descriptor, picture and body calls in file order.
 * Real or integer VDC is fixed at construction. ReadCgmElements undoes the framing of Element
 * without interpreting parameters, and WriteFileReplacing takes bytes from any source.
 */
#include "host/cgmout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/fdio.h"

namespace vhost {
namespace {

// High byte first, whatever the machine's own order; bits above the low 16 are dropped.
void Word(std::vector<BYTE>& out, unsigned v) {
  out.push_back(static_cast<BYTE>(v >> 8));
  out.push_back(static_cast<BYTE>(v));
}

}  // namespace

void CgmEncoder::Element(int elementClass, int id, const std::vector<BYTE>& params) {
  // The header word holds 4 bits of class, 7 of id and 5 of length: class 4, id 1 with 8 parameter
  // bytes gives 0x4028. Length 31 marks the long form, which is why 30 is the longest short one.
  const size_t n = params.size();
  const unsigned head = static_cast<unsigned>((elementClass & 0xF) << 12 | (id & 0x7F) << 5);
  if (n <= 30) {
    Word(bytes_, head | static_cast<unsigned>(n));
    bytes_.insert(bytes_.end(), params.begin(), params.end());
  } else {
    // Long form, split into partitions of at most 32766 bytes (even, so no pad inside).
    Word(bytes_, head | 31);
    size_t at = 0;
    do {
      // 40000 bytes become a part of 32766 under the word 0xFFFE, whose top bit says that more
      // follows, then a last part of 7234 under 0x1C42.
      const size_t part = std::min<size_t>(n - at, 32766);
      const bool more = at + part < n;
      Word(bytes_, (more ? 0x8000u : 0u) | static_cast<unsigned>(part));
      bytes_.insert(bytes_.end(), params.begin() + static_cast<long>(at),
                    params.begin() + static_cast<long>(at + part));
      at += part;
    } while (at < n);
  }
  // Only the last partition can be odd, so the parity of the whole list decides the pad. The pad
  // is not counted in the length, but a reader skips it to find the next header.
  if (n % 2) bytes_.push_back(0);
}

// Two's complement, so -1 becomes FF FF. A value outside 16 bits wraps, hence the clamping in Vdc
// and LineWidth before they call this.
void CgmEncoder::Int16(std::vector<BYTE>& p, int v) { Word(p, static_cast<unsigned>(static_cast<uint16_t>(v))); }

void CgmEncoder::String(std::vector<BYTE>& p, const std::string& text) {
  // A count byte of 255 would announce the long form, so the text is cut at 254 bytes.
  const std::string t = text.substr(0, 254);  // the short string form
  p.push_back(static_cast<BYTE>(t.size()));
  p.insert(p.end(), t.begin(), t.end());
}

void CgmEncoder::Colour(std::vector<BYTE>& p, COLORREF c) {
  p.push_back(GetRValue(c));
  p.push_back(GetGValue(c));
  p.push_back(GetBValue(c));
}

void CgmEncoder::Vdc(std::vector<BYTE>& p, double v) const {
  if (realVdc_) {
    // The default VDC real precision: 32-bit fixed point, 16 whole bits and 16 fraction bits.
    const double c = std::isfinite(v) ? std::clamp(v, -32768.0, 32767.99998) : 0.0;
    // floor rather than truncation keeps the fraction non-negative: -1.25 is stored as -2 plus
    // 0.75, the bytes FF FE C0 00. A fraction that rounds up to 65536 would wrap to 0 in Word and
    // lose almost a whole unit, hence the limit of 65535.
    const double whole = std::floor(c);
    Int16(p, static_cast<int>(whole));
    Word(p, static_cast<unsigned>(std::min(65535.0, std::round((c - whole) * 65536))));
  } else {
    // Out-of-range coordinates stick to the 16-bit limits instead of wrapping to the other side:
    // 40000 becomes 32767. NaN and infinity become 0.
    const double r = std::isfinite(v) ? std::round(v) : 0.0;
    Int16(p, static_cast<int>(std::clamp(r, -32768.0, 32767.0)));
  }
}

void CgmEncoder::ColourElement(int elementClass, int id, COLORREF colour) {
  std::vector<BYTE> p;
  Colour(p, colour);
  Element(elementClass, id, p);
}

void CgmEncoder::PointsElement(int elementClass, int id, const std::vector<double>& xy) {
  std::vector<BYTE> p;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) Vdc(p, xy[i]), Vdc(p, xy[i + 1]);
  Element(elementClass, id, p);
}

void CgmEncoder::BeginMetafile(const std::string& name, const std::string& description) {
  std::vector<BYTE> p;
  String(p, name);
  Element(0, 1, p);  // BEGIN METAFILE
  p.clear();
  Int16(p, 1);
  Element(1, 1, p);  // METAFILE VERSION
  p.clear();
  String(p, description);
  Element(1, 2, p);  // METAFILE DESCRIPTION
  // Integer is the default type, so only real needs saying. It has to come before the first
  // coordinate, because a reader decodes each one with the type in force at that point.
  if (realVdc_) {
    p.clear();
    Int16(p, 1);
    Element(1, 3, p);  // VDC TYPE real
  }
  p.clear();
  Int16(p, 1);
  Int16(p, -1);
  Int16(p, 1);
  Element(1, 11, p);  // METAFILE ELEMENT LIST: the drawing-plus-control set
}

void CgmEncoder::BeginPicture(const std::string& name) {
  std::vector<BYTE> p;
  String(p, name);
  Element(0, 3, p);  // BEGIN PICTURE
  p.clear();
  // Colours are written as RGB triples, which a reader in indexed mode would take for table
  // entries.
  Int16(p, 1);
  Element(2, 2, p);  // COLOUR SELECTION MODE direct
}

void CgmEncoder::VdcExtent(double x0, double y0, double x1, double y1) {
  std::vector<BYTE> p;
  for (double v : {x0, y0, x1, y1}) Vdc(p, v);
  Element(2, 6, p);
}

void CgmEncoder::BackgroundColour(COLORREF colour) { ColourElement(2, 7, colour); }

void CgmEncoder::BeginPictureBody() { Element(0, 4, {}); }

void CgmEncoder::LineColour(COLORREF colour) { ColourElement(5, 4, colour); }

void CgmEncoder::FillColour(COLORREF colour) { ColourElement(5, 23, colour); }

void CgmEncoder::LineWidth(double width) {
  // A scaled width as a 32-bit fixed-point real: 16 whole bits and 16 fraction bits.
  const double w = std::isfinite(width) ? std::clamp(width, 0.0, 32767.0) : 1.0;
  // Written as a real even when the coordinates are integers, so it cannot go through Vdc. A width
  // of 1.5 becomes 00 01 80 00.
  const double whole = std::floor(w);
  std::vector<BYTE> p;
  Int16(p, static_cast<int>(whole));
  Word(p, static_cast<unsigned>(std::min(65535.0, std::round((w - whole) * 65536))));
  Element(5, 3, p);
}

void CgmEncoder::Polyline(const std::vector<double>& xy) {
  // One point makes no line, and Decode in the rasteriser refuses such an element as malformed, so
  // nothing is written.
  if (xy.size() < 4) return;
  PointsElement(4, 1, xy);
}

void CgmEncoder::Polygon(const std::vector<double>& xy) {
  if (xy.size() < 6) return;
  PointsElement(4, 7, xy);
}

void CgmEncoder::Rectangle(double x0, double y0, double x1, double y1) {
  std::vector<BYTE> p;
  for (double v : {x0, y0, x1, y1}) Vdc(p, v);
  Element(4, 11, p);
}

void CgmEncoder::Circle(double x, double y, double radius) {
  std::vector<BYTE> p;
  for (double v : {x, y, radius}) Vdc(p, v);
  Element(4, 12, p);
}

void CgmEncoder::Text(double x, double y, const std::string& text) {
  std::vector<BYTE> p;
  Vdc(p, x);
  Vdc(p, y);
  Int16(p, 1);  // final
  String(p, text);
  Element(4, 4, p);
}

void CgmEncoder::FontList(const std::vector<std::string>& fonts) {
  std::vector<BYTE> p;
  for (const std::string& f : fonts) String(p, f);
  Element(1, 13, p);
}

void CgmEncoder::TextFontIndex(int index) {
  std::vector<BYTE> p;
  Int16(p, index);
  Element(5, 10, p);
}

void CgmEncoder::TextColour(COLORREF colour) { ColourElement(5, 14, colour); }

void CgmEncoder::CharacterHeight(double height) {
  std::vector<BYTE> p;
  // With integer VDC the height is rounded to a whole unit, so anything below 0.5 is stored as 0,
  // which DrawCgm replaces with its default height.
  Vdc(p, height);
  Element(5, 15, p);
}

void CgmEncoder::TextAlignment(int horizontal, int vertical) {
  std::vector<BYTE> p;
  Int16(p, horizontal);
  Int16(p, vertical);
  // Continuous alignment values (used only with the continuous settings), as reals.
  for (int i = 0; i < 2; ++i) Int16(p, 0), Word(p, 0);
  Element(5, 18, p);
}

void CgmEncoder::InteriorStyle(int style) {
  std::vector<BYTE> p;
  Int16(p, style);
  Element(5, 22, p);
}

void CgmEncoder::Append(const std::vector<BYTE>& elements) {
  // The bytes are copied as they are, so the other encoder must have the same VDC type or its
  // coordinates will be misread. Element leaves an even length, so headers stay aligned.
  bytes_.insert(bytes_.end(), elements.begin(), elements.end());
}

void CgmEncoder::EndPicture() { Element(0, 5, {}); }
void CgmEncoder::EndMetafile() { Element(0, 2, {}); }

bool ReadCgmElements(const std::vector<BYTE>& bytes, std::vector<CgmElement>* elements, std::string* error) {
  auto fail = [&](size_t at, const char* why) {
    if (error) *error = std::string(why) + " at byte " + std::to_string(at);
    return false;
  };
  // Collected locally, so a failure part way leaves the caller's vector untouched. elements must
  // not be null; error may be.
  std::vector<CgmElement> out;
  size_t at = 0;
  while (at < bytes.size()) {
    // at never exceeds the size when this subtraction is made, so it cannot wrap below zero. The
    // checks after each pad keep that true.
    if (bytes.size() - at < 2) return fail(at, "truncated header");
    const unsigned head = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
    CgmElement e;
    e.elementClass = static_cast<int>(head >> 12);
    e.id = static_cast<int>((head >> 5) & 0x7F);
    size_t length = head & 0x1F;
    at += 2;
    if (length < 31) {
      if (bytes.size() - at < length) return fail(at, "parameters run past the end");
      e.params.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
      // An odd length is followed by one pad byte: 3 parameter bytes advance by 4.
      at += length + (length % 2);
      if (at > bytes.size()) return fail(at, "missing pad byte");
    } else {
      bool more = true;
      while (more) {
        if (bytes.size() - at < 2) return fail(at, "truncated long-form length");
        const unsigned word = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
        at += 2;
        more = (word & 0x8000) != 0;
        length = word & 0x7FFF;
        if (bytes.size() - at < length) return fail(at, "partition runs past the end");
        e.params.insert(e.params.end(), bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(at + length));
        // Each partition carries its own pad when odd, so files that split at odd lengths are read
        // too.
        at += length + (length % 2);
        if (at > bytes.size()) return fail(at, "missing pad byte");
      }
    }
    out.push_back(std::move(e));
  }
  *elements = std::move(out);
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<BYTE>& bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  const auto slash = path.find_last_of('/');
  // "a.cgm" gives ".", "/a.cgm" gives "/", and "/x/a.cgm" gives "/x". The temporary file must
  // share the folder because rename does not work across file systems.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string temp = folder + "/.vhost-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // owner-only
  if (fd < 0) return fail("cannot create a file in " + folder);
  if (WriteFully(fd, bytes.data(), bytes.size()) != bytes.size()) {
    // close and unlink may change errno, which fail reads for its message, so the original cause
    // is put back first.
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write " + temp);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return fail("cannot finish " + temp);
  }
  // rename replaces a symbolic link at path itself instead of writing through it.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot rename over " + path);
  }
  return true;
}

}  // namespace vhost
