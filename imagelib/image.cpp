/*
 * Implements the reference-counted picture, the handles that share it, pixel access by row offset,
 * and the process-wide progress slots. Constructing a picture checks its size, then takes or
 * allocates the buffer; problems show in allocFailed, so callers test that field and pixels. A new
 * picture has count 0 until a handle attaches it, and the last Release destroys it and frees what
 * it owns. Rows of untiled pictures are reached directly in the buffer, while tiled ones pass
 * through the tile hooks. Handles that share a picture see each other's in-place changes, but a
 * conversion that changes the depth gives only the converting handle a new picture.
 */
#include "imagelib/image.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/samples.h"

namespace {

// The three slots are filled or emptied together by image_set_callbacks, so testing one of them
// answers for all.
ImageStatusCallback g_status = nullptr;
ImageProgressCallback g_progress = nullptr;
ImageDoneCallback g_done = nullptr;

// Gives the exclusive upper bound for a component: 8-bit grey gives 256, 16-bit grey 65536.
// Layouts without directly writable components give 0, which Clamp turns into a range holding just
// 0.
int32_t LevelsFor(int32_t layout, int32_t bits) {
  if (layout == kImageLayoutGrey) {
    if (bits == 1) return 2;
    if (bits >= 31) return 0x7FFFFFFF;  // 1 << 31 does not fit: the widest count we can hold
    return int32_t{1} << bits;
  }
  if (layout >= kImageLayoutRGB && layout <= kImageLayoutABGR) return 256;
  if (layout == kImageLayoutTiled && bits == 1) return 2;
  return 0;
}

// Depth a colour layout needs: its pixel stride comes from it.
int32_t BitsForColourLayout(int32_t layout) {
  if (layout == kImageLayoutRGB || layout == kImageLayoutBGR) return 24;
  if (layout == kImageLayoutRGBA || layout == kImageLayoutABGR) return 32;
  return 0;
}

// The product is taken in 64 bits so it cannot overflow. A result of 0 means there is no byte to
// address, and the pixel accessors treat it as a refusal.
int64_t BufferBytes(const ImagePtr* img) {
  if (!img->pixels || img->rowBytes <= 0 || img->size[1] <= 0) return 0;
  return static_cast<int64_t>(img->rowBytes) * img->size[1];
}

using samples::ChannelOrder;

// With 256 levels, 300 becomes 255 and -5 becomes 0. A level count of 0 or less forces the result
// to 0.
int32_t Clamp(int32_t v, int32_t levels) {
  const int32_t hi = levels > 0 ? levels - 1 : 0;
  return v < 0 ? 0 : (v > hi ? hi : v);
}

// True when every row of a colour picture has room for width pixels of the given stride.
bool RowsHold(const ImagePtr* img, int stride) { return static_cast<int64_t>(img->size[0]) * stride <= img->rowBytes; }

// An empty picture passes without a buffer because the conversion loops then run zero times.
bool HasPixelsToConvert(const ImagePtr* img) {
  if (img->size[0] <= 0 || img->size[1] <= 0) return true;  // nothing to touch
  return img->pixels != nullptr;
}

}  // namespace

// ---- ImagePtr -------------------------------------------------------------------------------

ImagePtr::ImagePtr() = default;

