/*
 * Reads and writes uncompressed Windows bitmaps, converting between the file's pixel order and the
 * library's picture layouts. Read and GetInfo share ReadHeaders, which checks the headers and
 * leaves the information block, colour table included, with the codec object. Read then loads the
 * pixels, expands palette images if the global switch is on, and adjusts row order, byte order and
 * bilevel meaning. Write builds its information block with MakeBitmapInfo and sends out headers
 * and rows. The overloads that take CodecParams run the same work on a temporary codec.
 */
#include "imagelib/codecs/bmpcodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imageops.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/palette.h"
#include "platform/byteform.h"

namespace {

constexpr const char* kLabel = "Bitmap";
constexpr const char* kHeaderUnreadable = "Error reading file header\n";
constexpr const char* kNotBitmap = "File '%s' is not a bitmap file\n";
constexpr const char* kInfoHeaderUnreadable = "Error reading the bitmap info header\n";
constexpr const char* kCompressed = "Currently unable to read compressed bitmap images\n";
constexpr const char* kOpenFailed = "Error opening image file '%s'\n";
constexpr const char* kDepthRefused = "Unable to load %d bit bitmap.\n";
constexpr const char* kShortPixels = "Error reading the bitmap image (got %d bytes, not %d)\n";
constexpr const char* kDecodeProblem = "Warning, problem decoding image.\n";
constexpr const char* kEightBitRefused = "Can't save 8-bit images.\n";
constexpr const char* kHeaderNotWritten = "Failed to write the bitmap file header\n";
constexpr const char* kPixelsNotWritten = "Failed to write the bitmap image\n";
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;

// Shared by all codec objects, so setting it affects later reads through the temporary codecs too.
// Only Read consults it; GetInfo reports the depth stored in the file.
bool g_expandToRgb = false;

// Number of colour table entries written for a depth; 0 means no table, which is also the answer
// for depths such as 2, 16 and 24.
int32_t TableEntries(int32_t bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

// Reverses the order of the rows, so that a top-down file keeps its orientation.
void ReverseRows(BYTE* pixels, int32_t rowBytes, int32_t height) {
  BYTE* temp = static_cast<BYTE*>(std::malloc(static_cast<size_t>(rowBytes)));
  if (!temp) return;
  // Swaps the outermost pair and moves inward, so an odd middle row stays where it is: with height
  // 3 only rows 0 and 2 change places.
  for (int32_t a = 0, b = height - 1; a < b; ++a, --b) {
    BYTE* ra = pixels + static_cast<size_t>(a) * rowBytes;
    BYTE* rb = pixels + static_cast<size_t>(b) * rowBytes;
    std::memcpy(temp, ra, rowBytes);
    std::memcpy(ra, rb, rowBytes);
    std::memcpy(rb, temp, rowBytes);
  }
  std::free(temp);
}

}  // namespace

void BmpSetExpandToRgb(bool flag) { g_expandToRgb = flag; }

// Builds the 40-byte header plus colour table that follows the file header. The caller owns the
// block and must release it with free. A palette passed in must hold three bytes, red first, for
// each entry of the depth, because its length cannot be checked here. On failure the result is
// null and blockSize is 0.
BYTE* MakeBitmapInfo(const ImagePtr* image, int32_t bits, const BYTE* palette, uint32_t* blockSize) {
  if (blockSize) *blockSize = 0;
  if (!image) return nullptr;
  const ImageSizeCheck sized = image_check_size(image->size[0], image->size[1], bits);
  if (!sized.ok) return nullptr;
  const int32_t entries = TableEntries(bits);
  // A 4-bit picture, for example, needs 40 + 4 * 16 = 104 bytes.
  const uint32_t size = kInfoHeaderBytes + 4u * static_cast<uint32_t>(entries);
  // Zeroed memory, so header fields not set below and the fourth byte of each table entry are 0.
  BYTE* block = static_cast<BYTE*>(std::calloc(size, 1));
  if (!block) return nullptr;
  qel::StoreLe32(block + 0, kInfoHeaderBytes);
  qel::StoreLe32(block + 4, static_cast<uint32_t>(image->size[0]));
  qel::StoreLe32(block + 8, static_cast<uint32_t>(image->size[1]));
  qel::StoreLe16(block + 12, 1);
  qel::StoreLe16(block + 14, static_cast<uint32_t>(bits));
  qel::StoreLe32(block + 16, 0);
  qel::StoreLe32(block + 20, static_cast<uint32_t>(sized.totalBytes));
  qel::StoreLe32(block + 32, bits == 1 ? 2u : bits == 4 ? 16u : 0u);
  if (entries > 0) {
    int32_t count = 0;
    const BYTE* table = palette ? palette : RgbPalette::BuiltInTable(bits, &count);
    // The built-in table is used only if it has enough entries; otherwise the colours stay black.
    if (table && (palette || count >= entries)) {
      for (int32_t i = 0; i < entries; ++i) {
        BYTE* e = block + kInfoHeaderBytes + 4 * i;
        // The file wants blue first: a palette entry 10, 20, 30 is stored as 30, 20, 10, 0.
        e[0] = table[3 * i + 2];
        e[1] = table[3 * i + 1];
        e[2] = table[3 * i];
      }
    }
  }
  if (blockSize) *blockSize = size;
  return block;
}

// The header fields in native form. ReadHeaders may leave them partly filled when it fails, so
// they count only after it returned true.
struct BmpCodec::Parsed {
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // as stored: negative for top-down files
  int32_t bits = 0;
  uint32_t compression = 0;
  uint32_t dataSize = 0;
  int32_t xPerMetre = 0;
  int32_t yPerMetre = 0;
  uint32_t coloursUsed = 0;
};

BmpCodec::~BmpCodec() { std::free(info_); }

// Takes ownership of block, which must come from malloc or calloc and must not be the block
// already held, since that one is freed first. A null block leaves the size at 0.
void BmpCodec::ReplaceInfo(BYTE* block, uint32_t size) {
  std::free(info_);
  info_ = block;
  infoSize_ = block ? size : 0;
}

// Checks both headers and leaves the file positioned at the first pixel byte: it reads 14 bytes
// and then pixelOffset - 14 more. Read depends on this and does not seek. With reportCompressed
// false, a compressed file is refused without a message.
bool BmpCodec::ReadHeaders(const char* path, ImgFileHandle file, Parsed* out, bool reportCompressed) {
  if (img_file_read(file, fileHeader_, kFileHeaderBytes) != kFileHeaderBytes) {
    ImageReportError(kLabel, kHeaderUnreadable);
    return false;
  }
  if (fileHeader_[0] != 'B' || fileHeader_[1] != 'M') {
    ImageReportError(kLabel, kNotBitmap, path);
    return false;
  }
  // The information block runs from byte 14 to the pixel offset: it must hold the 40-byte
  // header and lie inside the file.
  out->pixelOffset = qel::LoadLe32(fileHeader_ + 10);
  const DWORD fileSize = img_file_size(file);
  // The smallest offset accepted is 14 + 40 = 54. This also keeps the subtraction below from
  // wrapping, and the file size bounds the allocation that follows.
  if (out->pixelOffset < kFileHeaderBytes + kInfoHeaderBytes || fileSize == IMG_FILE_ERROR ||
      out->pixelOffset > fileSize) {
    ImageReportError(kLabel, kInfoHeaderUnreadable);
    return false;
  }
  const uint32_t blockSize = out->pixelOffset - kFileHeaderBytes;
  BYTE* block = static_cast<BYTE*>(std::malloc(blockSize));
  if (!block || img_file_read(file, block, blockSize) != blockSize) {
    std::free(block);
    ImageReportError(kLabel, kInfoHeaderUnreadable);
    return false;
  }
  // From here the codec owns the block, so the failure returns below need not free it.
  ReplaceInfo(block, blockSize);

  out->headerSize = qel::LoadLe32(block);
  out->width = static_cast<int32_t>(qel::LoadLe32(block + 4));
  out->height = static_cast<int32_t>(qel::LoadLe32(block + 8));
  out->bits = qel::LoadLe16(block + 14);
  out->compression = qel::LoadLe32(block + 16);
  out->dataSize = qel::LoadLe32(block + 20);
  out->xPerMetre = static_cast<int32_t>(qel::LoadLe32(block + 24));
  out->yPerMetre = static_cast<int32_t>(qel::LoadLe32(block + 28));
  out->coloursUsed = qel::LoadLe32(block + 32);
  // The header must be one of the 40-byte-or-longer kinds and fit its block; a size that no
  // picture can have is refused here rather than handed to the allocator.
  if (out->headerSize < kInfoHeaderBytes || out->headerSize > blockSize || out->width <= 0 || out->height == 0 ||
      out->height == INT32_MIN) {
    ImageReportError(kLabel, kInfoHeaderUnreadable);
    return false;
  }
  if (out->compression != 0) {
    if (reportCompressed) ImageReportError(kLabel, kCompressed);
    return false;
  }
  return true;
}

// Returns a new picture, or null if the file cannot be loaded. The checks run from cheap to
// costly, so header, depth, size and file length are settled before pixel memory is allocated.
ImagePtr* BmpCodec::Read(const char* path) {
  if (!path) return nullptr;
  ImgFileHandle file = img_file_open(path, "rb");
  if (!file) {
    ImageReportError(kLabel, kOpenFailed, path);
    return nullptr;
  }
  Parsed h;
  if (!ReadHeaders(path, file, &h, true)) {
    img_file_close(file);
    return nullptr;
  }

  const int32_t width = h.width;
  const int32_t height = h.height < 0 ? -h.height : h.height;
  const int32_t d = h.bits;
  // Only 4-bit and 8-bit files are expanded. With the switch on, 1-bit and 24-bit files load as
  // usual, while 2, 16 and 32 bits are refused below.
  const bool expand = g_expandToRgb && (d == 4 || d == 8);
  const bool known = d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
  if (!known || (g_expandToRgb && (d == 2 || d == 16 || d == 32))) {
    ImageReportError(kLabel, kDepthRefused, d);
    img_file_close(file);
    return nullptr;
  }
  const int32_t bits = expand ? 24 : d;
  // 32-bit pixels (B, G, R and a fourth byte) become A, B, G, R: a layout whose stride is theirs.
  const int32_t layout = bits < 24 ? kImageLayoutGrey : bits == 32 ? kImageLayoutABGR : kImageLayoutBGR;

  if (!image_within_pixel_limit(width, height)) {
    img_file_close(file);
    return nullptr;
  }
  // The source sizes describe rows in the file and the target sizes rows in the picture. They
  // differ only when expanding, where an 8-bit pixel grows from one byte to three.
  const ImageSizeCheck source = image_check_size(width, height, d);
  const ImageSizeCheck target = image_check_size(width, height, bits);
  if (!source.ok || !target.ok) {
    ImageReportAllocFailure();
    img_file_close(file);
    return nullptr;
  }
  // Exactly the rows the picture holds are read, whatever the header's size field says; a file
  // too short for them fails before any pixel memory is asked for.
  const int64_t expected = source.totalBytes;
  const DWORD fileSize = img_file_size(file);
  // Computed in 64 bits so that the difference and the comparison keep their sign.
  const int64_t available = fileSize == IMG_FILE_ERROR ? 0 : static_cast<int64_t>(fileSize) - h.pixelOffset;
  if (available < expected) {
    ImageReportError(kLabel, kShortPixels, static_cast<int32_t>(available < 0 ? 0 : available),
                     static_cast<int32_t>(expected));
    img_file_close(file);
    return nullptr;
  }

  const int32_t size[2] = {width, height};
  auto* image = new (std::nothrow) ImagePtr(size, bits, layout, nullptr, true);
  if (!image || image->allocFailed || !image->pixels) {
    if (image) image->Release();
    ImageReportAllocFailure();
    img_file_close(file);
    return nullptr;
  }
  image->resolutionUnit = kImageUnitMetre;
  image->xDensity = static_cast<float>(h.xPerMetre);
  image->yDensity = static_cast<float>(h.yPerMetre);

  // Without expansion the file's rows go straight into the picture. With it they go into a
  // separate buffer, which is why data is freed only if expand is set.
  BYTE* data = image->pixels;
  if (expand) {
    data = static_cast<BYTE*>(std::malloc(static_cast<size_t>(expected)));
    if (!data) {
      image->Release();
      ImageReportAllocFailure();
      img_file_close(file);
      return nullptr;
    }
  }
  // Row by row, so that a long load reports its progress as it goes.
  DWORD got = 0;
  RowProgress progress(height);
  for (int32_t r = 0; r < height; ++r) {
    const DWORD want = static_cast<DWORD>(source.rowBytes);
    const DWORD n = img_file_read(file, data + static_cast<size_t>(r) * source.rowBytes, want);
    got += n;
    // A short row ends the loop, and the total checked after it turns the load into a failure.
    if (n != want) break;
    progress.Row();
  }
  img_file_close(file);
  if (got != static_cast<DWORD>(expected)) {
    ImageReportError(kLabel, kShortPixels, static_cast<int32_t>(got), static_cast<int32_t>(expected));
    if (expand) std::free(data);
    image->Release();
    return nullptr;
  }

  // The colour table follows the header, whatever its length; entries the block does not hold
  // stay black.
  BYTE table[256 * 4] = {};
  {
    // The table fills what the block has left after the header. With a pixel offset of 1078 the
    // block is 1064 bytes, and (1064 - 40) / 4 gives room for 256 entries.
    const uint32_t room = (infoSize_ - h.headerSize) / 4;
    // A stored count of 0 stands for the full table of the depth, so 16 entries at 4 bits. The two
    // limits below keep the copy inside both the local table and the block.
    uint32_t wanted = h.coloursUsed != 0 ? h.coloursUsed : (d <= 8 ? (1u << d) : 0u);
    if (wanted > 256) wanted = 256;
    if (wanted > room) wanted = room;
    std::memcpy(table, info_ + h.headerSize, wanted * 4);
  }

  if (expand) {
    // A wrong size field only causes a warning, because the rows were read by the computed size.
    if (h.dataSize != 0 && h.dataSize != static_cast<uint32_t>(expected)) ImageReportError(kLabel, kDecodeProblem);
    for (int32_t r = 0; r < height; ++r) {
      const BYTE* src = data + static_cast<size_t>(r) * source.rowBytes;
      BYTE* dst = image->pixels + static_cast<size_t>(r) * image->rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        // At 4 bits two pixels share a byte, the left one in the high half: x = 4 takes the high
        // half of byte 2 and x = 5 its low half. An index cannot exceed 255, so it stays inside
        // the table.
        const int index = d == 8 ? src[x] : (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        // Table entries are already blue, green, red, the order of the BGR picture, so three bytes
        // are copied and the fourth is left out.
        std::memcpy(dst + 3 * x, table + 4 * index, 3);
      }
    }
    std::free(data);
  }
  // A negative height marks a file stored top row first, while the library keeps the bottom row
  // first. This follows the expansion, so it works on the final row length.
  if (h.height < 0) ReverseRows(image->pixels, image->rowBytes, height);
  if (d == 32) {
    for (int32_t r = 0; r < height; ++r) {
      BYTE* p = image->pixels + static_cast<size_t>(r) * image->rowBytes;
      for (int32_t x = 0; x < width; ++x, p += 4) {
        const BYTE fourth = p[3];
        // Shifts from the top down so that no byte is overwritten before it has moved: 10, 20, 30,
        // 40 becomes 40, 10, 20, 30.
        p[3] = p[2], p[2] = p[1], p[1] = p[0], p[0] = fourth;
      }
    }
  }

  if (d == 1) {
    // A set bit is white in the library's bilevel pictures; a table that starts with white
    // says the file's bits mean the opposite.
    const bool whiteFirst =
        table[0] == 255 && table[1] == 255 && table[2] == 255 && table[4] == 0 && table[5] == 0 && table[6] == 0;
    if (whiteFirst) InvertBilevel(image);
    // Judged after the possible inversion, so that the polarity describes the pixels as returned.
    image->polarity = IsInkMinority(image) ? 1 : 0;
  }
  return image;
}

// Writes the picture and returns 1, or 0 on failure. Depth, layout and size are checked before the
// file is opened, so a refused picture does not touch an existing file. palette_, if set, supplies
// the colour table.
int16_t BmpCodec::Write(const char* path, ImagePtr* image) {
  if (!path || !image) return 0;
  const int32_t bits = image->bitsPerPixel;
  if (bits == 8) {
    ImageReportError(kLabel, kEightBitRefused);
    return 0;
  }
  // Only depths with a fixed table size and layouts with a known byte order are written.
  const int32_t layout = image->layout;
  // Stays false for depths not named below, such as 2, and those are refused without a message.
  bool fits = false;
  int order[4] = {0, 1, 2, 3};  // file byte k of a pixel comes from stored byte order[k]
  bool convert = false;
  if (bits == 1 || bits == 4 || bits == 16) {
    fits = layout == kImageLayoutGrey;
  } else if (bits == 24) {
    fits = layout == kImageLayoutBGR || layout == kImageLayoutRGB;
    if (layout == kImageLayoutRGB) {
      // Swaps the outer two channels: file bytes 0, 1, 2 come from stored bytes 2, 1, 0.
      order[0] = 2, order[2] = 0;
      convert = true;
    }
  } else if (bits == 32) {
    fits = layout == kImageLayoutBGR || layout == kImageLayoutRGBA || layout == kImageLayoutABGR;
    if (layout == kImageLayoutABGR) {
      // The inverse of the shift made in Read: stored 40, 10, 20, 30 is written as 10, 20, 30, 40.
      order[0] = 1, order[1] = 2, order[2] = 3, order[3] = 0;
      convert = true;
    } else if (layout == kImageLayoutRGBA) {
      order[0] = 2, order[2] = 0;
      convert = true;
    }
  }
  const ImageSizeCheck sized = image_check_size(image->size[0], image->size[1], bits);
  // The last test makes sure a stored row is at least as long as a file row, since that many bytes
  // are read from each.
  if (!fits || !image->pixels || image->size[0] <= 0 || image->size[1] <= 0 || !sized.ok ||
      sized.rowBytes > image->rowBytes)
    return 0;

  ImgFileHandle file = img_file_open(path, "wb");
  if (!file) {
    ImageReportError(kLabel, kOpenFailed, path);
    return 0;
  }
  uint32_t blockSize = 0;
  BYTE* block = MakeBitmapInfo(image, bits, palette_, &blockSize);
  if (!block) {
    ImageReportError(kLabel, kHeaderNotWritten);
    img_file_close(file);
    return 0;
  }
  // The codec now owns the block, so the later exits need not free it.
  ReplaceInfo(block, blockSize);
  const uint64_t pixelBytes = static_cast<uint64_t>(sized.totalBytes);
  const uint64_t fileSize = kFileHeaderBytes + blockSize + pixelBytes;
  // Also clears the reserved bytes 6 to 9, which are not set below.
  std::memset(fileHeader_, 0, sizeof fileHeader_);
  fileHeader_[0] = 'B';
  fileHeader_[1] = 'M';
  qel::StoreLe32(fileHeader_ + 2, static_cast<uint32_t>(fileSize));
  // The pixels start right after the block, so a 24-bit file without a table has offset 14 + 40 =
  // 54.
  qel::StoreLe32(fileHeader_ + 10, kFileHeaderBytes + blockSize);

  if (img_file_write(file, fileHeader_, kFileHeaderBytes) != kFileHeaderBytes ||
      img_file_write(file, info_, infoSize_) != infoSize_) {
    ImageReportError(kLabel, kHeaderNotWritten);
    img_file_close(file);
    return 0;
  }

  bool ok = true;
  const int32_t height = image->size[1];
  RowProgress progress(height);
  if (!convert) {
    for (int32_t r = 0; r < height && ok; ++r) {
      // Stepping uses the picture's row length but writing uses the file's, so extra bytes at the
      // end of a stored row are left out.
      ok = img_file_write(file, image->pixels + static_cast<size_t>(r) * image->rowBytes,
                          static_cast<DWORD>(sized.rowBytes)) == static_cast<DWORD>(sized.rowBytes);
      progress.Row();
    }
  } else {
    // Reordering happens in a separate row so that the caller's picture is unchanged. The buffer
    // starts zeroed and only pixel bytes are set, so the padding is written as zeros.
    BYTE* row = static_cast<BYTE*>(std::calloc(static_cast<size_t>(sized.rowBytes), 1));
    ok = row != nullptr;
    const int32_t width = image->size[0];
    const int32_t step = bits / 8;
    for (int32_t r = 0; r < height && ok; ++r) {
      const BYTE* src = image->pixels + static_cast<size_t>(r) * image->rowBytes;
      for (int32_t x = 0; x < width; ++x)
        for (int32_t k = 0; k < step; ++k) row[step * x + k] = src[step * x + order[k]];
      ok = img_file_write(file, row, static_cast<DWORD>(sized.rowBytes)) == static_cast<DWORD>(sized.rowBytes);
      progress.Row();
    }
    std::free(row);
  }
  // Buffered data may reach the disk only on closing, so a failure here counts as a failed write.
  if (img_file_close(file) != 0) ok = false;
  if (!ok) {
    ImageReportError(kLabel, kPixelsNotWritten);
    return 0;
  }
  return 1;
}

// Reads only the headers. Success does not promise that Read will accept the file, because depth,
// pixel limit and pixel data are not checked. Either output may be null, and both are left alone
// on failure.
int32_t BmpCodec::GetInfo(const char* path, int32_t size[2], uint16_t* bits) {
  if (!path) return 0;
  ImgFileHandle file = img_file_open(path, "rb");
  if (!file) {
    ImageReportError(kLabel, kOpenFailed, path);
    return 0;
  }
  Parsed h;
  const bool ok = ReadHeaders(path, file, &h, false);
  img_file_close(file);
  if (!ok) return 0;
  if (size) {
    size[0] = h.width;
    size[1] = h.height < 0 ? -h.height : h.height;
  }
  if (bits) *bits = static_cast<uint16_t>(h.bits);
  return 1;
}

// The temporary codec frees its information block when the call ends; the picture has its own
// pixel memory and outlives it. The parameters are ignored.
ImagePtr* BmpCodec::Read(const char* path, const CodecParams&) { return BmpCodec().Read(path); }

// A fresh codec serves this one call, so a palette held by another codec object has no effect
// here.
int32_t BmpCodec::Write(const char* path, ImagePtr* image, const CodecParams&) { return BmpCodec().Write(path, image); }

int32_t BmpCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  return BmpCodec().GetInfo(path, size, bits);
}
