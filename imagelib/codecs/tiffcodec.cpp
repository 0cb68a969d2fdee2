#include "imagelib/codecs/tiffcodec.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imagelib/codecs/g4.h"
#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/imgstring.h"
#include "imagelib/samples.h"
#include "imagelib/tilecache.h"

const char* const kTiffMetaDataLabels[kTiffMetaDataCount] = {
    "Part Number",
    "Drawing Name",
    "ZELS Number",
    "Part Revision",
    "Part Status",
    "Project Name",
    "CAD Format of Original Data",
    "Raster Method Used to create original TIFF",
    "Host Computer on which the original CAD data resides",
    "Translation Machine ID",
    "Date Time of original CAD data",
    "Part ID",
};

namespace {

constexpr const char* kLabel = "TIFF";
constexpr const char* kTooManyWarnings = "Too many warnings.  Load failed.\n";
constexpr const char* kOpenFailed = "Error opening image file '%s'\n";
constexpr const char* kBadPage = "Invalid page number: %d (%d in file)\n";
constexpr const char* kInfoOpenFailed = "Unable to open file.\n";
constexpr const char* kCountOpenFailed = "Error opening TIFF file!\n";
constexpr const char* kDataShort = "The file's %s bytes of image data cannot hold a picture of %d x %d pixels.\n";
constexpr const char* kSecondDamage = "The image data is damaged again at line %d.  Load failed.\n";

// No compression read here turns a byte into more than this many (LZW's longest string).
constexpr uint64_t kMaxExpansion = 4096;

// The bytes of image data the directory names, or 0 when it names none.
uint64_t ImageDataBytes(TIFF* file) {
  const bool tiled = TIFFIsTiled(file) != 0;
  const uint32_t n = tiled ? TIFFNumberOfTiles(file) : TIFFNumberOfStrips(file);
  uint64_t* counts = nullptr;
  if (n == 0 || !TIFFGetField(file, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
    return 0;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += counts[i] < (uint64_t{1} << 40) ? counts[i] : (uint64_t{1} << 40);
  return sum;
}

// A hostile directory can ask libtiff for buffers far beyond what a real file needs; a request
// above this is refused (a counted libtiff error) instead of tried.
constexpr tmsize_t kLibtiffAllocCap = tmsize_t{1} << 30;

// The longest libtiff line, in picture rows, that the bilevel read buffers.
constexpr uint64_t kMaxLineFactor = 64;

int32_t g_errorCount = 0;
int32_t g_warningCount = 0;
int32_t g_warningLimit = 2;
TIFFErrorHandler g_previousError = nullptr;
TIFFErrorHandler g_previousWarning = nullptr;
bool g_extenderInstalled = false;
TIFFExtendProc g_previousExtender = nullptr;

// Count type TIFF_VARIABLE2: the byte count travels as 32 bits, so values past 65535 bytes work.
TIFFFieldInfo g_braxField[] = {
    {static_cast<ttag_t>(kTiffTagBraxMetaData), TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM,
     1 /* changeable after writing */, 1 /* count passed */, const_cast<char*>("BraxMetaData")},
};

void BraxExtender(TIFF* tif) {
  TIFFMergeFieldInfo(tif, g_braxField, 1);
  if (g_previousExtender) g_previousExtender(tif);
}

// libtiff's own default handlers print to the standard error stream; in this library its
// messages are only counted, so a handler that lives inside libtiff is not called on.
TIFFErrorHandler Forwardable(TIFFErrorHandler handler) {
  if (!handler) return nullptr;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(handler), &info) != 0 && info.dli_fname) {
    const char* base = std::strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    if (std::strncmp(base, "libtiff", 7) == 0) return nullptr;
  }
  return handler;
}

// libtiff 4.5 warns about every directory entry whose tag it does not know; files full of
// private tags are normal here, so those are not warnings of this library.
bool IsUnknownTagWarning(const char* format) {
  static constexpr char kUnknown[] = "Unknown field with tag";
  return format && std::strncmp(format, kUnknown, sizeof kUnknown - 1) == 0;
}

TIFF* OpenForReading(const char* path) {
  if (!path) return nullptr;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibtiffAllocCap);
  TIFF* file = TIFFOpenExt(path, "r", options);
  TIFFOpenOptionsFree(options);
  return file;
}

bool IsPage(TIFF* file) {
  uint32_t subfileType = 0;
  return TIFFGetField(file, TIFFTAG_SUBFILETYPE, &subfileType) == 0 || (subfileType & FILETYPE_REDUCEDIMAGE) == 0;
}

bool TooManyWarnings() {
  if (g_warningCount <= g_warningLimit) return false;
  image_write_text(ImageTextStream::Err, kTooManyWarnings);
  return true;
}

