/*
 * Converts between Targa files and pictures held in memory. Read parses the header into the
 * codec's public fields, tests type, depth, file length and picture size in turn, and only then
 * allocates the picture that ReadPixels fills from those fields. Write refuses unsuitable pictures
 * before it creates a file, then sets the same fields, writes the header and sends the rows out in
 * stored order. The fields and the one stream are shared by the methods, so each read or write
 * replaces what the last one left, and opening a file first closes the stream still held. Stored
 * rows run from the bottom of the picture upwards.
 */
#include "imagelib/codecs/targacodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"

namespace {

constexpr uint8_t kTypeColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kTypeColourRle = 10;
constexpr uint8_t kTypeGreyRle = 11;
// These two descriptor bits make up the mask 0x30 that Read keeps in orientation.
constexpr uint8_t kOriginTop = 0x20;
constexpr uint8_t kMirrored = 0x10;
constexpr const char* kPixelsUnreadable = "targa read: read pixel data error";
constexpr const char* kOpenFailed = "targa read: can't open input file ";
constexpr const char* kHeaderUnreadable = "targa read: error reading header information";
constexpr const char* kBadMapEntry = "targa read: bad map entry size: ";
constexpr const char* kTypeRefused = "targa read: unsupported type: ";
constexpr const char* kDepthRefused = "targa read: unsupported pixel depth: ";
constexpr const char* kCreateFailed = "targa write: can't open output file ";
constexpr const char* kHeaderNotWritten = "targa write: error writing header information";
constexpr const char* kPixelsNotWritten = "targa write: write pixel data error";
constexpr const char* kLabel = "Targa";
constexpr const char* kWriteRefused =
    "A picture of %d bits in layout %d cannot be saved as Targa (8-bit grey, 24 or 32 bits only).\n";

void Line(const char* text) { image_print_text(ImageTextStream::Err, "%s\n", text); }
void LineWith(const char* text, const char* tail) { image_print_text(ImageTextStream::Err, "%s%s\n", text, tail); }
void LineWith(const char* text, int32_t n) { image_print_text(ImageTextStream::Err, "%s%d\n", text, n); }

// At the end of the file *v stays as it was, so a header cut short leaves its later fields with
// their former values.
bool GetByte(std::FILE* f, uint8_t* v) {
  // Held as an int so that a data byte of FF stays distinct from EOF.
  const int c = std::fgetc(f);
  if (c == EOF) return false;
  *v = static_cast<uint8_t>(c);
  return true;
}

// Low byte first: the bytes 80 02 give 0x0280, which is 640. *v is set only when both bytes
// arrived.
bool GetWord(std::FILE* f, uint16_t* v) {
  uint8_t lo = 0, hi = 0;
  if (!GetByte(f, &lo) || !GetByte(f, &hi)) return false;
  *v = static_cast<uint16_t>(lo | (hi << 8));
  return true;
}

// Bytes of one pixel in the file: 15-bit pixels take two bytes like 16-bit ones.
int32_t FileBytesPerPixel(int32_t depth) { return depth == 15 ? 2 : depth / 8; }

// The depths each type is read at; the reader maps nothing else.
bool DepthAccepted(uint8_t type, int32_t depth) {
  // Whatever passes here must suit FileBytesPerPixel, whose division would turn a depth of 12 into
  // 1 byte.
  if (type == kTypeGrey || type == kTypeGreyRle) return depth == 8;
  // 8-bit true-colour files are what earlier versions of the writer made of grey pictures.
  return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// One file row (width pixels of n file bytes) into a stored row, 5-5-5 pixels widened to
// B, G, R the way other readers widen them.
void StoreRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t n, bool widen) {
  if (!widen) {
    std::memcpy(dst, src, static_cast<size_t>(width) * n);
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    // The low byte comes first and the top bit is ignored. The bytes 00 7C give 0x7C00: blue and
    // green are 0, and red is 31, which becomes 31 * 255 / 31 = 255 in the third stored byte.
    const uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
    dst[3 * x] = static_cast<uint8_t>((v & 31) * 255 / 31);
    dst[3 * x + 1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
    dst[3 * x + 2] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
  }
}

// Swaps whole pixels from both ends inwards, so the channel order inside a pixel is kept and the
// middle pixel of an odd width stays put. n is the size of a stored pixel, which differs from the
// file's for widened rows.
void MirrorRow(uint8_t* row, int32_t width, int32_t n) {
  for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t t = row[a * n + k];
      row[a * n + k] = row[b * n + k];
      row[b * n + k] = t;
    }
}

}  // namespace

