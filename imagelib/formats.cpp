/*
 * Describes the file formats as rows of one constant table and hands that table out. A row ties a
 * format code to its name endings, an optional content probe, the codec's entry points and the
 * picture layouts for each depth. Entry points may be null (EPS has no reader, GIF no writer, SGI
 * and Targa no info call), so a caller has to test the one it wants. Placeholder rows name a
 * format without any codec entry point. Fields a row leaves out keep the defaults of ImageFormat.
 */
#include "imagelib/formats.h"

#include <cstring>

#include "imagelib/codecs/bmpcodec.h"
#include "imagelib/codecs/c4codec.h"
#include "imagelib/codecs/epscodec.h"
#include "imagelib/codecs/gifcodec.h"
#include "imagelib/codecs/jpegcodec.h"
#include "imagelib/codecs/pictcodec.h"
#include "imagelib/codecs/pngcodec.h"
#include "imagelib/codecs/sgicodec.h"
#include "imagelib/codecs/targacodec.h"
#include "imagelib/codecs/tiffcodec.h"
#include "imagelib/codecs/tlccodec.h"
#include "imagelib/image.h"
#include "imagelib/imgfile.h"

namespace {

// Content probes. Each test that needs bytes beyond n fails.
bool ProbeSGI(const uint8_t* h, size_t n) { return n >= 2 && h[0] == 0xDA && h[1] == 0x01; }
// The number 42 in the byte order that II (low byte first) or MM (high byte first) announces.
// BigTIFF files carry 43 there and do not match.
bool ProbeTIFF(const uint8_t* h, size_t n) {
  return n >= 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A && h[3] == 0x00) ||
                    (h[0] == 'M' && h[1] == 'M' && h[2] == 0x00 && h[3] == 0x2A));
}
// JFIF stands at byte 6 because the start marker, the APP0 marker and the segment length take two
// bytes each. A JPEG file that opens with another segment, such as Exif, fails this test.
bool ProbeJPEG(const uint8_t* h, size_t n) { return n >= 10 && std::memcmp(h + 6, "JFIF", 4) == 0; }
// The signature's first byte, 0x89, is not compared; the letters at bytes 1 to 3 are why 4 bytes
// are needed.
bool ProbePNG(const uint8_t* h, size_t n) { return n >= 4 && std::memcmp(h + 1, "PNG", 3) == 0; }
// The version after the three letters is not looked at, so 87a and 89a files both match.
bool ProbeGIF(const uint8_t* h, size_t n) { return n >= 3 && std::memcmp(h, "GIF", 3) == 0; }
// Targa has no signature at the front; the two zero bytes say no image ID and no colour map. Other
// kinds of file can start the same way, so a match is weak evidence, and the row carries the
// highest probeRank in the table.
bool ProbeTarga(const uint8_t* h, size_t n) { return n >= 2 && h[0] == 0 && h[1] == 0; }

// A ".dwf" name is the bannered kind when one of the producer banners starts at byte 8 to 11.
constexpr const char kDwfBanners[2][51] = {
    "(QEL vector producer) drawing web format, ASCII   ",
    "(QEL vector producer) drawing web format, binary  ",
};
static_assert(sizeof(kDwfBanners[0]) == 51 && sizeof(kDwfBanners[1]) == 51);

// Serves as nameRefine in the ".dwf" row, whose own code is kFormatDWFBanner, and decides between
// that code and kFormatDWF. A file that cannot be opened or is too short for a banner gives
// kFormatDWF, so the name alone still yields a format.
int32_t RefineDWF(const char* path) {
  ImgFileHandle f = img_file_open(path, "rb");
  if (!f) return kFormatDWF;
  uint8_t head[304];
  const DWORD n = img_file_read(f, head, sizeof head);
  img_file_close(f);
  // A banner is 50 characters, trailing blanks included and the NUL left out, and must lie wholly
  // in the bytes read. With 58 bytes read only offset 8 is tried (8 + 50 = 58); offset 11 needs
  // 61.
  for (size_t offset = 8; offset <= 11; ++offset)
    for (const char* banner : kDwfBanners)
      if (offset + 50 <= n && std::memcmp(head + offset, banner, 50) == 0) return kFormatDWFBanner;
  return kFormatDWF;
}

// Used as writeRefusal by the CGM row, the only row with such a text; that row names no write
// entry point.
constexpr const char* kCgmRefusal = "CGM image output not supported.  Use annotation save.\n";