// A constructor has no return value, so a refused size or failed allocation shows only in
// allocFailed. The branches must run in this order: layouts without a pixel buffer leave before
// the full size check, which would otherwise judge them by a buffer they do not use.
ImagePtr::ImagePtr(const int32_t sz[2], int32_t bits, int32_t lay, BYTE* pixelBuffer, bool owns) {
  size[0] = sz ? sz[0] : 0;
  size[1] = sz ? sz[1] : 0;
  layout = lay;
  // An out-of-range depth is stored as 0 here, but the checks below still test the original
  // argument, so it is refused rather than taken as depth 0.
  bitsPerPixel = bits >= 0 && bits <= 0xFFFF ? static_cast<uint16_t>(bits) : 0;
  ownsPixels = owns ? 1 : 0;
  // Frees the passed buffer only when ownership came with it; a borrowed buffer stays with the
  // caller, who must still free it.
  auto drop = [&] {
    if (pixelBuffer && owns) std::free(pixelBuffer);
    pixelBuffer = nullptr;
    ownsPixels = 0;
  };

  // These pictures carry no rows by design, so allocFailed stays 0.
  if (lay == kImageLayoutNoPixels || (lay == kImageLayoutTiled && bits != 1)) {
    drop();
    rowBytes = 0;
    levels = 0;
    return;
  }
  levels = LevelsFor(lay, bits);
  if (bits < 0 || bits > 0xFFFF || size[0] < 0 || size[1] < 0) {
    drop();
    allocFailed = 1;
    return;
  }

  if (lay == kImageLayoutTiled) {
    drop();  // rows live in the tiles; only the row has to stay within the limit
    // The full width x height product is not checked because no buffer of that size is requested
    // for tiles.
    const int64_t row = image_checked_row_bytes(size[0], 1);
    if (row < 0) {
      allocFailed = 1;
      return;
    }
    // Set before SetupTiles, since the row buffers are rowBytes long.
    rowBytes = static_cast<int32_t>(row);
    SetupTiles();
    return;
  }

  // For 10 x 4 pixels at 24 bits, a row needs 30 bytes, is padded to 32, and the buffer takes 128.
  const ImageSizeCheck check = image_check_size(size[0], size[1], bits);
  if (!check.ok) {
    drop();
    allocFailed = 1;
    return;
  }
  rowBytes = check.rowBytes;
  if (pixelBuffer) {
    pixels = pixelBuffer;
  } else {
    // A buffer the picture allocates is always its own, whatever the caller passed.
    pixels = Alloc(static_cast<uint64_t>(check.totalBytes));
    ownsPixels = pixels ? 1 : 0;
  }
}

// The count, ownership and failure flag are not copied: they start at their defaults, so the copy
// has count 0 and needs its own first reference. rowBytes is copied, which lets the pixel block be
// duplicated whole, padding included.
ImagePtr::ImagePtr(const ImagePtr& other)
    : size{other.size[0], other.size[1]},
      layout(other.layout),
      bitsPerPixel(other.bitsPerPixel),
      resolutionUnit(other.resolutionUnit),
      xDensity(other.xDensity),
      yDensity(other.yDensity),
      polarity(other.polarity),
      rowBytes(other.rowBytes),
      levels(other.levels),
      commentKeys(other.commentKeys),
      commentValues(other.commentValues) {
  // A list copy that ran out of memory comes out shorter than its source, and comparing the counts
  // is how that is noticed.
  if (commentKeys.GetCount() != other.commentKeys.GetCount() ||
      commentValues.GetCount() != other.commentValues.GetCount())
    allocFailed = 1;
  if (layout == kImageLayoutNoPixels) return;
  if (layout == kImageLayoutTiled) {
    if (other.tileData) SetupTiles();
    ImageReportError("error", "%s", "ImagePtr::ImagePtr(ImagePtr* image) ");
    return;
  }
  const int64_t total = BufferBytes(&other);
  if (total <= 0) return;  // nothing to copy: the copy has no pixels either
  pixels = Alloc(static_cast<uint64_t>(total));
  if (!pixels) return;
  ownsPixels = 1;
  std::memcpy(pixels, other.pixels, static_cast<size_t>(total));
}

ImagePtr::~ImagePtr() {
  FreePixels();
  commentKeys.RemoveAll();
  commentValues.RemoveAll();
}

int32_t ImagePtr::AddRef() { return ++refCount; }

int32_t ImagePtr::Release() {
  // Both counts are kept in locals because the member no longer exists after the delete. A picture
  // nobody has referenced yet (count 0) is also destroyed by one Release, which SetLayout uses to
  // discard a failed result.
  const int32_t was = refCount--;
  const int32_t now = refCount;
  if (was <= 1) delete this;
  return now;
}

BYTE* ImagePtr::Alloc(uint64_t n) {
  // A request for 0 bytes gives null without setting allocFailed, so an empty picture is not
  // mistaken for one that ran out of memory.
  if (n == 0) return nullptr;
  if (n > static_cast<uint64_t>(kImageMaxBytes)) {
    allocFailed = 1;
    return nullptr;
  }
  auto* p = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(n)));
  if (!p) allocFailed = 1;
  return p;
}

