// Logical palettes for showing pictures on palette devices: a grey ramp over a value range, and
// palettes from RGB triples or from the built-in tables of 1-, 4- and 8-bit pictures.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

class CPalette;
struct LOGPALETTE;

class Palette {
 public:
  Palette() = default;
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;
  virtual ~Palette();

  // Deletes the owned CPalette, and with it the drawing layer's palette, when there is one.
  void Release();

  CPalette* gdiPalette = nullptr;  // owned, may be none
  BYTE* triples = nullptr;         // red, green, blue per entry; may be none
  bool ownsTriples = false;        // false for the built-in tables, which are never freed
  int32_t low = 0;
  int32_t high = 255;
  int32_t entries = 0;
  int32_t levels = 0;

 protected:
  // Frees the triple buffer when it is owned; the palette then has none.
  void DropTriples();
  // Replaces gdiPalette by a new CPalette made from the logical palette; nonzero on success.
  int32_t AttachCreated(const LOGPALETTE* logical);
};

// Grey ramp: indexes 0 .. levels - 1 cover the value range low .. high, repeated 15 times
// through the 65536 entries.
class RampPalette : public Palette {
 public:
  static constexpr int32_t kEntries = 65536;
  static constexpr int32_t kLevels = 4096;

  // With create set the drawing layer's palette is made, otherwise only the triples.
  RampPalette(const int32_t range[2], bool create);

  // New low and high, then Create.
  int32_t SetRange(const int32_t range[2]);
  // Nonzero when the palette was created and attached.
  int32_t Create();
  // 65536 triples, no drawing-layer palette; nonzero on success.
  int32_t BuildTriples();

  // The grey of ramp index i (0 .. 4095) for the current range. A range whose high equals its
  // low is a step: black below low, white from low on.
  int32_t GreyLevel(int32_t i) const;
};

class RgbPalette : public Palette {
 public:
  // Adopts the triples (count entries, from std::malloc) and creates the palette. Counts outside
  // 1 .. 65535 make no palette (the triples are still owned and freed).
  RgbPalette(BYTE* triples, int32_t count);
  // 1, 4 or 8 bits: the 2-, 16- or 256-entry built-in table; any other depth: empty.
  explicit RgbPalette(int32_t bits);

  // Releases the previous triples and adopts these; nonzero when the drawing layer's palette was
  // created and attached. Null gives 0.
  int32_t Create(BYTE* newTriples);

  // The built-in table for 1, 4 or 8 bits (count set to 2, 16 or 256), shared and never freed;
  // null (count 0) for other depths.
  static const BYTE* BuiltInTable(int32_t bits, int32_t* count);
};
