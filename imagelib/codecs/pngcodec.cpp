#include "imagelib/codecs/pngcodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"

// libpng leaves an operation through longjmp. Every function below that calls setjmp keeps its
// state in a job record owned by its caller and holds no object with a destructor, so the jump
// skips nothing that needs cleaning up; the caller releases what the job holds on every exit.

namespace {

constexpr const char* kErrorLabel = "PNG Library Error";
constexpr const char* kWarningLabel = "PNG Library Warning";
constexpr const char* kLabel = "PNG";
constexpr const char* kWriteRefused = "A picture of %d bits in layout %d cannot be saved as PNG.\n";
constexpr const char* kCreateFailed = "Error opening image file '%s'\n";
constexpr const char* kWriteFailed = "Failed to write the PNG file '%s'\n";
constexpr const char* kWriteError = "Write Error";
constexpr const char* kReadError = "Read Error";
constexpr const char* kUnsupportedColourType = "Unsupported PNG color type";
constexpr const char* kUnexpectedRows = "Unexpected row layout after transformations";
constexpr const char* kTooSmall = "The file of %s bytes cannot hold a picture of %d x %d pixels.\n";

// Deflate turns at most about 1032 bytes into one: a file that small cannot hold more.
constexpr uint64_t kDeflateMaxRatio = 1032;

void* IoPointer(ImgFileHandle h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }

ImgFileHandle IoHandle(png_structp png) {
  return static_cast<ImgFileHandle>(reinterpret_cast<uintptr_t>(png_get_io_ptr(png)));
}

void PngWriteData(png_structp png, png_bytep data, size_t length) {
  if (length > 0xFFFFFFFFu || img_file_write(IoHandle(png), data, static_cast<DWORD>(length)) != length)
    png_error(png, kWriteError);
}

void PngFlush(png_structp) {}

void PngReadData(png_structp png, png_bytep data, size_t length) {
  if (length > 0xFFFFFFFFu || img_file_read(IoHandle(png), data, static_cast<DWORD>(length)) != length)
    png_error(png, kReadError);
}

// Ends with the jump itself: returning would let libpng print the message a second time.
[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp message) {
  ImageReportError(kErrorLabel, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void PngWarningHandler(png_structp, png_const_charp message) {
  ImageReportError(kWarningLabel, "%s", message ? message : "");
}

// The writer shows nothing; its failures are the 0 result.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// A damaged chunk length can ask libpng for gigabytes from a file of a few bytes; libpng only
// warns about such lengths and allocates anyway. Its allocations therefore go through a cap: no
// chunk can be larger than the file, and rows, the zlib window and decompressed text stay well
// inside the floor. A refused allocation is a clean library failure.
constexpr png_alloc_size_t kAllocFloor = 64u << 20;

png_alloc_size_t AllocCap(ImgFileHandle file) {
  const DWORD size = img_file_size(file);
  if (size == IMG_FILE_ERROR) return kAllocFloor;
  const png_alloc_size_t cap = static_cast<png_alloc_size_t>(size) + (1u << 20);
  return cap < kAllocFloor ? kAllocFloor : cap;
}

png_voidp CappedMalloc(png_structp png, png_alloc_size_t size) {
  const auto cap = static_cast<png_alloc_size_t>(reinterpret_cast<uintptr_t>(png_get_mem_ptr(png)));
  return size > cap ? nullptr : std::malloc(size);
}

void CappedFree(png_structp, png_voidp p) { std::free(p); }

png_structp CreateReader(ImgFileHandle file, png_error_ptr error, png_error_ptr warning) {
  const png_alloc_size_t cap = AllocCap(file);
  png_structp png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error, warning,
                               reinterpret_cast<png_voidp>(static_cast<uintptr_t>(cap)), CappedMalloc, CappedFree);
  if (png) png_set_chunk_malloc_max(png, cap);
  return png;
}

bool IsColour(const png_color& c, int v) { return c.red == v && c.green == v && c.blue == v; }

// A 1-bit palette that is black and white in either order stays bilevel (inverted when white
// comes first); any other palette is expanded to R,G,B.
enum class Bilevel { No, Direct, Inverted };

Bilevel ClassifyBilevelPalette(png_structp png, png_infop info) {
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count) != PNG_INFO_PLTE || count < 1) return Bilevel::No;
  const png_color& p0 = palette[0];
  png_color p1;
  if (count >= 2) {
    p1 = palette[1];
  } else {
    p1.red = p1.green = p1.blue = static_cast<png_byte>(255 - p0.red);
  }
  if (IsColour(p0, 0) && IsColour(p1, 255)) return Bilevel::Direct;
  if (IsColour(p0, 255) && IsColour(p1, 0)) return Bilevel::Inverted;
  return Bilevel::No;
}