void ImagePtr::FreePixels() {
  // A picture that joined the tile cache (its tables exist) leaves it while its tables are
  // still valid, so the cache never reaches into freed tables.
  if (layout == kImageLayoutTiled && tileData) LeaveTileCache();
  // A borrowed buffer is only forgotten here. The fields are cleared afterwards, so a second call,
  // such as the one from the destructor, finds nothing to free.
  if (pixels && ownsPixels) std::free(pixels);
  pixels = nullptr;
  ownsPixels = 0;
  if (tileData) {
    const int64_t tiles = static_cast<int64_t>(tilesAcross) * tilesDown;
    for (int64_t t = 0; t < tiles; ++t)
      if (tileCapacity && tileCapacity[t] != 0) std::free(tileData[t]);
  }
  // The tables go last because the loop above reads the tile pointers and capacities from them.
  FreeTileTables();
  tilesAcross = tilesDown = 0;
}

// Goes by the layout alone: a 16-bit grey picture also gives 1, whereas GetPixelAddress works from
// bitsPerPixel.
int32_t ImagePtr::GetBytesPerPixel() const {
  switch (layout) {
    case kImageLayoutGrey:
    case kImageLayoutTiled:
      return 1;
    case kImageLayoutRGB:
    case kImageLayoutBGR:
      return 3;
    case kImageLayoutRGBA:
    case kImageLayoutABGR:
      return 4;
    default:
      return 0;
  }
}

BYTE* ImagePtr::GetPixelAddress(int32_t index) const {
  const int64_t total = BufferBytes(this);
  if (total == 0) return nullptr;
  const int bits = bitsPerPixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return pixels;
  // The index runs over the buffer as one line of pixels and does not skip row padding. At 24 bits
  // with width 10 and rowBytes 32, index 10 gives byte 30, which is padding of row 0; row 1 starts
  // at byte 32.
  const int64_t offset = static_cast<int64_t>(index) * (bits / 8);
  if (index < 0 || offset >= total) return nullptr;
  return pixels + offset;
}

bool ImagePtr::CopyPixels(const ImagePtr* source, int32_t count, int32_t sourceIndex, int32_t targetIndex) {
  if (!source || bitsPerPixel < 8 || source->bitsPerPixel != bitsPerPixel) return false;
  if (count < 0 || sourceIndex < 0 || targetIndex < 0) return false;
  const int64_t srcTotal = BufferBytes(source), dstTotal = BufferBytes(this);
  if (srcTotal == 0 || dstTotal == 0) return false;
  const int64_t bpp = bitsPerPixel / 8;
  const int64_t bytes = count * bpp, from = sourceIndex * bpp, to = targetIndex * bpp;
  if (from + bytes > srcTotal || to + bytes > dstTotal) return false;
  // memmove, because source may be this same picture with overlapping ranges.
  std::memmove(pixels + to, source->pixels + from, static_cast<size_t>(bytes));
  return true;
}

void ImagePtr::PutRow(BYTE* rowData, int32_t row, int32_t x0, int32_t x1, bool invert) {
  if (!rowData || row < 0 || row >= size[1] || layout == kImageLayoutNoPixels) return;
  // Inversion changes the caller's own buffer, and it covers the whole row even when only a span
  // goes into the tiles.
  if (invert)
    for (int32_t i = 0; i < rowBytes; ++i) rowData[i] = static_cast<BYTE>(~rowData[i]);
  if (layout == kImageLayoutTiled) {
    if (x0 < 0 || x0 >= size[0]) return;
    // rowData starts at column 0, so the span begins x0 / 8 bytes in: x0 = 20 starts at byte 2.
    TransferTileRow(row, x0, x1, rowData + x0 / 8, true);
    return;
  }
  if (pixels && rowBytes > 0)
    std::memcpy(pixels + static_cast<int64_t>(row) * rowBytes, rowData, static_cast<size_t>(rowBytes));
}

