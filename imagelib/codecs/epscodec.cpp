/*
 * Writes a picture as an Encapsulated PostScript file, with its samples as hexadecimal text after
 * the program that draws them. The static Write builds a codec with fixed placement and calls the
 * member Write, which checks the picture before opening the file, then emits header, prolog,
 * drawing setup, pixels and trailer in that order. The writing helpers share stream_, so they may
 * run only while Write holds it open. The interpreter reads samples from the same file, so they
 * must directly follow the image operator.
 */
#include "imagelib/codecs/epscodec.h"

#include <ctime>

#include "imagelib/image.h"
#include "imagelib/samples.h"

namespace {

using samples::ColourOffsets;
using samples::GreySample;
using samples::IsGreyDepth;

// Where colorimage is missing, the replacement drops its two extra operands and passes image a
// procedure that averages each RGB triple: 30, 60, 90 becomes 180 / 3 = 60.
constexpr const char* kProlog[] = {
    "/bwproc {",
    "  rgbproc",
    "  dup length 3 idiv string 0 3 0",
    "  5 -1 roll {",
    "    add 2 1 roll 1 sub dup 0 eq {",
    "      pop 3 idiv",
    "      3 -1 roll",
    "      dup 4 -1 roll",
    "      dup 3 1 roll",
    "      5 -1 roll put",
    "      1 add 3 0",
    "    } { 2 1 roll } ifelse",
    "  } forall",
    "  pop pop pop",
    "} def",
    "/colorimage where {pop} {",
    "  /colorimage {pop pop /rgbproc exch def {bwproc} image} bind def",
    "} ifelse",
};

constexpr int32_t kLineSamples = 36;

}  // namespace

EpsCodec::EpsCodec(float pageWidth_, float pageHeight_, float xOffset_, float yOffset_, int32_t resolution_,
                   int32_t rotate_, int32_t fit_)
    : pageWidth(pageWidth_),
      pageHeight(pageHeight_),
      xOffset(xOffset_),
      yOffset(yOffset_),
      resolution(resolution_),
      rotate(rotate_),
      fit(fit_) {}

void EpsCodec::ComputePlacement(int32_t width, int32_t height, float* outWidth, float* outHeight, int32_t* outX,
                                int32_t* outY) const {
  float w = static_cast<float>(width);
  float h = static_cast<float>(height);
  if (rotate) {
    const float t = w;
    w = h;
    h = t;
  }
  // Fitting keeps the proportions and fills the tighter side. On an 8 x 10.5 page, 600 x 300
  // pixels give r = 0.5 below p = 1.3125, so the result is 576 x 288 points. Write has already
  // refused zero sizes, which would break the divisions.
  if (fit) {
    const float r = h / w;
    const float p = pageHeight / pageWidth;
    if (r < p) {
      *outWidth = pageWidth * 72.0f;
      *outHeight = *outWidth * r;
    } else {
      *outHeight = pageHeight * 72.0f;
      *outWidth = *outHeight / r;
    }
  } else {
    const float dots = resolution > 0 ? static_cast<float>(resolution) : 72.0f;
    *outWidth = w * (72.0f / dots);
    *outHeight = h * (72.0f / dots);
  }
  *outX = static_cast<int32_t>(xOffset * 72.0f);
  *outY = static_cast<int32_t>(yOffset * 72.0f);
}

void EpsCodec::WriteHeader(const char* path, int32_t llx, int32_t lly, int32_t urx, int32_t ury) {
  std::fprintf(stream_, "%%!PS-Adobe-3.0 EPSF-3.0\n");
  std::fprintf(stream_, "%%%%Title: %s\n", path);
  std::fprintf(stream_, "%%%%Creator: QEL Image Library (Built on %s)\n", kBuildDate);
  const std::time_t now = std::time(nullptr);
  const char* stamp = std::ctime(&now);
  // The text from ctime brings its own newline, so the format has none and the fallback supplies
  // it.
  std::fprintf(stream_, "%%%%CreationDate: %s", stamp ? stamp : "\n");
  std::fprintf(stream_, "%%%%BoundingBox: %d %d %d %d\n", llx, lly, urx, ury);
  std::fprintf(stream_, "%%%%EndComments\n");
}

void EpsCodec::WriteProlog() {
  for (const char* line : kProlog) std::fprintf(stream_, "%s\n", line);
}

