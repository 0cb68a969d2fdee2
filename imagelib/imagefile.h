// The image library's file front end: one picture with its load flags and JPEG quality, loaded
// and saved by path and format code; detection by name and by content, information and page
// count. Every format code maps to its codec through the one table in formats.h (read its
// header comment for the signature every codec offers: Read, Write, GetInfo, CountPages).
//
// Load flags (default 3) normalise a 24- or 32-bit picture after a load: bit 1 set converts
// layouts 2, 4, 5 to 3 (bit 0 set) or 5 (bit 0 clear); bit 1 clear with bit 0 set turns 5 into
// 3 and 4 into 2; 0 leaves the reader's layout. With 3 every colour picture ends as B,G,R.
//
// Save converts the picture into the layout its writer takes (a table column). Exchanges within
// the 24-bit or within the 32-bit layouts happen in place on the shared picture, so after a PNG
// save of a B,G,R picture the held picture is in R,G,B order; conversions between 24 and 32
// bits give the writer a new picture and leave the held one as it was.
#pragma once

#include <cstdint>

#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imgstring.h"

class ImageFile : public Image {
 public:
  // Holds no picture; with a path, Load(path, 0, 0) follows.
  explicit ImageFile(const char* path = nullptr);
  // Holds the given picture (one reference more).
  explicit ImageFile(ImagePtr* picture);
  ~ImageFile() override;

  int32_t GetType() const override;
  bool IsKindOf(int32_t code) const override;

  void SetFlags(int32_t flags) { loadFlags = flags; }
  int32_t GetFlags() const { return loadFlags; }
  void SetQuality(int32_t quality) { jpegQuality = quality; }

  // Format 0: detected by name, then by content. 1 or 0.
  int32_t Load(const char* path, int32_t format = 0, int32_t page = 0);
  // Format 0: detected by name. The writer's result: 1 or 0.
  int32_t Save(const char* path, int32_t format = 0);

  // Size, depth, the layout a default load delivers and the bytes of its pixels, without
  // loading them. Format 0 is detected (and written back). True or false.
  static bool GetInfo(const char* path, int32_t* format, int32_t size[2], uint16_t* bits, int32_t* layout,
                      uint64_t* byteCount, int32_t page = 0);
  static int32_t GetPageCount(const char* path);
  // False (after telling the user) when the file exists and has no write permission.
  static bool CheckWritable(const ImgString& path);

  int32_t loadFlags = 3;
  int32_t jpegQuality = 75;
};

int32_t image_format_from_name(const char* path);
int32_t image_format_from_header(const char* path);
// The code of the last successful load, 0 after a failed one.
int32_t image_get_last_format();
// Only the value 1 lets names map to the vector formats 16 to 23.
void image_enable_vector_formats(uint8_t enable);