// ---------------------------------------------------------------------------------------------
// Reader

enum class ReadOutcome { Ok, LibraryError, NoMemory, Refused };  // Refused: reported already

// libpng calls back after every row it reads or writes; one operation runs at a time. A plain
// value, not a scoped one: libpng's error exit jumps over destructors.
RowProgress g_rowProgress(0);
void OnRow(png_structp, png_uint_32, int) { g_rowProgress.Row(); }

struct ReadJob {
  ImgFileHandle file = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  ImagePtr* image = nullptr;
  Bilevel bilevel = Bilevel::No;
  bool expandPalette = false;
  png_color palette[256] = {};  // entries the file does not give stay black
  int paletteCount = 0;
};

// Depth and layout the reader delivers for a header; false for colour types it does not take.
bool ReaderTarget(int colorType, int depth, Bilevel bilevel, int32_t* bits, int32_t* layout) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      *bits = 8;
      *layout = kImageLayoutGrey;
      return true;
    case PNG_COLOR_TYPE_RGB:
      *bits = 24;
      *layout = kImageLayoutRGB;
      return true;
    case PNG_COLOR_TYPE_PALETTE:
      if (depth == 1 && bilevel != Bilevel::No) {
        *bits = 1;
        *layout = kImageLayoutGrey;
      } else {
        *bits = 24;
        *layout = kImageLayoutRGB;
      }
      return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      *bits = 16;
      *layout = kImageLayoutGrey;
      return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      *bits = 32;
      *layout = kImageLayoutRGBA;
      return true;
    default:
      return false;
  }
}

