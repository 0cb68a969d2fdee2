// PICT writer: a version-2 picture holding one pixel map with PackBits rows. Grey pictures
// (every depth below 24 bits, widened to 8 bits) become an indexed map with a 256-entry grey
// table, index 0 white; colour pictures a 32-bit direct map. All values are big-endian. PICT
// files are not read: Read gives null and GetInfo 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/formats.h"
#include "platform/wintypes.h"

class PictCodec {
 public:
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t Write(const char* path, ImagePtr* image, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);

  // The widest picture: three planes of it fill a row buffer.
  static constexpr int32_t kMaxWidth = 2730;
  // The tallest: rectangles hold signed 16-bit coordinates.
  static constexpr int32_t kMaxHeight = 32767;
  static constexpr size_t kRowBufferBytes = 8192;
  // PackBits never needs more than one header byte per 127 literal bytes on top of the input.
  static constexpr size_t kPackedBufferBytes = kRowBufferBytes + (kRowBufferBytes + 126) / 127 + 8;

  // PackBits as the writer emits it: literal packets of at most 127 bytes, runs of three or more
  // equal bytes as run packets of at most 128. Returns the bytes written to out, which must hold
  // n + (n + 126) / 127 bytes.
  static size_t PackBits(const BYTE* in, size_t n, BYTE* out);

 private:
  explicit PictCodec(FILE* stream) : stream_(stream) {}

  // Byte writers: each adds what it wrote to the running count. The first failure is reported
  // once and every later write does nothing.
  void PutByte(BYTE b);
  void PutBlock(const void* data, size_t n);
  void PutWord(uint32_t v);
  void PutLong(uint32_t v);
  void PutRect(int32_t top, int32_t left, int32_t bottom, int32_t right);
  void PutFixedRect(int32_t top, int32_t left, int32_t bottom, int32_t right);
  void WriteFailed();

  int32_t WritePicture(ImagePtr* image);

  FILE* stream_;
  uint32_t count_ = 0;
  bool failed_ = false;
};
