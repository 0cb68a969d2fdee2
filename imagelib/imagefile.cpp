#include "imagelib/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/imgfile.h"
#include "imagelib/pathname.h"
#include "imagelib/samples.h"
#include "platform/msgbox.h"

namespace {

int32_t g_lastFormat = 0;
uint8_t g_vectorFormats = 0;

constexpr const char* kReadOnlyText = "File has a Read Only attribute and can not be overwritten.";
constexpr const char* kSaveLabel = "Save";
constexpr const char* kNotConverted =
    "The picture (%d bits, layout %d) cannot be converted for the %s writer: '%s' not written.\n";
constexpr const char* kNotWritten = "The %s writer could not write '%s'.\n";
constexpr const char* kNoWriter = "'%s' not written: its format has no writer.\n";
constexpr const char* kNotRenamed = "The new file could not replace '%s': %s\n";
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

// Writers mark their densities per inch: metric ones are converted (and rounded, so that
// 11811 per metre is 300 per inch), others are handed over as they are.
int32_t DensityPerInch(float v, int32_t unit) {
  if (unit != kImageUnitMetre && unit != kImageUnitCentimetre) return TruncatedDensity(v);
  const double perInch = static_cast<double>(v) * (unit == kImageUnitMetre ? 0.0254 : 2.54);
  if (!(perInch > -2147483648.0 && perInch < 2147483648.0)) return 0;
  return static_cast<int32_t>(std::lround(perInch));
}

// Where a save writes. A regular file (or a name not taken yet) is written as a temporary file
// beside it, which replaces it only when complete, so that a failed write neither leaves a
// partial file nor damages the one that was there. Anything else is written in place: a device,
// and a symbolic link (which may name a descriptor its caller opened, /proc/self/fd/N, and must
// keep pointing where it did).
class SaveTarget {
 public:
  explicit SaveTarget(const char* path) : final_(path) {
    struct stat st;
    const bool exists = lstat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return;
    const size_t slash = final_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    std::string name = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      final_ = path;  // a folder we cannot create in: the writer's own open decides
      return;
    }
    // The new file gets the mode the old one had, or what a plain create would give.
    mode_t mode = 0;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    ::close(fd);
    temporary_ = name;
  }
  ~SaveTarget() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
  }
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  const char* WritePath() const { return temporary_.empty() ? final_.c_str() : temporary_.c_str(); }

  // Puts the written file in place; false (errno set) when the rename fails.
  bool Commit() {
    if (temporary_.empty()) return true;
    if (rename(temporary_.c_str(), final_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
  }

 private:
  std::string final_;
  std::string temporary_;
};

// Narrows a 32-bit picture nobody else holds to a 24-bit layout within its own buffer, so that
// a load holds one copy of the pixels, not two; false when it cannot (the caller converts).
// Writing never overtakes reading: pixel x of row r goes to 3x of the narrower row r.
bool NarrowInPlace(ImagePtr* p, int32_t target) {
  samples::ChannelOrder from, to;
  if (p->refCount != 1 || !p->ownsPixels || !p->pixels || p->bitsPerPixel != 32 ||
      !samples::ChannelOrderOf(p->layout, from) || !samples::ChannelOrderOf(target, to) || from.stride != 4 ||
      to.stride != 3)
    return false;
  const int32_t width = p->size[0], height = p->size[1];
  const ImageSizeCheck narrow = image_check_size(width, height, 24);
  if (!narrow.ok || static_cast<int64_t>(width) * 4 > p->rowBytes) return false;
  for (int32_t r = 0; r < height; ++r) {
    const BYTE* s = p->pixels + static_cast<size_t>(r) * p->rowBytes;
    BYTE* d = p->pixels + static_cast<size_t>(r) * narrow.rowBytes;
    for (int32_t x = 0; x < width; ++x, s += 4, d += 3) {
      const BYTE red = s[from.r], green = s[from.g], blue = s[from.b];
      d[to.r] = red, d[to.g] = green, d[to.b] = blue;
    }
  }
  p->rowBytes = narrow.rowBytes;
  p->bitsPerPixel = 24;
  p->layout = target;
  p->levels = 256;
  const size_t bytes = narrow.totalBytes > 0 ? static_cast<size_t>(narrow.totalBytes) : 1;
  if (BYTE* smaller = static_cast<BYTE*>(std::realloc(p->pixels, bytes))) p->pixels = smaller;
  return true;
}

// A bilevel copy of a tiled picture's rows, for writers that take no tiles; null after the
// report when it cannot be made.
ImagePtr* FlatCopyOfTiles(ImagePtr* tiled) {
  auto* flat = new (std::nothrow) ImagePtr(tiled->size, 1, kImageLayoutGrey, nullptr, true);
  if (!flat || flat->allocFailed || !flat->pixels) {
    if (flat) {
      flat->AddRef();
      flat->Release();
    }
    ImageReportAllocFailure();
    return nullptr;
  }
  for (int32_t r = 0; r < tiled->size[1]; ++r) {
    const BYTE* row = tiled->GetRow(r);
    if (!row) {
      flat->AddRef();
      flat->Release();
      return nullptr;
    }
    std::memcpy(flat->pixels + static_cast<size_t>(r) * flat->rowBytes, row, static_cast<size_t>(flat->rowBytes));
  }
  flat->levels = 2;
  flat->polarity = tiled->polarity;
  flat->resolutionUnit = tiled->resolutionUnit;
  flat->xDensity = tiled->xDensity;
  flat->yDensity = tiled->yDensity;
  flat->commentKeys = tiled->commentKeys;
  flat->commentValues = tiled->commentValues;
  return flat;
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
  Attach(static_cast<ImagePtr*>(nullptr));
  if (format == 0) {
    format = image_format_from_name(path);
    if (format == 0) format = image_format_from_header(path);
  }
  const bool started = format != 0;
  if (started) image_status("Loading ...", kImageProgressSteps);

  ImagePtr* picture = nullptr;
  const ImageFormat* row = image_format_find(format);
  if (row && (page == 0 || row->paged)) {
    if (row->placeholder) {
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
    if (picture->bitsPerPixel == 1) {
      picture->levels = 2;
    } else if (picture->bitsPerPixel >= 24) {
      const int32_t layout = picture->layout;
      int32_t target = 0;
      if (loadFlags & 2) {
        if (layout == kImageLayoutRGB || layout == kImageLayoutRGBA || layout == kImageLayoutABGR)
          target = (loadFlags & 1) ? kImageLayoutBGR : kImageLayoutABGR;
      } else if (loadFlags & 1) {
        if (layout == kImageLayoutABGR) target = kImageLayoutBGR;
        if (layout == kImageLayoutRGBA) target = kImageLayoutRGB;
      }
      if (target != 0 && !NarrowInPlace(picture, target) && !SetLayout(target)) ok = false;
    }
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
  if (picture->size[0] <= 0 || picture->size[1] <= 0 || !HasPixels(picture)) {
    image_print_text(ImageTextStream::Err, "Bad image parameters for file: %s\n", Shown(path));
    return 0;
  }
  if (format == 0) format = image_format_from_name(path);
  image_status("Saving ...", kImageProgressSteps);

  int32_t result = 0;
  const ImageFormat* row = image_format_find(format);
  if (!row || !row->write) {
    if (row && row->writeRefusal) {
      ImageReportError(row->label, "%s", row->writeRefusal);
    } else {
      image_write_text(ImageTextStream::Out, "Image file format unknown\n");
      ImageReportError(kSaveLabel, kNoWriter, Shown(path));
    }
  } else {
    Image working(picture);
    working.AddRef();
    const int32_t target = WriterLayout(*row, picture);
    bool converted = target == 0;
    if (!converted && picture->layout == kImageLayoutTiled && target == kImageLayoutGrey) {
      if (ImagePtr* flat = FlatCopyOfTiles(picture)) {
        working.Attach(flat);
        converted = true;
      }
    } else if (!converted) {
      converted = working.SetLayout(target);
    }
    if (!converted) {
      ImageReportError(kSaveLabel, kNotConverted, static_cast<int32_t>(picture->bitsPerPixel), picture->layout,
                       row->label, Shown(path));
    } else {
      CodecParams params;
      params.jpegQuality = jpegQuality;
      params.xResolution = DensityPerInch(picture->xDensity, picture->resolutionUnit);
      params.yResolution = DensityPerInch(picture->yDensity, picture->resolutionUnit);
      params.shownPath = path;
      const uint32_t reportsBefore = image_report_count();
      SaveTarget target(path);
      result = row->write(target.WritePath(), working.GetImage(), params);
      if (result && !target.Commit()) {
        ImageReportError(kSaveLabel, kNotRenamed, Shown(path), std::strerror(errno));
        result = 0;
      }
      // A writer that refused without a word still gets its refusal said.
      if (!result && image_report_count() == reportsBefore)
        ImageReportError(kSaveLabel, kNotWritten, row->label, Shown(path));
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
