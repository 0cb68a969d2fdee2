#include "imagelib/codecs/gifcodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"

namespace {

constexpr const char* kLabel = "GIF";
constexpr const char* kOpenFailed = "Error opening image file '%s'\n";
constexpr const char* kNotGif = "not a GIF image file\n";
constexpr const char* kCutShort = "The file ends inside its header, colour table or image descriptor.\n";
constexpr const char* kNoColourTable = "The image has no colour table.\n";
constexpr const char* kTooLarge = "The image size %d x %d is too large or more than the file's data can hold.\n";
constexpr const char* kBadCodeSize = "Invalid LZW minimum code size %d.\n";
constexpr const char* kDamaged = "The image data is damaged or cut short: %d of %d pixels decoded.\n";
constexpr const char* kNoImage = "The file holds no image.\n";

constexpr int32_t kLzwCodes = 4096;
constexpr int32_t kLzwMaxWidth = 12;
constexpr int32_t kNoCode = -1;

}  // namespace

// Everything one read needs; made per call so that nothing of a previous file can leak into the
// next one.
struct GifReadState {
  ImgFileHandle file = 0;
  bool headerOnly = false;

  // Bytes of the file, read ahead in blocks.
  BYTE buffer[16384];
  DWORD bufferCount = 0;
  DWORD bufferPos = 0;
  bool atEnd = false;
  uint64_t fileSize = 0;   // 0 when unknown
  uint64_t bytesRead = 0;  // from the file into the buffer

  int32_t width = 0;  // of the current (last) image
  int32_t height = 0;
  bool haveImage = false;
  BYTE* output = nullptr;  // the current image's B,G,R rows, bottom row first

  bool hasGlobalTable = false;
  int32_t globalEntries = 0;
  BYTE globalTable[256 * 3];
  BYTE red[256], green[256], blue[256];
  BYTE gamma[256];

  // LZW tables: prefix code and suffix index of every code, and the pending output.
  int16_t prefix[kLzwCodes];
  BYTE suffix[kLzwCodes];
  BYTE stack[kLzwCodes + 1];

  ~GifReadState() { std::free(output); }
};

int32_t GifReadByte(GifReadState& s) {
  if (s.bufferPos >= s.bufferCount) {
    if (s.atEnd) return kGifEndOfFile;
    s.bufferCount = img_file_read(s.file, s.buffer, sizeof s.buffer);
    s.bufferPos = 0;
    s.bytesRead += s.bufferCount;
    if (s.bufferCount == 0) {
      s.atEnd = true;
      return kGifEndOfFile;
    }
  }
  return s.buffer[s.bufferPos++];
}

namespace {

// n bytes into out; false when the file ends first.
bool ReadBytes(GifReadState& s, BYTE* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = GifReadByte(s);
    if (b == kGifEndOfFile) return false;
    out[i] = static_cast<BYTE>(b);
  }
  return true;
}

// Skips data sub-blocks up to and including the terminating empty one; false at the end of the
// file.
bool SkipSubBlocks(GifReadState& s) {
  for (;;) {
    const int32_t n = GifReadByte(s);
    if (n == kGifEndOfFile) return false;
    if (n == 0) return true;
    for (int32_t i = 0; i < n; ++i)
      if (GifReadByte(s) == kGifEndOfFile) return false;
  }
}

// The bit reader over the image's data sub-blocks, least significant bit first.
struct LzwInput {
  GifReadState* s = nullptr;
  int32_t blockLeft = 0;   // bytes left in the current sub-block
  bool dataEnded = false;  // the empty sub-block (or the end of the file) was met
  bool fileEnded = false;
  uint32_t bits = 0;
  int32_t bitCount = 0;
};

// The next code of the given width, or kNoCode when the data ends first.
int32_t GifLzwCode(LzwInput& in, int32_t width) {
  while (in.bitCount < width) {
    if (in.dataEnded) return kNoCode;
    if (in.blockLeft == 0) {
      const int32_t n = GifReadByte(*in.s);
      if (n == kGifEndOfFile) {
        in.dataEnded = in.fileEnded = true;
        return kNoCode;
      }
      if (n == 0) {
        in.dataEnded = true;
        return kNoCode;
      }
      in.blockLeft = n;
      continue;
    }
    const int32_t b = GifReadByte(*in.s);
    if (b == kGifEndOfFile) {
      in.dataEnded = in.fileEnded = true;
      return kNoCode;
    }
    --in.blockLeft;
    in.bits |= static_cast<uint32_t>(b) << in.bitCount;
    in.bitCount += 8;
  }
  const int32_t code = static_cast<int32_t>(in.bits & ((1u << width) - 1));
  in.bits >>= width;
  in.bitCount -= width;
  return code;
}