TargaCodec::~TargaCodec() { Close(); }

bool TargaCodec::Open(const char* path, const char* mode) {
  Close();
  // A null path counts as a failed open and never reaches fopen.
  stream_ = path ? std::fopen(path, mode) : nullptr;
  return stream_ != nullptr;
}

void TargaCodec::Close() {
  if (stream_) std::fclose(stream_);
  // Cleared so that a second Close, or the destructor after one, does not close the same stream
  // twice.
  stream_ = nullptr;
}

// Takes the 18 header bytes in file order. The && chain runs left to right and stops at the first
// short read, so the order of the terms is the file layout and must not change.
bool TargaCodec::ReadHeader() {
  std::FILE* f = stream_;
  return GetByte(f, &idLength) && GetByte(f, &mapType) && GetByte(f, &imageType) && GetWord(f, &mapOrigin) &&
         GetWord(f, &mapLength) && GetByte(f, &mapEntryBits) && GetWord(f, &xOrigin) && GetWord(f, &yOrigin) &&
         GetWord(f, &width) && GetWord(f, &height) && GetByte(f, &pixelBits) && GetByte(f, &descriptor);
}

// Expects the stream at the first pixel byte, the header fields and orientation set, and a picture
// of the header's size. n is the size of a pixel in the file, not in the picture.
bool TargaCodec::ReadPixels(ImagePtr* image, int32_t n) {
  std::FILE* f = stream_;
  const int32_t w = width;
  const int32_t h = height;
  const bool widen = pixelBits == 15 || pixelBits == 16;
  const size_t fileRow = static_cast<size_t>(w) * n;
  const bool rle = imageType == kTypeColourRle || imageType == kTypeGreyRle;
  const int32_t storedBytes = widen ? 3 : n;

  // Raw files go through one row buffer; run-length files are decoded whole first, since their
  // packets may cross row ends.
  const size_t bufferBytes = rle ? fileRow * static_cast<size_t>(h) : fileRow;
  // Neither size can be zero here, because Read has refused a zero width or height.
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bufferBytes));
  if (!buffer) {
    ImageReportAllocFailure();
    return false;
  }

  bool ok = true;
  if (rle) {
    // Packets are clamped to the pixels left, so a count that runs past the picture drops the
    // surplus instead of writing beyond the buffer.
    const int64_t total = static_cast<int64_t>(w) * h;
    int64_t done = 0;
    while (ok && done < total) {
      uint8_t head = 0;
      if (!GetByte(f, &head)) {
        ok = false;
        break;
      }
      // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels. 0x83
      // repeats one pixel 4 times; 0x02 is followed by 3 literal pixels. With 10 pixels in the
      // picture and 8 done, a count of 5 is cut to 2.
      int64_t count = (head & 0x7F) + 1;
      if (count > total - done) count = total - done;
      uint8_t* out = buffer + static_cast<size_t>(done) * n;
      if (head & 0x80) {
        if (std::fread(out, 1, n, f) != static_cast<size_t>(n)) {
          ok = false;
          break;
        }
        // The file holds the repeated pixel once; the other copies are made from the one just
        // read.
        for (int64_t k = 1; k < count; ++k) std::memcpy(out + k * n, out, n);
      } else if (std::fread(out, 1, static_cast<size_t>(count) * n, f) != static_cast<size_t>(count) * n) {
        ok = false;
      }
      done += count;
    }
  }

  RowProgress progress(h);
  for (int32_t i = 0; ok && i < h; ++i) {
    progress.Row();
    const uint8_t* src = buffer;
    if (rle) {
      src = buffer + fileRow * i;
    } else if (std::fread(buffer, 1, fileRow, f) != fileRow) {
      ok = false;
      break;
    }
    // A file that starts at the top has its rows turned over to suit the stored order: with 480
    // rows, file row 0 goes to stored row 479.
    const int32_t stored = (orientation & kOriginTop) ? h - 1 - i : i;
    uint8_t* row = image->pixels + static_cast<size_t>(stored) * image->rowBytes;
    StoreRow(src, row, w, n, widen);
    // Mirroring follows the widening, so it moves pixels of storedBytes: 3 for a 15-bit file whose
    // own pixels take 2.
    if (orientation & kMirrored) MirrorRow(row, w, storedBytes);
  }
  // Every failure in the loops above ends here through ok, so the buffer is released on each path.
  std::free(buffer);
  if (!ok) Line(kPixelsUnreadable);
  return ok;
}

