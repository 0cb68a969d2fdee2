/*
 * Writes a picture in one forward pass, then seeks back to fill in the two lengths that are
 * unknown until the end. The static Write checks the picture and opens and closes the file;
 * WritePicture lays out the header and the rows on a codec made for that one call. Everything goes
 * through PutBlock, which keeps the byte count and stops at the first failure. The lengths and the
 * final padding are computed from that count.
 */
#include "imagelib/codecs/pictcodec.h"

#include <cstring>

#include "imagelib/image.h"
#include "imagelib/imgerror.h"
#include "imagelib/samples.h"

namespace {

using samples::ColourOffsets;
using samples::GreySample;
using samples::IsGreyDepth;

constexpr const char* kLabel = "PICT";
constexpr const char* kWriteFailed = "Error on write\n";
constexpr const char* kTooLarge = "Image too large\n";
constexpr const char* kOpenFailed = "Error opening image file '%s'\n";

}  // namespace

// literalStart marks the first byte not yet emitted. Runs of one or two do not move it, so they
// join the literal flushed before the next long run or at the end. Example: 5 5 5 7 becomes 254 5
// 0 7.
size_t PictCodec::PackBits(const BYTE* in, size_t n, BYTE* out) {
  size_t o = 0;
  auto literal = [&](size_t from, size_t to) {
    while (from < to) {
      const size_t k = to - from < 127 ? to - from : 127;
      out[o++] = static_cast<BYTE>(k - 1);
      std::memcpy(out + o, in + from, k);
      o += k;
      from += k;
    }
  };
  size_t literalStart = 0;
  size_t i = 0;
  while (i < n) {
    size_t j = i + 1;
    while (j < n && in[j] == in[i]) ++j;
    if (j - i >= 3) {
      literal(literalStart, i);
      for (size_t left = j - i; left > 0;) {
        const size_t k = left < 128 ? left : 128;
        // A run of 129 leaves a rest of one: 257 - 1 wraps to 0 in a byte, which is the header of
        // a one-byte literal, so the output stays valid.
        out[o++] = static_cast<BYTE>(257 - k);
        out[o++] = in[i];
        left -= k;
      }
      literalStart = j;
    }
    i = j;
  }
  literal(literalStart, n);
  return o;
}

void PictCodec::WriteFailed() {
  if (!failed_) ImageReportError(kLabel, kWriteFailed);
  failed_ = true;
}

void PictCodec::PutBlock(const void* data, size_t n) {
  if (failed_ || n == 0) return;
  if (std::fwrite(data, 1, n, stream_) != n) {
    WriteFailed();
    return;
  }
  count_ += static_cast<uint32_t>(n);
}

void PictCodec::PutByte(BYTE b) { PutBlock(&b, 1); }

void PictCodec::PutWord(uint32_t v) {
  const BYTE b[2] = {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
  PutBlock(b, 2);
}

void PictCodec::PutLong(uint32_t v) {
  const BYTE b[4] = {static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8),
                     static_cast<BYTE>(v)};
  PutBlock(b, 4);
}

void PictCodec::PutRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  PutWord(static_cast<uint32_t>(top));
  PutWord(static_cast<uint32_t>(left));
  PutWord(static_cast<uint32_t>(bottom));
  PutWord(static_cast<uint32_t>(right));
}

void PictCodec::PutFixedRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  PutLong(static_cast<uint32_t>(top) << 16);
  PutLong(static_cast<uint32_t>(left) << 16);
  PutLong(static_cast<uint32_t>(bottom) << 16);
  PutLong(static_cast<uint32_t>(right) << 16);
}