BYTE* ImagePtr::GetRow(int32_t row, int32_t x0, int32_t x1) {
  if (row < 0 || row >= size[1] || layout == kImageLayoutNoPixels) return nullptr;
  // Alternating buffers let a caller hold two tiled rows at once; a third call reuses the first
  // buffer. For untiled layouts the result is the live row, so writing through it changes the
  // picture.
  BYTE* buffer = rowBuffer[rowToggle & 1];
  ++rowToggle;
  if (layout == kImageLayoutTiled) {
    if (!buffer || x0 < 0 || x0 >= size[0]) return nullptr;
    return TransferTileRow(row, x0, x1, buffer + x0 / 8, false) ? buffer : nullptr;
  }
  if (!pixels) return nullptr;
  return pixels + static_cast<int64_t>(row) * rowBytes;
}

int32_t ImagePtr::GetCommentCount() const { return commentKeys.GetCount(); }

bool ImagePtr::GetComment(int32_t i, ImgString& key, ImgString& value) const {
  const ImgString* k = commentKeys.GetAt(i);
  const ImgString* v = commentValues.GetAt(i);
  if (!k || !v) return false;
  key = *k;
  value = *v;
  return true;
}

bool ImagePtr::SetComment(int32_t i, const ImgString& key, const ImgString& value) {
  ImgString* k = commentKeys.GetAt(i);
  ImgString* v = commentValues.GetAt(i);
  if (!k || !v) return false;
  *k = key;
  *v = value;
  return true;
}

bool ImagePtr::AddComment(const ImgString& key, const ImgString& value) {
  if (!commentKeys.AddTail(key)) return false;
  if (!commentValues.AddTail(value)) {
    // Keep the lists in step: take the new key off again.
    ImgStringList keys;
    // The count before the failed append, so the loop copies all keys except the new one. The
    // rebuilt list replaces the old one only if it is complete, which keeps a second memory
    // shortage from losing earlier keys.
    const int32_t n = commentKeys.GetCount() - 1;
    for (int32_t i = 0; i < n; ++i) keys.AddTail(*commentKeys.GetAt(i));
    if (keys.GetCount() == n) commentKeys = keys;
    return false;
  }
  return true;
}

// ---- Image ----------------------------------------------------------------------------------

Image::Image(ImagePtr* picture) : image(picture) {
  if (image) image->AddRef();
}

Image::Image(const Image* other) {
  if (other && other->image) {
    image = other->image;
    image->AddRef();
  }
}

Image::Image(const Image& other) : Image(&other) {}

Image::Image(const int32_t size[2], int32_t bits, int32_t layout) {
  // The handle holds the picture even when its pixel allocation failed, so callers have to check
  // allocFailed as well as image.
  image = new (std::nothrow) ImagePtr(size, bits, layout, nullptr, true);
  if (image) image->AddRef();
}

Image::~Image() {
  if (image) image->Release();
  image = nullptr;
}

int32_t Image::GetType() const { return kImageTypeImage; }

bool Image::IsKindOf(int32_t code) const { return code == kImageTypeImage; }

int32_t Image::AddRef() { return ++refCount; }

int32_t Image::Release() {
  const int32_t was = refCount--;
  const int32_t now = refCount;
  if (was <= 1) delete this;
  return now;
}

Image& Image::operator=(const Image& other) {
  // Only the picture changes hands; this handle's own refCount stays, as it counts users of the
  // handle.
  Attach(other.image);
  return *this;
}

int32_t Image::Attach(ImagePtr* picture) {
  if (picture != image) {
    ImagePtr* old = image;
    image = picture;
    // The new picture is referenced before the old one is released. Reattaching the current
    // picture is skipped above, so its count does not grow.
    if (image) image->AddRef();
    if (old) old->Release();
  }
  return image ? image->refCount : 0;
}

void Image::Attach(const Image* other) {
  if (other) Attach(other->image);
}

Image* Image::Clone() const {
  // The new handle has count 0. Null means the handle itself could not be allocated; a handle
  // without a picture means there was none or its copy could not be created.
  auto* handle = new (std::nothrow) Image();
  if (!handle || !image) return handle;
  ImagePtr* copy = new (std::nothrow) ImagePtr(*image);
  if (copy) handle->Attach(copy);
  return handle;
}

