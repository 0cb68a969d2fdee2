// The image library's in-memory picture (ImagePtr), the handle that shares it (Image), the pixel
// layouts and their conversions, pixel access and the process-wide progress callbacks.
//
// Rows are stored bottom row first: row 0 is the bottom of the picture and starts at byte 0 of
// `pixels`; row r starts at r x rowBytes. Nothing here throws.
#pragma once

#include <cstdint>

#include "imagelib/imgstring.h"
#include "platform/wintypes.h"

// Pixel layout codes.
constexpr int32_t kImageLayoutNone = 0;      // no layout yet: the first SetLayout adopts its target
constexpr int32_t kImageLayoutGrey = 1;      // 8-bit grey or 1-bit bilevel (other grey depths carried)
constexpr int32_t kImageLayoutRGB = 2;       // 24 bits: R, G, B
constexpr int32_t kImageLayoutBGR = 3;       // 24 bits: B, G, R
constexpr int32_t kImageLayoutRGBA = 4;      // 32 bits: R, G, B, A
constexpr int32_t kImageLayoutABGR = 5;      // 32 bits: A, B, G, R
constexpr int32_t kImageLayoutNoPixels = 6;  // placeholder picture of a vector format, 0 bits
constexpr int32_t kImageLayoutTiled = 7;     // 1-bit, rows live in compressed tiles (tilecache.cpp)

// Handle type codes (Image::GetType / IsKindOf).
constexpr int32_t kImageTypeImage = 0;
constexpr int32_t kImageTypeFile = 2;
constexpr int32_t kImageTypeOps = 4;

// Resolution units.
constexpr int32_t kImageUnitNone = 0;
constexpr int32_t kImageUnitInch = 1;
constexpr int32_t kImageUnitCentimetre = 2;
constexpr int32_t kImageUnitMetre = 3;

// Labels and texts of the allocation failure report that readers and conversions give.
constexpr const char* kImageAllocLabel = "2D Load";
constexpr const char* kImageAllocText = "Unable to allocate memory for image.\n";

// The picture. Reference counted: create with `new (std::nothrow) ImagePtr(...)` (count 0), hold
// through Image handles (or AddRef), and end with Release; never delete it by hand.
//
// Memory contract shared with the tile cache: pixel buffers, tile tables, tile buffers and row
// buffers are allocated with std::malloc/std::calloc and freed with std::free by FreePixels. A
// caller's buffer handed over with owns = true must come from std::malloc as well.
// A tiled picture counts as having joined the tile cache exactly while `tileData` is non-null:
// SetupTiles leaves it null when it does not count the picture, and FreePixels calls
// LeaveTileCache (tables still valid) before it frees the tables.
class ImagePtr {
 public:
  // 0 x 0, layout 0, 0 bits, polarity 1, no pixels, levels 256.
  ImagePtr();
  // Checks the size first (imagesize.h): a negative size, a depth outside 0..65535 or a buffer
  // over 2^31 - 1 bytes sets allocFailed and leaves the picture without pixels. With no buffer
  // given, a zero-filled one of rowBytes x height is allocated (pass owns = true). A buffer that
  // is dropped (layouts 6 and 7, refused sizes) is freed when owns is set.
  ImagePtr(const int32_t size[2], int32_t bits, int32_t layout, BYTE* pixelBuffer, bool owns);
  // Never shares the pixels: other layouts get a buffer of their own with all rows copied; a
  // tiled picture is not copied (empty tiles of the same shape, reported as an error).
  ImagePtr(const ImagePtr& other);
  ImagePtr& operator=(const ImagePtr&) = delete;

  int32_t AddRef();
  // Count - 1; the picture is destroyed when the count was 1 or less. Returns the new count.
  int32_t Release();

  // n bytes, zero-filled; on failure (or n over 2^31 - 1) sets allocFailed and returns null.
  BYTE* Alloc(uint64_t n);
  // Frees owned pixels, the tile tables, every tile buffer with a capacity, and the row buffers;
  // a picture that joined the tile cache leaves it first.
  void FreePixels();

