/*
 * Turns a path and a format code into a held picture and back by finding the code's row in the
 * format table and calling that row's reader, writer, info or page function. A code of 0 is
 * settled first from the name and, except when saving, then from the leading bytes of the file.
 * Loading empties the handle before it reads, then normalises the new picture by the load flags.
 * Saving goes through a temporary handle that is converted to the layout the writer takes. The
 * last loaded format and the vector switch are process-wide, shared by every ImageFile.
 */
#include "imagelib/imagefile.h"

#include <sys/stat.h>

#include <cmath>
#include <new>

#include "imagelib/imgerror.h"
#include "imagelib/imgfile.h"
#include "imagelib/pathname.h"
#include "platform/msgbox.h"

namespace {

int32_t g_lastFormat = 0;
uint8_t g_vectorFormats = 0;

constexpr const char* kReadOnlyText = "File has a Read Only attribute and can not be overwritten.";
constexpr int32_t kPlaceholderSize = 10000;

const char* Shown(const char* path) { return path ? path : ""; }

// Read-only means no write permission bit at all; a file whose mode cannot be read is not
// called read-only (the writer's own open then decides).
bool IsReadOnlyFile(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void ReportReadOnly(const char* path) {
  MessageBoxA(0, kReadOnlyText, "Image", MB_OK);
  image_print_text(ImageTextStream::Err, "%s%s\n", kReadOnlyText, Shown(path));
}

// Whether the picture has anything a writer could write.
bool HasPixels(const ImagePtr* p) {
  if (p->allocFailed) return false;
  if (p->layout == kImageLayoutNoPixels) return false;
  // A tiled picture keeps its rows in tiles, so the tile table stands in for the pixel buffer
  // here.
  if (p->layout == kImageLayoutTiled) return p->tileData != nullptr;
  return p->pixels != nullptr;
}

// The layout the row's writer takes for this picture; 0: as it is.
int32_t WriterLayout(const ImageFormat& row, const ImagePtr* p) {
  const int32_t bits = p->bitsPerPixel;
  // Below 24 bits a tiled picture goes out as it is when the row writes tiles; otherwise the row's
  // column decides, and a 0 there means no conversion too.
  if (bits < 24) return (p->layout == kImageLayoutTiled && row.writesTiled) ? 0 : row.writeLayoutBelow24;
  if (bits == 24) return row.writeLayout24;
  if (bits == 32) return row.writeLayout32;
  return 0;
}

// Truncation toward zero that cannot overflow (NaN and out-of-range densities give 0).
int32_t TruncatedDensity(float v) {
  // Written as a negated range test so that NaN fails it as well. The upper bound is exclusive
  // because 2^31 is an exact float that does not fit int32_t. 299.9 becomes 299.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<int32_t>(std::trunc(v));
}

}  // namespace

ImageFile::ImageFile(const char* path) {
  // A constructor cannot hand back Load's result; after a failed load the handle holds no picture,
  // which is what a caller can test.
  if (path) Load(path, 0, 0);
}

ImageFile::ImageFile(ImagePtr* picture) : Image(picture) {}

ImageFile::~ImageFile() = default;

int32_t ImageFile::GetType() const { return kImageTypeFile; }

bool ImageFile::IsKindOf(int32_t code) const { return code == kImageTypeFile || Image::IsKindOf(code); }

int32_t ImageFile::Load(const char* path, int32_t format, int32_t page) {
  // Dropping the old picture first means that a failed load leaves the handle empty instead of
  // showing the previous file.
  Attach(static_cast<ImagePtr*>(nullptr));
  if (format == 0) {
    format = image_format_from_name(path);
    if (format == 0) format = image_format_from_header(path);
  }
  // An undetected format sends neither the start nor the end callback. A nonzero code without a
  // table row sends both.
  const bool started = format != 0;
  if (started) image_status("Loading ...", 10);

  ImagePtr* picture = nullptr;
  const ImageFormat* row = image_format_find(format);
  if (row && (page == 0 || row->paged)) {
    if (row->placeholder) {
      // The file is not read, its existence is enough: the result is a 10000 x 10000 picture of
      // layout 6 with 0 bits, and so without pixels.
      if (path && file_exists(path)) {
        const int32_t size[2] = {kPlaceholderSize, kPlaceholderSize};
        picture = new (std::nothrow) ImagePtr(size, 0, kImageLayoutNoPixels, nullptr, true);
      }
    } else if (row->read) {
      CodecParams params;
      params.page = page;
      params.jpegQuality = jpegQuality;
      picture = row->read(path, params);
    }
  }

  bool ok = false;
  if (picture) {
    Attach(picture);
    ok = true;
    // image_put_pixel clamps to levels - 1, so a 1-bit picture needs 2 levels to take just the
    // values 0 and 1.
    if (picture->bitsPerPixel == 1) {
      picture->levels = 2;
    } else if (picture->bitsPerPixel >= 24) {
      const int32_t layout = picture->layout;
      int32_t target = 0;
      if (loadFlags & 2) {
        // Layout 3 is missing from this test, so with flags 2 a B,G,R picture keeps its 24 bits
        // while an R,G,B one goes to the 32-bit layout 5.
        if (layout == kImageLayoutRGB || layout == kImageLayoutRGBA || layout == kImageLayoutABGR)
          target = (loadFlags & 1) ? kImageLayoutBGR : kImageLayoutABGR;
      } else if (loadFlags & 1) {
        if (layout == kImageLayoutABGR) target = kImageLayoutBGR;
        if (layout == kImageLayoutRGBA) target = kImageLayoutRGB;
      }
      if (target != 0 && !SetLayout(target)) ok = false;
    }
    // A failed conversion counts as a failed load, and the picture that was read is let go.
    if (!ok) Attach(static_cast<ImagePtr*>(nullptr));
  }

  // Whoever was told a load started is told it ended, whatever the outcome.
  if (started) image_done();
  g_lastFormat = ok ? format : 0;
  return ok ? 1 : 0;
}

int32_t ImageFile::Save(const char* path, int32_t format) {
  ImagePtr* picture = image;
  if (!picture) {
    image_print_text(ImageTextStream::Err, "No image to save for file: %s\n", Shown(path));
    return 0;
  }
  // The writer opens the path as given, so that is the file whose permission counts.
  if (IsReadOnlyFile(path)) {
    ReportReadOnly(path);
    return 0;
  }
  // The refusals up to here come before image_status, so they send no start or end callback.
  if (picture->size[0] <= 0 || picture->size[1] <= 0 || !HasPixels(picture)) {
    image_print_text(ImageTextStream::Err, "Bad image parameters for file: %s\n", Shown(path));
    return 0;
  }
  // The content is not probed as in Load: the path names the target, which need not exist yet.
  if (format == 0) format = image_format_from_name(path);
  image_status("Saving ...", 10);

  int32_t result = 0;
  const ImageFormat* row = image_format_find(format);
  if (!row || !row->write) {
    if (row && row->writeRefusal)
      ImageReportError(row->label, "%s", row->writeRefusal);
    else
      image_write_text(ImageTextStream::Out, "Image file format unknown\n");
  } else {
    // A second handle on the same picture. When a conversion makes a new picture, working takes it
    // and this object's own handle stays on the old one, from which the densities below are read.
    Image working(picture);
    working.AddRef();
    const int32_t target = WriterLayout(*row, picture);
    if (target == 0 || working.SetLayout(target)) {
      CodecParams params;
      params.jpegQuality = jpegQuality;
      params.xResolution = TruncatedDensity(picture->xDensity);
      params.yResolution = TruncatedDensity(picture->yDensity);
      result = row->write(path, working.GetImage(), params);
    }
  }
  image_done();
  return result;
}

// On failure, bits and layout may already hold the defaults 32 and 4, and format the detected
// code; size and byteCount are written on success alone.
bool ImageFile::GetInfo(const char* path, int32_t* format, int32_t size[2], uint16_t* bits, int32_t* layout,
                        uint64_t* byteCount, int32_t page) {
  int32_t code = format ? *format : 0;
  if (code == 0) {
    code = image_format_from_name(path);
    if (code == 0) code = image_format_from_header(path);
    if (format) *format = code;
  }
  if (bits) *bits = 32;
  if (layout) *layout = kImageLayoutRGBA;

  const ImageFormat* row = image_format_find(code);
  if (!row || (page != 0 && !row->paged)) return false;
  int32_t found[2] = {0, 0};
  uint16_t depth = 32;
  int32_t reported = 0;
  if (row->placeholder) {
    found[0] = found[1] = kPlaceholderSize;
    depth = 0;
    reported = kImageLayoutNoPixels;
  } else {
    if (!row->info) return false;
    CodecParams params;
    params.page = page;
    if (!row->info(path, params, found, &depth)) return false;
    if (found[0] < 0 || found[1] < 0) return false;
    reported = depth < 24 ? row->infoLayoutBelow24 : depth == 24 ? row->infoLayout24 : row->infoLayoutAbove24;
    if (depth > 23 && (reported == kImageLayoutRGB || reported == kImageLayoutRGBA || reported == kImageLayoutABGR))
      reported = kImageLayoutBGR;
  }
  if (size) {
    size[0] = found[0];
    size[1] = found[1];
  }
  if (bits) *bits = depth;
  if (layout) *layout = reported;
  if (byteCount) {
    // Information only: no allocation follows, so the count is not capped.
    uint64_t rowBytes = (static_cast<uint64_t>(depth) * static_cast<uint64_t>(found[0]) + 7) / 8;
    // Rows are padded to a multiple of 4 bytes: 101 pixels of 24 bits need 303 bytes and take 304.
    rowBytes = (rowBytes + 3) & ~uint64_t{3};
    *byteCount = rowBytes * static_cast<uint64_t>(found[1]);
  }
  return true;
}

int32_t ImageFile::GetPageCount(const char* path) {
  int32_t code = image_format_from_name(path);
  if (code == 0) code = image_format_from_header(path);
  const ImageFormat* row = image_format_find(code);
  // An undetected format and one without a page counter both count as a single page.
  if (!row || !row->pages) return 1;
  return row->pages(path, CodecParams());
}

bool ImageFile::CheckWritable(const ImgString& path) {
  // A path that does not exist counts as writable, because stat fails on it.
  if (!IsReadOnlyFile(path.GetText())) return true;
  ReportReadOnly(path.GetText());
  return false;
}

int32_t image_format_from_name(const char* path) {
  if (!path) return 0;
  ImgString lower(path);
  lower.MakeLower();
  size_t count = 0;
  const ImageFormat* table = image_format_table(&count);
  bool fallback = false;
  for (size_t i = 0; i < count; ++i) {
    const ImageFormat& row = table[i];
    if (row.nameRule == NameRule::VectorSwitch && g_vectorFormats != 1) continue;
    bool matched = false;
    // A pattern may match anywhere in the lowered path, not just at its end. The first matching
    // row in table order wins, unless it is a fallback row, which counts after the whole table has
    // found nothing else.
    for (const char* pattern : row.namePatterns)
      if (pattern && lower.Find(pattern, 0) >= 0) matched = true;
    if (!matched) continue;
    if (row.nameRule == NameRule::Fallback) {
      fallback = true;
      continue;
    }
    return row.nameRefine ? row.nameRefine(path) : row.code;
  }
  return fallback ? kFormatSGI : kFormatUnknown;
}

int32_t image_format_from_header(const char* path) {
  ImgFileHandle f = img_file_open(path, "rb");
  if (!f) return 0;
  uint8_t head[kProbeBytes];
  // A short file gives n below the buffer size; the bytes of head after n are unset, so a probe
  // must keep within n.
  const DWORD n = img_file_read(f, head, sizeof head);
  img_file_close(f);
  size_t count = 0;
  const ImageFormat* table = image_format_table(&count);
  // Ranks must run from 1 without a gap: the search ends at the first rank that no row with a
  // probe has. Within one rank, table order decides.
  for (int32_t rank = 1;; ++rank) {
    bool anyAtRank = false;
    for (size_t i = 0; i < count; ++i) {
      if (table[i].probeRank != rank || !table[i].probe) continue;
      anyAtRank = true;
      if (table[i].probe(head, n)) return table[i].code;
    }
    if (!anyAtRank) return 0;
  }
}

int32_t image_get_last_format() { return g_lastFormat; }

void image_enable_vector_formats(uint8_t enable) { g_vectorFormats = enable; }
