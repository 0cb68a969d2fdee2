// Logical palettes of the image library (data only: nothing is shown here).
#include "imagelib/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/afxwin.h"
#include "platform/gdi.h"

namespace {

constexpr WORD kPaletteVersion = 0x300;
constexpr int32_t kMaxEntries = 0xFFFF;  // palNumEntries is 16 bits
// 15 copies of the 4096 levels fill indexes 0 to 61439; the entries after them keep the zeros from
// calloc and so stay black.
constexpr int32_t kRampCopies = 15;

// A zeroed logical palette of n entries (1 .. 65535), or null.
LOGPALETTE* NewLogPalette(int32_t n) {
  if (n < 1 || n > kMaxEntries) return nullptr;
  // LOGPALETTE already contains its first entry, so only n - 1 more are added: n = 256 adds 255.
  // The range check must come first, as n = 0 would make n - 1 negative before the cast to size_t.
  const size_t bytes = sizeof(LOGPALETTE) + static_cast<size_t>(n - 1) * sizeof(PALETTEENTRY);
  auto* p = static_cast<LOGPALETTE*>(std::calloc(1, bytes));
  if (!p) return nullptr;
  p->palVersion = kPaletteVersion;
  p->palNumEntries = static_cast<WORD>(n);
  return p;
}

struct BuiltInTables {
  BYTE two[2 * 3] = {0, 0, 0, 255, 255, 255};
  // Entry 14 really has green 225: kept as the tables always were.
  BYTE sixteen[16 * 3] = {0,   0,   0,   0,   0,   128, 0, 0,   255, 0,   128, 0,   0,   255, 0,   0,
                          128, 128, 0,   255, 255, 128, 0, 0,   255, 0,   0,   128, 0,   128, 255, 0,
                          255, 128, 128, 0,   255, 255, 0, 128, 128, 128, 255, 225, 255, 255, 255, 255};
  BYTE full[256 * 3];
  BuiltInTables() {
    // The index is split 3-3-2: red in the top three bits, green in the next three, blue in the
    // low two. Index 182 (binary 10110110) has red 5, green 5 and blue 2, which gives 182, 182 and
    // 170.
    for (int i = 0; i < 256; ++i) {
      full[3 * i] = static_cast<BYTE>(std::lround(((i >> 5) & 7) * 255 / 7.0));
      full[3 * i + 1] = static_cast<BYTE>(std::lround(((i >> 2) & 7) * 255 / 7.0));
      full[3 * i + 2] = static_cast<BYTE>((i & 3) * 85);
    }
  }
};

const BuiltInTables& Tables() {
  static const BuiltInTables tables;
  return tables;
}

// Compares addresses, not contents. This works because Tables() hands out one static object; a
// heap copy with the same bytes still counts as an owned buffer.
bool IsBuiltIn(const BYTE* p) {
  const BuiltInTables& t = Tables();
  return p == t.two || p == t.sixteen || p == t.full;
}

}  // namespace

// ---- Palette --------------------------------------------------------------------------------

Palette::~Palette() {
  Release();
  DropTriples();
}

void Palette::Release() {
  delete gdiPalette;  // CGdiObject deletes the drawing layer's object with it
  gdiPalette = nullptr;
}

void Palette::DropTriples() {
  if (ownsTriples) std::free(triples);
  triples = nullptr;
  ownsTriples = false;
}

// The old palette goes first, so after a failure gdiPalette is null rather than outdated. Until
// Attach succeeds the handle belongs to this function, which is why both later failure paths
// delete it. The logical palette stays the caller's to free.
int32_t Palette::AttachCreated(const LOGPALETTE* logical) {
  Release();
  const HPALETTE handle = ::CreatePalette(logical);
  if (!handle) return 0;
  auto* palette = new (std::nothrow) CPalette;
  if (!palette) {
    ::DeleteObject(handle);
    return 0;
  }
  if (!palette->Attach(handle)) {
    ::DeleteObject(handle);
    delete palette;
    return 0;
  }
  gdiPalette = palette;
  return 1;
}

// ---- RampPalette ----------------------------------------------------------------------------

RampPalette::RampPalette(const int32_t range[2], bool create) {
  // A null range gives 0 .. 0, which GreyLevel treats as a step at 0, so the whole ramp comes out
  // white.
  low = range ? range[0] : 0;
  high = range ? range[1] : 0;
  entries = kEntries;
  levels = kLevels;
  if (create) {
    Create();
  } else {
    BuildTriples();
  }
}