ImagePtr* TargaCodec::Read(const char* path) {
  if (!Open(path, "rb")) {
    LineWith(kOpenFailed, path ? path : "");
    return nullptr;
  }
  if (!ReadHeader()) {
    Line(kHeaderUnreadable);
    Close();
    return nullptr;
  }
  // This refusal prints nothing, unlike the ones for type and depth below.
  if (width == 0 || height == 0 || pixelBits == 0 || pixelBits > 32) {
    Close();
    return nullptr;
  }
  std::FILE* f = stream_;
  // A failed seek is only remembered here. It makes the position -1 further down and is then
  // reported as unreadable pixel data.
  bool skipped = idLength == 0 || std::fseek(f, idLength, SEEK_CUR) == 0;
  if (mapLength != 0) {
    int32_t entryBytes = 0;
    switch (mapEntryBits) {
      case 15:
      case 16:
        entryBytes = 2;
        break;
      case 24:
        entryBytes = 3;
        break;
      case 32:
        entryBytes = 4;
        break;
      default:
        LineWith(kBadMapEntry, mapEntryBits);
        Close();
        return nullptr;
    }
    // 256 entries of 24 bits skip 768 bytes. After a failed first seek this one is not tried.
    skipped = skipped && std::fseek(f, static_cast<long>(mapLength) * entryBytes, SEEK_CUR) == 0;  // NOLINT
  }
  if (imageType != kTypeColour && imageType != kTypeGrey && imageType != kTypeColourRle && imageType != kTypeGreyRle) {
    LineWith(kTypeRefused, imageType);
    Close();
    return nullptr;
  }
  if (!DepthAccepted(imageType, pixelBits)) {
    LineWith(kDepthRefused, pixelBits);
    Close();
    return nullptr;
  }

  const int32_t n = FileBytesPerPixel(pixelBits);
  // The depth in memory can differ from the file's: 15- and 16-bit pixels have n = 2 but are
  // stored at 24 bits.
  const int32_t bits = pixelBits == 8 ? 8 : pixelBits == 32 ? 32 : 24;
  const int32_t layout = bits == 8 ? kImageLayoutGrey : bits == 32 ? kImageLayoutRGBA : kImageLayoutBGR;

  // The pixels must at least be able to fit the rest of the file before memory is asked for
  // them: raw rows byte for byte, run-length data at one packet per 128 pixels.
  const int64_t pixelCount = static_cast<int64_t>(width) * height;
  // A run-length picture of 100 x 10 pixels at 24 bits needs at least (1000 + 127) / 128 = 8
  // packets of 1 + 3 bytes, so 32 bytes; the raw one needs 3000.
  const int64_t minimum =
      (imageType == kTypeColour || imageType == kTypeGrey) ? pixelCount * n : (pixelCount + 127) / 128 * (1 + n);
  const long here = skipped ? std::ftell(f) : -1;  // NOLINT(runtime/int): the library's type
  bool fits = false;
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);  // NOLINT(runtime/int)
    // Seeking beyond the end of a file can succeed, so end >= here catches a file that stops
    // inside its id text or colour map. The last seek returns to the first pixel byte.
    fits = end >= here && static_cast<int64_t>(end - here) >= minimum && std::fseek(f, here, SEEK_SET) == 0;
  }
  if (!fits) {
    Line(kPixelsUnreadable);
    Close();
    return nullptr;
  }

  if (!image_within_pixel_limit(width, height)) {
    Close();
    return nullptr;
  }
  const int32_t size[2] = {width, height};
  // The size check comes first, so a size it refuses never reaches the constructor; both cases are
  // reported as a failed allocation.
  auto* image = image_check_size(width, height, bits).ok ? new (std::nothrow)
                                                               ImagePtr(size, bits, layout, nullptr, true)
                                                         : nullptr;
  if (!image || image->allocFailed || !image->pixels) {
    // The object can exist without its pixels, and must then still be released.
    if (image) image->Release();
    ImageReportAllocFailure();
    Close();
    return nullptr;
  }
  // Must be set before ReadPixels, which places and mirrors the rows by it.
  orientation = descriptor & 0x30;
  const bool ok = ReadPixels(image, n);
  Close();
  if (!ok) {
    image->Release();
    return nullptr;
  }
  // The file's B, G, R, A becomes R, G, B, A by swapping the first and third bytes. Going row by
  // row steps over any bytes between the end of the pixels and rowBytes.
  if (bits == 32) {
    for (int32_t r = 0; r < height; ++r) {
      uint8_t* p = image->pixels + static_cast<size_t>(r) * image->rowBytes;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
    }
  }
  return image;
}

