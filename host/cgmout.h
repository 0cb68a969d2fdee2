// Binary CGM (ISO 8632-3) for the host: an encoder of the elements the host draws with, a
// reader of element headers (to check a file's structure), and the file writing both host
// components use.
//
// The encoder writes one picture: integer VDC (16-bit) or real VDC (32-bit fixed point, 16 whole
// and 16 fraction bits), both at the standard's default precisions, and direct colour at 8 bits
// per component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace vhost {

class CgmEncoder {
 public:
  explicit CgmEncoder(bool realVdc = false) : realVdc_(realVdc) {}

  // Metafile descriptor: name, version 1, description, element list, and the VDC precision.
  void BeginMetafile(const std::string& name, const std::string& description);
  void BeginPicture(const std::string& name);
  // Picture descriptor elements; only between BeginPicture and BeginPictureBody.
  void VdcExtent(double x0, double y0, double x1, double y1);
  void BackgroundColour(COLORREF colour);
  void BeginPictureBody();
  // Attributes and primitives.
  void LineColour(COLORREF colour);
  void LineWidth(double width);
  void FillColour(COLORREF colour);
  void Polyline(const std::vector<double>& xy);  // x, y pairs
  void Polygon(const std::vector<double>& xy);
  void Rectangle(double x0, double y0, double x1, double y1);
  void Circle(double x, double y, double radius);
  void Text(double x, double y, const std::string& text);
  // Metafile descriptor: the fonts that TextFontIndex counts from 1.
  void FontList(const std::vector<std::string>& fonts);
  void TextFontIndex(int index);
  void TextColour(COLORREF colour);
  void CharacterHeight(double height);
  // Horizontal 0 normal, 1 left, 2 centre, 3 right; vertical 0 normal, 1 top, 2 cap, 3 half,
  // 4 base, 5 bottom.
  void TextAlignment(int horizontal, int vertical);
  // 0 hollow, 1 solid.
  void InteriorStyle(int style);
  // Bytes of another encoder's elements (a picture body drawn apart from its descriptor).
  void Append(const std::vector<BYTE>& elements);
  void EndPicture();
  void EndMetafile();

  const std::vector<BYTE>& Bytes() const { return bytes_; }

  // One element: class, id and its parameter bytes (the header, the long form and the
  // padding to an even length are added here).
  void Element(int elementClass, int id, const std::vector<BYTE>& params);

 private:
  void Vdc(std::vector<BYTE>& p, double v) const;
  static void Int16(std::vector<BYTE>& p, int v);
  static void String(std::vector<BYTE>& p, const std::string& text);
  static void Colour(std::vector<BYTE>& p, COLORREF colour);
  void ColourElement(int elementClass, int id, COLORREF colour);
  // The points of x, y pairs (an odd last value is dropped).
  void PointsElement(int elementClass, int id, const std::vector<double>& xy);

  bool realVdc_;
  std::vector<BYTE> bytes_;
};

struct CgmElement {
  int elementClass = 0;
  int id = 0;
  std::vector<BYTE> params;
};

// Reads every element of a binary CGM (long forms and partitions joined); false with a reason
// when a header or a length runs past the end or the padding is missing.
bool ReadCgmElements(const std::vector<BYTE>& bytes, std::vector<CgmElement>* elements, std::string* error);

// Writes bytes to path through a temporary file in the same folder renamed over it, so a
// failed write leaves an existing file as it was. The file is owner-only and a symbolic link
// at path is replaced, never followed.
bool WriteFileReplacing(const std::string& path, const std::vector<BYTE>& bytes, std::string* error = nullptr);

}  // namespace vhost
