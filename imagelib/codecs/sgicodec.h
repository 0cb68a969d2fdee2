// SGI image reader and writer on a small image-file library (iopen, getrow, putrow, iclose) that
// works on one open image block at a time.
//
// Byte order: the writer stores every header field, table entry and 16-bit sample low byte
// first, so its files begin DA 01 (the content test relies on that). Other SGI readers expect
// high byte first and do not open these files without a byte swap. The reader takes both: a
// file beginning 01 DA is read high byte first throughout.
//
// Reader: verbatim and run-length files of 1 or 2 bytes per channel become 32-bit A,B,G,R
// pictures (layout 5); one channel is grey, two grey and alpha, three or more red, green, blue
// and alpha; channels beyond the fourth are ignored. 16-bit samples contribute their high byte.
// Writer: run-length, 1 byte per channel; grey pictures of any depth below 24 bits as one 8-bit
// channel, colour pictures as three or four.
//
// Messages go to the error handler when one is set (SgiSetErrorHandler), else to
// ImageReportError with the label "RGB"; either way the routine that met the message fails and
// nothing is left open.
#pragma once

#include <cstdint>
#include <cstdio>

#include "imagelib/formats.h"
#include "platform/wintypes.h"

using SgiErrorHandler = void (*)(const char* text);
// Installs the process-wide handler (null: none) and returns the previous one.
SgiErrorHandler SgiSetErrorHandler(SgiErrorHandler handler);

// 0 when path may be accessed in mode (2: written), else not 0. For mode 2 and a path that does
// not exist, the file is created, closed and removed again to find out.
int32_t FileCanAccess(const char* path, int32_t mode);

// The row codings. rle_expand reads packets of inUnit bytes (1 or 2; 2-byte units in machine
// order) from at most inBytes bytes into at most outCount 16-bit values (outUnit must be 2);
// it stops at a zero count, at the end of the bytes or when outCount values are out, and returns
// the values produced, or -1 for an unsupported size pair. rle_compact codes count 16-bit
// values (inUnit 2) into packets of outUnit bytes (1 or 2) and returns the units written (the
// closing zero included), or -1.
int32_t rle_expand(const void* packets, size_t inBytes, int32_t inUnit, uint16_t* out, int32_t outUnit,
                   int32_t outCount);
int32_t rle_compact(const uint16_t* in, int32_t inUnit, void* packets, int32_t outUnit, int32_t count);

struct SgiImageBlock;

class SgiCodec {
 public:
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  // 1 with width, height and depth 32 (channels in *channels when given), 0 when the file
  // cannot be opened as an SGI image.
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);
  static int32_t GetInfo(const char* path, int32_t size[2], uint16_t* bits, int32_t* channels);
  static bool IsDirectory(const char* path);

  SgiCodec() = default;
  ~SgiCodec();
  SgiCodec(const SgiCodec&) = delete;
  SgiCodec& operator=(const SgiCodec&) = delete;

  // Opens path for reading (mode exactly "r"; directories refused). 1 when the block holds a
  // valid image whose data lies inside the file.
  int32_t Open(const char* path, const char* mode);

  // The image-file library. iopen: mode "rb"/"r" reads, "wb"/"w" writes (the header fields for
  // writing come from the arguments); 1 when the block is open, 0 otherwise.
  int32_t iopen(const char* path, const char* mode, uint32_t type, uint32_t dimension, uint32_t xsize, uint32_t ysize,
                uint32_t zsize);
  // Finishes a written file and frees the block: 0, or -1 after a failed write or close.
  int32_t iclose();
  // One row of one channel: the x size, or -1.
  int32_t getrow(uint16_t* buffer, uint32_t row, uint32_t channel);
  int32_t putrow(const uint16_t* buffer, uint32_t row, uint32_t channel);
  // Positions the stream on a row: the position, or -1.
  int64_t img_seek(uint32_t row, uint32_t channel);

  // The open block's header fields (0 when none is open).
  uint32_t Type() const;
  uint32_t Dimension() const;
  uint32_t XSize() const;
  uint32_t YSize() const;
  uint32_t ZSize() const;
  // True once a message was raised for the open block: the operation in progress fails.
  bool Failed() const { return failed_; }

 private:
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ReleaseBlock();
  bool DataFitsFile();

  SgiImageBlock* block_ = nullptr;
  bool failed_ = false;
};