  // 1 for layouts 1 and 7, 3 for 2 and 3, 4 for 4 and 5, 0 otherwise.
  int32_t GetBytesPerPixel() const;
  // Buffer start + index x (bits / 8) for 8, 16, 24, 32 bits; the start for other depths; null
  // without a buffer or when the index lies outside it.
  BYTE* GetPixelAddress(int32_t index) const;
  // Copies count pixels across rows from source at sourceIndex to this at targetIndex; false
  // unless both have buffers of the same depth >= 8 and both ranges lie inside them.
  bool CopyPixels(const ImagePtr* source, int32_t count, int32_t sourceIndex, int32_t targetIndex);
  // rowData holds rowBytes bytes (inverted in place first when invert is set). Layout 7: bits
  // x0..x1 go into the tiles; other layouts copy the whole row.
  void PutRow(BYTE* rowData, int32_t row, int32_t x0, int32_t x1, bool invert);
  // The row's address, or for layout 7 the span assembled into one of the two row buffers
  // (alternating). Null outside 0 .. height - 1, for layout 6 and without a buffer.
  BYTE* GetRow(int32_t row, int32_t x0 = 0, int32_t x1 = 0);

  int32_t GetCommentCount() const;
  bool GetComment(int32_t i, ImgString& key, ImgString& value) const;
  bool SetComment(int32_t i, const ImgString& key, const ImgString& value);
  // Appends one comment to both lists, keeping them in step; false without memory.
  bool AddComment(const ImgString& key, const ImgString& value);

  // rowBytes x height + sizeof(ImagePtr) for untiled layouts; the tile formula for layout 7.
  uint64_t GetMemorySize();

  // Tile hooks of layout 7, defined by the tile cache (tilecache.cpp).
  void SetupTiles();
  bool TransferTileRow(int32_t row, int32_t x0, int32_t x1, BYTE* data, bool toTiles);
  bool SetCompressedTile(int32_t column, int32_t row, const BYTE* bytes, uint32_t count, uint32_t flags);
  bool SetRawTile(int32_t column, int32_t row, const BYTE* raw);
  BYTE* GetCompressedTile(int32_t column, int32_t row, uint32_t* count);
  BYTE* GetRawTile(int32_t column, int32_t row);
  void LeaveTileCache();
  // Frees the tile tables and the row buffers (not the tiles they point to) and clears them.
  void FreeTileTables();

  // Fields, in the picture record's order.
  int32_t size[2] = {0, 0};  // width, height
  int32_t layout = kImageLayoutNone;
  uint16_t bitsPerPixel = 0;
  int32_t resolutionUnit = kImageUnitNone;
  float xDensity = 0.0f;
  float yDensity = 0.0f;

  // Tile bookkeeping (layout 7 only; null / 0 otherwise). Tables have tilesAcross x tilesDown
  // entries, tile t = tile row x tilesAcross + tile column.
  BYTE** tileData = nullptr;         // compressed bytes of each tile, or null (absent tile)
  uint32_t* tileBytes = nullptr;     // byte count of the compressed bytes
  uint32_t* tileCapacity = nullptr;  // allocated size of the tile buffer (0: none allocated)
  uint32_t* tileFlags = nullptr;     // bit 0: rows XORed with the row above; bit 1: inverted
  int32_t* tileSlot = nullptr;       // cache slot holding the raw tile, or -1
  int32_t tilesAcross = 0;
  int32_t tilesDown = 0;
  int32_t tilesTopDown = 0;                 // bit 0: tiles hold the top row first
  BYTE* rowBuffer[2] = {nullptr, nullptr};  // rowBytes each
  uint8_t rowToggle = 0;