int16_t TargaCodec::Write(const char* path, ImagePtr* image) {
  if (!image) return 0;
  // Bilevel pictures would carry no pixel bytes at all, and grey with alpha has no type; the
  // byte order of a pixel in the file is B, G, R (, A) whatever the picture's layout.
  const int32_t bits = image->bitsPerPixel;
  const int32_t layout = image->layout;
  int order[4] = {0, 1, 2, 3};  // file byte k of a pixel comes from stored byte order[k]
  bool fits = false;
  if (bits == 8) {
    fits = layout == kImageLayoutGrey;
  } else if (bits == 24) {
    fits = layout == kImageLayoutBGR || layout == kImageLayoutRGB;
    if (layout == kImageLayoutRGB) order[0] = 2, order[2] = 0;
  } else if (bits == 32) {
    fits = layout == kImageLayoutRGBA || layout == kImageLayoutABGR || layout == kImageLayoutBGR;
    if (layout == kImageLayoutRGBA) order[0] = 2, order[2] = 0;
    // Blue comes from stored byte 1, green from 2, red from 3 and alpha from 0.
    if (layout == kImageLayoutABGR) order[0] = 1, order[1] = 2, order[2] = 3, order[3] = 0;
  }
  const int32_t w = image->size[0];
  const int32_t h = image->size[1];
  const ImageSizeCheck sized = image_check_size(w, h, bits);
  // Refused before the file is made, so that a refusal leaves nothing behind.
  if (!fits || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || !image->pixels || !sized.ok ||
      sized.rowBytes > image->rowBytes) {
    // Sides above 65535 end here because the header has 16 bits for each; the casts below would
    // cut 65536 to 0.
    ImageReportError(kLabel, kWriteRefused, bits, layout);
    return 0;
  }
  if (!Open(path, "wb")) {
    LineWith(kCreateFailed, path ? path : "");
    return 0;
  }

  idLength = mapType = 0;
  imageType = bits == 8 ? kTypeGrey : kTypeColour;
  mapOrigin = mapLength = 0;
  mapEntryBits = 0;
  xOrigin = yOrigin = 0;
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  pixelBits = static_cast<uint8_t>(bits);
  // Zero means the bottom left corner comes first, which is how the rows are stored. Setting the
  // top bit would require the row loop to run backwards.
  descriptor = 0;
  orientation = 0;
  // Words go out low byte first, so a width of 640 becomes 80 02.
  const uint8_t header[18] = {idLength,
                              mapType,
                              imageType,
                              0,
                              0,
                              0,
                              0,
                              mapEntryBits,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height),
                              static_cast<uint8_t>(height >> 8),
                              pixelBits,
                              descriptor};
  if (std::fwrite(header, 1, sizeof header, stream_) != sizeof header) {
    Line(kHeaderNotWritten);
    Close();
    return 0;
  }

  const int32_t n = bits / 8;
  // File rows carry no padding: 5 pixels of 24 bits take 15 bytes, whatever rowBytes is.
  const size_t rowOut = static_cast<size_t>(w) * n;
  uint8_t* row = static_cast<uint8_t*>(std::malloc(rowOut));
  // Without a row buffer the loop is passed over, and the call still closes the file and reports a
  // pixel write error.
  bool ok = row != nullptr;
  RowProgress progress(h);
  for (int32_t r = 0; ok && r < h; ++r) {
    progress.Row();
    const uint8_t* src = image->pixels + static_cast<size_t>(r) * image->rowBytes;
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < n; ++k) row[n * x + k] = src[n * x + order[k]];
    ok = std::fwrite(row, 1, rowOut, stream_) == rowOut;
  }
  std::free(row);
  // Buffered bytes meet the medium only here: a full disk shows at the close.
  ok = std::fflush(stream_) == 0 && ok;
  // Closed directly because Close drops the result of fclose, which is needed here. The pointer
  // must then be cleared by hand, or the destructor would close the stream again.
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!ok || !closed) {
    Line(kPixelsNotWritten);
    return 0;
  }
  return 1;
}