bool Image::SetLayout(int32_t target) {
  if (!image || target < 0) return false;
  ImagePtr* img = image;
  const int32_t current = img->layout;
  if (target == current) return true;
  const int32_t bits = img->bitsPerPixel;

  // A picture without a layout only gets its label and levels; no pixel moves. A colour target
  // must match the depth, since the stride follows from it, and a tiled target needs its tile
  // tables in place already.
  if (current == kImageLayoutNone) {
    const int32_t need = BitsForColourLayout(target);
    if (need != 0 && bits != need) return false;
    if (target == kImageLayoutTiled && !img->tileData) return false;
    img->layout = target;
    img->levels = LevelsFor(target, bits);
    return true;
  }

  ChannelOrder from, to;
  // From here on only conversions between colour layouts are possible; grey, tiled and placeholder
  // pictures are refused unchanged.
  if (!samples::ChannelOrderOf(current, from) || !samples::ChannelOrderOf(target, to)) return false;
  if (bits != BitsForColourLayout(current) || !HasPixelsToConvert(img) || !RowsHold(img, from.stride)) return false;
  const int32_t width = img->size[0] > 0 ? img->size[0] : 0;
  const int32_t height = img->size[1] > 0 ? img->size[1] : 0;

  if (from.stride == to.stride) {
    // Same depth: exchanged in place, so every holder of the picture sees the new order.
    for (int32_t r = 0; r < height; ++r) {
      BYTE* p = img->pixels + static_cast<int64_t>(r) * img->rowBytes;
      for (int32_t x = 0; x < width; ++x, p += from.stride) {
        if (from.stride == 3) {
          // RGB and BGR differ only in their outer bytes, so the same swap serves both directions.
          const BYTE t = p[0];
          p[0] = p[2];
          p[2] = t;
        } else {
          // Swapping the outer and the inner pair reverses all four bytes, turning R, G, B, A into
          // A, B, G, R and back.
          BYTE t = p[0];
          p[0] = p[3];
          p[3] = t;
          t = p[1];
          p[1] = p[2];
          p[2] = t;
        }
      }
    }
    img->layout = target;
    return true;
  }

  // Between 24 and 32 bits: a new picture; the old one stays as it was for its other holders.
  ImagePtr* fresh = new (std::nothrow) ImagePtr(img->size, to.stride * 8, target, nullptr, true);
  // Missing pixels count as a failure only when the picture has an area, since an empty one has no
  // buffer anyway.
  if (!fresh || fresh->allocFailed || (width > 0 && height > 0 && !fresh->pixels)) {
    if (fresh) fresh->Release();
    ImageReportAllocFailure();
    return false;
  }
  // The constructor sets only shape and buffer, so everything else that describes the picture is
  // carried over by hand.
  fresh->resolutionUnit = img->resolutionUnit;
  fresh->xDensity = img->xDensity;
  fresh->yDensity = img->yDensity;
  fresh->polarity = img->polarity;
  fresh->commentKeys = img->commentKeys;
  fresh->commentValues = img->commentValues;
  for (int32_t r = 0; r < height; ++r) {
    const BYTE* s = img->pixels + static_cast<int64_t>(r) * img->rowBytes;
    BYTE* d = fresh->pixels + static_cast<int64_t>(r) * fresh->rowBytes;
    for (int32_t x = 0; x < width; ++x, s += from.stride, d += to.stride) {
      d[to.r] = s[from.r];
      d[to.g] = s[from.g];
      d[to.b] = s[from.b];
      // A source of 24 bits has no alpha, so the new pixels become opaque; going down to 24 bits
      // the alpha is dropped.
      if (to.a >= 0) d[to.a] = 255;
    }
  }
  // Raises the new picture's count from 0 to 1 and gives up this handle's reference to the old
  // one.
  Attach(fresh);
  return true;
}

// ---- free functions -------------------------------------------------------------------------

int32_t image_row_bytes(const int32_t size[2], int32_t bits) {
  if (!size) return 0;
  const int64_t row = image_checked_row_bytes(size[0], bits);
  return row < 0 ? 0 : static_cast<int32_t>(row);
}

namespace {
// The byte address of pixel x of the row at rowOffset when n bytes from there lie in the buffer.
BYTE* PixelAt(const ImagePtr* image, int32_t rowOffset, int64_t byteInRow, int64_t n) {
  if (!image || rowOffset < 0) return nullptr;
  // The bound is the end of the buffer, not of the row; the callers check x against the width
  // themselves.
  const int64_t total = BufferBytes(image);
  const int64_t at = static_cast<int64_t>(rowOffset) + byteInRow;
  if (total == 0 || byteInRow < 0 || at + n > total) return nullptr;
  return image->pixels + at;
}
}  // namespace