// Decodes the image data into indices (count of them at most). 1 when all count indices were
// decoded; 0, after the report, for a minimum code size outside 1 to 8, an invalid code, or data
// that ends before the picture is complete (its rest would be made up). Leaves the file after
// the image data's terminator (or at its end).
int32_t GifLzwDecode(GifReadState& s, BYTE* indices, int64_t count) {
  const int32_t minimum = GifReadByte(s);
  if (minimum == kGifEndOfFile) {
    ImageReportError(kLabel, kDamaged, 0, static_cast<int32_t>(count));
    return 0;
  }
  if (minimum < 1 || minimum > 8) {
    ImageReportError(kLabel, kBadCodeSize, minimum);
    return 0;
  }
  const int32_t clear = 1 << minimum;
  const int32_t end = clear + 1;
  int32_t next = clear + 2;
  int32_t width = minimum + 1;
  int32_t previous = kNoCode;
  int32_t previousFirst = 0;
  for (int32_t c = 0; c < clear; ++c) {
    s.prefix[c] = kNoCode;
    s.suffix[c] = static_cast<BYTE>(c);
  }

  LzwInput in;
  in.s = &s;
  int64_t written = 0;
  while (written < count) {
    const int32_t code = GifLzwCode(in, width);
    if (code == kNoCode || code == end) break;
    if (code == clear) {
      width = minimum + 1;
      next = clear + 2;
      previous = kNoCode;
      continue;
    }
    if (previous == kNoCode) {
      // Only a single index can follow a clear; anything else is not a code yet.
      if (code >= clear) break;
      indices[written++] = static_cast<BYTE>(code);
      previous = code;
      previousFirst = code;
      continue;
    }
    if (code > next) break;

    // Walk the string to its first index, pushing suffixes; the KwKwK case starts from the
    // previous string and ends with its first index.
    int32_t depth = 0;
    int32_t walk = code;
    if (code == next) {
      s.stack[depth++] = static_cast<BYTE>(previousFirst);
      walk = previous;
    }
    while (walk >= clear && depth < kLzwCodes) {
      s.stack[depth++] = s.suffix[walk];
      walk = s.prefix[walk];
    }
    if (walk < 0 || walk >= clear) break;  // a chain that does not end in a root index
    const int32_t first = walk;
    s.stack[depth++] = static_cast<BYTE>(first);
    while (depth > 0 && written < count) indices[written++] = s.stack[--depth];

    if (next < kLzwCodes) {
      s.prefix[next] = static_cast<int16_t>(previous);
      s.suffix[next] = static_cast<BYTE>(first);
      ++next;
      if (next == (1 << width) && next < kLzwCodes && width < kLzwMaxWidth) ++width;
    }
    previous = code;
    previousFirst = first;
  }
  if (written < count) {
    ImageReportError(kLabel, kDamaged, static_cast<int32_t>(written), static_cast<int32_t>(count));
    return 0;
  }
  // Whatever is left of the image data is passed over, so that the next block is found.
  if (!in.dataEnded) {
    for (; in.blockLeft > 0; --in.blockLeft)
      if (GifReadByte(s) == kGifEndOfFile) return 1;
    SkipSubBlocks(s);
  }
  return 1;
}

}  // namespace

int32_t GifCheckSignature(GifReadState& s) {
  BYTE signature[6];
  if (!ReadBytes(s, signature, 6) || std::memcmp(signature, "GIF", 3) != 0) {
    ImageReportError(kLabel, "%s", kNotGif);
    return 0;
  }
  return 1;
}

// -------------------------------------------------------------------------------------------------

GifCodec::GifCodec(int32_t bits) : outputBits(bits) {}

void GifCodec::BuildGammaTable(BYTE table[256], double gamma) {
  for (int v = 0; v < 256; ++v) {
    const double out = 255.0 * std::pow(v / 255.0, gamma) + 0.5;
    table[v] = static_cast<BYTE>(out > 255.0 ? 255 : static_cast<int>(out));
  }
}

int32_t GifCodec::ReadScreenDescriptor(GifReadState& s) {
  BYTE screen[7];
  if (!ReadBytes(s, screen, 7)) {
    ImageReportError(kLabel, "%s", kCutShort);
    return 0;
  }
  s.hasGlobalTable = (screen[4] & 0x80) != 0;
  s.globalEntries = 0;
  std::memset(s.globalTable, 0, sizeof s.globalTable);
  if (s.hasGlobalTable) {
    s.globalEntries = 1 << ((screen[4] & 7) + 1);
    if (!ReadBytes(s, s.globalTable, 3 * s.globalEntries)) {
      ImageReportError(kLabel, "%s", kCutShort);
      return 0;
    }
  }
  return 1;
}