int32_t TargaCodec::GetInfo(const char* path, int32_t size[2], int32_t* code) {
  // Cleared first, so each failure below leaves 0 in *code.
  if (code) *code = 0;
  if (!Open(path, "rb")) return 0;
  // Only the header is read, and the image type is not tested, so a 1 does not promise that Read
  // accepts the file. The header fields are overwritten.
  const bool ok = ReadHeader();
  Close();
  if (!ok || width == 0 || height == 0 || pixelBits == 0 || pixelBits > 32) return 0;
  if (size) {
    size[0] = width;
    size[1] = height;
  }
  if (code) *code = pixelBits == 8 ? kImageLayoutGrey : pixelBits == 32 ? kImageLayoutRGBA : kImageLayoutBGR;
  return 1;
}

// Shows the fields as they stand: all zeros on a codec that has neither read nor written.
void TargaCodec::DumpHeader() const {
  image_print_text(ImageTextStream::Out, "numid:   %d\n", idLength);
  image_print_text(ImageTextStream::Out, "maptyp:  %d\n", mapType);
  image_print_text(ImageTextStream::Out, "imgtyp:  %d\n", imageType);
  image_print_text(ImageTextStream::Out, "maporig: %d\n", mapOrigin);
  image_print_text(ImageTextStream::Out, "mapsize: %d\n", mapLength);
  image_print_text(ImageTextStream::Out, "mapbits: %d\n", mapEntryBits);
  image_print_text(ImageTextStream::Out, "origin:  (%d, %d)\n", xOrigin, yOrigin);
  image_print_text(ImageTextStream::Out, "size:    %d x %d\n", width, height);
  image_print_text(ImageTextStream::Out, "pixsize: %d\n", pixelBits);
  image_print_text(ImageTextStream::Out, "imgdes:  %d\n", descriptor);
}

// The temporary codec lasts until the call returns, and its destructor closes a stream still open;
// the picture passes to the caller.
ImagePtr* TargaCodec::Read(const char* path, const CodecParams&) { return TargaCodec().Read(path); }

int32_t TargaCodec::Write(const char* path, ImagePtr* image, const CodecParams&) {
  return TargaCodec().Write(path, image);
}