int32_t RampPalette::SetRange(const int32_t range[2]) {
  // A null range keeps the current one; the palette is still made again.
  if (range) {
    low = range[0];
    high = range[1];
  }
  return Create();
}

int32_t RampPalette::GreyLevel(int32_t i) const {
  // Handled apart because the scale below would divide by zero.
  if (high == low) return i < low ? 0 : 255;
  // Subtracting as double avoids int32_t overflow on wide ranges. With low 1000 and high 1510 the
  // factor is 0.5: 1100 gives floor(50.5) = 50, 900 is clamped to 0 and 1600 to 255. A reversed
  // range makes the factor negative, so the greys fall as i rises.
  const float f = 255.0f / static_cast<float>(static_cast<double>(high) - low);
  // Clamped while still a float: a wide or reversed range must not overflow the conversion.
  const double g = std::floor(static_cast<double>(f) * (static_cast<double>(i) - low) + 0.5);
  return static_cast<int32_t>(std::clamp(g, 0.0, 255.0));
}

int32_t RampPalette::Create() {
  // One entry fewer than kEntries, because 65536 does not fit palNumEntries; BuildTriples has no
  // such field and allocates all 65536.
  LOGPALETTE* logical = NewLogPalette(kEntries - 1);
  if (!logical) {
    Release();
    return 0;
  }
  for (int32_t i = 0; i < kLevels; ++i) {
    const BYTE g = static_cast<BYTE>(GreyLevel(i));
    for (int32_t k = 0; k < kRampCopies; ++k) {
      PALETTEENTRY& e = logical->palPalEntry[i + k * kLevels];
      e.peRed = e.peGreen = e.peBlue = g;
      e.peFlags = 0;
    }
  }
  const int32_t ok = AttachCreated(logical);
  std::free(logical);
  return ok;
}

int32_t RampPalette::BuildTriples() {
  DropTriples();
  auto* t = static_cast<BYTE*>(std::calloc(static_cast<size_t>(kEntries), 3));
  if (!t) return 0;
  for (int32_t i = 0; i < kLevels; ++i) {
    const BYTE g = static_cast<BYTE>(GreyLevel(i));
    for (int32_t k = 0; k < kRampCopies; ++k) {
      BYTE* e = t + 3 * static_cast<size_t>(i + k * kLevels);
      e[0] = e[1] = e[2] = g;
    }
  }
  triples = t;
  ownsTriples = true;
  return 1;
}

// ---- RgbPalette -----------------------------------------------------------------------------

RgbPalette::RgbPalette(BYTE* newTriples, int32_t count) {
  low = 0;
  high = 255;
  // Must be set before Create, which sizes the logical palette from entries. Create adopts the
  // buffer before that count is checked, so the destructor frees it even when the count is
  // refused.
  entries = levels = count;
  Create(newTriples);
}

RgbPalette::RgbPalette(int32_t bits) {
  low = 0;
  high = 255;
  int32_t count = 0;
  const BYTE* table = BuiltInTable(bits, &count);
  entries = levels = count;
  if (table) Create(const_cast<BYTE*>(table));  // recognised as built in: never written or freed
}

const BYTE* RgbPalette::BuiltInTable(int32_t bits, int32_t* count) {
  const BuiltInTables& t = Tables();
  int32_t n = 0;
  const BYTE* p = nullptr;
  switch (bits) {
    case 1:
      n = 2, p = t.two;
      break;
    case 4:
      n = 16, p = t.sixteen;
      break;
    case 8:
      n = 256, p = t.full;
      break;
    default:
      break;
  }
  if (count) *count = n;
  return p;
}

int32_t RgbPalette::Create(BYTE* newTriples) {
  // Passing the buffer already held only rebuilds the drawing layer's palette; dropping it here
  // would free the memory that the loop below reads.
  if (newTriples != triples) {
    DropTriples();
    triples = newTriples;
    ownsTriples = newTriples && !IsBuiltIn(newTriples);
  }
  if (!newTriples) {
    Release();
    return 0;
  }
  LOGPALETTE* logical = NewLogPalette(entries);  // refuses counts the 16-bit field cannot hold
  if (!logical) {
    Release();
    return 0;
  }
  // Create takes no count of its own, so the buffer must hold at least 3 * entries bytes.
  for (int32_t i = 0; i < entries; ++i) {
    PALETTEENTRY& e = logical->palPalEntry[i];
    e.peRed = newTriples[3 * i];
    e.peGreen = newTriples[3 * i + 1];
    e.peBlue = newTriples[3 * i + 2];
    e.peFlags = 0;
  }
  const int32_t ok = AttachCreated(logical);
  std::free(logical);
  return ok;
}