int32_t GifCodec::ReadExtension(GifReadState& s) {
  const int32_t label = GifReadByte(s);
  if (label == kGifEndOfFile) return 0;
  if (label != 0xFE) return SkipSubBlocks(s) ? 1 : 0;
  for (;;) {
    const int32_t n = GifReadByte(s);
    if (n == kGifEndOfFile) return 0;
    if (n == 0) return 1;
    char text[256];
    if (!ReadBytes(s, reinterpret_cast<BYTE*>(text), n)) return 0;
    text[n] = '\0';  // the value ends at the first zero byte among them
    char key[32];
    std::snprintf(key, sizeof key, "Comment %d", static_cast<int>(commentCount));
    ++commentCount;
    commentKeys.AddTail(ImgString(key));
    commentValues.AddTail(ImgString(text));
  }
}

void GifCodec::ApplyColorMap(GifReadState& s, const BYTE* table, int32_t entries) {
  // Indices beyond the table read as black rather than as a previous table's colours.
  std::memset(s.red, 0, sizeof s.red);
  std::memset(s.green, 0, sizeof s.green);
  std::memset(s.blue, 0, sizeof s.blue);
  for (int32_t k = 0; k < entries && k < 256; ++k) {
    s.red[k] = s.gamma[table[3 * k]];
    s.green[k] = s.gamma[table[3 * k + 1]];
    s.blue[k] = s.gamma[table[3 * k + 2]];
  }
}

int32_t GifCodec::Deinterlace(int32_t i, int32_t height) {
  // Passes start at rows 0, 4, 2, 1 and step by 8, 8, 4, 2.
  static constexpr int32_t kStart[4] = {0, 4, 2, 1};
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int32_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return -1;
}

int32_t GifCodec::StoreRows(GifReadState& s, const BYTE* indices, bool interlaced) {
  const int32_t width = s.width;
  const int32_t height = s.height;
  const ImageSizeCheck sized = image_check_size(width, height, outputBits);
  if (!sized.ok) return 0;
  std::free(s.output);
  s.output = static_cast<BYTE*>(std::calloc(sized.totalBytes ? static_cast<size_t>(sized.totalBytes) : 1, 1));
  if (!s.output) {
    ImageReportAllocFailure();
    return 0;
  }
  rowStride = sized.rowBytes;
  for (int32_t i = 0; i < height; ++i) {
    const int32_t pictureRow = interlaced ? Deinterlace(i, height) : i;
    const BYTE* in = indices + static_cast<int64_t>(i) * width;
    BYTE* out = s.output + static_cast<int64_t>(height - 1 - pictureRow) * rowStride;
    for (int32_t x = 0; x < width; ++x) {
      const BYTE v = in[x];
      out[3 * x] = s.blue[v];
      out[3 * x + 1] = s.green[v];
      out[3 * x + 2] = s.red[v];
    }
  }
  return 1;
}

int32_t GifCodec::ReadImage(GifReadState& s) {
  BYTE d[9];
  if (!ReadBytes(s, d, 9)) {
    ImageReportError(kLabel, "%s", kCutShort);
    return 0;
  }
  s.width = d[4] | (d[5] << 8);
  s.height = d[6] | (d[7] << 8);
  s.haveImage = true;
  if (s.headerOnly) return 1;

  const BYTE flags = d[8];
  BYTE localTable[256 * 3];
  int32_t localEntries = 0;
  if (flags & 0x80) {
    localEntries = 1 << ((flags & 7) + 1);
    if (!ReadBytes(s, localTable, 3 * localEntries)) {
      ImageReportError(kLabel, "%s", kCutShort);
      return 0;
    }
  } else if (!s.hasGlobalTable) {
    ImageReportError(kLabel, "%s", kNoColourTable);
    return 0;
  }

  if (!image_within_pixel_limit(s.width, s.height)) return 0;
  const ImageSizeCheck sized = image_check_size(s.width, s.height, outputBits);
  if (!sized.ok) {
    ImageReportError(kLabel, kTooLarge, s.width, s.height);
    return 0;
  }
  const int64_t count = static_cast<int64_t>(s.width) * s.height;
  // Every code takes at least 2 bits and stands for at most 4096 indices: a picture that even
  // the rest of the file could not fill is a size that lies, not a short file.
  if (s.fileSize) {
    const uint64_t position = s.bytesRead - (s.bufferCount - s.bufferPos);
    const uint64_t left = s.fileSize > position ? s.fileSize - position : 0;
    if (static_cast<uint64_t>(count) > left * 4 * kLzwCodes) {
      ImageReportError(kLabel, kTooLarge, s.width, s.height);
      return 0;
    }
  }
  BYTE* indices = static_cast<BYTE*>(std::calloc(static_cast<size_t>(count) + 128, 1));
  if (!indices) {
    ImageReportAllocFailure();
    return 0;
  }
  int32_t ok = GifLzwDecode(s, indices, count);
  if (ok) {
    if (localEntries)
      ApplyColorMap(s, localTable, localEntries);
    else
      ApplyColorMap(s, s.globalTable, s.globalEntries);
    ok = StoreRows(s, indices, (flags & 0x40) != 0);
  }
  std::free(indices);
  return ok;
}

