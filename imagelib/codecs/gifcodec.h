// GIF reader and header probe through the file layer (imgfile.h). There is no GIF writer.
//
// The reader walks the file's blocks, decodes every image's LZW data (interlaced or not) and
// returns the last image at its own size as a 24-bit B,G,R picture; colour tables pass through
// a gamma curve of 1.5 on the way. Each sub-block of a comment extension becomes one comment
// ("Comment 0", "Comment 1", ...). The reader shows no messages: every failure is a null result.
#pragma once

#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/imgfile.h"
#include "imagelib/imgstring.h"
#include "platform/wintypes.h"

struct GifReadState;

class GifCodec {
 public:
  // Codec entry points of the format table: each makes a codec with 24-bit output for the call.
  static ImagePtr* Read(const char* path, const CodecParams& params);
  static int32_t GetInfo(const char* path, const CodecParams& params, int32_t size[2], uint16_t* bits);

  explicit GifCodec(int32_t outputBits = 24);

  // A new picture of the file's last image (comments moved into it), or null.
  ImagePtr* ReadFile(const char* path);
  // 1 with the first image's size and the output depth, 0 when the file holds no image.
  int32_t ProbeFile(const char* path, int32_t size[2], uint16_t* bits);

  // Entry v: the integer part of 255 x (v / 255)^gamma + 0.5.
  static void BuildGammaTable(BYTE table[256], double gamma);

  int32_t outputBits = 24;
  int32_t rowStride = 0;
  int32_t commentCount = 0;
  ImgStringList commentKeys;
  ImgStringList commentValues;

 private:
  int32_t ReadStream(GifReadState& s);
  int32_t ReadScreenDescriptor(GifReadState& s);
  int32_t ReadImage(GifReadState& s);
  int32_t ReadExtension(GifReadState& s);
  void ApplyColorMap(GifReadState& s, const BYTE* table, int32_t entries);
  // The picture row that decoded row i (in file order) belongs to.
  static int32_t Deinterlace(int32_t i, int32_t height);
  int32_t StoreRows(GifReadState& s, const BYTE* indices, bool interlaced);
};

// One byte of the file, or kGifEndOfFile (never a byte value) at its end or on a read failure.
constexpr int32_t kGifEndOfFile = -1;
int32_t GifReadByte(GifReadState& s);
// 1 when the first three of the six signature bytes are "GIF".
int32_t GifCheckSignature(GifReadState& s);
