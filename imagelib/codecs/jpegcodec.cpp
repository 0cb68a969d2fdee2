#include "imagelib/codecs/jpegcodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/imgfile.h"

// libjpeg leaves an operation through longjmp. Every function below that calls setjmp keeps its
// state in a job record owned by its caller and holds no object with a destructor, so the jump
// skips nothing that needs cleaning up; the caller releases what the job holds on every exit.

namespace {

constexpr const char* kLabel = "JPG";
constexpr const char* kOpenFailed = "Error opening image file '%s'\n";
constexpr const char* kWriteRefused =
    "A picture of %d bits in layout %d cannot be saved as JPEG (8-bit grey, 24 or 32 bits only).\n";
constexpr const char* kTooLarge = "A picture of %d x %d pixels cannot be saved as JPEG.\n";
constexpr const char* kCloseFailed = "Failed to write the JPEG file '%s'\n";

constexpr size_t kIoBytes = 64 * 1024;
constexpr JDIMENSION kRowBatch = 16;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Every library message (the first warning of an operation and the error that ends it) goes
// to the standard error stream; nothing is shown to the user.
void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  image_print_text(ImageTextStream::Err, "%s\n", text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A warning is corrupt data the library would otherwise make up (grey blocks for a file that
// ends, a header claiming far more than its data): it ends the operation, as a cut file does.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ErrorExit(cinfo);
}

void InstallErrors(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.output_message = OutputMessage;
  err->pub.emit_message = EmitMessage;
}

// ---------------------------------------------------------------------------------------------
// Source over the file layer. The end of the file is an error: the library's own sources insert
// an end marker there, which turns a truncated file into a picture with a grey tail.

struct FileSource {
  jpeg_source_mgr pub;
  ImgFileHandle file;
  bool started;
  JOCTET buffer[kIoBytes];
};

void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  DWORD n = img_file_read(src->file, src->buffer, static_cast<DWORD>(kIoBytes));
  if (n == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  src->started = true;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {  // NOLINT(runtime/int): the library's type
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {  // NOLINT(runtime/int)
    count -= static_cast<long>(src->bytes_in_buffer);        // NOLINT(runtime/int)
    (*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

void AttachSource(j_decompress_ptr cinfo, FileSource* src, ImgFileHandle file) {
  src->pub.init_source = SourceInit;
  src->pub.fill_input_buffer = SourceFill;
  src->pub.skip_input_data = SourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = SourceTerm;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->file = file;
  src->started = false;
  cinfo->src = &src->pub;
}

// ---------------------------------------------------------------------------------------------
// Destination over the file layer; a short write is a library error.

struct FileDestination {
  jpeg_destination_mgr pub;
  ImgFileHandle file;
  JOCTET buffer[kIoBytes];
};

void DestinationInit(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<FileDestination*>(cinfo->dest);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kIoBytes;
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<FileDestination*>(cinfo->dest);
  if (img_file_write(dst->file, dst->buffer, static_cast<DWORD>(kIoBytes)) != kIoBytes) ERREXIT(cinfo, JERR_FILE_WRITE);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kIoBytes;
  return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<FileDestination*>(cinfo->dest);
  const size_t n = kIoBytes - dst->pub.free_in_buffer;
  if (n > 0 && img_file_write(dst->file, dst->buffer, static_cast<DWORD>(n)) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ---------------------------------------------------------------------------------------------
// Reader

struct Header {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t densityUnit = 0;
  int32_t xDensity = 0;
  int32_t yDensity = 0;
};

struct HeaderJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FileSource src;
  Header header;
};

bool HeaderBody(HeaderJob* job) {
  if (setjmp(job->err.jump)) return false;
  jpeg_read_header(&job->cinfo, TRUE);
  job->header.width = static_cast<int32_t>(job->cinfo.image_width);
  job->header.height = static_cast<int32_t>(job->cinfo.image_height);
  job->header.components = job->cinfo.num_components;
  job->header.densityUnit = job->cinfo.density_unit;
  job->header.xDensity = job->cinfo.X_density;
  job->header.yDensity = job->cinfo.Y_density;
  return true;
}

// The header pass: false (header zeroed) when the file cannot be opened or its header read.
bool ReadHeader(const char* path, Header* out) {
  *out = Header();
  ImgFileHandle file = img_file_open(path, "rb");
  if (!file) return false;
  auto* job = new (std::nothrow) HeaderJob();
  bool ok = false;
  if (job) {
    InstallErrors(&job->err);
    job->cinfo.err = &job->err.pub;
    if (!setjmp(job->err.jump)) {
      jpeg_create_decompress(&job->cinfo);
      AttachSource(&job->cinfo, &job->src, file);
      ok = HeaderBody(job);
    }
    jpeg_destroy_decompress(&job->cinfo);
    if (ok) *out = job->header;
    delete job;
  }
  img_file_close(file);
  return ok && out->width > 0 && out->height > 0;
}

struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FileSource src;
  int32_t width = 0;
  int32_t height = 0;
  BYTE* pixels = nullptr;
  int32_t densityUnit = 0;
  int32_t xDensity = 0;
  int32_t yDensity = 0;
};

bool DecodeBody(DecodeJob* job) {
  j_decompress_ptr cinfo = &job->cinfo;
  if (setjmp(job->err.jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  // Straight into R, G, B, 255: the library fills the fourth byte and widens grey itself. Four-
  // component files have no such conversion and are refused by the library.
  cinfo->out_color_space = JCS_EXT_RGBX;
  cinfo->quantize_colors = FALSE;
  jpeg_start_decompress(cinfo);
  // The file may have changed since the header pass; the buffer is sized by that pass.
  if (static_cast<int64_t>(cinfo->output_width) != job->width ||
      static_cast<int64_t>(cinfo->output_height) != job->height || cinfo->output_components != 4)
    ERREXIT(cinfo, JERR_BAD_DCTSIZE);

  const size_t rowBytes = static_cast<size_t>(job->width) * 4;
  const size_t total = rowBytes * static_cast<size_t>(job->height);
  // Rows arrive top first into a buffer that grows as they decode, so that a header claiming a
  // huge picture costs only what its data really holds. Once it holds the whole picture, the
  // rows decoded so far move to their places, bottom row first as the library stores pictures,
  // and the rest decode straight into theirs. Every pixel byte comes from the decoder (it writes
  // the fourth byte as 0xFF); 4 bytes past the last row are filled too.
  const size_t height = static_cast<size_t>(job->height);
  size_t capacity = 0;
  size_t decoded = 0;
  bool placed = false;
  auto place = [&] {
    for (size_t top = 0, bottom = height - 1; top < decoded && top < bottom; ++top, --bottom) {
      BYTE* a = job->pixels + top * rowBytes;
      BYTE* b = job->pixels + bottom * rowBytes;
      if (bottom < decoded)
        SwapRows(a, b, rowBytes);
      else
        std::memcpy(b, a, rowBytes);
    }
    placed = true;
  };
  RowProgress progress(job->height);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[kRowBatch];
    JDIMENSION want = cinfo->output_height - cinfo->output_scanline;
    if (want > kRowBatch) want = kRowBatch;
    const size_t need = (decoded + want) * rowBytes + 4;
    if (need > capacity) {
      size_t grown = capacity < (total + 4) / 2 ? capacity * 2 : total + 4;
      if (grown < need) grown = need;
      BYTE* more = static_cast<BYTE*>(std::realloc(job->pixels, grown));
      if (!more) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
      job->pixels = more;
      capacity = grown;
      if (capacity >= total + 4) place();
    }
    for (JDIMENSION k = 0; k < want; ++k)
      rows[k] = job->pixels + (placed ? height - 1 - (decoded + k) : decoded + k) * rowBytes;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, want);
    if (got == 0) ERREXIT(cinfo, JERR_INPUT_EOF);  // the source never suspends
    for (JDIMENSION k = 0; k < got; ++k) progress.Row();
    decoded += got;
  }
  jpeg_finish_decompress(cinfo);
  if (!placed) place();
  std::memset(job->pixels + total, 0xFF, 4);
  job->densityUnit = cinfo->density_unit;
  job->xDensity = cinfo->X_density;
  job->yDensity = cinfo->Y_density;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct EncodeJob {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  FileDestination dst;
  const ImagePtr* image = nullptr;
  J_COLOR_SPACE inputSpace = JCS_UNKNOWN;
  int inputComponents = 0;
  int quality = 75;
};

bool EncodeBody(EncodeJob* job) {
  j_compress_ptr cinfo = &job->cinfo;
  if (setjmp(job->err.jump)) return false;
  const ImagePtr* image = job->image;
  cinfo->image_width = static_cast<JDIMENSION>(image->size[0]);
  cinfo->image_height = static_cast<JDIMENSION>(image->size[1]);
  cinfo->input_components = job->inputComponents;
  cinfo->in_color_space = job->inputSpace;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);

  const int32_t height = image->size[1];
  const size_t rowBytes = static_cast<size_t>(image->rowBytes);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW rows[kRowBatch];
    JDIMENSION want = cinfo->image_height - cinfo->next_scanline;
    if (want > kRowBatch) want = kRowBatch;
    for (JDIMENSION k = 0; k < want; ++k)
      rows[k] =
          image->pixels + static_cast<size_t>(height - 1 - static_cast<int32_t>(cinfo->next_scanline + k)) * rowBytes;
    if (jpeg_write_scanlines(cinfo, rows, want) == 0) ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// The library's input colour space for a picture's rows, read in place (components: bytes per
// pixel as the library counts them; the file still gets three); false for pictures the writer
// has no sample mapping for (bilevel, grey with alpha, unknown layouts).
bool InputSpace(const ImagePtr* image, J_COLOR_SPACE* space, int* components) {
  const int32_t bits = image->bitsPerPixel;
  *components = bits / 8;
  switch (image->layout) {
    case kImageLayoutGrey:
      *space = JCS_GRAYSCALE;
      return bits == 8;
    case kImageLayoutRGB:
      *space = bits == 24 ? JCS_RGB : JCS_EXT_RGBX;
      return bits == 24 || bits == 32;
    case kImageLayoutBGR:
      *space = bits == 24 ? JCS_EXT_BGR : JCS_EXT_BGRX;
      return bits == 24 || bits == 32;
    case kImageLayoutRGBA:
      *space = JCS_EXT_RGBX;
      return bits == 32;
    case kImageLayoutABGR:
      *space = JCS_EXT_XBGR;
      return bits == 32;
    default:
      return false;
  }
}

}  // namespace

// -------------------------------------------------------------------------------------------------

int16_t JpegCodec::Write(const char* path, ImagePtr* image) {
  if (!path || !image || !image->pixels || image->size[0] <= 0 || image->size[1] <= 0) return 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int components = 0;
  if (!InputSpace(image, &space, &components)) {
    ImageReportError(kLabel, kWriteRefused, static_cast<int32_t>(image->bitsPerPixel), image->layout);
    return 0;
  }
  const ImageSizeCheck sized = image_check_size(image->size[0], image->size[1], image->bitsPerPixel);
  if (!sized.ok || sized.rowBytes > image->rowBytes || image->size[0] > JPEG_MAX_DIMENSION ||
      image->size[1] > JPEG_MAX_DIMENSION) {
    ImageReportError(kLabel, kTooLarge, image->size[0], image->size[1]);
    return 0;
  }
  if (quality_ < 25 || quality_ > 100) quality_ = 85;

  auto* job = new (std::nothrow) EncodeJob();
  if (!job) {
    ImageReportAllocFailure();
    return 0;
  }
  job->image = image;
  job->inputSpace = space;
  job->inputComponents = components;
  job->quality = quality_;
  InstallErrors(&job->err);
  job->cinfo.err = &job->err.pub;

  bool ok = false;
  ImgFileHandle file = 0;
  if (!setjmp(job->err.jump)) {
    jpeg_create_compress(&job->cinfo);
    file = img_file_open(path, "wb");
    if (!file) {
      ImageReportError(kLabel, kOpenFailed, path);
    } else {
      job->dst.file = file;
      job->dst.pub.init_destination = DestinationInit;
      job->dst.pub.empty_output_buffer = DestinationEmpty;
      job->dst.pub.term_destination = DestinationTerm;
      job->cinfo.dest = &job->dst.pub;
      ok = EncodeBody(job);
    }
  }
  jpeg_destroy_compress(&job->cinfo);
  delete job;
  if (file && img_file_close(file) != 0 && ok) {
    ImageReportError(kLabel, kCloseFailed, path);
    ok = false;
  }
  return ok ? 1 : 0;
}

ImagePtr* JpegCodec::Read(const char* path) {
  Header header;
  if (!path || !ReadHeader(path, &header)) return nullptr;
  if (!image_within_pixel_limit(header.width, header.height)) return nullptr;
  const ImageSizeCheck sized = image_check_size(header.width, header.height, 32);
  if (!sized.ok) return nullptr;

  ImgFileHandle file = img_file_open(path, "rb");
  if (!file) return nullptr;
  auto* job = new (std::nothrow) DecodeJob();
  bool ok = false;
  if (job) {
    job->width = header.width;
    job->height = header.height;
    InstallErrors(&job->err);
    job->cinfo.err = &job->err.pub;
    if (!setjmp(job->err.jump)) {
      jpeg_create_decompress(&job->cinfo);
      AttachSource(&job->cinfo, &job->src, file);
      ok = DecodeBody(job);
    }
    jpeg_destroy_decompress(&job->cinfo);
  }
  img_file_close(file);
  if (!job) return nullptr;

  BYTE* pixels = job->pixels;
  const int32_t unit = job->densityUnit;
  const float xDensity = static_cast<float>(job->xDensity);
  const float yDensity = static_cast<float>(job->yDensity);
  delete job;
  if (!ok) {
    std::free(pixels);
    return nullptr;
  }

  const int32_t size[2] = {header.width, header.height};
  auto* image = new (std::nothrow) ImagePtr(size, 32, kImageLayoutRGBA, pixels, true);
  if (!image) {
    std::free(pixels);
    return nullptr;
  }
  if (image->allocFailed || !image->pixels) {
    image->Release();
    return nullptr;
  }
  image->resolutionUnit = unit == 1 ? kImageUnitInch : unit == 2 ? kImageUnitCentimetre : kImageUnitNone;
  image->xDensity = xDensity;
  image->yDensity = yDensity;
  return image;
}

int32_t JpegCodec::GetInfo(const char* path, int32_t size[2], uint16_t* bits) {
  Header header;
  const bool ok = path && ReadHeader(path, &header);
  if (size) {
    size[0] = ok ? header.width : 0;
    size[1] = ok ? header.height : 0;
  }
  if (ok && bits) *bits = 32;
  return ok ? 1 : 0;
}

ImagePtr* JpegCodec::Read(const char* path, const CodecParams&) { return JpegCodec(75).Read(path); }

int32_t JpegCodec::Write(const char* path, ImagePtr* image, const CodecParams& params) {
  return JpegCodec(params.jpegQuality).Write(path, image);
}

int32_t JpegCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  return JpegCodec(75).GetInfo(path, size, bits);
}
