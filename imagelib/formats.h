// The format table of the image library and the one signature every codec offers.
//
// Every format code has exactly one row (formats.cpp): its name patterns, its content probe,
// its reader, writer, information and page-count entry points (null: the format has none),
// the pixel layout its writer accepts per depth, and the layout GetInfo reports. ImageFile's
// detection, Load, Save, GetInfo and GetPageCount walk this table; nothing else maps a code.
//
// Codec signature. A codec is a class with static members of exactly these types, so that a row
// can name them directly (&PngCodec::Read):
//
//   static ImagePtr* Read(const char* path, const CodecParams& params);
//       A new picture (reference count 0, the caller takes the first reference) or null.
//       Pictures are stored bottom row first. Sizes from the file go through
//       image_check_size (imagesize.h) before any pixel memory is asked for.
//   static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
//       1 on success, 0 on failure. The picture arrives in the layout the row names for its
//       depth (the front end converts first); a direct caller may pass others, which the
//       writer converts or refuses.
//   static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2],
//                          uint16_t* bits);
//       1 with width, height and bits per pixel filled (no pixels read), 0 on failure.
//   static int32_t CountPages(const char* path, const CodecParams& params);
//       Pages of the file (formats with pages only).
//
// Nothing throws; failures report through ImageReportError (imgerror.h) with the format's
// label, outside text (paths, library messages) always as an argument, never as the format.
#pragma once

#include <cstddef>
#include <cstdint>

class ImagePtr;

// Format codes.
constexpr int32_t kFormatUnknown = 0;
constexpr int32_t kFormatSGI = 1;
constexpr int32_t kFormatJPEG = 2;
constexpr int32_t kFormatTIFF = 3;
constexpr int32_t kFormatTarga = 4;
constexpr int32_t kFormatPNG = 5;
constexpr int32_t kFormatC4 = 6;
constexpr int32_t kFormatTLC = 7;
constexpr int32_t kFormatPICT = 9;
constexpr int32_t kFormatEPS = 11;
constexpr int32_t kFormatBMP = 12;
constexpr int32_t kFormatGIF = 14;
constexpr int32_t kFormatCGM = 15;
constexpr int32_t kFormatDWFBanner = 16;
constexpr int32_t kFormatIGES = 17;
constexpr int32_t kFormatDXF = 18;
constexpr int32_t kFormatDWG = 19;
constexpr int32_t kFormatHPGL = 20;
constexpr int32_t kFormatDWF = 21;
constexpr int32_t kFormatDGN = 22;
constexpr int32_t kFormatMI = 23;

// What the front end hands every codec entry point. Fields a codec does not use are ignored.
struct CodecParams {
  int32_t page = 0;          // Read, GetInfo: the page of a paged format
  int32_t jpegQuality = 75;  // Write: JPEG quality (ImageFile::SetQuality)
  int32_t xResolution = 0;   // Write: the picture's densities per inch
  int32_t yResolution = 0;
  const char* shownPath = nullptr;  // Write: the name the file will have when path is a temporary one
};

using CodecReadFn = ImagePtr* (*)(const char* path, const CodecParams& params);
using CodecWriteFn = int32_t (*)(const char* path, ImagePtr* image, const CodecParams& params);
using CodecInfoFn = int32_t (*)(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
using CodecPagesFn = int32_t (*)(const char* path, const CodecParams& params);

// How a row's name patterns take part in detection by name.
enum class NameRule : uint8_t {
  Plain,         // the first row in table order with a matching pattern gives its code
  Fallback,      // matched first, but applies only when no other row matches (SGI)
  VectorSwitch,  // only while image_enable_vector_formats(1) is in force
};

// The content probe gets the first bytes of the file (n may be below kProbeBytes); a test that
// needs bytes beyond n fails.
constexpr size_t kProbeBytes = 16;
using ContentProbeFn = bool (*)(const uint8_t* head, size_t n);

struct ImageFormat {
  int32_t code = kFormatUnknown;
  const char* label = nullptr;
  const char* namePatterns[6] = {};  // lower case, null-terminated; found anywhere in the lower-cased path
  NameRule nameRule = NameRule::Plain;
  int32_t (*nameRefine)(const char* path) = nullptr;  // the code a name match gives; null: `code`
  int32_t probeRank = 0;                              // order among the content probes, 1 first; 0: none
  ContentProbeFn probe = nullptr;

  CodecReadFn read = nullptr;
  CodecWriteFn write = nullptr;
  CodecInfoFn info = nullptr;
  CodecPagesFn pages = nullptr;  // null: 1 page

  bool paged = false;        // pages other than 0 may be asked for
  bool placeholder = false;  // vector format: Load and GetInfo give a 10000 x 10000 picture without pixels

  // The layout the writer takes, by depth: below 24 bits, at 24, at 32 (other depths go as
  // they are). writesTiled: a tiled bilevel picture goes to the writer untouched.
  int32_t writeLayoutBelow24 = 0, writeLayout24 = 0, writeLayout32 = 0;
  bool writesTiled = false;

  // The layout GetInfo reports by the probed depth: below 24, at 24, above 24 (2, 4 and 5 are
  // then reported as 3, the layout a load with the default flags delivers).
  int32_t infoLayoutBelow24 = 0, infoLayout24 = 0, infoLayoutAbove24 = 0;

  // A save without writer reports this under `label` instead of "Image file format unknown".
  const char* writeRefusal = nullptr;
};

// The row of a code, or null for codes without one (0, 8, 10, 13 and anything out of range).
const ImageFormat* image_format_find(int32_t code);
// All rows, in the order detection by name tries them.
const ImageFormat* image_format_table(size_t* count);