int32_t GifCodec::ReadStream(GifReadState& s) {
  if (!GifCheckSignature(s)) return 0;
  if (!ReadScreenDescriptor(s)) return 0;
  for (;;) {
    const int32_t b = GifReadByte(s);
    if (b == kGifEndOfFile || b == ';' || b == 0xFF) break;
    if (b == '!') {
      // A file that ends inside an extension ends the stream there.
      if (!ReadExtension(s)) break;
    } else if (b == ',') {
      if (!ReadImage(s)) return 0;
      if (s.headerOnly) break;
    }
  }
  return 1;
}

ImagePtr* GifCodec::ReadFile(const char* path) {
  commentKeys.RemoveAll();
  commentValues.RemoveAll();
  commentCount = 0;
  auto* s = new (std::nothrow) GifReadState;
  if (!s) return nullptr;
  BuildGammaTable(s->gamma, 1.5);
  s->file = img_file_open(path, "r");
  if (!s->file) {
    ImageReportError(kLabel, kOpenFailed, path);
    delete s;
    return nullptr;
  }
  const DWORD fileSize = img_file_size(s->file);
  s->fileSize = fileSize == IMG_FILE_ERROR ? 0 : fileSize;
  const int32_t ok = ReadStream(*s);
  img_file_close(s->file);
  if (ok && !s->haveImage) ImageReportError(kLabel, "%s", kNoImage);
  ImagePtr* image = nullptr;
  if (ok && s->output && s->width > 0 && s->height > 0) {
    const int32_t size[2] = {s->width, s->height};
    image = new (std::nothrow) ImagePtr(size, outputBits, kImageLayoutBGR, s->output, true);
    s->output = nullptr;  // the picture owns the buffer now, or freed it on refusal
    if (!image || image->allocFailed || !image->pixels) {
      if (image) {
        image->AddRef();
        image->Release();
      }
      ImageReportAllocFailure();
      image = nullptr;
    }
  }
  delete s;
  if (!image) return nullptr;
  image->commentKeys.RemoveAll();
  image->commentValues.RemoveAll();
  for (int32_t i = 0; i < commentKeys.GetCount(); ++i)
    image->AddComment(*commentKeys.GetAt(i), *commentValues.GetAt(i));
  return image;
}

int32_t GifCodec::ProbeFile(const char* path, int32_t size[2], uint16_t* bits) {
  auto* s = new (std::nothrow) GifReadState;
  if (!s) return 0;
  s->headerOnly = true;
  BuildGammaTable(s->gamma, 1.5);
  s->file = img_file_open(path, "r");
  if (!s->file) {
    ImageReportError(kLabel, kOpenFailed, path);
    delete s;
    return 0;
  }
  const int32_t streamOk = ReadStream(*s);
  if (streamOk && !s->haveImage) ImageReportError(kLabel, "%s", kNoImage);
  const int32_t ok = streamOk && s->haveImage;
  img_file_close(s->file);
  if (ok) {
    size[0] = s->width;
    size[1] = s->height;
    if (bits) *bits = static_cast<uint16_t>(outputBits);
  }
  delete s;
  return ok ? 1 : 0;
}

ImagePtr* GifCodec::Read(const char* path, const CodecParams&) {
  if (!path) return nullptr;
  GifCodec codec(24);
  ImagePtr* image = codec.ReadFile(path);
  codec.commentKeys.RemoveAll();
  codec.commentValues.RemoveAll();
  return image;
}

int32_t GifCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  if (!path || !size) return 0;
  GifCodec codec(24);
  return codec.ProbeFile(path, size, bits);
}
