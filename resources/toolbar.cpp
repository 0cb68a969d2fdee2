// Toolbar 144: five 16 x 15 buttons and their 80 x 15, 16-colour bitmap.
#include <array>

#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {
namespace {

constexpr LONG kButtonWidth = 16;
constexpr LONG kButtonHeight = 15;
constexpr LONG kBitmapWidth = 5 * kButtonWidth;
constexpr size_t kRowBytes = ((kBitmapWidth * 4 + 31) / 32) * 4;

// Button images, top row first, one hex digit per pixel as an index into the palette below;
// '.' is the button face (light grey). Left to right: capture (camera), paste (clipboard with
// a picture), outline (a wire box), restore (a shaded box), capture with outline (camera in a
// red dashed frame).
constexpr const char* kArt[kButtonHeight] = {
    "................................................................9.9.9.9.9.9.9.9.",
    "......................0000......................................................",
    "......0000........333000000333.......000000000.......000000000..9.....0000.....9",
    ".....088880.......3FFFFFFFFFF3......0FFFFFFF00......0EEEEEEE00.......0FFFF0.....",
    ".00000000000000...3FCCCCCCCCF3.....0FFFFFFF0F0.....0EEEEEEE040..90000000000000.9",
    ".08888800888880...3FCEEEEEECF3....000000000FF0....000000000440...0FFFFF00FFFFF0.",
    ".0888800EE08880...3FCE4EEEECF3....0FFFFFFF0FF0....0CCCCCCC0440..90FFFF0FF0FFF0.9",
    ".088880EECE0880...3FCE44EEECF3....0FFFFFFF0FF0....0CCCCCCC0440...0FFF0FFFF0FF0..",
    ".088880ECCE0880...3FCE444EECF3....0FFFFFFF0FF0....0CCCCCCC0440..90FFF0FFFF0FF0.9",
    ".0888800EE08880...3FCCCCCCCCF3....0FFFFFFF0FF0....0CCCCCCC0440...0FFFF0FF0FFF0..",
    ".08888880088880...3FFFFFFFFFF3....0FFFFFFF0F0.....0CCCCCCC040...90FFFFF00FFFF0.9",
    ".00000000000000...3F00F000F0F3....0FFFFFFF00......0CCCCCCC00.....00000000000000.",
    "..................3FFFFFFFFFF3....000000000.......000000000.....9..............9",
    "..................333333333333..................................................",
    "................................................................9.9.9.9.9.9.9.9.",
};

// The standard 16-colour palette, 0x00RRGGBB.
constexpr DWORD kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr BYTE PixelIndex(char c) {
  if (c == '.') return 7;
  if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<BYTE>(c - 'A' + 10);
  throw "bad pixel in toolbar art";  // a compile-time error
}

// Packs the art into a bottom-up DIB, two pixels a byte, left pixel in the high nibble.
constexpr std::array<BYTE, kRowBytes * kButtonHeight> PackBitmap() {
  std::array<BYTE, kRowBytes * kButtonHeight> bits{};
  for (LONG y = 0; y < kButtonHeight; ++y) {
    const char* row = kArt[y];
    size_t length = 0;
    while (row[length] != '\0') ++length;
    if (length != static_cast<size_t>(kBitmapWidth)) throw "toolbar art row of the wrong width";
    size_t base = static_cast<size_t>(kButtonHeight - 1 - y) * kRowBytes;
    for (LONG x = 0; x < kBitmapWidth; ++x) {
      BYTE index = PixelIndex(row[x]);
      bits[base + static_cast<size_t>(x) / 2] |= (x % 2 == 0) ? static_cast<BYTE>(index << 4) : index;
    }
  }
  return bits;
}

constexpr std::array<BYTE, kRowBytes* kButtonHeight> kBits = PackBitmap();

constexpr UINT kButtons[] = {
    ID_CAPTURE_CURRENT_VIEW,   ID_PASTE_3D_ANNOTATION,       ID_OUTLINE_3D_ANNOTATIONS,
    ID_RESTORE_3D_ANNOTATIONS, ID_CAPTURE_VIEW_WITH_OUTLINE,
};
static_assert(sizeof(kButtons) / sizeof(kButtons[0]) * kButtonWidth == kBitmapWidth);

}  // namespace

const ToolbarResource kToolbars[] = {
    {IDR_TOOLBAR, kButtonWidth, kButtonHeight, kButtons, sizeof(kButtons) / sizeof(kButtons[0])},
};
const size_t kToolbarCount = 1;

const BitmapResource kBitmaps[] = {
    {IDR_TOOLBAR, kBitmapWidth, kButtonHeight, 4, kPalette, 16, kBits.data(), kBits.size()},
};
const size_t kBitmapCount = 1;

}  // namespace lorimark::resources