void EpsCodec::WriteHexRows(ImagePtr* image, int32_t width, int32_t height, int32_t channels) {
  static const char kHex[] = "0123456789abcdef";
  int offsets[4] = {0, 0, 0, -1};
  int stride = 1;
  if (channels == 3) ColourOffsets(image->layout, image->bitsPerPixel, offsets, &stride);
  const int32_t bits = image->bitsPerPixel;
  // One output line at most: 36 samples of two digits and the line end.
  char line[2 * kLineSamples + 2];
  int32_t used = 0;
  int32_t budget = kLineSamples;
  auto put = [&](BYTE v) {
    line[used++] = kHex[v >> 4];
    line[used++] = kHex[v & 15];
  };
  RowProgress progress(height);
  // The last row in memory goes out first, because the image matrix puts the first row of data at
  // the top.
  for (int32_t r = height - 1; r >= 0; --r) {
    const BYTE* row = image->pixels + static_cast<int64_t>(r) * image->rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      budget -= channels;
      // The break comes before the pixel that would bring the budget to zero, so no pixel is
      // split: full lines hold 35 grey samples or 11 colour pixels. Lines run on across row ends,
      // since readhexstring skips newlines.
      if (budget <= 0) {
        line[used++] = '\n';
        std::fwrite(line, 1, static_cast<size_t>(used), stream_);
        used = 0;
        budget = kLineSamples - channels;
      }
      if (channels == 1) {
        put(GreySample(row, bits, x));
      } else {
        const BYTE* p = row + static_cast<int64_t>(x) * stride;
        put(p[offsets[0]]);
        put(p[offsets[1]]);
        put(p[offsets[2]]);
      }
    }
    progress.Row();
  }
  if (used) std::fwrite(line, 1, static_cast<size_t>(used), stream_);
}

int32_t EpsCodec::Write(const char* path, ImagePtr* image, const char* title) {
  if (!path || !image || !image->pixels) return 0;
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  const int32_t bytesPerPixel = image->GetBytesPerPixel();
  int32_t channels = 0;
  int offsets[4];
  int stride = 0;
  int64_t needRow = 0;
  if (bytesPerPixel == 1 && image->layout == kImageLayoutGrey && IsGreyDepth(image->bitsPerPixel)) {
    channels = 1;
    // Rounds up to whole bytes: 11 pixels of 4 bits need (44 + 7) / 8 = 6.
    needRow = (static_cast<int64_t>(width) * image->bitsPerPixel + 7) / 8;
  } else if ((bytesPerPixel == 3 || bytesPerPixel == 4) &&
             ColourOffsets(image->layout, image->bitsPerPixel, offsets, &stride)) {
    channels = 3;
    needRow = static_cast<int64_t>(width) * stride;
  } else {
    return 0;
  }
  if (width <= 0 || height <= 0 || image->rowBytes < needRow) return 0;
  // readhexstring fills /oneline with one row; a longer string does not exist in PostScript.
  if (static_cast<int64_t>(width) * channels > kMaxStringBytes) return 0;

  stream_ = std::fopen(path, "w");
  if (!stream_) return 0;

  float w = 0, h = 0;
  int32_t x = 0, y = 0;
  ComputePlacement(width, height, &w, &h, &x, &y);
  const int32_t urx = static_cast<int32_t>(w + 0.499f) + x;
  const int32_t ury = static_cast<int32_t>(h + 0.499f) + y;
  WriteHeader(title ? title : path, x, y, urx, ury);
  std::fprintf(stream_, "gsave\n10 dict begin\n");
  WriteProlog();
  std::fprintf(stream_, "/oneline %d string def\n", width * channels);
  if (rotate) std::fprintf(stream_, "90 rotate 0 -%f translate\n", 2.0 * y + w);
  std::fprintf(stream_, "%d %d translate\n", x, y);
  // ComputePlacement swapped the sides for a rotated picture, so they are swapped back here to
  // match the turned axes.
  if (rotate)
    std::fprintf(stream_, "%f %f scale\n", h, w);
  else
    std::fprintf(stream_, "%f %f scale\n", w, h);
  std::fprintf(stream_, "%d %d 8\n", width, height);
  std::fprintf(stream_, "[%d 0 0 -%d 0 %d]\n", width, height, height);
  std::fprintf(stream_, "{currentfile oneline readhexstring pop} bind\n");
  if (channels == 1)
    std::fprintf(stream_, "image\n");
  else
    std::fprintf(stream_, "false %d colorimage\n", channels);
  WriteHexRows(image, width, height, channels);
  std::fprintf(stream_, "\nend\n");
  std::fprintf(stream_, "grestore\nshowpage\n%%%%Trailer\n%%%%EOF\n");

  const bool failed = std::ferror(stream_) != 0;
  // Closing flushes buffered output and can itself fail, so it runs even after an earlier error
  // and its result counts too.
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  return failed || !closed ? 0 : 1;
}

int32_t EpsCodec::Write(const char* path, ImagePtr* image, const CodecParams& params) {
  EpsCodec codec(8.0f, 10.5f, 0.25f, 0.25f, 300, 0, 1);
  return codec.Write(path, image, params.shownPath);
}