  uint8_t polarity = 1;  // an absent tile reads all clear when 1, all set when 0
  BYTE* pixels = nullptr;
  uint8_t ownsPixels = 0;
  int32_t rowBytes = 0;
  int32_t levels = 256;  // values per component; exclusive upper bound of image_put_pixel
  ImgStringList commentKeys;
  ImgStringList commentValues;
  int32_t allocFailed = 0;
  int32_t refCount = 0;

 protected:
  ~ImagePtr();
};

// The handle through which the library and its users hold a picture; ImageFile and ImageOps
// derive from it. Handles may live on the stack; heap handles end with Release.
class Image {
 public:
  Image() = default;
  explicit Image(ImagePtr* picture);   // holds it (one reference more); null holds none
  explicit Image(const Image* other);  // holds the other's picture, or none
  Image(const Image& other);
  // A new picture (size, bits, layout, own zero-filled buffer).
  Image(const int32_t size[2], int32_t bits, int32_t layout);

  virtual int32_t GetType() const;
  virtual bool IsKindOf(int32_t code) const;
  virtual ~Image();

  int32_t AddRef();
  // Count - 1; when the count was 1 or less the handle is destroyed (heap handles only).
  int32_t Release();

  Image& operator=(const Image& other);
  // Holds picture instead of the current one (released when different); returns the picture's
  // new count (0 when picture is null: the handle then holds none).
  int32_t Attach(ImagePtr* picture);
  // Holds the other handle's picture; a null handle does nothing.
  void Attach(const Image* other);

  // A new heap handle holding a copy of the picture (a handle holding none when there is none).
  Image* Clone() const;
  // Converts the held picture to the target layout; true or false.
  bool SetLayout(int32_t target);

  ImagePtr* GetImage() const { return image; }

  ImagePtr* image = nullptr;
  int32_t refCount = 0;
};

// b = (bits x width + 7) / 8 rounded up to a multiple of 4; 0 for negative sizes or rows that
// would pass the 2^31 - 1 byte limit.
int32_t image_row_bytes(const int32_t size[2], int32_t bits);

// One pixel of the row starting at byte rowOffset of the buffer. a is set to 0 first; nothing
// else changes for unsupported layouts or coordinates outside the buffer.
void image_get_pixel(const ImagePtr* image, int32_t rowOffset, int32_t x, int32_t& r, int32_t& g, int32_t& b,
                     int32_t& a);
// Components are clamped to 0 .. levels - 1. Unsupported layouts write nothing and send
// "Invalid pixel format for packing RGB pixel\n" to the standard error sink.
void image_put_pixel(ImagePtr* image, int32_t rowOffset, int32_t x, int32_t r, int32_t g, int32_t b, int32_t a);

// Progress callbacks: process-wide, empty at start, set together.
using ImageStatusCallback = void (*)(const char* text, int32_t steps);
using ImageProgressCallback = void (*)();
using ImageDoneCallback = void (*)();

// All three given or all three null: the slots take them; any other mix changes nothing.
void image_set_callbacks(ImageStatusCallback status, ImageProgressCallback progress, ImageDoneCallback done);
void image_get_callbacks(ImageStatusCallback* status, ImageProgressCallback* progress, ImageDoneCallback* done);
bool image_has_callbacks();
// Called by codecs and operations; each does nothing while its slot is empty.
void image_status(const char* text, int32_t steps);
void image_progress();
void image_done();

// The steps a load or save announces through image_status.
constexpr int32_t kImageProgressSteps = 10;

// Progress over a run of rows: Row() after each row calls the progress callback about `steps`
// times in all, evenly spread (once a row when there are fewer rows than steps).
class RowProgress {
 public:
  explicit RowProgress(int64_t rows, int32_t steps = kImageProgressSteps) : rows_(rows), steps_(steps) {}
  void Row() {
    if (rows_ <= 0 || done_ >= rows_) return;
    ++done_;
    if (done_ * steps_ / rows_ != (done_ - 1) * steps_ / rows_) image_progress();
  }

 private:
  int64_t rows_;
  int64_t steps_;
  int64_t done_ = 0;
};