// The twelve strings of the private tag, paired with their labels. The walk never leaves the
// count libtiff gives; a string cut by the end of the value ends there, missing ones are empty.
void ReadMetaData(TIFF* file, ImgStringList& keys, ImgStringList& values) {
  uint32_t count = 0;
  const char* data = nullptr;
  if (TIFFGetField(file, kTiffTagBraxMetaData, &count, &data) == 0 || !data) return;
  uint32_t at = 0;
  for (const char* label : kTiffMetaDataLabels) {
    ImgString value;
    if (at < count) {
      const void* nul = std::memchr(data + at, '\0', count - at);
      const uint32_t end = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - data) : count;
      const uint32_t length = std::min<uint32_t>(end - at, 0x7FFFFFFF);
      value.SetText(data + at, static_cast<int32_t>(length));
      at = end < count ? end + 1 : count;
    }
    keys.AddTail(ImgString(label));
    values.AddTail(value);
  }
}

// ---------------------------------------------------------------------------------------------
// Group 4 strips decoded by our own decoder straight into a flat picture's rows (file row i is
// the picture's row height - 1 - i); libtiff still reads the directory and the raw bytes. A strip
// this cannot take whole (a byte count the file cannot hold, damaged or short data) is left to
// libtiff's line decoding, so a damaged file reads exactly as it always has.

class G4Strips {
 public:
  // Whether the page is one this path takes: Group 4 strips of one 1-bit sample without the
  // uncompressed mode, in either bit order, read into a flat picture.
  bool Begin(TIFF* file, ImagePtr* image, uint16_t compression) {
    if (compression != COMPRESSION_CCITTFAX4 || TIFFIsTiled(file) || !image->pixels ||
        image->layout != kImageLayoutGrey || image->bitsPerPixel != 1)
      return false;
    width_ = image->size[0];
    height_ = image->size[1];
    lineBytes_ = (static_cast<int64_t>(width_) + 7) / 8;
    uint16_t bits = 0, samples = 0, fillOrder = FILLORDER_MSB2LSB;
    uint32_t options = 0, rows = 0;
    TIFFGetFieldDefaulted(file, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rows);
    if (!TIFFGetField(file, TIFFTAG_GROUP4OPTIONS, &options)) options = 0;
    if (bits != 1 || samples != 1 || (options & GROUP4OPT_UNCOMPRESSED) != 0 || rows == 0 ||
        (fillOrder != FILLORDER_MSB2LSB && fillOrder != FILLORDER_LSB2MSB) || lineBytes_ > image->rowBytes ||
        TIFFScanlineSize64(file) != static_cast<uint64_t>(lineBytes_))
      return false;
    reverse_ = fillOrder == FILLORDER_LSB2MSB;
    rowsPerStrip_ = std::min<int64_t>(rows, height_);
    strips_ = TIFFNumberOfStrips(file);
    fileSize_ = TIFFGetSizeProc(file)(TIFFClientdata(file));
    // No strip is read beyond the file's size.
    return decoder_.Reserve(width_, fileSize_);
  }

  bool StartsStrip(int32_t row) const { return row % rowsPerStrip_ == 0; }
  int32_t StripEnd(int32_t row) const { return static_cast<int32_t>(std::min<int64_t>(height_, row + rowsPerStrip_)); }

  // Reads the raw bytes of the strip that begins at row; false when the strip is left to libtiff.
  bool Load(TIFF* file, int32_t row) {
    const uint64_t index = row / rowsPerStrip_;
    if (index >= strips_) return false;
    const uint32_t s = static_cast<uint32_t>(index);
    const uint64_t offset = TIFFGetStrileOffset(file, s);
    const uint64_t count = TIFFGetStrileByteCount(file, s);
    // A count may lie: only bytes the file holds are read, and never more than it has.
    if (count == 0 || offset > fileSize_ || count > fileSize_ - offset || count > static_cast<uint64_t>(kImageMaxBytes))
      return false;
    if (count > capacity_) {
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[count]);
      if (!bigger) return false;
      data_ = std::move(bigger);
      capacity_ = count;
    }
    if (TIFFReadRawStrip(file, s, data_.get(), static_cast<tmsize_t>(count)) != static_cast<tmsize_t>(count))
      return false;
    // Raw strips skip libtiff's bit reversal; the decoder reads the first bit first.
    if (reverse_) TIFFReverseBits(data_.get(), static_cast<tmsize_t>(count));
    decoder_.Start(data_.get(), count);
    return true;
  }

  // Decodes rows from .. to - 1 of the loaded strip into the picture; false when its data does
  // not hold them all.
  bool Decode(ImagePtr* image, int32_t from, int32_t to) {
    BYTE* first = image->GetRow(height_ - 1 - from);
    if (!first) return false;
    const int32_t lines = to - from;
    if (decoder_.Decode(first, -static_cast<int64_t>(image->rowBytes), lines) != lines) return false;
    // The fill after each line is clear, as the line loop leaves it.
    const int64_t fill = image->rowBytes - lineBytes_;
    if (fill > 0)
      for (int32_t i = from; i < to; ++i)
        std::memset(image->GetRow(height_ - 1 - i) + lineBytes_, 0, static_cast<size_t>(fill));
    return true;
  }

 private:
  G4LineDecoder decoder_;
  std::unique_ptr<uint8_t[]> data_;
  uint64_t capacity_ = 0;
  uint64_t fileSize_ = 0;
  uint64_t strips_ = 0;
  int64_t rowsPerStrip_ = 1;
  int64_t lineBytes_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool reverse_ = false;
};

