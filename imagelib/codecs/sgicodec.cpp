/*
 * Reads and writes SGI image files through a small row library and converts them to and from the
 * program's pictures. iopen fills one SgiImageBlock with the header, row tables and stream state;
 * img_seek, getrow and putrow work on that block, and iclose completes a written file and drops
 * it. Reading goes through Open, which adds a check of the data ranges against the file length
 * before any row is fetched. Rows travel as 16-bit samples of a single channel, so Read and Write
 * do the interleaving. A written file is valid only after iclose, because iopen puts down nothing
 * but a blank header.
 */
#include "imagelib/codecs/sgicodec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/image.h"
#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/samples.h"
#include "platform/byteform.h"

namespace {

using samples::ColourOffsets;
using samples::GreySample;
using samples::IsGreyDepth;

constexpr const char* kLabel = "RGB";
constexpr const char* kModeRefused = "iopen: read/write mode not supported\n";
constexpr const char* kStructAlloc = "iopen: error on image struct alloc\n";
constexpr const char* kOpenFailed = "iopen: error opening image file '%s'\n";
constexpr const char* kHeaderNotWritten = "iopen: error on write of image header\n";
constexpr const char* kHeaderUnreadable = "iopen: error on read of image header\n";
constexpr const char* kBadMagic = "iopen: bad magic in image file %x\n";
constexpr const char* kTableAlloc = "iopen: error on table alloc\n";
constexpr const char* kRowStartUnreadable = "iopen: error on read of rowstart\n";
constexpr const char* kRowSizeUnreadable = "iopen: error on read of rowsize\n";
constexpr const char* kRowBufferAlloc = "iopen: error on tmpbuf alloc %d\n";
constexpr const char* kRowOutOfRange = "img_seek: row number out of range\n";
constexpr const char* kWeirdDim = "img_seek: weird dim\n";
constexpr const char* kSeekWeirdType = "img_seek: weird image type\n";
constexpr const char* kGetRowWeirdType = "getrow: weird image type\n";
constexpr const char* kGetRowWeirdBpp = "getrow: weird bpp\n";
constexpr const char* kExpandBadBpp = "rle_expand: bad bpp: %d %d\n";
constexpr const char* kPutRowWeirdBpp = "putrow: weird bpp\n";
constexpr const char* kCompactBadBpp = "rle_compact: bad bpp: %d %d\n";
constexpr const char* kPutRowWeirdType = "putrow: weird image type\n";
constexpr const char* kCloseHeaderNotWritten = "iclose: error on write of image header\n";
constexpr const char* kRowStartNotWritten = "iclose: error on write of rowstart\n";
constexpr const char* kRowSizeNotWritten = "iclose: error on write of rowsize\n";
constexpr const char* kNoChannels = "iopen: no channels in image file\n";
constexpr const char* kDataBeyondEnd = "iopen: image data beyond end of file\n";
// 474 is 0x01DA, so a file stored high byte first begins with the bytes 01 DA, the pair iopen
// tests to find the byte order.
constexpr uint32_t kMagic = 474;
// The fields end here: the 80-byte name starts at 24 and the 4-byte colour map value at 104,
// giving 108.
constexpr uint32_t kHeaderBytes = 108;
// Verbatim samples start here. In a run-length file the two row tables start here instead, and the
// coded rows follow them.
constexpr uint32_t kDataStart = 512;
constexpr int32_t kMessageLimit = 2047;

// Shared by all codec objects and not locked. While it is null, messages go to ImageReportError
// under kLabel.
SgiErrorHandler g_errorHandler = nullptr;

// The type field packs two values: the high byte is the storage kind (0 verbatim, 1 run-length),
// the low byte the bytes per sample. 0x0101 is therefore run-length with one byte per sample.
uint32_t StorageOf(uint32_t type) { return (type >> 8) & 0xFF; }
uint32_t BytesPerChannelOf(uint32_t type) { return type & 0xFF; }
bool IsRunLength(uint32_t type) { return StorageOf(type) == 1; }

// The file's own order is high byte first; a file written low byte first is read as it stands.
uint32_t Get16(const BYTE* p, bool bigEndian) { return bigEndian ? (p[0] << 8) | p[1] : qel::LoadLe16(p); }
uint32_t Get32(const BYTE* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3] : qel::LoadLe32(p);
}
void Put16(BYTE* p, uint32_t v, bool bigEndian) {
  if (!bigEndian) return qel::StoreLe16(p, static_cast<UI2>(v));
  p[0] = static_cast<BYTE>(v >> 8), p[1] = static_cast<BYTE>(v);
}
void Put32(BYTE* p, uint32_t v, bool bigEndian) {
  if (!bigEndian) return qel::StoreLe32(p, v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

// Ends a picture nobody holds yet.
void Discard(ImagePtr* image) {
  image->AddRef();
  image->Release();
}

}  // namespace

// One open image: the header fields in machine order and the stream's bookkeeping.
struct SgiImageBlock {
  uint32_t magic = 0;
  uint32_t type = 0;
  uint32_t dimension = 0;
  uint32_t xsize = 0, ysize = 0, zsize = 0;
  uint32_t minimum = 0, maximum = 0;
  // Counts the bytes of coded rows that putrow has superseded; they stay in the file but no table
  // entry points to them.
  uint32_t replacedBytes = 0;
  // At most 79 characters are filled in, so the last byte stays zero and ends the string.
  char name[80] = {};
  uint32_t colourMap = 0;

  FILE* stream = nullptr;
  bool reading = false;
  bool writing = false;
  // Set only when reading. It stays false for writing, so new files go out low byte first, and
  // iopen recognises that order when it reads them back.
  bool swap = false;  // the file is stored high byte first
  // Sticky: once a row transfer fails, iclose returns -1 even if the header and tables go out
  // well.
  bool writeFailed = false;
  uint32_t row = 0, channel = 0;
  // Holds one row in file form, coded or verbatim, for both directions; every putrow or successful
  // getrow overwrites it.
  BYTE* rowBuffer = nullptr;
  size_t rowBufferBytes = 0;
  // Lets img_seek and putrow skip the seek for consecutive rows. Each transfer must advance it by
  // the bytes moved, or the next row would land in the wrong place.
  int64_t position = -1;  // where the stream stands; -1 after a short transfer
  uint64_t fileSize = 0;  // reading: the file's length
  uint64_t rleEnd = 0;    // writing: where the next run-length row goes
  // Both tables exist only for run-length files and are indexed by row + channel * ysize: rowStart
  // holds file offsets, rowSize coded lengths in bytes.
  uint32_t* rowStart = nullptr;
  int32_t* rowSize = nullptr;

  // Closes the stream but writes nothing of its own, so a block being written that is dropped
  // without iclose leaves the blank header, whose magic iopen refuses.
  ~SgiImageBlock() {
    if (stream) std::fclose(stream);
    std::free(rowBuffer);
    std::free(rowStart);
    std::free(rowSize);
  }
};

// Hands back the previous handler so that a caller can restore it; null brings back the default
// reporting.
SgiErrorHandler SgiSetErrorHandler(SgiErrorHandler handler) {
  SgiErrorHandler old = g_errorHandler;
  g_errorHandler = handler;
  return old;
}

// Besides reporting, this raises the flag behind the row loop's failure test in Read. iopen and
// Open clear it at their start. Text longer than 2047 characters is cut.
void SgiCodec::Error(const char* format, ...) {
  char text[kMessageLimit + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  failed_ = true;
  if (g_errorHandler)
    g_errorHandler(text);
  else
    ImageReportError(kLabel, "%s", text);
}

// Returns 0 when access is granted and -1 otherwise. Mode 2 asks for writing; for a path that does
// not exist yet, access would fail, so the answer comes from creating the file and removing it
// again.
int32_t FileCanAccess(const char* path, int32_t mode) {
  if (!path) return -1;
  struct stat st;
  if (mode != 2 || stat(path, &st) == 0) return access(path, mode) == 0 ? 0 : -1;
  FILE* f = std::fopen(path, "w");
  if (!f) return -1;
  std::fclose(f);
  std::remove(path);
  return 0;
}

bool SgiCodec::IsDirectory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// -------------------------------------------------------------------------------------------------
// Row codings

int32_t rle_expand(const void* packets, size_t inBytes, int32_t inUnit, uint16_t* out, int32_t outUnit,
                   int32_t outCount) {
  // Packets may use 1- or 2-byte units, but the output is 16-bit in either case; other
  // combinations give -1, which getrow reports.
  if ((inUnit != 1 && inUnit != 2) || outUnit != 2) return -1;
  const BYTE* bytes = static_cast<const BYTE*>(packets);
  // Lengths are counted in whole units, so an odd trailing byte of 2-byte packets is ignored.
  const size_t units = inBytes / static_cast<size_t>(inUnit);
  auto unit = [&](size_t i) -> uint32_t {
    if (inUnit == 1) return bytes[i];
    uint16_t v;
    // Copied rather than dereferenced because the buffer need not be aligned. The value is taken
    // in machine order, so getrow converts 2-byte units beforehand.
    std::memcpy(&v, bytes + 2 * i, 2);
    return v;
  };
  size_t i = 0;
  int32_t produced = 0;
  // Both limits are tested again inside the packet loops, so a count that overstates the data
  // neither reads past the packets nor writes past outCount. For example 83 01 02 03 02 09 00
  // (hex) gives 1 2 3 from the literal packet, then 9 9 from the run, and returns 5.
  while (i < units && produced < outCount) {
    const uint32_t head = unit(i++);
    // The low 7 bits are the count and bit 0x80 marks literals; a zero count ends the row.
    int32_t n = static_cast<int32_t>(head & 0x7F);
    if (n == 0) break;
    if (head & 0x80) {
      for (; n > 0 && i < units && produced < outCount; --n) out[produced++] = static_cast<uint16_t>(unit(i++));
    } else {
      if (i >= units) break;
      const uint16_t v = static_cast<uint16_t>(unit(i++));
      for (; n > 0 && produced < outCount; --n) out[produced++] = v;
    }
  }
  return produced;
}

// Returns the number of units written, the closing zero included, not bytes; putrow multiplies by
// the unit size. The caller must supply room for the worst case, since nothing here checks the
// size of packets.
int32_t rle_compact(const uint16_t* in, int32_t inUnit, void* packets, int32_t outUnit, int32_t count) {
  if (inUnit != 2 || (outUnit != 1 && outUnit != 2)) return -1;
  BYTE* bytes = static_cast<BYTE*>(packets);
  int64_t o = 0;
  auto put = [&](uint32_t v) {
    if (outUnit == 1) {
      bytes[o] = static_cast<BYTE>(v);
    } else {
      const uint16_t u = static_cast<uint16_t>(v);
      std::memcpy(bytes + 2 * o, &u, 2);
    }
    ++o;
  };
  const int64_t end = count;
  int64_t p = 0;
  while (p < end) {
    const int64_t s = p;
    // Looks for three equal samples in a row, because a shorter run saves nothing over literals.
    // Starting two ahead lets the test look back at p - 2 and p - 1.
    p += 2;
    while (p < end && (in[p - 2] != in[p - 1] || in[p - 1] != in[p])) ++p;
    // Steps back to the first of the three equal samples, or to the second last sample when none
    // were found. With 5 5 5 7 8 9 the first pass gives no literals and the run 03 05; the second
    // gives 81 07, then 01 08; the last gives 01 09.
    p -= 2;
    for (int64_t left = p - s, at = s; left > 0;) {
      // The count field holds 7 bits, so long stretches are split into packets of at most 126; 300
      // literals become 126, 126 and 48.
      const int64_t k = left > 126 ? 126 : left;
      put(0x80 | static_cast<uint32_t>(k));
      for (int64_t j = 0; j < k; ++j) put(in[at + j]);
      at += k;
      left -= k;
    }
    const int64_t runStart = p;
    // At least one sample is consumed here, so the outer loop advances even when there were no
    // literals.
    const uint16_t v = in[p++];
    while (p < end && in[p] == v) ++p;
    for (int64_t left = p - runStart; left > 0;) {
      const int64_t k = left > 126 ? 126 : left;
      put(static_cast<uint32_t>(k));
      put(v);
      left -= k;
    }
  }
  // The zero count that rle_expand stops at; an empty row consists of this unit alone.
  put(0);
  return static_cast<int32_t>(o);
}

// -------------------------------------------------------------------------------------------------
// The image-file library

SgiCodec::~SgiCodec() { ReleaseBlock(); }

void SgiCodec::ReleaseBlock() {
  delete block_;
  block_ = nullptr;
}

// The accessors give 0 when nothing is open, so values needed after iclose have to be copied out
// first, as Read does.
uint32_t SgiCodec::Type() const { return block_ ? block_->type : 0; }
uint32_t SgiCodec::Dimension() const { return block_ ? block_->dimension : 0; }
uint32_t SgiCodec::XSize() const { return block_ ? block_->xsize : 0; }
uint32_t SgiCodec::YSize() const { return block_ ? block_->ysize : 0; }
uint32_t SgiCodec::ZSize() const { return block_ ? block_->zsize : 0; }

// Returns 1 with block_ set, or 0 with block_ null. Any image already open is dropped first,
// without the work of iclose. The type and size arguments matter only for writing; a reader takes
// them from the header.
int32_t SgiCodec::iopen(const char* path, const char* mode, uint32_t type, uint32_t dimension, uint32_t xsize,
                        uint32_t ysize, uint32_t zsize) {
  ReleaseBlock();
  failed_ = false;
  if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w')) return 0;
  if (mode[1] == '+') {
    Error(kModeRefused);
    return 0;
  }
  auto* b = new (std::nothrow) SgiImageBlock;
  if (!b) {
    Error(kStructAlloc);
    return 0;
  }
  block_ = b;
  const bool writing = mode[0] == 'w';
  b->stream = std::fopen(path, writing ? "wb" : "rb");
  if (!b->stream) {
    Error(kOpenFailed, path);
    ReleaseBlock();
    return 0;
  }

  BYTE header[kHeaderBytes] = {};
  if (writing) {
    b->writing = true;
    b->magic = kMagic;
    b->type = type;
    b->xsize = xsize;
    b->ysize = ysize;
    b->zsize = zsize;
    // One row of one channel gives 1, several rows of one channel 2, and anything else 3: 640 x
    // 480 x 1 gives 2, 640 x 480 x 3 gives 3. getrow and putrow use this to decide which indexes
    // count.
    b->dimension = zsize == 1 ? (ysize == 1 ? 1 : 2) : 3;
    (void)dimension;  // derived from the sizes, as the format wants
    // Larger than any 16-bit sample, so the first sample putrow sees becomes the minimum.
    b->minimum = 10000000;
    b->maximum = 0;
    std::strncpy(b->name, "no name", sizeof b->name - 1);
    // The real header goes out at iclose; this one holds the place.
    if (std::fwrite(header, 1, kHeaderBytes, b->stream) != kHeaderBytes) {
      Error(kHeaderNotWritten);
      ReleaseBlock();
      return 0;
    }
  } else {
    b->reading = true;
    if (std::fread(header, 1, kHeaderBytes, b->stream) != kHeaderBytes) {
      Error(kHeaderUnreadable);
      ReleaseBlock();
      return 0;
    }
    // Has to be settled before any field is decoded, since every later Get16 and Get32 depends on
    // it.
    b->swap = header[0] == 0x01 && header[1] == 0xDA;
    const bool be = b->swap;
    b->magic = Get16(header, be);
    b->type = Get16(header + 2, be);
    b->dimension = Get16(header + 4, be);
    b->xsize = Get16(header + 6, be);
    b->ysize = Get16(header + 8, be);
    b->zsize = Get16(header + 10, be);
    b->minimum = Get32(header + 12, be);
    b->maximum = Get32(header + 16, be);
    b->replacedBytes = Get32(header + 20, be);
    std::memcpy(b->name, header + 24, sizeof b->name - 1);
    b->colourMap = Get32(header + 104, be);
    if (b->magic != kMagic) {
      Error(kBadMagic, b->magic);
      ReleaseBlock();
      return 0;
    }
    struct stat st;
    // If the length cannot be found it counts as 0, so the table check below and the range check
    // in DataFitsFile turn the file down.
    b->fileSize = fstat(fileno(b->stream), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  if (IsRunLength(b->type)) {
    const uint64_t entries = static_cast<uint64_t>(b->ysize) * b->zsize;
    // Reading: both tables must be in the file before any memory is set aside for them.
    const bool tablesFit = writing || kDataStart + 8 * entries <= b->fileSize;
    // Coded rows begin after both tables at 4 bytes per entry each. For 100 rows and 3 channels
    // that is 512 + 8 * 300 = 2912.
    b->rleEnd = kDataStart + 8 * entries;
    if (tablesFit) {
      // At least 4 bytes are requested, because malloc(0) may return null and would then look like
      // a failed allocation.
      b->rowStart = static_cast<uint32_t*>(std::malloc(entries ? entries * 4 : 4));
      b->rowSize = static_cast<int32_t*>(std::malloc(entries ? entries * 4 : 4));
    }
    if (tablesFit && (!b->rowStart || !b->rowSize)) {
      Error(kTableAlloc);
      ReleaseBlock();
      return 0;
    }
    if (writing) {
      for (uint64_t i = 0; i < entries; ++i) {
        b->rowStart[i] = 0;
        // -1 marks a row not written yet; putrow relies on it to tell a first write from a
        // replacement.
        b->rowSize[i] = -1;
      }
    } else {
      const char* failure = nullptr;
      if (!tablesFit) {
        failure = kRowStartUnreadable;
      } else if (std::fseek(b->stream, kDataStart, SEEK_SET) != 0) {
        failure = kRowStartUnreadable;
      } else {
        // The raw table bytes are read straight into the arrays, all starts first and then all
        // sizes, and the loop below converts each entry in place.
        BYTE* table = reinterpret_cast<BYTE*>(b->rowStart);
        if (std::fread(table, 4, entries, b->stream) != entries) failure = kRowStartUnreadable;
        table = reinterpret_cast<BYTE*>(b->rowSize);
        if (!failure && std::fread(table, 4, entries, b->stream) != entries) failure = kRowSizeUnreadable;
      }
      if (failure) {
        Error("%s", failure);
        ReleaseBlock();
        return 0;
      }
      for (uint64_t i = 0; i < entries; ++i) {
        b->rowStart[i] = Get32(reinterpret_cast<BYTE*>(b->rowStart + i), b->swap);
        b->rowSize[i] = static_cast<int32_t>(Get32(reinterpret_cast<BYTE*>(b->rowSize + i), b->swap));
      }
    }
  }

  // Room for one coded row in the worst case of either unit size.
  b->rowBufferBytes = (static_cast<size_t>(b->xsize) + b->xsize / 64) * 4 + 8;
  // A width of 640 gives (640 + 10) * 4 + 8 = 2608 bytes. getrow also uses this size as its upper
  // limit for a coded row.
  b->rowBuffer = static_cast<BYTE*>(std::malloc(b->rowBufferBytes));
  if (!b->rowBuffer) {
    Error(kRowBufferAlloc, static_cast<int>(b->xsize));
    ReleaseBlock();
    return 0;
  }
  if (std::fseek(b->stream, kDataStart, SEEK_SET) == 0) b->position = kDataStart;
  return 1;
}

// Moves the stream to the start of a row and returns its offset, or -1. In a run-length file the
// place comes from rowStart, so that path serves reading only; putrow positions its own appends.
int64_t SgiCodec::img_seek(uint32_t row, uint32_t channel) {
  SgiImageBlock* b = block_;
  if (!b) return -1;
  if (row >= b->ysize || channel >= b->zsize) {
    Error(kRowOutOfRange);
    return -1;
  }
  b->row = row;
  b->channel = channel;
  int64_t offset = 0;
  switch (StorageOf(b->type)) {
    case 0: {
      const int64_t rowBytes = static_cast<int64_t>(BytesPerChannelOf(b->type)) * b->xsize;
      switch (b->dimension) {
        case 1:
          offset = kDataStart;
          break;
        case 2:
          offset = kDataStart + rowBytes * row;
          break;
        case 3:
          // Channels are stored as whole planes, one after the other. With 100 x 50 x 3 at one
          // byte per sample, row 2 of channel 1 is at 512 + 100 * (2 + 50) = 5712.
          offset = kDataStart + rowBytes * (row + static_cast<int64_t>(channel) * b->ysize);
          break;
        default:
          Error(kWeirdDim);
          return -1;
      }
      break;
    }
    case 1:
      offset = b->rowStart[row + static_cast<uint64_t>(channel) * b->ysize];
      break;
    default:
      Error(kSeekWeirdType);
      return -1;
  }
  if (offset != b->position) {
    if (fseeko(b->stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
      // After a failed seek the place is unknown; -1 matches no offset, so the next call has to
      // seek again.
      b->position = -1;
      return -1;
    }
    b->position = offset;
  }
  return offset;
}

// Fills buffer, which must hold xsize samples, and returns xsize, or -1 on failure. One-byte
// samples are widened without scaling.
int32_t SgiCodec::getrow(uint16_t* buffer, uint32_t row, uint32_t channel) {
  SgiImageBlock* b = block_;
  if (!b || !b->reading || !buffer) return -1;
  // Indexes the image does not have are forced to 0 before both the seek and the table lookup, so
  // the two agree on the row.
  if (b->dimension < 3) channel = 0;
  if (b->dimension < 2) row = 0;
  if (img_seek(row, channel) < 0) return -1;
  const uint32_t bpc = BytesPerChannelOf(b->type);
  const int32_t x = static_cast<int32_t>(b->xsize);
  if (StorageOf(b->type) > 1) {
    Error(kGetRowWeirdType);
    return -1;
  }
  if (bpc != 1 && bpc != 2) {
    Error(kGetRowWeirdBpp);
    return -1;
  }
  if (IsRunLength(b->type)) {
    const int32_t stored = b->rowSize[row + static_cast<uint64_t>(channel) * b->ysize];
    // The length comes from the file, so it is checked against the row buffer before it is used as
    // a read size.
    if (stored < 0 || static_cast<size_t>(stored) > b->rowBufferBytes) return -1;
    if (std::fread(b->rowBuffer, 1, static_cast<size_t>(stored), b->stream) != static_cast<size_t>(stored)) {
      b->position = -1;
      return -1;
    }
    b->position += stored;
    if (bpc == 2) {
      // The packets' units into machine order for the expansion.
      for (int32_t i = 0; i + 1 < stored; i += 2) {
        const BYTE* p = b->rowBuffer + i;
        const uint16_t v = static_cast<uint16_t>(Get16(p, b->swap));
        std::memcpy(b->rowBuffer + i, &v, 2);
      }
    }
    const int32_t n = rle_expand(b->rowBuffer, static_cast<size_t>(stored), static_cast<int32_t>(bpc), buffer, 2, x);
    if (n < 0) {
      Error(kExpandBadBpp, static_cast<int>(bpc), 2);
      return -1;
    }
    return x;
  }
  const size_t want = static_cast<size_t>(bpc) * x;
  if (bpc == 1) {
    if (std::fread(b->rowBuffer, 1, want, b->stream) != want) {
      b->position = -1;
      return -1;
    }
    for (int32_t i = 0; i < x; ++i) buffer[i] = b->rowBuffer[i];
  } else {
    if (std::fread(b->rowBuffer, 1, want, b->stream) != want) {
      b->position = -1;
      return -1;
    }
    for (int32_t i = 0; i < x; ++i) {
      const BYTE* p = b->rowBuffer + 2 * i;
      buffer[i] = static_cast<uint16_t>(Get16(p, b->swap));
    }
  }
  b->position += static_cast<int64_t>(want);
  return x;
}

// Takes xsize samples and returns xsize, or -1 on failure. Verbatim rows go to their fixed place;
// coded rows are appended at rleEnd in whatever order they arrive, and the tables record where.
int32_t SgiCodec::putrow(const uint16_t* buffer, uint32_t row, uint32_t channel) {
  SgiImageBlock* b = block_;
  if (!b || !b->writing || !buffer) return -1;
  if (b->dimension < 3) channel = 0;
  if (b->dimension < 2) row = 0;
  const int32_t x = static_cast<int32_t>(b->xsize);
  // Keeps the running range that iclose puts in the header; it covers all samples passed in,
  // including rows replaced later.
  for (int32_t i = 0; i < x; ++i) {
    if (buffer[i] < b->minimum) b->minimum = buffer[i];
    if (buffer[i] > b->maximum) b->maximum = buffer[i];
  }
  const uint32_t bpc = BytesPerChannelOf(b->type);
  if (bpc != 1 && bpc != 2) {
    Error(kPutRowWeirdBpp);
    return -1;
  }
  size_t bytes = 0;
  switch (StorageOf(b->type)) {
    case 0:
      if (img_seek(row, channel) < 0) return -1;
      bytes = static_cast<size_t>(bpc) * x;
      for (int32_t i = 0; i < x; ++i) {
        if (bpc == 1)
          b->rowBuffer[i] = static_cast<BYTE>(buffer[i]);
        else
          Put16(b->rowBuffer + 2 * i, buffer[i], b->swap);
      }
      break;
    case 1: {
      if (row >= b->ysize || channel >= b->zsize) {
        Error(kRowOutOfRange);
        return -1;
      }
      const int32_t units = rle_compact(buffer, 2, b->rowBuffer, static_cast<int32_t>(bpc), x);
      if (units < 0) {
        Error(kCompactBadBpp, 2, static_cast<int>(bpc));
        return -1;
      }
      bytes = static_cast<size_t>(units) * bpc;
      // rle_compact leaves 2-byte units in machine order, counts included, so the whole packet
      // stream is turned into file order here.
      if (bpc == 2) {
        for (size_t i = 0; i < bytes; i += 2) {
          uint16_t v;
          std::memcpy(&v, b->rowBuffer + i, 2);
          Put16(b->rowBuffer + i, v, b->swap);
        }
      }
      if (b->rleEnd + bytes > 0xFFFFFFFFu) return -1;  // row starts are 32-bit
      const uint64_t slot = row + static_cast<uint64_t>(channel) * b->ysize;
      // A row written twice is appended again, since the new coding may be longer than the old
      // one; the old bytes are only added to the count of replaced ones.
      if (b->rowSize[slot] >= 0) b->replacedBytes += static_cast<uint32_t>(b->rowSize[slot]);
      b->rowStart[slot] = static_cast<uint32_t>(b->rleEnd);
      b->rowSize[slot] = static_cast<int32_t>(bytes);
      if (b->position != static_cast<int64_t>(b->rleEnd)) {
        if (fseeko(b->stream, static_cast<off_t>(b->rleEnd), SEEK_SET) != 0) {
          b->position = -1;
          b->writeFailed = true;
          return -1;
        }
      }
      b->position = static_cast<int64_t>(b->rleEnd);
      b->rleEnd += bytes;
      break;
    }
    default:
      Error(kPutRowWeirdType);
      return -1;
  }
  if (std::fwrite(b->rowBuffer, 1, bytes, b->stream) != bytes) {
    b->position = -1;
    b->writeFailed = true;
    return -1;
  }
  b->position += static_cast<int64_t>(bytes);
  return x;
}

// Returns 0 on success and -1 on failure or when nothing is open. For a written file this is the
// step that replaces the blank header and fills the space kept for the tables; in both modes the
// block is gone afterwards.
int32_t SgiCodec::iclose() {
  SgiImageBlock* b = block_;
  if (!b) return -1;
  int32_t result = b->writeFailed ? -1 : 0;
  if (b->writing) {
    BYTE header[kHeaderBytes] = {};
    const bool be = b->swap;
    Put16(header, b->magic, be);
    Put16(header + 2, b->type, be);
    Put16(header + 4, b->dimension, be);
    Put16(header + 6, b->xsize, be);
    Put16(header + 8, b->ysize, be);
    Put16(header + 10, b->zsize, be);
    Put32(header + 12, b->minimum, be);
    Put32(header + 16, b->maximum, be);
    Put32(header + 20, b->replacedBytes, be);
    std::memcpy(header + 24, b->name, sizeof b->name);
    Put32(header + 104, b->colourMap, be);
    if (std::fseek(b->stream, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderBytes, b->stream) != kHeaderBytes) {
      Error(kCloseHeaderNotWritten);
      result = -1;
    } else if (IsRunLength(b->type)) {
      const uint64_t entries = static_cast<uint64_t>(b->ysize) * b->zsize;
      bool ok = std::fseek(b->stream, kDataStart, SEEK_SET) == 0;
      BYTE unit[4];
      // Entries are encoded one at a time, so the tables in memory stay in machine order. The
      // sizes follow the starts directly, the layout iopen reads.
      for (uint64_t i = 0; ok && i < entries; ++i) {
        Put32(unit, b->rowStart[i], be);
        ok = std::fwrite(unit, 1, 4, b->stream) == 4;
      }
      if (!ok) {
        Error(kRowStartNotWritten);
        result = -1;
      }
      for (uint64_t i = 0; ok && i < entries; ++i) {
        Put32(unit, static_cast<uint32_t>(b->rowSize[i]), be);
        ok = std::fwrite(unit, 1, 4, b->stream) == 4;
        if (!ok) {
          Error(kRowSizeNotWritten);
          result = -1;
        }
      }
    }
  }
  const int closed = std::fclose(b->stream);
  // Cleared so that the destructor does not close the stream a second time.
  b->stream = nullptr;
  // Buffered data may reach the disk only at fclose, so a failure there means an incomplete file;
  // for reading it does not matter.
  if (closed != 0 && b->writing) result = -1;
  ReleaseBlock();
  return result;
}

// A reading block's data must lie inside the file: every row that is read is checked against
// the file's length, so a header or table that lies fails here instead of in the middle.
bool SgiCodec::DataFitsFile() {
  SgiImageBlock* b = block_;
  const uint32_t bpc = BytesPerChannelOf(b->type);
  if (bpc != 1 && bpc != 2) return true;  // getrow reports it
  // Rows and channels are limited the way getrow limits its indexes, and to the four channels Read
  // fetches, so a damaged fifth channel does not stop the file from opening.
  const uint64_t rows = b->dimension < 2 ? 1 : b->ysize;
  const uint64_t channels = b->dimension < 3 ? 1 : (b->zsize < 4 ? b->zsize : 4);
  if (StorageOf(b->type) == 0) {
    if (b->dimension < 1 || b->dimension > 3) return true;  // img_seek reports it
    // For 100 x 50 x 3 at one byte per sample the file must have at least 512 + 15000 = 15512
    // bytes.
    const uint64_t end = kDataStart + static_cast<uint64_t>(bpc) * b->xsize * rows * channels;
    return end <= b->fileSize;
  }
  if (StorageOf(b->type) != 1) return true;
  for (uint64_t c = 0; c < channels; ++c)
    for (uint64_t r = 0; r < rows; ++r) {
      const uint64_t slot = r + c * b->ysize;
      const int32_t size = b->rowSize[slot];
      // The sum is formed in 64 bits, so a start near the 32-bit limit cannot wrap round and pass.
      if (size < 0 || static_cast<uint64_t>(b->rowStart[slot]) + static_cast<uint64_t>(size) > b->fileSize)
        return false;
    }
  return true;
}

// Accepts only the mode "r". Directories are turned away first because fopen can succeed on one
// when reading. On a 0 return no block stays open.
int32_t SgiCodec::Open(const char* path, const char* mode) {
  ReleaseBlock();
  failed_ = false;
  if (!path || !mode || std::strcmp(mode, "r") != 0 || IsDirectory(path)) return 0;
  if (!iopen(path, "rb", 0, 0, 0, 0, 0)) return 0;
  if (block_->zsize == 0) {
    Error(kNoChannels);
    ReleaseBlock();
    return 0;
  }
  if (!DataFitsFile()) {
    Error(kDataBeyondEnd);
    ReleaseBlock();
    return 0;
  }
  return 1;
}

// -------------------------------------------------------------------------------------------------

ImagePtr* SgiCodec::Read(const char* path, const CodecParams&) {
  // The result is a 32-bit picture whose bytes run alpha, blue, green, red, whatever the file's
  // channel count. Row 0 of the file becomes row 0 of the picture, and Write keeps the same order.
  SgiCodec codec;
  if (!codec.Open(path, "r")) return nullptr;
  const uint32_t width = codec.XSize();
  const uint32_t height = codec.YSize();
  const uint32_t channels = codec.ZSize();
  const bool wide = BytesPerChannelOf(codec.Type()) == 2;
  if (width == 0 || height == 0) {
    codec.iclose();
    return nullptr;
  }
  if (!image_within_pixel_limit(width, height)) {
    codec.iclose();
    return nullptr;
  }
  const int32_t size[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  ImagePtr* image = nullptr;
  if (image_check_size(width, height, 32).ok)
    image = new (std::nothrow) ImagePtr(size, 32, kImageLayoutABGR, nullptr, true);
  if (!image || image->allocFailed || !image->pixels) {
    if (image) Discard(image);
    ImageReportAllocFailure();
    codec.iclose();
    return nullptr;
  }
  uint16_t* values = static_cast<uint16_t*>(std::calloc(width, sizeof(uint16_t)));
  if (!values) {
    Discard(image);
    codec.iclose();
    return nullptr;
  }
  // Channels past the fourth have no place in the picture and are not read.
  const uint32_t used = channels < 4 ? channels : 4;
  bool ok = true;
  RowProgress progress(height);
  for (uint32_t r = 0; r < height && ok; ++r) {
    BYTE* row = image->pixels + static_cast<int64_t>(r) * image->rowBytes;
    for (uint32_t c = 0; c < used && ok; ++c) {
      codec.getrow(values, r, c);
      if (codec.Failed()) {
        ok = false;
        break;
      }
      for (uint32_t x = 0; x < width; ++x) {
        // Two-byte samples keep their high byte, so 0x1234 becomes 0x12.
        const BYTE v = static_cast<BYTE>(wide ? values[x] >> 8 : values[x] & 0xFF);
        BYTE* p = row + 4 * x;
        // With one or two channels the first is grey and is copied to all three colours, and the
        // second is alpha. Otherwise channel c goes to byte 3 - c: red to byte 3, green to 2, blue
        // to 1 and alpha to 0.
        if (channels <= 2) {
          if (c == 0)
            p[1] = p[2] = p[3] = v;
          else
            p[0] = v;
        } else {
          p[3 - c] = v;
        }
      }
    }
    // Files with one or three channels carry no alpha, so the pixels are made opaque.
    if (channels == 1 || channels == 3)
      for (uint32_t x = 0; x < width; ++x) row[4 * x] = 255;
    progress.Row();
  }
  std::free(values);
  codec.iclose();
  if (!ok) {
    Discard(image);
    return nullptr;
  }
  return image;
}

// Returns 1 only if each row and the closing step succeed. Grey pictures give one channel, colour
// pictures as many as they have bytes per pixel.
int32_t SgiCodec::Write(const char* path, ImagePtr* image, const CodecParams&) {
  if (!path || !image || !image->pixels) return 0;
  const int32_t width = image->size[0];
  const int32_t height = image->size[1];
  // The header stores sizes in 16 bits, hence the limit of 65535.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return 0;
  int offsets[4] = {0, 0, 0, -1};
  int stride = 1;
  int32_t channels = 0;
  int64_t needRow = 0;
  if (image->layout == kImageLayoutGrey && IsGreyDepth(image->bitsPerPixel)) {
    channels = 1;
    // Rounds up to whole bytes: ten 1-bit pixels need (10 + 7) / 8 = 2.
    needRow = (static_cast<int64_t>(width) * image->bitsPerPixel + 7) / 8;
  } else if (ColourOffsets(image->layout, image->bitsPerPixel, offsets, &stride)) {
    channels = stride;
    needRow = static_cast<int64_t>(width) * stride;
  } else {
    return 0;
  }
  if (image->rowBytes < needRow) return 0;
  // Has to come before iopen, whose "wb" mode empties an existing file.
  if (FileCanAccess(path, 2) != 0) return 0;

  SgiCodec codec;
  if (!codec.iopen(path, "wb", 0x0101, 3, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   static_cast<uint32_t>(channels)))
    return 0;
  uint16_t* values = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(width), sizeof(uint16_t)));
  bool ok = values != nullptr;
  RowProgress progress(height);
  for (int32_t r = 0; r < height && ok; ++r) {
    const BYTE* row = image->pixels + static_cast<int64_t>(r) * image->rowBytes;
    for (int32_t c = 0; c < channels && ok; ++c) {
      for (int32_t x = 0; x < width; ++x)
        values[x] = channels == 1 ? GreySample(row, image->bitsPerPixel, x) : row[x * stride + offsets[c]];
      // putrow returns the width on success, so any other value ends both loops.
      ok = codec.putrow(values, static_cast<uint32_t>(r), static_cast<uint32_t>(c)) == width;
    }
    progress.Row();
  }
  std::free(values);
  // Runs after a failed row as well, because it also closes the stream.
  const int32_t closed = codec.iclose();
  return ok && closed == 0 ? 1 : 0;
}

// Each output pointer may be null. The channel count is the file's own and may exceed four, while
// bits is 32 because that is the depth Read produces.
int32_t SgiCodec::GetInfo(const char* path, int32_t size[2], uint16_t* bits, int32_t* channels) {
  SgiCodec codec;
  if (!codec.Open(path, "r")) return 0;
  if (size) {
    size[0] = static_cast<int32_t>(codec.XSize());
    size[1] = static_cast<int32_t>(codec.YSize());
  }
  if (channels) *channels = static_cast<int32_t>(codec.ZSize());
  if (bits) *bits = 32;
  codec.iclose();
  return 1;
}

int32_t SgiCodec::GetInfo(const char* path, const CodecParams&, int32_t size[2], uint16_t* bits) {
  return GetInfo(path, size, bits, nullptr);
}