void image_get_pixel(const ImagePtr* image, int32_t rowOffset, int32_t x, int32_t& r, int32_t& g, int32_t& b,
                     int32_t& a) {
  // Only a is preset. r, g and b keep the caller's values on every early return, so they should be
  // initialised before the call.
  a = 0;
  if (!image || x < 0 || x >= image->size[0]) return;
  ChannelOrder o;
  if (image->layout == kImageLayoutGrey) {
    if (image->bitsPerPixel == 1) {
      const BYTE* p = PixelAt(image, rowOffset, x / 8, 1);
      if (!p) return;
      // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20.
      r = g = b = (*p & (0x80 >> (x % 8))) ? 255 : 0;
    } else if (image->bitsPerPixel == 8) {
      const BYTE* p = PixelAt(image, rowOffset, x, 1);
      if (!p) return;
      r = g = b = *p;
    }
  } else if (samples::ChannelOrderOf(image->layout, o)) {
    const BYTE* p = PixelAt(image, rowOffset, static_cast<int64_t>(x) * o.stride, o.stride);
    if (!p) return;
    r = p[o.r];
    g = p[o.g];
    b = p[o.b];
    if (o.a >= 0) a = p[o.a];
  }
}

void image_put_pixel(ImagePtr* image, int32_t rowOffset, int32_t x, int32_t r, int32_t g, int32_t b, int32_t a) {
  if (!image) return;
  ChannelOrder o;
  const bool colour = samples::ChannelOrderOf(image->layout, o);
  if (image->layout != kImageLayoutGrey && !colour) {
    image_write_text(ImageTextStream::Err, "Invalid pixel format for packing RGB pixel\n");
    return;
  }
  if (x < 0 || x >= image->size[0]) return;
  const int32_t levels = image->levels;
  if (!colour) {
    if (image->bitsPerPixel == 1) {
      BYTE* p = PixelAt(image, rowOffset, x / 8, 1);
      if (!p) return;
      const BYTE mask = static_cast<BYTE>(0x80 >> (x % 8));
      // In a bilevel picture any nonzero component sets the bit; there is no brightness threshold.
      if (r != 0 || g != 0 || b != 0)
        *p = static_cast<BYTE>(*p | mask);
      else
        *p = static_cast<BYTE>(*p & ~mask);
    } else if (image->bitsPerPixel == 8) {
      BYTE* p = PixelAt(image, rowOffset, x, 1);
      // Grey takes its value from r alone; g, b and a are ignored.
      if (p) *p = static_cast<BYTE>(Clamp(r, levels));
    }
    return;
  }
  BYTE* p = PixelAt(image, rowOffset, static_cast<int64_t>(x) * o.stride, o.stride);
  if (!p) return;
  // Clamping comes before the narrowing cast: with 256 levels, 300 is stored as 255 instead of
  // wrapping to 44.
  p[o.r] = static_cast<BYTE>(Clamp(r, levels));
  p[o.g] = static_cast<BYTE>(Clamp(g, levels));
  p[o.b] = static_cast<BYTE>(Clamp(b, levels));
  if (o.a >= 0) p[o.a] = static_cast<BYTE>(Clamp(a, levels));
}

void image_set_callbacks(ImageStatusCallback status, ImageProgressCallback progress, ImageDoneCallback done) {
  const bool all = status && progress && done;
  const bool none = !status && !progress && !done;
  // A partial set leaves the previous callbacks in force, without a report.
  if (!all && !none) return;
  g_status = status;
  g_progress = progress;
  g_done = done;
}

void image_get_callbacks(ImageStatusCallback* status, ImageProgressCallback* progress, ImageDoneCallback* done) {
  if (status) *status = g_status;
  if (progress) *progress = g_progress;
  if (done) *done = g_done;
}

bool image_has_callbacks() { return g_status != nullptr; }

void image_status(const char* text, int32_t steps) {
  // Null text is passed on as an empty string, so callbacks need no null check.
  if (g_status) g_status(text ? text : "", steps);
}

void image_progress() {
  if (g_progress) g_progress();
}

void image_done() {
  if (g_done) g_done();
}
