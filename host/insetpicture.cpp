/*
 * Fills an Entity from a file in one of two ways chosen by its kind: CGM bytes are taken as they
 * are, anything else is decoded to 8-bit R, G, B, A. Size limits are tested before the large
 * buffers are allocated, and the entity is written only at the end, so a failed load leaves it as
 * it was. The reason is stored without a null check, so callers must pass a string.
 */
#include "host/insetpicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/fdio.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"

namespace vhost {
namespace {

bool LoadCgm(const std::string& path, Entity* entity, std::string* why) {
  // O_NOFOLLOW makes a symbolic link at the end of the path fail here. The later checks use this
  // descriptor, so they judge the same file that is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::vector<BYTE> bytes;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) *why = path + " is not a regular file";
  if (ok && static_cast<uint64_t>(info.st_size) > kInsetMaxCgmBytes) {
    *why = path + " is larger than " + std::to_string(kInsetMaxCgmBytes) + " bytes";
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(info.st_size));
    // The second resize cuts the buffer to what was really read, should the file have shrunk since
    // fstat.
    bytes.resize(ReadFully(fd, bytes.data(), bytes.size()));
    if (bytes.empty()) {
      *why = path + " is empty";
      ok = false;
    }
  }
  close(fd);
  if (ok) entity->cgm = std::move(bytes);
  return ok;
}

bool LoadPicture(const std::string& path, Entity* entity, std::string* why) {
  int32_t format = 0;
  int32_t size[2] = {0, 0};
  uint16_t bits = 0;
  int32_t layout = 0;
  uint64_t byteCount = 0;
  // The header first, so that a picture over the limits costs nothing.
  if (!ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &byteCount)) {
    *why = path + " is not a picture the image library reads";
    return false;
  }
  // 4096 x 4096 is exactly the pixel limit and passes; 16384 x 16384 keeps each side in range but
  // fails on the product, taken in 64 bits.
  if (size[0] <= 0 || size[1] <= 0 || size[0] > kInsetMaxSide || size[1] > kInsetMaxSide ||
      static_cast<int64_t>(size[0]) * size[1] > kInsetMaxPixels) {
    *why = path + " is " + std::to_string(size[0]) + " x " + std::to_string(size[1]) + " pixels, outside the limits";
    return false;
  }
  ImageFile file;
  file.SetFlags(0);  // keep the reader's layout, alpha included
  if (file.Load(path.c_str(), format) != 1 || file.GetImage() == nullptr || file.GetImage()->pixels == nullptr) {
    *why = "the image library could not decode " + path;
    return false;
  }
  const ImagePtr* picture = file.GetImage();
  const int32_t w = picture->size[0];
  const int32_t h = picture->size[1];
  // The limits were tested on the header's size, so they cover the decoded picture only if both
  // agree.
  if (w != size[0] || h != size[1]) {
    *why = path + " decoded to another size than its header claims";
    return false;
  }
  const bool alpha = picture->layout == kImageLayoutRGBA || picture->layout == kImageLayoutABGR;
  std::vector<BYTE> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // With h = 3, output row 0 reads from offset 2 * rowBytes and row 2 from offset 0.
  for (int32_t y = 0; y < h; ++y) {
    // The library keeps the bottom row first.
    const int32_t rowOffset = (h - 1 - y) * picture->rowBytes;
    BYTE* out = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    for (int32_t x = 0; x < w; ++x, out += 4) {
      int32_t r = 0, g = 0, b = 0, a = 0;
      image_get_pixel(picture, rowOffset, x, r, g, b, a);
      out[0] = static_cast<BYTE>(r);
      out[1] = static_cast<BYTE>(g);
      out[2] = static_cast<BYTE>(b);
      out[3] = alpha ? static_cast<BYTE>(a) : 255;
    }
  }
  entity->pixelWidth = w;
  entity->pixelHeight = h;
  entity->rgba = std::move(rgba);
  return true;
}

}  // namespace

bool LoadInsetContent(const std::string& path, Entity* entity, std::string* why) {
  return entity->kind == "cgm" ? LoadCgm(path, entity, why) : LoadPicture(path, entity, why);
}

}  // namespace vhost