int32_t PictCodec::WritePicture(ImagePtr* image) {
  const int32_t w = image->size[0];
  const int32_t h = image->size[1];
  const bool grey = image->GetBytesPerPixel() < 3;
  int offsets[4] = {0, 1, 2, -1};
  int stride = 4;
  // The result is not tested because Write has already refused pictures for which this lookup
  // fails.
  if (!grey) ColourOffsets(image->layout, image->bitsPerPixel, offsets, &stride);

  static const BYTE kZeros[512] = {};
  PutBlock(kZeros, sizeof kZeros);
  PutWord(0);  // picture size, patched below
  PutRect(0, 0, h, w);
  PutWord(0x0011);
  PutWord(0x02FF);
  PutWord(0x0C00);
  PutLong(0);  // length, patched below
  PutFixedRect(0, 0, h, w);
  PutLong(0);
  PutWord(0x0001);
  // The region length counts its own word and the 8-byte rectangle.
  PutWord(10);
  PutRect(0, 0, h, w);

  // Grey rows are padded to an even length, so a width of 5 gives 6.
  const int32_t rowBytes = grey ? (w + 1) & ~1 : 4 * w;
  PutWord(grey ? 0x0098 : 0x009A);
  if (!grey) PutLong(0x000000FF);
  PutWord(static_cast<uint32_t>(rowBytes) | 0x8000);
  PutRect(0, 0, h, w);
  PutWord(0);              // version
  PutWord(grey ? 0 : 4);   // pack type
  PutLong(0);              // pack size
  PutLong(0x00480000);     // 72 dpi across
  PutLong(0x00480000);     // and down
  PutWord(grey ? 0 : 16);  // pixel type
  PutWord(grey ? 8 : 32);  // pixel size
  PutWord(grey ? 1 : 3);   // components
  PutWord(8);              // component size
  PutLong(0);
  PutLong(0);
  PutLong(0);
  if (grey) {
    PutLong(0);
    PutWord(0);
    PutWord(255);
    for (uint32_t k = 0; k < 256; ++k) {
      // Falls from 65535 at index 0 to 0 at index 255, so the samples below are stored as 255
      // minus grey.
      const uint32_t level = 0xFFFF - 257 * k;
      PutWord(k);
      PutWord(level);
      PutWord(level);
      PutWord(level);
    }
  }
  PutRect(0, 0, h, w);
  PutRect(0, 0, h, w);
  PutWord(grey ? 0 : 64);

  BYTE row[kRowBufferBytes];
  BYTE packed[kPackedBufferBytes];
  const size_t planeBytes = grey ? static_cast<size_t>(rowBytes) : 3 * static_cast<size_t>(w);
  RowProgress progress(h);
  // Stored rows run bottom-up, so the last one goes out first.
  for (int32_t r = h - 1; r >= 0 && !failed_; --r) {
    progress.Row();
    const BYTE* in = image->pixels + static_cast<int64_t>(r) * image->rowBytes;
    if (grey) {
      for (int32_t x = 0; x < w; ++x) row[x] = static_cast<BYTE>(255 - GreySample(in, image->bitsPerPixel, x));
      if (w & 1) row[w] = 0;
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const BYTE* p = in + static_cast<int64_t>(x) * stride;
        // Each row holds all reds, then all greens, then all blues; a fourth source byte is left
        // out.
        row[x] = p[offsets[0]];
        row[w + x] = p[offsets[1]];
        row[2 * w + x] = p[offsets[2]];
      }
    }
    // Grey rows this short are stored raw, with no count in front.
    if (grey && rowBytes < 8) {
      PutBlock(row, planeBytes);
      continue;
    }
    const size_t n = PackBits(row, planeBytes, packed);
    // The size of the count depends on the declared row length, not on n. A byte suffices up to
    // 250, where the worst packed grey row takes 252.
    if (rowBytes > 250)
      PutWord(static_cast<uint32_t>(n));
    else
      PutByte(static_cast<BYTE>(n));
    PutBlock(packed, n);
  }
  // Keeps the closing opcode on an even offset.
  if (count_ & 1) PutByte(0);
  PutWord(0x00FF);

  // Taken before patching, because the patches pass through PutBlock and raise count_ again. The
  // 512 leading zeros are excluded.
  const uint32_t length = count_ - 512;
  if (!failed_) {
    if (std::fseek(stream_, 512, SEEK_SET) != 0) WriteFailed();
    PutWord(length & 0xFFFF);
  }
  if (!failed_) {
    // 512 zeros, the size word, the rectangle and three words put the second length at 528.
    if (std::fseek(stream_, 528, SEEK_SET) != 0) WriteFailed();
    PutLong(length);
  }
  return failed_ ? 0 : 1;
}

int32_t PictCodec::Write(const char* path, ImagePtr* image, const CodecParams&) {
  if (!path || !image) return 0;
  const int32_t w = image->size[0];
  const int32_t h = image->size[1];
  if (w > kMaxWidth || h > kMaxHeight) {
    ImageReportError(kLabel, kTooLarge);
    return 0;
  }
  const int32_t bytesPerPixel = image->GetBytesPerPixel();
  int offsets[4];
  int stride = 0;
  const bool known = image->layout == kImageLayoutGrey
                         ? IsGreyDepth(image->bitsPerPixel)
                         : ColourOffsets(image->layout, image->bitsPerPixel, offsets, &stride);
  const int64_t needRow =
      bytesPerPixel == 1 ? (static_cast<int64_t>(w) * image->bitsPerPixel + 7) / 8 : static_cast<int64_t>(w) * stride;
  // Checked before fopen, since "wb" would empty an existing file even for a refused picture.
  if (w <= 0 || h <= 0 || !image->pixels || !known || image->rowBytes < needRow) return 0;

  FILE* stream = std::fopen(path, "wb");
  if (!stream) {
    ImageReportError(kLabel, kOpenFailed, path);
    return 0;
  }
  PictCodec codec(stream);
  int32_t result = codec.WritePicture(image);
  // Buffered data may only reach the disk here, so a failed close also fails the write;
  // WriteFailed stays silent if an error was already reported.
  if (std::fclose(stream) != 0) {
    codec.WriteFailed();
    result = 0;
  }
  return result;
}

ImagePtr* PictCodec::Read(const char*, const CodecParams&) { return nullptr; }

int32_t PictCodec::GetInfo(const char*, const CodecParams&, int32_t[2], uint16_t*) { return 0; }