// One row per format code, in the order detection by name tries them. A codec joins by naming
// its entry points in its row (and including its header above).
// clang-format off
const ImageFormat kFormats[] = {
  {.code = kFormatSGI, .label = "SGI", .namePatterns = {".rgb", ".rgba", ".bw", ".bwa", ".sgi"},
   .nameRule = NameRule::Fallback, .probeRank = 1, .probe = ProbeSGI,
   .read = &SgiCodec::Read, .write = &SgiCodec::Write, .info = nullptr,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatJPEG, .label = "JPEG", .namePatterns = {".jpg", ".jpeg"},
   .probeRank = 3, .probe = ProbeJPEG,
   .read = &JpegCodec::Read, .write = &JpegCodec::Write, .info = &JpegCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutRGBA, .infoLayout24 = kImageLayoutRGBA, .infoLayoutAbove24 = kImageLayoutRGBA},
  {.code = kFormatPNG, .label = "PNG", .namePatterns = {".png"},
   .probeRank = 4, .probe = ProbePNG,
   .read = &PngCodec::Read, .write = &PngCodec::Write, .info = &PngCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGB, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutRGB, .infoLayoutAbove24 = kImageLayoutRGBA},
  {.code = kFormatC4, .label = "C4", .namePatterns = {".c4"},
   .read = &C4Codec::Read, .write = &C4Codec::Write, .info = &C4Codec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .writesTiled = true,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutGrey, .infoLayoutAbove24 = kImageLayoutGrey},
  {.code = kFormatTLC, .label = "TLC", .namePatterns = {".tlc"},
   .read = &TlcCodec::Read, .write = &TlcCodec::Write, .info = &TlcCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .writesTiled = true,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutGrey, .infoLayoutAbove24 = kImageLayoutGrey},
  {.code = kFormatTIFF, .label = "TIFF", .namePatterns = {".tif", ".tiff"},
   .probeRank = 2, .probe = ProbeTIFF,
   .read = &TiffCodec::Read, .write = &TiffCodec::Write, .info = &TiffCodec::GetInfo,
   .pages = &TiffCodec::CountPages, .paged = true,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .writesTiled = true,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutRGBA, .infoLayoutAbove24 = kImageLayoutRGBA},
  {.code = kFormatTarga, .label = "Targa", .namePatterns = {".tga"},
   .probeRank = 6, .probe = ProbeTarga,
   .read = &TargaCodec::Read, .write = &TargaCodec::Write, .info = nullptr,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatPICT, .label = "PICT", .namePatterns = {".pict", ".pct"},
   .read = &PictCodec::Read, .write = &PictCodec::Write, .info = &PictCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatEPS, .label = "EPS", .namePatterns = {".ps", ".eps"},
   .read = nullptr, .write = &EpsCodec::Write, .info = nullptr,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutBGR, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatBMP, .label = "BMP", .namePatterns = {".bmp", ".dib"},
   .read = &BmpCodec::Read, .write = &BmpCodec::Write, .info = &BmpCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutBGR, .writeLayout32 = kImageLayoutABGR,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatGIF, .label = "GIF", .namePatterns = {".gif"},
   .probeRank = 5, .probe = ProbeGIF,
   .read = &GifCodec::Read, .write = nullptr, .info = &GifCodec::GetInfo,
   .writeLayoutBelow24 = kImageLayoutGrey, .writeLayout24 = kImageLayoutRGBA, .writeLayout32 = kImageLayoutRGBA,
   .infoLayoutBelow24 = kImageLayoutGrey, .infoLayout24 = kImageLayoutBGR, .infoLayoutAbove24 = kImageLayoutBGR},
  {.code = kFormatCGM, .label = "CGM", .namePatterns = {".cgm", ".ctx"}, .placeholder = true,
   .writeRefusal = kCgmRefusal},
  {.code = kFormatDWFBanner, .label = "DWF", .namePatterns = {".dwf"},
   .nameRule = NameRule::VectorSwitch, .nameRefine = RefineDWF, .placeholder = true},
  {.code = kFormatDWF, .label = "DWF", .namePatterns = {".adwf"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatIGES, .label = "IGES", .namePatterns = {".igs", ".iges"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatDXF, .label = "DXF", .namePatterns = {".dxf"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatDWG, .label = "DWG", .namePatterns = {".dwg"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatDGN, .label = "DGN", .namePatterns = {".dgn"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatMI, .label = "MI", .namePatterns = {".mi"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
  {.code = kFormatHPGL, .label = "HPGL", .namePatterns = {".hp", ".hpg", ".hpgl", ".hpgl2", ".plt"},
   .nameRule = NameRule::VectorSwitch, .placeholder = true},
};
// clang-format on

}  // namespace

// Goes through the rows in table order and gives null for a code that no row carries, so the
// result needs a test before use. The pointer leads into the constant table: it stays valid while
// the program runs and must not be freed.
const ImageFormat* image_format_find(int32_t code) {
  for (const ImageFormat& f : kFormats)
    if (f.code == code) return &f;
  return nullptr;
}

const ImageFormat* image_format_table(size_t* count) {
  // The number of rows comes from the array itself, so adding a row needs no change here. The
  // table has no closing row to stop at, so a caller that walks it needs this count.
  if (count) *count = sizeof kFormats / sizeof kFormats[0];
  return kFormats;
}