// ---------------------------------------------------------------------------------------------
// Output through our own descriptor: libtiff's own close ignores the result of close(), and a
// failed close must fail the write.

struct WriteTarget {
  int fd = -1;
  bool failed = false;
};

tmsize_t TargetRead(thandle_t h, void* buffer, tmsize_t n) {
  auto* t = static_cast<WriteTarget*>(h);
  tmsize_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(t->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

tmsize_t TargetWrite(thandle_t h, void* buffer, tmsize_t n) {
  auto* t = static_cast<WriteTarget*>(h);
  tmsize_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(t->fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      t->failed = true;
      return -1;
    }
    done += r;
  }
  return done;
}

toff_t TargetSeek(thandle_t h, toff_t offset, int whence) {
  auto* t = static_cast<WriteTarget*>(h);
  const off_t r = ::lseek(t->fd, static_cast<off_t>(offset), whence);
  return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
}

int TargetClose(thandle_t h) {
  auto* t = static_cast<WriteTarget*>(h);
  if (t->fd < 0) return 0;
  const int r = ::close(t->fd);
  t->fd = -1;
  if (r != 0) t->failed = true;
  return r;
}

toff_t TargetSize(thandle_t h) {
  auto* t = static_cast<WriteTarget*>(h);
  struct stat st;
  return ::fstat(t->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

int TargetMap(thandle_t, void**, toff_t*) { return 0; }
void TargetUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenForWriting(const char* path, WriteTarget* target) {
  if (!path) return nullptr;
  target->fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (target->fd < 0) return nullptr;
  TIFF* file = TIFFClientOpen(path, "w", target, TargetRead, TargetWrite, TargetSeek, TargetClose, TargetSize,
                              TargetMap, TargetUnmap);
  if (!file) {
    ::close(target->fd);
    target->fd = -1;
  }
  return file;
}

// 24- and 32-bit rows as R,G,B samples, top row first; any of the four colour layouts.
int32_t TiffWriteRgbRows(TIFF* file, ImagePtr* image) {
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  const tmsize_t scan = TIFFScanlineSize(file);
  if (scan < static_cast<tmsize_t>(width) * 3) return 0;
  samples::ChannelOrder order;
  if (!samples::ChannelOrderOf(image->layout, order)) return 0;
  const int32_t stride = order.stride, r = order.r, g = order.g, b = order.b;
  if (static_cast<int64_t>(width) * stride > image->rowBytes) return 0;
  BYTE* line = static_cast<BYTE*>(std::calloc(static_cast<size_t>(scan), 1));
  if (!line) return 0;
  const int32_t step = std::max(height / 10, 1);
  int32_t ok = 1;
  for (int32_t i = 0; i < height && ok; ++i) {
    if (i % step == 0) image_progress();
    const BYTE* src = image->GetRow(height - 1 - i);
    if (!src) {
      ok = 0;
      break;
    }
    BYTE* out = line;
    for (int32_t x = 0; x < width; ++x, src += stride, out += 3) {
      out[0] = src[r];
      out[1] = src[g];
      out[2] = src[b];
    }
    if (TIFFWriteScanline(file, line, static_cast<uint32_t>(i), 0) < 0) ok = 0;
  }
  std::free(line);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Counting of libtiff's messages

void TiffErrorHook(const char* module, const char* format, va_list args) {
  ++g_errorCount;
  if (g_previousError) g_previousError(module, format, args);
}

void TiffWarningHook(const char* module, const char* format, va_list args) {
  if (IsUnknownTagWarning(format)) return;
  ++g_warningCount;
  if (g_previousWarning) g_previousWarning(module, format, args);
}

void TiffInstallHandlers() {
  // Setting and comparing tells whether the hook is still in place: whoever replaced it since
  // becomes the handler the hook passes messages on to.
  const TIFFErrorHandler error = TIFFSetErrorHandler(TiffErrorHook);
  if (error != TiffErrorHook) g_previousError = Forwardable(error);
  const TIFFErrorHandler warning = TIFFSetWarningHandler(TiffWarningHook);
  if (warning != TiffWarningHook) g_previousWarning = Forwardable(warning);
  if (!g_extenderInstalled) {
    g_previousExtender = TIFFSetTagExtender(BraxExtender);
    g_extenderInstalled = true;
  }
  g_errorCount = 0;
  g_warningCount = 0;
  if (const char* limit = std::getenv("QEL_TIFF_MAX_WARNINGS")) g_warningLimit = std::atoi(limit);
}

int32_t TiffErrorCount() { return g_errorCount; }
int32_t TiffWarningCount() { return g_warningCount; }
int32_t TiffWarningLimit() { return g_warningLimit; }

// ---------------------------------------------------------------------------------------------
// TiffCodec

TiffCodec::TiffCodec(uint16_t compressionIn, int32_t xResolutionIn, int32_t yResolutionIn) {
  TiffInstallHandlers();
  SetOptions(compressionIn, xResolutionIn, yResolutionIn);
}

void TiffCodec::SetOptions(uint16_t compressionIn, int32_t xResolutionIn, int32_t yResolutionIn) {
  compression = compressionIn;
  xResolution = static_cast<float>(xResolutionIn);
  yResolution = static_cast<float>(yResolutionIn);
}

int32_t TiffCodec::CountPages(const char* path) {
  TiffInstallHandlers();
  TIFF* file = OpenForReading(path);
  if (!file) return 0;
  int32_t count = 0;
  do {
    if (IsPage(file)) ++count;
  } while (TIFFReadDirectory(file));
  TIFFClose(file);
  return g_errorCount != 0 ? 0 : count;
}

int32_t TiffCodec::SetPage(TIFF* file, int32_t page) {
  // The open has just read directory 0: reading it again would count its warnings twice.
  if (TIFFCurrentDirectory(file) != 0) TIFFSetDirectory(file, 0);
  while (!IsPage(file)) {
    if (!TIFFReadDirectory(file)) {
      TIFFSetDirectory(file, 0);
      return 0;
    }
  }
  for (int32_t seen = 0; seen < page;) {
    if (!TIFFReadDirectory(file)) return seen + 1;
    if (IsPage(file)) ++seen;
  }
  return -1;
}

ImagePtr* TiffCodec::Read(const char* path, int32_t page) {
  TiffInstallHandlers();
  TIFF* file = OpenForReading(path);
  if (!file) {
    ImageReportError(kLabel, kOpenFailed, path ? path : "");
    return nullptr;
  }
  if (page < 0) page = 0;
  // Pages are counted on the way to the one asked for, on the handle already open: a file is
  // neither opened twice nor walked to its end to read its first page.
  if (pageCount == 0 || page < pageCount) {
    const int32_t pages = SetPage(file, page);
    if (pages >= 0) pageCount = std::max(pages, 1);  // without any page the first directory is one
  }
  if (pageCount != 0 && page >= pageCount) {
    ImageReportError(kLabel, kBadPage, page, pageCount);
    TIFFClose(file);
    return nullptr;
  }

  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 1;
  TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(file, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  uint16_t photometricIn = 0;
  if (TIFFGetField(file, TIFFTAG_PHOTOMETRIC, &photometricIn)) photometric = photometricIn;
  int32_t depth = bitsPerSample <= 1 ? 1 : 32;

  ImgStringList keys, values;
  ReadMetaData(file, keys, values);

  float xr = 0.0f, yr = 0.0f;
  uint16_t unit = RESUNIT_NONE, compressionIn = COMPRESSION_NONE;
  TIFFGetField(file, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(file, TIFFTAG_YRESOLUTION, &yr);
  if (!TIFFGetField(file, TIFFTAG_RESOLUTIONUNIT, &unit)) unit = RESUNIT_NONE;
  TIFFGetField(file, TIFFTAG_COMPRESSION, &compressionIn);
  xResolution = xr;
  yResolution = yr;
  compression = compressionIn;

  if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) {
    depth = 1;
    // libtiff refuses to decode fax data while BitsPerSample says anything but 1.
    // libtiff keeps the line size it computed from the old value for its scanline reads, so
    // such a file is decoded a strip at a time (strip sizes are computed afresh).
    if (bitsPerSample != 1 && TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 1)) wholeStrips_ = true;
  }

  if (width == 0 || height == 0 || g_errorCount != 0) {
    TIFFClose(file);
    return nullptr;
  }

  const int32_t layout =
      depth == 32 ? kImageLayoutRGBA : (image_get_tiled_reading() ? kImageLayoutTiled : kImageLayoutGrey);
  if (!image_within_pixel_limit(width, height)) {
    TIFFClose(file);
    return nullptr;
  }
  // A picture its data cannot fill is a size that lies: refused before it is allocated. Every
  // fax row costs at least a bit; other data expands at most kMaxExpansion times.
  if (layout != kImageLayoutTiled) {
    const uint64_t data = ImageDataBytes(file);
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    const uint64_t rowBytes = (uint64_t{width} * (bitsPerSample ? bitsPerSample : 1) + 7) / 8;
    const uint64_t least = fax ? height / 8 : rowBytes * height / kMaxExpansion;
    if (data != 0 && data < least) {
      char bytes[24];
      std::snprintf(bytes, sizeof bytes, "%llu", static_cast<unsigned long long>(data));
      ImageReportError(kLabel, kDataShort, bytes, static_cast<int32_t>(width), static_cast<int32_t>(height));
      TIFFClose(file);
      return nullptr;
    }
  }
  ImagePtr* image = nullptr;
  if (image_check_size(width, height, depth).ok) {
    const int32_t size[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    image = new (std::nothrow) ImagePtr(size, depth, layout, nullptr, true);
    if (image && image->allocFailed) {
      image->Release();
      image = nullptr;
    }
  }
  if (!image) {
    ImageReportAllocFailure();
    TIFFClose(file);
    return nullptr;
  }

  image->commentKeys.RemoveAll();
  image->commentValues.RemoveAll();
  for (int32_t i = 0; i < keys.GetCount(); ++i) image->AddComment(*keys.GetAt(i), *values.GetAt(i));
  image->resolutionUnit = unit == RESUNIT_INCH         ? kImageUnitInch
                          : unit == RESUNIT_CENTIMETER ? kImageUnitCentimetre
                                                       : kImageUnitNone;
  image->xDensity = xResolution;
  image->yDensity = yResolution;

  const bool ok =
      depth == 1 ? ReadBilevel(file, image) : ReadRgba(file, image->size[0], image->size[1], image->pixels, 1) != 0;
  TIFFClose(file);
  if (!ok) {
    image->Release();
    return nullptr;
  }
  return image;
}

bool TiffCodec::ReadBilevel(TIFF* file, ImagePtr* image) {
  rowSize = static_cast<uint16_t>(std::min<int32_t>(image->rowBytes, 0xFFFF));
  const tmsize_t scan = TIFFScanlineSize(file);
  const uint64_t capacity = static_cast<uint64_t>(std::max<int64_t>(image->rowBytes, scan)) + 4;
  if (scan < 0) return false;
  // Only the first row's worth of a line is kept, so a line of many samples per pixel far
  // beyond the picture's row is refused rather than buffered.
  BYTE* row = (capacity > kMaxLineFactor * static_cast<uint64_t>(image->rowBytes) + 4 ||
               capacity > static_cast<uint64_t>(kImageMaxBytes))
                  ? nullptr
                  : static_cast<BYTE*>(std::calloc(capacity, 1));
  if (!row) {
    ImageReportAllocFailure();
    return false;
  }
  const bool ok = TIFFIsTiled(file) ? ReadBilevelTiles(file, image) : ReadBilevelStrips(file, image, row);
  std::free(row);
  if (!ok) return false;
  if (photometric == PHOTOMETRIC_MINISWHITE) InvertBilevel(image);
  image->polarity = IsInkMinority(image) ? 1 : 0;
  return true;
}

bool TiffCodec::ReadBilevelStrips(TIFF* file, ImagePtr* image, BYTE* row) {
  const int32_t height = image->size[1];
  const int32_t step = height / 10 + 1;
  int32_t failures = 0, failedAt = 0;
  // Progress is told once for every tenth of the rows, also when a strip is read a second time.
  int32_t reported = -1;
  auto progress = [&](int32_t i) {
    if (i % step == 0 && i > reported) {
      image_progress();
      reported = i;
    }
  };

  // Whole-strip decoding: the strip buffer and the line size libtiff computes now.
  uint32_t rowsPerStripIn = 0;
  tmsize_t stripSize = 0, lineSize = 0;
  BYTE* strip = nullptr;
  int64_t currentStrip = -1;
  if (wholeStrips_) {
    TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStripIn);
    rowsPerStripIn = std::clamp<uint32_t>(rowsPerStripIn, 1, static_cast<uint32_t>(height));
    stripSize = TIFFStripSize(file);
    lineSize = TIFFScanlineSize(file);
    if (stripSize <= 0 || lineSize <= 0 || stripSize > kImageMaxBytes) return false;
    strip = static_cast<BYTE*>(std::calloc(static_cast<size_t>(stripSize), 1));
    if (!strip) {
      ImageReportAllocFailure();
      return false;
    }
  }

  G4Strips g4;
  bool fast = !strip && g4.Begin(file, image, compression);

  bool ok = true;
  for (int32_t i = 0; i < height && ok;) {
    if (fast && g4.StartsStrip(i)) {
      const int32_t end = g4.StripEnd(i);
      bool whole = g4.Load(file, i);
      // Decoded a tenth at a time, with the checks the line loop makes after every line.
      for (int32_t at = i; whole && at < end && ok;) {
        progress(at);
        const int32_t next = std::min(end, (at / step + 1) * step);
        whole = g4.Decode(image, at, next);
        if (TooManyWarnings()) ok = false;
        at = next;
      }
      if (!ok) break;
      if (whole) {
        i = end;
        continue;
      }
      // libtiff decodes the page again from its first line, as it always has: what it makes of
      // damaged data depends on every line it decoded before. Its line buffer is still as it
      // was allocated.
      fast = false;
      i = 0;
    }
    progress(i);
    // One damaged line (or strip) is carried as what the buffer holds; a second ends the load.
    if (strip) {
      const uint32_t index = static_cast<uint32_t>(i) / rowsPerStripIn;
      if (index != currentStrip) {
        currentStrip = index;
        if (TIFFReadEncodedStrip(file, index, strip, stripSize) < 0 && ++failures > 1) {
          failedAt = i;
          ok = false;
          break;
        }
      }
      const uint64_t at = static_cast<uint64_t>(i % rowsPerStripIn) * static_cast<uint64_t>(lineSize);
      if (at + lineSize <= static_cast<uint64_t>(stripSize))
        std::memcpy(row, strip + at,
                    std::min<size_t>(static_cast<size_t>(lineSize), static_cast<size_t>(image->rowBytes)));
    } else if (TIFFReadScanline(file, row, static_cast<uint32_t>(i), 0) < 0 && ++failures > 1) {
      failedAt = i;
      ok = false;
      break;
    }
    image->PutRow(row, height - 1 - i, 0, 0, false);
    if (TooManyWarnings()) ok = false;
    ++i;
  }
  if (failures > 1) image_print_text(ImageTextStream::Err, kSecondDamage, failedAt + 1);
  std::free(strip);
  return ok;
}

bool TiffCodec::ReadBilevelTiles(TIFF* file, ImagePtr* image) {
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(file, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(file, TIFFTAG_TILELENGTH, &tileLength);
  const tmsize_t tileSize = TIFFTileSize(file);
  const tmsize_t tileRowSize = TIFFTileRowSize(file);
  if (tileWidth == 0 || tileLength == 0 || tileSize <= 0 || tileRowSize <= 0 || tileSize > kImageMaxBytes) return false;

  const bool tiled = image->layout == kImageLayoutTiled;
  const TileParams params = image_get_tile_params();
  const bool fits =
      tileWidth == static_cast<uint32_t>(params.tileWidth) && tileLength == static_cast<uint32_t>(params.tileRows);
  const bool rawFits = fits && tileRowSize == params.tileRowBytes &&
                       tileSize >= static_cast<tmsize_t>(params.tileRowBytes) * params.tileRows;
  const bool g4 = compression == COMPRESSION_CCITTFAX4;
  uint64_t* byteCounts = nullptr;
  if (g4 && TIFFGetField(file, TIFFTAG_TILEBYTECOUNTS, &byteCounts) == 0) byteCounts = nullptr;
  const uint32_t tileCount = TIFFNumberOfTiles(file);
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetField(file, TIFFTAG_FILLORDER, &fillOrder);
  const uint64_t fileSize = TIFFGetSizeProc(file)(TIFFClientdata(file));
  if (tiled) image->tilesTopDown |= 1;

  uint64_t capacity = static_cast<uint64_t>(tileSize);
  BYTE* buffer = static_cast<BYTE*>(std::malloc(capacity));
  if (!buffer) {
    ImageReportAllocFailure();
    return false;
  }
  const uint64_t step = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) /
                            (static_cast<uint64_t>(tileWidth) * tileLength * 9) +
                        1;
  bool ok = true;
  uint64_t index = 0;
  for (uint32_t y = 0; ok && y < static_cast<uint32_t>(height); y += tileLength) {
    for (uint32_t x = 0; ok && x < static_cast<uint32_t>(width); x += tileWidth, ++index) {
      if (index % step == 0) image_progress();
      const int32_t column = static_cast<int32_t>(x / tileWidth);
      const int32_t tileRow = static_cast<int32_t>(y / tileLength);
      const uint32_t rows = std::min<uint32_t>(tileLength, static_cast<uint32_t>(height) - y);
      // Bytes of one tile row that belong to the picture, clamped to both rows.
      const uint32_t xEnd = std::min<uint64_t>(static_cast<uint64_t>(x) + tileWidth, static_cast<uint32_t>(width));

      if (tiled && g4 && fits) {
        const uint32_t t = TIFFComputeTile(file, x, y, 0, 0);
        const uint64_t count = (byteCounts && t < tileCount) ? byteCounts[t] : 0;
        // A count the file cannot hold is a tile libtiff cannot read: skipped.
        if (count > 0 && count <= fileSize && count <= static_cast<uint64_t>(kImageMaxBytes)) {
          if (count > capacity) {
            BYTE* bigger = static_cast<BYTE*>(std::realloc(buffer, count));
            if (!bigger) {
              ok = false;
              break;
            }
            buffer = bigger;
            capacity = count;
          }
          const tmsize_t got = TIFFReadRawTile(file, t, buffer, static_cast<tmsize_t>(count));
          if (got > 0) {
            // Raw tiles skip libtiff's bit reversal; the cache's coder reads the first bit first.
            if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(buffer, got);
            image->SetCompressedTile(column, tileRow, buffer, static_cast<uint32_t>(got), 0);
          }
        }
      } else if (TIFFReadEncodedTile(file, TIFFComputeTile(file, x, y, 0, 0), buffer, tileSize) >= 0) {
        // The size is passed: libtiff's own tile size may predate a corrected BitsPerSample.
        if (tiled && rawFits) {
          image->SetRawTile(column, tileRow, buffer);
        } else {
          const uint64_t bytesWanted = (static_cast<uint64_t>(xEnd - x) + 7) / 8;
          const uint64_t rowRoom = static_cast<uint64_t>(image->rowBytes) - x / 8;
          const uint64_t n = std::min({bytesWanted, static_cast<uint64_t>(tileRowSize), rowRoom});
          for (uint32_t r = 0; r < rows && n > 0; ++r) {
            const uint64_t sourceAt = static_cast<uint64_t>(r) * static_cast<uint64_t>(tileRowSize);
            if (sourceAt + n > static_cast<uint64_t>(tileSize)) break;
            const int32_t stored = height - 1 - static_cast<int32_t>(y + r);
            if (tiled) {
              const int32_t x0 = static_cast<int32_t>(x);
              const int32_t x1 =
                  std::min<int32_t>(static_cast<int32_t>(xEnd) - 1, x0 + static_cast<int32_t>(n) * 8 - 1);
              image->TransferTileRow(stored, x0, x1, buffer + sourceAt, true);
            } else if (BYTE* target = image->GetRow(stored)) {
              std::memcpy(target + x / 8, buffer + sourceAt, n);
            }
          }
        }
      }
      if (TooManyWarnings()) ok = false;
    }
  }
  std::free(buffer);
  return ok;
}

int32_t TiffCodec::ReadRgba(TIFF* file, int32_t width, int32_t height, BYTE* pixels, int32_t stopOnError) {
  for (int i = 0; i < 3; ++i) image_progress();
  char message[1024] = {0};
  TIFFRGBAImage reader;
  if (!pixels || width <= 0 || height <= 0 || !TIFFRGBAImageBegin(&reader, file, stopOnError, message)) {
    TIFFError(TIFFFileName(file), "%s", message);
    return 0;
  }
  const uint32_t rows = std::min<uint32_t>(reader.height, static_cast<uint32_t>(height));
  auto* raster =
      reinterpret_cast<uint32_t*>(pixels) + static_cast<uint64_t>(height - rows) * static_cast<uint64_t>(width);
  const int ok = TIFFRGBAImageGet(&reader, raster, static_cast<uint32_t>(width), rows);
  TIFFRGBAImageEnd(&reader);
  for (int i = 0; i < 3; ++i) image_progress();
  return ok ? 1 : 0;
}

int32_t TiffCodec::Write(const char* path, ImagePtr* image) {
  if (!image || image->allocFailed || image->size[0] <= 0 || image->size[1] <= 0) return 0;
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  const int32_t depth = image->bitsPerPixel;
  const int32_t bytesPerPixel = image->GetBytesPerPixel();
  const bool tiled = image->layout == kImageLayoutTiled;
  if (bytesPerPixel == 0 || (tiled ? image->tileData == nullptr : image->pixels == nullptr)) return 0;
  if (depth == 1 && bytesPerPixel != 1) return 0;

  planarConfig = PLANARCONFIG_CONTIG;
  compression = depth == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE;
  photometric = bytesPerPixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;

  WriteTarget target;
  TIFF* file = OpenForWriting(path, &target);
  if (!file) {
    ImageReportError(kLabel, kInfoOpenFailed);
    return 0;
  }
  const uint16_t samples = static_cast<uint16_t>(bytesPerPixel == 4 ? 3 : bytesPerPixel);
  TIFFSetField(file, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(file, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
  TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(file, TIFFTAG_PHOTOMETRIC, photometric);
  if (xResolution != 0.0f || yResolution != 0.0f) TIFFSetField(file, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (xResolution != 0.0f) TIFFSetField(file, TIFFTAG_XRESOLUTION, xResolution);
  if (yResolution != 0.0f) TIFFSetField(file, TIFFTAG_YRESOLUTION, yResolution);
  TIFFSetField(file, TIFFTAG_PLANARCONFIG, planarConfig);
  TIFFSetField(file, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(file, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  int64_t strip = height;
  if (depth != 1) {
    const tmsize_t scan = TIFFScanlineSize(file);
    strip = rowsPerStrip > 0 ? rowsPerStrip : (scan > 0 ? 8192 / scan : 0);
    if (strip == 0) strip = 1;
  }
  TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(strip));

  int32_t ok = 0;
  if (depth == 1) {
    rowSize = static_cast<uint16_t>(std::min<int32_t>(image->rowBytes, 0xFFFF));
    // libtiff may work on the line it is given, so it gets a copy, never the picture's row.
    const tmsize_t scan = TIFFScanlineSize(file);
    const size_t lineBytes = static_cast<size_t>(std::max<int64_t>(scan, image->rowBytes));
    BYTE* line = scan > 0 ? static_cast<BYTE*>(std::calloc(lineBytes, 1)) : nullptr;
    if (line) {
      ok = 1;
      const int32_t step = height / 10 + 1;
      for (int32_t i = 0; i < height && ok; ++i) {
        if (i % step == 0) image_progress();
        const BYTE* src = image->GetRow(height - 1 - i);
        if (!src) {
          ok = 0;
          break;
        }
        std::memcpy(line, src, static_cast<size_t>(image->rowBytes));
        if (TIFFWriteScanline(file, line, static_cast<uint32_t>(i), 0) < 1) ok = 0;
      }
      std::free(line);
    }
  } else if (photometric == PHOTOMETRIC_RGB) {
    ok = TiffWriteRgbRows(file, image);
  } else {
    ok = WriteGreyRows(file, image);
  }
  if (ok && !TIFFFlush(file)) ok = 0;
  TIFFClose(file);
  if (target.failed) ok = 0;
  return ok;
}

int32_t TiffCodec::WriteGreyRows(TIFF* file, ImagePtr* image) {
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  const int32_t bits = image->bitsPerPixel;
  if (bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32) return 0;
  if ((static_cast<int64_t>(width) * bits + 7) / 8 > image->rowBytes) return 0;
  const tmsize_t scan = TIFFScanlineSize(file);
  if (scan < width) return 0;
  BYTE* line = static_cast<BYTE*>(std::calloc(static_cast<size_t>(scan), 1));
  if (!line) return 0;
  const int32_t step = height / 10 + 1;
  const int32_t top = (1 << std::min(bits, 8)) - 1;
  int32_t ok = 1;
  for (int32_t i = 0; i < height && ok; ++i) {
    if (i % step == 0) image_progress();
    const BYTE* src = image->GetRow(height - 1 - i);
    if (!src) {
      ok = 0;
      break;
    }
    switch (bits) {
      case 8:
        std::memcpy(line, src, static_cast<size_t>(width));
        break;
      case 16:  // grey byte, alpha byte
        for (int32_t x = 0; x < width; ++x) line[x] = src[2 * x];
        break;
      case 32:
        for (int32_t x = 0; x < width; ++x) {
          const BYTE* p = src + 4 * x;
          line[x] = static_cast<BYTE>((28 * p[1] + 150 * p[2] + 71 * p[3]) / 256);
        }
        break;
      default: {  // 2 or 4 bits, leftmost pixel in the high bits, spread over 0..255
        const int32_t perByte = 8 / bits;
        for (int32_t x = 0; x < width; ++x) {
          const int32_t shift = 8 - bits * (x % perByte + 1);
          const int32_t v = (src[x / perByte] >> shift) & top;
          line[x] = static_cast<BYTE>(v * 255 / top);
        }
      }
    }
    if (TIFFWriteScanline(file, line, static_cast<uint32_t>(i), 0) < 0) ok = 0;
  }
  std::free(line);
  return ok;
}

int32_t TiffCodec::GetInfo(const char* path, int32_t size[2], uint16_t* bits, int32_t page) {
  TIFF* file = OpenForReading(path);
  if (!file) {
    image_write_text(ImageTextStream::Err, kCountOpenFailed);
    return 0;
  }
  for (int32_t i = 0; i < page; ++i) TIFFReadDirectory(file);
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 1, compressionIn = COMPRESSION_NONE;
  TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(file, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetField(file, TIFFTAG_COMPRESSION, &compressionIn);
  TIFFClose(file);
  // Fax data is read as bilevel whatever BitsPerSample says; the probe agrees with the load.
  const bool fax = compressionIn == COMPRESSION_CCITTFAX3 || compressionIn == COMPRESSION_CCITTFAX4;
  if (bits) *bits = (bitsPerSample > 1 && !fax) ? 32 : 1;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return 0;
  if (size) {
    size[0] = static_cast<int32_t>(width);
    size[1] = static_cast<int32_t>(height);
  }
  return 1;
}

ImagePtr* TiffCodec::Read(const char* path, const CodecParams& params) {
  TiffCodec codec(COMPRESSION_DEFLATE, 0, 0);
  return codec.Read(path, params.page);
}

int32_t TiffCodec::Write(const char* path, ImagePtr* image, const CodecParams& params) {
  TiffCodec codec(COMPRESSION_DEFLATE, params.xResolution, params.yResolution);
  return codec.Write(path, image);
}

int32_t TiffCodec::GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits) {
  TiffCodec codec(COMPRESSION_DEFLATE, 0, 0);
  return codec.GetInfo(path, size, bits, params.page);
}

int32_t TiffCodec::CountPages(const char* path, const CodecParams&) {
  TiffCodec codec(COMPRESSION_DEFLATE, 0, 0);
  return codec.CountPages(path);
}