ReadOutcome ReadBody(ReadJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return ReadOutcome::LibraryError;

  png_set_read_fn(png, IoPointer(job->file), PngReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

  if (colorType == PNG_COLOR_TYPE_PALETTE) job->bilevel = depth == 1 ? ClassifyBilevelPalette(png, info) : Bilevel::No;
  int32_t bits = 0, layout = 0;
  if (!ReaderTarget(colorType, depth, job->bilevel, &bits, &layout)) png_error(png, kUnsupportedColourType);
  if (!image_within_pixel_limit(width, height)) return ReadOutcome::Refused;
  // The rows as stored (a filter byte each) must fit what the file's bytes can inflate to.
  const DWORD fileSize = img_file_size(job->file);
  const uint64_t stored = (static_cast<uint64_t>(png_get_rowbytes(png, info)) + 1) * height;
  if (fileSize != IMG_FILE_ERROR && stored / kDeflateMaxRatio > fileSize) {
    char bytes[24];
    std::snprintf(bytes, sizeof bytes, "%lu", static_cast<unsigned long>(fileSize));
    ImageReportError(kLabel, kTooSmall, bytes, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return ReadOutcome::Refused;
  }
  const ImageSizeCheck sized = image_check_size(width, height, bits);
  if (!sized.ok) return ReadOutcome::NoMemory;

  const int32_t size[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  job->image = new (std::nothrow) ImagePtr(size, bits, layout, nullptr, true);
  if (!job->image || job->image->allocFailed || !job->image->pixels) return ReadOutcome::NoMemory;
  ImagePtr* image = job->image;

  png_textp text = nullptr;
  int textCount = 0;
  png_get_text(png, info, &text, &textCount);
  for (int i = 0; i < textCount; ++i) image->AddComment(ImgString(text[i].key), ImgString(text[i].text));

  png_uint_32 xPerUnit = 0, yPerUnit = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) == PNG_INFO_pHYs) {
    image->resolutionUnit = unit == PNG_RESOLUTION_METER ? kImageUnitMetre : kImageUnitNone;
    image->xDensity = static_cast<float>(xPerUnit);
    image->yDensity = static_cast<float>(yPerUnit);
  }

  png_set_strip_16(png);
  int channels = 1;
  png_size_t rowBytes = width;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      // Unlike png_set_expand this leaves a transparency chunk alone: no alpha channel appears.
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (bits == 1) {
        rowBytes = (width + 7) / 8;
      } else {
        // libpng's own palette expansion always adds alpha when the file has tRNS; the indices
        // are read one to a byte instead and expanded here, without transparency.
        png_colorp palette = nullptr;
        if (png_get_PLTE(png, info, &palette, &job->paletteCount) == PNG_INFO_PLTE) {
          if (job->paletteCount > 256) job->paletteCount = 256;
          std::memcpy(job->palette, palette, sizeof(png_color) * job->paletteCount);
        }
        job->expandPalette = true;
        if (depth < 8) png_set_packing(png);
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      channels = 3;
      rowBytes = static_cast<png_size_t>(width) * 3;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      channels = 2;
      rowBytes = static_cast<png_size_t>(width) * 2;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      rowBytes = static_cast<png_size_t>(width) * 4;
      break;
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // What libpng will write per row must be what the picture's rows hold.
  if (png_get_channels(png, info) != channels || png_get_rowbytes(png, info) != rowBytes ||
      rowBytes > static_cast<png_size_t>(image->rowBytes))
    png_error(png, kUnexpectedRows);

  job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height ? height : 1)));
  if (!job->rows) return ReadOutcome::NoMemory;
  for (png_uint_32 k = 0; k < height; ++k)
    job->rows[k] = image->pixels + static_cast<size_t>(height - 1 - k) * image->rowBytes;
  g_rowProgress = RowProgress(static_cast<int64_t>(height) * passes);
  png_set_read_status_fn(png, OnRow);
  png_read_image(png, job->rows);
  png_read_end(png, info);
  return ReadOutcome::Ok;
}

// Indices sit one to a byte at the start of each row; each row is widened from its end so
// that no index is overwritten before it is read.
void ExpandPalette(ImagePtr* image, const png_color* palette, int count) {
  const int32_t width = image->size[0];
  for (int32_t r = 0; r < image->size[1]; ++r) {
    BYTE* row = image->pixels + static_cast<size_t>(r) * image->rowBytes;
    for (int32_t x = width - 1; x >= 0; --x) {
      const int index = row[x];
      png_color c = {0, 0, 0};
      if (index < count) c = palette[index];
      row[3 * x] = c.red;
      row[3 * x + 1] = c.green;
      row[3 * x + 2] = c.blue;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Writer

struct WriteJob {
  ImgFileHandle file = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  png_textp text = nullptr;
  int textCount = 0;
  ImagePtr* image = nullptr;
  int colorType = 0;
  int depth = 8;
  bool filler = false;
  bool bgr = false;
  bool swapAlpha = false;
};

// PNG colour type and transformations for a picture; false for pictures the writer cannot map.
bool WriterTarget(const ImagePtr* image, WriteJob* job) {
  const int32_t bits = image->bitsPerPixel;
  switch (image->layout) {
    case kImageLayoutGrey:
      if (bits == 1) {
        job->colorType = PNG_COLOR_TYPE_PALETTE;
        job->depth = 1;
      } else if (bits == 8) {
        job->colorType = PNG_COLOR_TYPE_GRAY;
      } else if (bits == 16) {
        job->colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      } else {
        return false;
      }
      return true;
    case kImageLayoutRGB:
    case kImageLayoutBGR:
      if (bits != 24 && bits != 32) return false;
      job->colorType = PNG_COLOR_TYPE_RGB;
      job->filler = bits == 32;
      job->bgr = image->layout == kImageLayoutBGR;
      return true;
    case kImageLayoutRGBA:
    case kImageLayoutABGR:
      if (bits != 32) return false;
      job->colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      job->swapAlpha = job->bgr = image->layout == kImageLayoutABGR;
      return true;
    default:
      return false;
  }
}

bool WriteBody(WriteJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return false;

  const ImagePtr* image = job->image;
  png_set_write_fn(png, IoPointer(job->file), PngWriteData, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->size[0]), static_cast<png_uint_32>(image->size[1]),
               job->depth, job->colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (job->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2];
    png_build_grayscale_palette(1, palette);
    png_set_PLTE(png, info, palette, 2);
  }
  if (job->textCount > 0) png_set_text(png, info, job->text, job->textCount);
  png_write_info(png, info);

  if (job->filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
  if (job->swapAlpha) png_set_swap_alpha(png);
  if (job->bgr) png_set_bgr(png);
  g_rowProgress = RowProgress(image->size[1]);
  png_set_write_status_fn(png, OnRow);
  png_write_image(png, job->rows);
  png_write_end(png, info);
  return true;
}

void EndWrite(WriteJob& job) {
  if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  std::free(job.rows);
  std::free(job.text);
}

}  // namespace

// -------------------------------------------------------------------------------------------------

ImagePtr* PngCodec::Read(const char* path, const CodecParams&) {
  ReadJob job;
  job.file = img_file_open(path, "rb");
  if (!job.file) return nullptr;
  job.png = CreateReader(job.file, PngErrorHandler, PngWarningHandler);
  if (job.png) job.info = png_create_info_struct(job.png);
  ReadOutcome outcome = ReadOutcome::LibraryError;
  if (job.png && job.info) outcome = ReadBody(&job);
  if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  std::free(job.rows);
  img_file_close(job.file);

  if (outcome != ReadOutcome::Ok) {
    if (job.image) job.image->Release();
    if (outcome == ReadOutcome::NoMemory) ImageReportAllocFailure();
    return nullptr;
  }
  ImagePtr* image = job.image;
  if (job.expandPalette) ExpandPalette(image, job.palette, job.paletteCount);
  if (image->bitsPerPixel == 1) {
    if (job.bilevel == Bilevel::Inverted) InvertBilevel(image);
    image->polarity = IsInkMinority(image) ? 1 : 0;
  }
  return image;
}

int32_t PngCodec::Write(const char* path, ImagePtr* image, const CodecParams&) {
  if (!path || !image) return 0;
  WriteJob job;
  job.image = image;
  const ImageSizeCheck sized = image_check_size(image->size[0], image->size[1], image->bitsPerPixel);
  if (!WriterTarget(image, &job) || !image->pixels || image->size[0] <= 0 || image->size[1] <= 0 || !sized.ok ||
      sized.rowBytes > image->rowBytes) {
    ImageReportError(kLabel, kWriteRefused, static_cast<int32_t>(image->bitsPerPixel), image->layout);
    return 0;
  }

  job.file = img_file_open(path, "wb");
  if (!job.file) {
    ImageReportError(kLabel, kCreateFailed, path);
    return 0;
  }
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (job.png) job.info = png_create_info_struct(job.png);

  const int32_t height = image->size[1];
  job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  const int32_t comments = image->GetCommentCount();
  if (comments > 0) job.text = static_cast<png_textp>(std::calloc(comments, sizeof(png_text)));
  bool ok = job.png && job.info && job.rows && (comments == 0 || job.text);
  if (ok) {
    for (int32_t k = 0; k < height; ++k)
      job.rows[k] = image->pixels + static_cast<size_t>(height - 1 - k) * image->rowBytes;
    // The texts point into the picture's own comment strings, which outlive the write.
    for (int32_t i = 0; i < comments; ++i) {
      const ImgString* key = image->commentKeys.GetAt(i);
      const ImgString* value = image->commentValues.GetAt(i);
      if (!key || !value || key->IsEmpty()) continue;  // an empty keyword is not a valid chunk
      png_text& t = job.text[job.textCount++];
      t.compression = PNG_TEXT_COMPRESSION_zTXt;
      t.key = const_cast<char*>(key->GetText());
      t.text = const_cast<char*>(value->GetText());
      t.text_length = static_cast<size_t>(value->GetLength());
    }
    ok = WriteBody(&job);
  }
  EndWrite(job);
  if (img_file_close(job.file) != 0) ok = false;
  if (!ok) ImageReportError(kLabel, kWriteFailed, path);
  return ok ? 1 : 0;
}

int32_t PngCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  struct InfoJob {
    png_structp png;
    png_infop info;
    ImgFileHandle file;
    png_uint_32 width, height;
    int depth, colorType;
    Bilevel bilevel;
  } job = {nullptr, nullptr, 0, 0, 0, 0, 0, Bilevel::No};
  job.file = img_file_open(path, "rb");
  if (!job.file) return 0;
  job.png = CreateReader(job.file, PngErrorHandler, PngWarningHandler);
  if (job.png) job.info = png_create_info_struct(job.png);
  bool ok = false;
  if (job.png && job.info) {
    ok = [](InfoJob* j) {
      if (setjmp(png_jmpbuf(j->png))) return false;
      png_set_read_fn(j->png, IoPointer(j->file), PngReadData);
      png_read_info(j->png, j->info);
      png_get_IHDR(j->png, j->info, &j->width, &j->height, &j->depth, &j->colorType, nullptr, nullptr, nullptr);
      if (j->colorType == PNG_COLOR_TYPE_PALETTE && j->depth == 1) j->bilevel = ClassifyBilevelPalette(j->png, j->info);
      return true;
    }(&job);
  }
  if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  img_file_close(job.file);
  if (!ok) return 0;
  if (job.width > 0x7FFFFFFFu || job.height > 0x7FFFFFFFu) return 0;
  size[0] = static_cast<int32_t>(job.width);
  size[1] = static_cast<int32_t>(job.height);
  int32_t b = 0, layout = 0;
  if (size[0] != 0 && size[1] != 0 && bits && ReaderTarget(job.colorType, job.depth, job.bilevel, &b, &layout))
    *bits = static_cast<uint16_t>(b);
  return 1;
}

int32_t PngIsPngFile(const char* path, ImgFileHandle* handle) {
  ImgFileHandle h = img_file_open(path, "rb");
  if (handle) *handle = h;
  if (!h) return 0;
  png_byte head[4];
  if (img_file_read(h, head, 4) != 4) return 0;
  return png_sig_cmp(head, 0, 4) == 0 ? 1 : 0;
}

namespace {
// The row buffers exist only once reading has started; without this no row ever arrives.
void ProgressiveInfo(png_structp png, png_infop) { png_start_read_image(png); }
void ProgressiveRow(png_structp, png_bytep, png_uint_32, int) { image_write_text(ImageTextStream::Err, "."); }
void ProgressiveEnd(png_structp, png_infop) {}

bool FeedBody(png_structp png, png_infop info, void* data, size_t length) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_process_data(png, info, static_cast<png_bytep>(data), length);
  return true;
}
}  // namespace

int32_t PngProgressiveStart(png_structp* png, png_infop* info) {
  if (!png || !info) return 0;
  *info = nullptr;
  *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!*png) return 0;
  *info = png_create_info_struct(*png);
  if (!*info) {
    png_destroy_read_struct(png, nullptr, nullptr);
    *png = nullptr;
    return 0;
  }
  png_set_progressive_read_fn(*png, nullptr, ProgressiveInfo, ProgressiveRow, ProgressiveEnd);
  return 1;
}

int32_t PngProgressiveFeed(png_structp png, png_infop info, void* data, size_t length) {
  if (!png || !info) return 0;
  if (FeedBody(png, info, data, length)) return 1;
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}
