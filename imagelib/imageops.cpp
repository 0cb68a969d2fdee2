// Pixel and geometry operations on pictures, and the bilevel helpers of the readers.
#include "imagelib/imageops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imagelib/imagesize.h"
#include "imagelib/imgerror.h"
#include "imagelib/tilecache.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QEL_OPS_X86 1
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, and
// warn about that wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

std::atomic<bool> g_vectorKernels{true};
bool VectorKernels() { return g_vectorKernels.load(std::memory_order_relaxed); }

// Float to int without the undefined behaviour of an out-of-range or NaN conversion.
int32_t ToWhole(double v) {
  // NaN is the one value unequal to itself, and it gives 0. Values out of range saturate: 3e9
  // becomes INT32_MAX.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ClampByte cuts and RoundByte rounds halves up: 200.5 gives 200 with the first and 201 with the
// second. Both hold the result to 0..255.
int32_t ClampByte(double v) { return std::clamp(ToWhole(v), 0, 255); }
int32_t RoundByte(double v) { return ClampByte(std::floor(v + 0.5)); }

int64_t Area(const ImagePtr* p) { return static_cast<int64_t>(std::max(p->size[0], 0)) * std::max(p->size[1], 0); }

bool IsFlatBilevel(const ImagePtr* p) {
  return p && p->layout == kImageLayoutGrey && p->bitsPerPixel == 1 && p->pixels;
}

bool IsTiled(const ImagePtr* p) { return p && p->layout == kImageLayoutTiled; }

// A picture whose rows are in its pixel buffer (an empty picture has none and needs none).
bool HasRows(const ImagePtr* p) {
  if (!p || p->layout == kImageLayoutNoPixels || p->layout == kImageLayoutTiled) return false;
  if (p->size[0] < 0 || p->size[1] < 0) return false;
  return p->pixels || Area(p) == 0;
}

// Pixels that image_get_pixel / image_put_pixel can reach as colours.
bool HasColourPixels(const ImagePtr* p) {
  if (!HasRows(p) || p->layout < kImageLayoutGrey || p->layout > kImageLayoutABGR) return false;
  if (p->layout == kImageLayoutGrey && p->bitsPerPixel != 1 && p->bitsPerPixel != 8) return false;
  // Callers divide by levels - 1, so fewer than 2 levels must be refused here.
  return p->levels >= 2;
}

bool HasAlpha(const ImagePtr* p) { return p->layout == kImageLayoutRGBA || p->layout == kImageLayoutABGR; }

// What a new picture's buffer holds before the operation fills it.
enum class Fill {
  Zeroed,
  // Left as the allocator gives it: for operations that write every pixel, where clearing it
  // first would cost a pass over the whole buffer. The bytes past each row's pixels are cleared.
  Pixels,
};

// A new picture with its own buffer, or null after the allocation report.
ImagePtr* NewPicture(int64_t width, int64_t height, int32_t bits, int32_t layout, const ImagePtr* like,
                     Fill fill = Fill::Zeroed) {
  ImagePtr* p = nullptr;
  const bool tiled = layout == kImageLayoutTiled;
  const ImageSizeCheck check = image_check_size(width, tiled ? 0 : height, bits);
  if (check.ok && height <= kImageMaxBytes) {
    const int32_t size[2] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    BYTE* buffer = nullptr;
    if (fill == Fill::Pixels && !tiled && check.totalBytes > 0) {
      // Whole cache lines, so that rows whose length is a multiple of one can be streamed.
      const size_t bytes = (static_cast<size_t>(check.totalBytes) + 63) & ~size_t{63};
      buffer = static_cast<BYTE*>(std::aligned_alloc(64, bytes));
      if (buffer) {
        const int64_t used = (width * bits + 7) / 8;
        for (int64_t r = 0; r < height && used < check.rowBytes; ++r)
          std::memset(buffer + r * check.rowBytes + used, 0, static_cast<size_t>(check.rowBytes - used));
      }
    }
    // With no buffer of its own to adopt, the picture allocates a cleared one.
    p = new (std::nothrow) ImagePtr(size, bits, layout, buffer, true);
    if (!p) std::free(buffer);
    if (p && (p->allocFailed || (!tiled && check.totalBytes > 0 && !p->pixels))) {
      p->Release();
      p = nullptr;
    }
  }
  if (!p) {
    ImageReportAllocFailure();
    return nullptr;
  }
  if (like) p->polarity = like->polarity;
  return p;
}

// Calls the progress callback about `parts` times over `total` steps.
class Progress {
 public:
  // The step is at least 1, also for a total of 0. A total of 95 in 10 parts gives step 9 and ten
  // calls, at 9, 18 up to 90; a total of 15 gives step 1 and fifteen calls.
  Progress(int64_t total, int32_t parts) : step_(std::max<int64_t>(1, total / parts)) {}
  void Advance(int64_t n = 1) {
    done_ += n;
    // A loop and not a single test, because one large advance can pass several marks and owes a
    // call for each.
    while (done_ >= next_) {
      image_progress();
      next_ += step_;
    }
  }

 private:
  int64_t step_;
  int64_t done_ = 0;
  int64_t next_ = step_;
};

BYTE* RowAt(ImagePtr* p, int32_t row) { return p->pixels + static_cast<int64_t>(row) * p->rowBytes; }
const BYTE* RowAt(const ImagePtr* p, int32_t row) { return p->pixels + static_cast<int64_t>(row) * p->rowBytes; }
int32_t RowOffset(const ImagePtr* p, int32_t row) { return row * p->rowBytes; }

// The leftmost pixel is the top bit of its byte: x = 10 lies in byte 1 and is shifted down by 7 -
// 2 = 5.
inline bool GetBit(const BYTE* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(BYTE* row, int64_t x, bool on) {
  const BYTE mask = static_cast<BYTE>(0x80u >> (x & 7));
  if (on) {
    row[x >> 3] |= mask;
  } else {
    row[x >> 3] &= static_cast<BYTE>(~mask);
  }
}

// Sub-byte samples (bits not a multiple of 8): bits of sample x start at bit x * bits of the row,
// most significant first.
inline void CopySample(const BYTE* src, int64_t sx, BYTE* dst, int64_t dx, int32_t bits) {
  // With 4 bits, sample 3 covers bits 12 to 15, the low nibble of byte 1. Bits are written one by
  // one, so source and destination must not be the same row when samples change places.
  for (int32_t k = 0; k < bits; ++k) SetBit(dst, dx * bits + k, GetBit(src, sx * bits + k));
}

BYTE BitReverse(BYTE v) {
  // Swaps nibbles, then pairs, then neighbouring bits: 0x13 becomes 0x31, 0xC4 and finally 0xC8,
  // which is its mirror image.
  v = static_cast<BYTE>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
  v = static_cast<BYTE>((v & 0xCC) >> 2 | (v & 0x33) << 2);
  return static_cast<BYTE>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

struct BitReverseTable {
  BYTE v[256];
  BitReverseTable() {
    for (int i = 0; i < 256; ++i) v[i] = BitReverse(static_cast<BYTE>(i));
  }
};
const BitReverseTable kBitReverse;

// Asks for the line at p + offset ahead of its use. The address may lie past the buffer (a
// prefetch does not fault), so it is formed as an integer: no pointer leaves its array.
inline void PrefetchAt(const BYTE* p, ptrdiff_t offset) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + offset));
}

// ---- Mirror kernels -------------------------------------------------------------------------

// The flips' wide vector kernels take `ahead`: how far on in the picture the same places of a
// later row lie (0 asks for nothing new), and ask for them as they go. The prefetchers alone
// leave the loads waiting: they do not follow a mirrored row's right end down, nor an
// upside-down flip's lower rows up, and find each row's start late. About 16 KB ahead was measured best at every depth (16 MB
// pictures: the 8-bit mirror, at about memcpy's speed without, reaches 1.7 times it one 4 KB row
// ahead and 2.9 times four rows ahead; the upside-down flips go from 1.2-1.4 to 2.2-2.9).
ptrdiff_t FlipAhead(int32_t rowBytes) {
  constexpr int32_t kAhead = 16384;
  return rowBytes > 0 ? static_cast<ptrdiff_t>(rowBytes) * ((kAhead + rowBytes - 1) / rowBytes) : 0;
}

// Exchanges pixel i and count - 1 - i of one row, for pixels of bpp bytes (plain C).
void ReversePixelsScalar(BYTE* row, int64_t first, int64_t last, int32_t bpp) {
  // first / last are pixel indexes of the still unswapped middle, inclusive.
  BYTE tmp[64];
  // The middle pixel of an odd count stays where it is, and a count of 0 arrives as last = -1,
  // which ends the loop at once.
  while (first < last) {
    BYTE* a = row + first * bpp;
    BYTE* b = row + last * bpp;
    // The fixed buffer covers depths up to 512 bits; wider pixels are exchanged without it.
    if (bpp <= 64) {
      std::memcpy(tmp, a, bpp);
      std::memcpy(a, b, bpp);
      std::memcpy(b, tmp, bpp);
    } else {
      std::swap_ranges(a, a + bpp, b);
    }
    ++first;
    --last;
  }
}

#ifdef QEL_OPS_X86
// A block of pixels held in registers and turned end for end: 16 one-byte pixels, 8 two-byte,
// 16 three-byte (three registers) or 4 four-byte pixels.
template <int BPP>
struct ReverseBlock;

template <>
struct ReverseBlock<1> {
  // Counted in pixels, so a block spans kPixels times the pixel size in bytes. SwapEnds relies on
  // this for its addresses.
  static constexpr int kPixels = 16;
  __m128i v;
  __attribute__((target("ssse3"))) void Load(const BYTE* p) {
    const __m128i m = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m);
  }
  __attribute__((target("ssse3"))) void Store(BYTE* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

template <>
struct ReverseBlock<2> {
  static constexpr int kPixels = 8;
  __m128i v;
  __attribute__((target("ssse3"))) void Load(const BYTE* p) {
    // The indexes run backwards in pairs, 14 and 15 before 12 and 13, so the two bytes inside a
    // pixel keep their order.
    const __m128i m = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m);
  }
  __attribute__((target("ssse3"))) void Store(BYTE* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

template <>
struct ReverseBlock<3> {
  static constexpr int kPixels = 16;
  __m128i v0, v1, v2;
  __attribute__((target("ssse3"))) void Load(const BYTE* p) {
    // A shuffle index with its top bit set writes a zero byte, so the partial results from
    // different input registers can be joined with OR. Some pixels straddle registers: input pixel
    // 10 is bytes 14 and 15 of b and byte 0 of c. As output pixel 5 it becomes the last byte of v0
    // and the first two of v1.
    constexpr char X = -128;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    // Output register k takes bytes of input registers j as the masks (k, j) name.
    v0 = _mm_or_si128(_mm_shuffle_epi8(b, _mm_setr_epi8(X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 14)),
                      _mm_shuffle_epi8(c, _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, X)));
    v1 = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(X, X, X, X, X, X, X, X, X, X, X, X, X, X, 15, X)),
                     _mm_shuffle_epi8(b, _mm_setr_epi8(15, X, 11, 12, 13, 8, 9, 10, 5, 6, 7, 2, 3, 4, X, 0))),
        _mm_shuffle_epi8(c, _mm_setr_epi8(X, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X)));
    v2 = _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(X, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2)),
                      _mm_shuffle_epi8(b, _mm_setr_epi8(1, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X)));
  }
  __attribute__((target("ssse3"))) void Store(BYTE* p) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v2);
  }
};

template <>
struct ReverseBlock<4> {
  static constexpr int kPixels = 4;
  __m128i v;
  __attribute__((target("ssse3"))) void Load(const BYTE* p) {
    // 0x1B selects the 32-bit lanes 3, 2, 1, 0, which turns four whole pixels round without
    // touching the bytes inside them.
    v = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0x1B);
  }
  __attribute__((target("ssse3"))) void Store(BYTE* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

// Sixteen bytes end for end with the bits of each byte reversed too: 128 one-bit pixels.
struct BitReverseBlock {
  static constexpr int kPixels = 16;  // bytes
  __m128i v;
  __attribute__((target("ssse3"))) void Load(const BYTE* p) {
    const __m128i rev = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i nib = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), rev);
    const __m128i lo = _mm_shuffle_epi8(nib, _mm_and_si128(x, low));
    const __m128i hi = _mm_shuffle_epi8(nib, _mm_and_si128(_mm_srli_epi16(x, 4), low));
    v = _mm_or_si128(_mm_slli_epi16(lo, 4), hi);  // the shift stays inside each byte: lo < 16
  }
  __attribute__((target("ssse3"))) void Store(BYTE* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

// Swaps blocks from both ends inward and returns the first and last unit of the middle that is
// left over (fewer than two blocks).
template <typename Block, int BPP>
__attribute__((target("ssse3"))) void SwapEnds(BYTE* row, int64_t& first, int64_t& last) {
  constexpr int P = Block::kPixels;
  // Two full blocks must fit, otherwise the ends would overlap. Both are loaded before either is
  // stored, since each store overwrites the other's source. With 100 one-byte pixels and blocks of
  // 16, three rounds run and pixels 48 to 51 are left to the caller.
  while (last - first + 1 >= 2 * P) {
    BYTE* a = row + first * BPP;
    BYTE* b = row + (last - P + 1) * BPP;
    Block ra, rb;
    ra.Load(a);
    rb.Load(b);
    rb.Store(a);
    ra.Store(b);
    first += P;
    last -= P;
  }
}

template <int BPP>
__attribute__((target("ssse3"))) void ReversePixelsSsse3(BYTE* row, int64_t count) {
  int64_t first = 0;
  int64_t last = count - 1;
  SwapEnds<ReverseBlock<BPP>, BPP>(row, first, last);
  // The scalar loop takes first and last as SwapEnds left them, so it finishes the middle and does
  // not repeat swaps already made.
  ReversePixelsScalar(row, first, last, BPP);
}

// The same on 32 bytes: the bit work of the 1-bit mirror needs the wider registers to keep up
// with memory.
struct BitReverseBlock32 {
  static constexpr int kPixels = 32;  // bytes
  __m256i v;
  __attribute__((target("avx2"))) void Load(const BYTE* p) {
    const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                         9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i nib =
        _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF, 0x0, 0x8, 0x4,
                         0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m256i low = _mm256_set1_epi8(0x0F);
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    x = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, rev), 0x4E);
    const __m256i lo = _mm256_shuffle_epi8(nib, _mm256_and_si256(x, low));
    const __m256i hi = _mm256_shuffle_epi8(nib, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
    v = _mm256_or_si256(_mm256_slli_epi16(lo, 4), hi);
  }
  __attribute__((target("avx2"))) void Store(BYTE* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

// Two blocks taken as one, for more work in flight per step.
struct BitReverseBlock64 {
  static constexpr int kPixels = 64;
  BitReverseBlock32 first, second;
  __attribute__((target("avx2"))) void Load(const BYTE* p) {
    // The upper half goes into first, because a reversed block begins with what was at its end.
    // Store can then write the halves in plain order.
    first.Load(p + 32);
    second.Load(p);
  }
  __attribute__((target("avx2"))) void Store(BYTE* p) const {
    first.Store(p);
    second.Store(p + 32);
  }
};

template <typename Block>
__attribute__((target("avx2"))) void SwapEndsAvx2(BYTE* row, int64_t& first, int64_t& last) {
  constexpr int P = Block::kPixels;
  while (last - first + 1 >= 2 * P) {
    BYTE* a = row + first;
    BYTE* b = row + (last - P + 1);
    Block ra, rb;
    ra.Load(a);
    rb.Load(b);
    rb.Store(a);
    ra.Store(b);
    first += P;
    last -= P;
  }
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && VectorKernels();
}

// All of it compiled for AVX2, so that no legacy SSE code runs between the wide steps.
__attribute__((target("avx2"))) void ReverseBitsInPlaceAvx2(BYTE* row, int64_t n) {
  int64_t first = 0;
  int64_t last = n - 1;
  // Works from wide to narrow on the same first and last. For 200 bytes, one 64-byte round leaves
  // 72, one 32-byte round leaves 8, and four byte swaps through the table finish the row.
  SwapEndsAvx2<BitReverseBlock64>(row, first, last);
  SwapEndsAvx2<BitReverseBlock32>(row, first, last);
  for (; first < last; ++first, --last) {
    const BYTE t = row[first];
    row[first] = kBitReverse.v[row[last]];
    row[last] = kBitReverse.v[t];
  }
  // The middle byte of an odd count is already in place, but its bits still have to be turned
  // round.
  if (first == last) row[first] = kBitReverse.v[row[first]];
}

// Bytes end for end and bits within them, in place.
__attribute__((target("ssse3"))) void ReverseBitsInPlaceSsse3(BYTE* row, int64_t n) {
  int64_t first = 0;
  int64_t last = n - 1;
  SwapEnds<BitReverseBlock, 1>(row, first, last);
  for (; first < last; ++first, --last) {
    const BYTE t = row[first];
    row[first] = kBitReverse.v[row[last]];
    row[last] = kBitReverse.v[t];
  }
  if (first == last) row[first] = kBitReverse.v[row[first]];
}

// Bytes of src in reverse order with each byte's bits reversed, into dst (n bytes).
__attribute__((target("ssse3"))) void ReverseBitsSsse3(const BYTE* src, BYTE* dst, int64_t n) {
  const __m128i rev = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i nib = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
  const __m128i low = _mm_set1_epi8(0x0F);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16 - i));
    v = _mm_shuffle_epi8(v, rev);
    const __m128i lo = _mm_shuffle_epi8(nib, _mm_and_si128(v, low));
    const __m128i hi = _mm_shuffle_epi8(nib, _mm_and_si128(_mm_srli_epi16(v, 4), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_slli_epi16(lo, 4), hi));
  }
  for (; i < n; ++i) dst[i] = kBitReverse.v[src[n - 1 - i]];
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have && VectorKernels();
}

// Two 32-byte registers of 1-byte or 4-byte pixels turned end for end: the vector steps of the
// 8-bit and 32-bit mirrors, which need the wider registers to keep up with memory.
template <int BPP>
struct ReverseBlockAvx2 {
  static constexpr int kPixels = 64 / BPP;
  __m256i v0, v1;
  __attribute__((target("avx2"))) static __m256i Turned(__m256i x) {
    if constexpr (BPP == 1) {
      const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
      return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, rev), 0x4E);
    } else {
      return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
  }
  __attribute__((target("avx2"))) void Load(const BYTE* p) {
    v0 = Turned(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    v1 = Turned(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  __attribute__((target("avx2"))) void Store(BYTE* p) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), v1);
  }
};

template <typename Block, int BPP>
__attribute__((target("avx2"))) void SwapEndsWide(BYTE* row, int64_t& first, int64_t& last, ptrdiff_t ahead) {
  constexpr int P = Block::kPixels;
  while (last - first + 1 >= 2 * P) {
    Block ra, rb;
    PrefetchAt(row + first * BPP, ahead);
    PrefetchAt(row + (last - P + 1) * BPP, ahead);
    ra.Load(row + first * BPP);
    rb.Load(row + (last - P + 1) * BPP);
    rb.Store(row + first * BPP);
    ra.Store(row + (last - P + 1) * BPP);
    first += P;
    last -= P;
  }
}

template <int BPP>
__attribute__((target("avx2"))) void ReversePixelsAvx2(BYTE* row, int64_t count, ptrdiff_t ahead) {
  int64_t first = 0;
  int64_t last = count - 1;
  SwapEndsWide<ReverseBlockAvx2<BPP>, BPP>(row, first, last, ahead);
  SwapEnds<ReverseBlock<BPP>, BPP>(row, first, last);
  ReversePixelsScalar(row, first, last, BPP);
}

// Exchanges two rows of n bytes register by register: no buffer in between, so each byte is
// read once and written once, as a copy does.
__attribute__((target("avx2"))) void SwapRowsAvx2(BYTE* a, BYTE* b, size_t n, ptrdiff_t ahead) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    PrefetchAt(a + i, ahead);
    PrefetchAt(b + i, -ahead);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), b0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i + 32), b1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + 32), a1);
  }
  for (; i < n; ++i) std::swap(a[i], b[i]);
}
#endif

}  // namespace

void SwapRows(BYTE* a, BYTE* b, size_t n, ptrdiff_t ahead) {
#ifdef QEL_OPS_X86
  if (HaveAvx2()) return SwapRowsAvx2(a, b, n, ahead);
#endif
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(a + i, &y, 8);
    std::memcpy(b + i, &x, 8);
  }
  for (; i < n; ++i) std::swap(a[i], b[i]);
}

namespace {

#ifdef QEL_OPS_X86
// With byte permutes across 64 bytes (AVX-512 VBMI), a block is one load, one permute and one
// store: 16 three-byte pixels (48 bytes, loaded under a mask), or 64 one-bit bytes whose bits are also
// reversed by one affine step (GFNI). The 24-bit and 1-bit mirrors need this to keep up.
#define QEL_OPS_VBMI "avx512f,avx512bw,avx512vbmi"
#define QEL_OPS_VBMI_GFNI "avx512f,avx512bw,avx512vbmi,gfni"

struct ReverseBlockVbmi3 {
  static constexpr int kPixels = 16;
  __m512i v;
  // Block at p, loaded from p - skip with the skip bytes before it masked off: the block at the
  // row's far end is loaded so that its masked-off bytes lie before it, not over the bytes the
  // previous step has just stored (a load over fresh stores waits for them).
  __attribute__((target(QEL_OPS_VBMI))) static __m512i Order(int skip) {
    alignas(64) uint8_t idx[64];
    for (int k = 0; k < 64; ++k) idx[k] = static_cast<uint8_t>(k < 48 ? skip + 3 * (15 - k / 3) + k % 3 : k);
    return _mm512_load_si512(idx);
  }
  // A masked load is cheap; a masked store is not, so the 48 bytes go out as two plain stores.
  __attribute__((target(QEL_OPS_VBMI))) void Load(const BYTE* p, int skip, __m512i order) {
    const __mmask64 mask = ((uint64_t{1} << 48) - 1) << skip;
    v = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(mask, p - skip));
  }
  __attribute__((target(QEL_OPS_VBMI))) void Store(BYTE* p) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(v, 2));
  }
};

__attribute__((target(QEL_OPS_VBMI))) void ReversePixelsVbmi3(BYTE* row, int64_t count, ptrdiff_t ahead) {
  constexpr int P = ReverseBlockVbmi3::kPixels;
  const __m512i front = ReverseBlockVbmi3::Order(0);
  const __m512i back = ReverseBlockVbmi3::Order(16);
  int64_t first = 0;
  int64_t last = count - 1;
  while (last - first + 1 >= 2 * P) {
    ReverseBlockVbmi3 a, b;
    PrefetchAt(row + first * 3, ahead);
    PrefetchAt(row + (last - P + 1) * 3, ahead);
    a.Load(row + first * 3, 0, front);
    b.Load(row + (last - P + 1) * 3, 16, back);
    b.Store(row + first * 3);
    a.Store(row + (last - P + 1) * 3);
    first += P;
    last -= P;
  }
  SwapEnds<ReverseBlock<3>, 3>(row, first, last);
  ReversePixelsScalar(row, first, last, 3);
}

__attribute__((target(QEL_OPS_VBMI_GFNI))) void ReverseBitsInPlaceGfni(BYTE* row, int64_t n, ptrdiff_t ahead) {
  alignas(64) uint8_t idx[64];
  for (int k = 0; k < 64; ++k) idx[k] = static_cast<uint8_t>(63 - k);
  const __m512i order = _mm512_load_si512(idx);
  // The affine matrix that maps each byte to its bits in reverse order.
  const __m512i flip = _mm512_set1_epi64(static_cast<int64_t>(0x8040201008040201ull));
  auto turned = [&](const BYTE* p) __attribute__((target(QEL_OPS_VBMI_GFNI))) {
    return _mm512_gf2p8affine_epi64_epi8(_mm512_permutexvar_epi8(order, _mm512_loadu_si512(p)), flip, 0);
  };
  int64_t first = 0;
  int64_t last = n - 1;
  while (last - first + 1 >= 128) {
    PrefetchAt(row + first, ahead);
    PrefetchAt(row + last - 63, ahead);
    const __m512i a = turned(row + first);
    const __m512i b = turned(row + last - 63);
    _mm512_storeu_si512(row + first, b);
    _mm512_storeu_si512(row + last - 63, a);
    first += 64;
    last -= 64;
  }
  for (; first < last; ++first, --last) {
    const BYTE t = row[first];
    row[first] = kBitReverse.v[row[last]];
    row[last] = kBitReverse.v[t];
  }
  if (first == last) row[first] = kBitReverse.v[row[first]];
}

bool HaveVbmi() {
  static const bool have =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return have && VectorKernels();
}

bool HaveVbmiGfni() {
  static const bool have = __builtin_cpu_supports("gfni");
  return have && HaveVbmi();
}
#endif

void ReversePixels(BYTE* row, int64_t count, int32_t bpp, ptrdiff_t ahead = 0) {
#ifdef QEL_OPS_X86
  if (bpp == 3 && HaveVbmi()) return ReversePixelsVbmi3(row, count, ahead);
  if (HaveAvx2()) {
    if (bpp == 1) return ReversePixelsAvx2<1>(row, count, ahead);
    if (bpp == 4) return ReversePixelsAvx2<4>(row, count, ahead);
  }
  if (HaveSsse3()) {
    switch (bpp) {
      case 1:
        return ReversePixelsSsse3<1>(row, count);
      case 2:
        return ReversePixelsSsse3<2>(row, count);
      case 3:
        return ReversePixelsSsse3<3>(row, count);
      case 4:
        return ReversePixelsSsse3<4>(row, count);
      default:
        break;
    }
  }
#endif
  ReversePixelsScalar(row, 0, count - 1, bpp);
}

void ReverseBitsInPlace(BYTE* row, int64_t n, ptrdiff_t ahead) {
#ifdef QEL_OPS_X86
  if (HaveVbmiGfni()) return ReverseBitsInPlaceGfni(row, n, ahead);
  if (HaveAvx2()) return ReverseBitsInPlaceAvx2(row, n);
  if (HaveSsse3()) return ReverseBitsInPlaceSsse3(row, n);
#endif
  for (int64_t first = 0, last = n - 1; first <= last; ++first, --last) {
    const BYTE t = row[first];
    row[first] = kBitReverse.v[row[last]];
    row[last] = kBitReverse.v[t];
  }
}

void ReverseBits(const BYTE* src, BYTE* dst, int64_t n) {
#ifdef QEL_OPS_X86
  if (HaveSsse3()) return ReverseBitsSsse3(src, dst, n);
#endif
  for (int64_t i = 0; i < n; ++i) dst[i] = kBitReverse.v[src[n - 1 - i]];
}

// Mirrors the first `width` pixels of a 1-bit row; the fill bits after them stay as they are.
// scratch holds at least (width + 7) / 8 + 8 bytes.
void MirrorBitRow(BYTE* row, int64_t width, BYTE* scratch, ptrdiff_t ahead = 0) {
  if (width <= 1) return;
  const int64_t used = (width + 7) / 8;
  const int shift = static_cast<int>(used * 8 - width);  // the reversed bits start this far in
  if (shift == 0) return ReverseBitsInPlace(row, used, ahead);
  ReverseBits(row, scratch, used);
  std::memset(scratch + used, 0, 8);
  const BYTE keep = static_cast<BYTE>(width % 8 ? 0xFFu >> (width % 8) : 0);
  const BYTE tail = static_cast<BYTE>(row[used - 1] & keep);
  // The bit string moves left by `shift`, eight bytes at a time as one big-endian word.
  int64_t i = 0;
  for (; i + 8 <= used; i += 8) {
    uint64_t v;
    std::memcpy(&v, scratch + i, 8);
    v = __builtin_bswap64(v) << shift | static_cast<uint64_t>(scratch[i + 8]) >> (8 - shift);
    v = __builtin_bswap64(v);
    std::memcpy(row + i, &v, 8);
  }
  for (; i < used; ++i) row[i] = static_cast<BYTE>(scratch[i] << shift | scratch[i + 1] >> (8 - shift));
  row[used - 1] = static_cast<BYTE>((row[used - 1] & ~keep) | tail);
}

// Mirrors the first `width` samples of a row of any depth that is not a multiple of 8 bits.
void MirrorSampleRow(BYTE* row, int64_t width, int32_t bits, BYTE* scratch, int32_t rowBytes) {
  // Source and destination positions cross in the middle of the row, so samples are read from a
  // copy; scratch must hold at least rowBytes bytes.
  std::memcpy(scratch, row, static_cast<size_t>(rowBytes));
  for (int64_t x = 0; x < width; ++x) CopySample(scratch, width - 1 - x, row, x, bits);
}

// ---- Quarter turns --------------------------------------------------------------------------

// Destination (dx, dy) of source (x, y) for a picture of w x h.
struct Turn {
  // The turned picture is h wide and w high. For w = 4 and h = 3, source (0, 0), the bottom left
  // pixel, goes to (2, 0) at the bottom right when ccw is set, and to (0, 3) at the top left
  // otherwise.
  bool ccw;
  int32_t w, h;
  int64_t DestX(int64_t x, int64_t y) const { return ccw ? h - 1 - y : y; }
  int64_t DestY(int64_t x, int64_t y) const { return ccw ? x : w - 1 - x; }
};

// One pixel at a time over source columns c0..c1 - 1 and rows r0..r1 - 1: the edges that do not
// fill a block, and depths without a block kernel.
template <int BPP>
void TurnRect(const ImagePtr* src, ImagePtr* dst, const Turn& t, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  const int32_t bpp = BPP > 0 ? BPP : src->bitsPerPixel / 8;
  for (int32_t c = c0; c < c1; ++c) {
    BYTE* drow = RowAt(dst, static_cast<int32_t>(t.DestY(c, 0)));
    const BYTE* s = src->pixels + static_cast<int64_t>(r0) * src->rowBytes + static_cast<int64_t>(c) * bpp;
    for (int32_t r = r0; r < r1; ++r, s += src->rowBytes) std::memcpy(drow + t.DestX(c, r) * bpp, s, bpp);
  }
}

#ifdef QEL_OPS_X86
template <int E>
inline __m128i UnpackLo(__m128i a, __m128i b) {
  if constexpr (E == 1) return _mm_unpacklo_epi8(a, b);
  if constexpr (E == 2) return _mm_unpacklo_epi16(a, b);
  if constexpr (E == 4) return _mm_unpacklo_epi32(a, b);
  return _mm_unpacklo_epi64(a, b);
}
template <int E>
inline __m128i UnpackHi(__m128i a, __m128i b) {
  if constexpr (E == 1) return _mm_unpackhi_epi8(a, b);
  if constexpr (E == 2) return _mm_unpackhi_epi16(a, b);
  if constexpr (E == 4) return _mm_unpackhi_epi32(a, b);
  return _mm_unpackhi_epi64(a, b);
}

#define QEL_OPS_AVX512 "avx512f,avx512bw"

// The same within each 128-bit lane of a 512-bit register.
template <int E>
__attribute__((target(QEL_OPS_AVX512))) inline __m512i UnpackLo(__m512i a, __m512i b) {
  if constexpr (E == 1) return _mm512_unpacklo_epi8(a, b);
  if constexpr (E == 2) return _mm512_unpacklo_epi16(a, b);
  if constexpr (E == 4) return _mm512_unpacklo_epi32(a, b);
  return _mm512_unpacklo_epi64(a, b);
}
template <int E>
__attribute__((target(QEL_OPS_AVX512))) inline __m512i UnpackHi(__m512i a, __m512i b) {
  if constexpr (E == 1) return _mm512_unpackhi_epi8(a, b);
  if constexpr (E == 2) return _mm512_unpackhi_epi16(a, b);
  if constexpr (E == 4) return _mm512_unpackhi_epi32(a, b);
  return _mm512_unpackhi_epi64(a, b);
}

// Transposes a square of 16 / E rows of 16 bytes (elements of E bytes) held in registers. Each
// round interleaves row k with row k + n/2, which rotates the bits of (row, element) index by
// one place; log2(n) rounds rotate row and element index into each other's place.
template <int E>
inline void TransposeRegisters(__m128i* r) {
  constexpr int n = 16 / E;
  // Unrolled completely, so that the rows stay in registers: with the arrays left in memory the
  // transpose runs at a quarter of its speed.
#pragma GCC unroll 4
  for (int done = 1; done < n; done *= 2) {
    __m128i b[n];
#pragma GCC unroll 8
    for (int k = 0; k < n / 2; ++k) {
      b[2 * k] = UnpackLo<E>(r[k], r[k + n / 2]);
      b[2 * k + 1] = UnpackHi<E>(r[k], r[k + n / 2]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < n; ++k) r[k] = b[k];
  }
}

// The same in each 128-bit lane of 512-bit registers: four squares side by side. A copy rather
// than one template for both: a function that passes 512-bit values must itself be built for
// AVX-512, which the 128-bit one must not be.
template <int E>
__attribute__((target(QEL_OPS_AVX512))) inline void TransposeLanes(__m512i* r) {
  constexpr int n = 16 / E;
#pragma GCC unroll 4
  for (int done = 1; done < n; done *= 2) {
    __m512i b[n];
#pragma GCC unroll 8
    for (int k = 0; k < n / 2; ++k) {
      b[2 * k] = UnpackLo<E>(r[k], r[k + n / 2]);
      b[2 * k + 1] = UnpackHi<E>(r[k], r[k + n / 2]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < n; ++k) r[k] = b[k];
  }
}

template <int E>
inline void TransposeSquare(const BYTE* in, int32_t inStride, BYTE* out, int32_t outStride) {
  constexpr int n = 16 / E;
  __m128i r[n];
#pragma GCC unroll 16
  for (int k = 0; k < n; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * inStride));
  TransposeRegisters<E>(r);
#pragma GCC unroll 16
  for (int k = 0; k < n; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * outStride), r[k]);
}
#endif

// Block side in pixels: whole cache lines of source and destination rows per block.
template <int BPP>
constexpr int32_t kTurnBlock = BPP == 1 ? 64 : 32;

// out row i, pixel j = in row j, pixel i, for an N x N block; out has rows of N pixels, in rows
// inStride bytes apart with a byte to spare after each.
template <int BPP>
void TransposeBlock(const BYTE* in, int32_t inStride, BYTE* out) {
  constexpr int32_t N = kTurnBlock<BPP>;
  constexpr int32_t stride = N * BPP;
#ifdef QEL_OPS_X86
  if constexpr (BPP == 1 || BPP == 2 || BPP == 4) {
    constexpr int32_t S = 16 / BPP;  // pixels of a square's side
    for (int32_t J = 0; J < N; J += S)
      for (int32_t I = 0; I < N; I += S)
        TransposeSquare<BPP>(in + J * inStride + I * BPP, inStride, out + I * stride + J * BPP, stride);
    return;
  }
#endif
  if constexpr (BPP == 3) {
    // Four bytes moved per pixel, the fourth overwritten by the next pixel (the buffers have a
    // byte to spare); a row is written left to right, so only its last pixel's spare byte stays.
    for (int32_t i = 0; i < N; ++i) {
      BYTE* o = out + i * stride;
      const BYTE* s = in + i * BPP;
      for (int32_t j = 0; j < N; ++j, s += inStride, o += BPP) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        std::memcpy(o, &v, 4);
      }
    }
  } else {
    for (int32_t i = 0; i < N; ++i)
      for (int32_t j = 0; j < N; ++j) std::memcpy(out + i * stride + j * BPP, in + j * inStride + i * BPP, BPP);
  }
}

// Blocks of N x N pixels are transposed out of a strip of N source rows, copied whole in the
// order the turn wants them side by side, into a small buffer, and copied out as whole
// destination lines. The strip's rows are read along their length, so that every line fetched is
// used at once and the prefetchers see plain streams (a block's short pieces a stride apart would
// each wait for memory); its rows are a line longer than a tile's, so that a block's rows fall
// into different cache sets. Blocks are visited a tile of kTurnTile x kTurnTile pixels at a time,
// so that the pages of the tile's destination rows stay in the address translation cache
// (measured: tiles of 1024 beat 128 and 256 by a third).
constexpr int32_t kTurnTile = 1024;

// Writes a destination line of a turn that nothing reads again soon: where it is aligned, past
// the caches, so that it is not first read from memory only to be overwritten whole.
template <int32_t Bytes>
inline void StoreLine(BYTE* d, const BYTE* s) {
#ifdef QEL_OPS_X86
  if constexpr (Bytes % 16 == 0) {
    if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) {
#pragma GCC unroll 8
      for (int32_t k = 0; k < Bytes; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), _mm_load_si128(reinterpret_cast<const __m128i*>(s + k)));
      return;
    }
  }
#endif
  std::memcpy(d, s, Bytes);
}

template <int BPP>
void TurnBlocks(const ImagePtr* src, ImagePtr* dst, const Turn& t, Progress& progress) {
  constexpr int32_t N = kTurnBlock<BPP>;
  constexpr int32_t line = N * BPP;
  static_assert(kTurnTile % N == 0);
  // Measured: 24-bit blocks, whose lines a block does not fill, are faster read straight from the
  // picture, the next block asked for ahead.
  constexpr bool kStrip = BPP != 3;
  constexpr int32_t stripRow = kStrip ? kTurnTile * BPP + 64 : line;
  std::vector<BYTE> stripStore;
  try {
    stripStore.resize(static_cast<size_t>(N) * stripRow + 64);
  } catch (const std::bad_alloc&) {
    // Too little memory for the strip: the plain turn needs none.
    TurnRect<BPP>(src, dst, t, 0, src->size[0], 0, src->size[1]);
    progress.Advance(src->size[0]);
    return;
  }
  BYTE* const strip = stripStore.data() + ((64 - (reinterpret_cast<uintptr_t>(stripStore.data()) & 63)) & 63);
  alignas(64) BYTE out[N * line + 64];
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  const int32_t wb = w - w % N;  // columns and rows in whole blocks
  const int32_t hb = h - h % N;
  for (int32_t tc = 0; tc < wb; tc += kTurnTile) {
    const int32_t tc1 = std::min(wb, tc + kTurnTile);
    const size_t tileBytes = static_cast<size_t>(tc1 - tc) * BPP;
    for (int32_t tr = 0; tr < hb; tr += kTurnTile) {
      const int32_t tr1 = std::min(hb, tr + kTurnTile);
      for (int32_t r0 = tr; r0 < tr1; r0 += N) {
        for (int32_t j = 0; kStrip && j < N; ++j) {
          const int32_t r = t.ccw ? r0 + N - 1 - j : r0 + j;
          std::memcpy(strip + j * stripRow, RowAt(src, r) + static_cast<int64_t>(tc) * BPP, tileBytes);
        }
        // The next strip of this tile is asked for a slice per block while this one is
        // transposed and written, so that reading the picture overlaps writing the turn's lines
        // instead of taking its turn after them.
        const bool nextStrip = kStrip && r0 + N < tr1;
        const int32_t rowLines = static_cast<int32_t>((tileBytes + 63) / 64);
        const int32_t blocks = (tc1 - tc) / N;
        for (int32_t c0 = tc; c0 < tc1; c0 += N) {
          if constexpr (kStrip) {
            if (nextStrip) {
              const int32_t k = (c0 - tc) / N;
              const int32_t l0 = k * rowLines * N / blocks, l1 = (k + 1) * rowLines * N / blocks;
              for (int32_t l = l0; l < l1; ++l) {
                const int32_t j = l / rowLines;
                const int32_t r = t.ccw ? r0 + 2 * N - 1 - j : r0 + N + j;
                __builtin_prefetch(RowAt(src, r) + static_cast<int64_t>(tc) * BPP + (l % rowLines) * 64, 0, 2);
              }
            }
            TransposeBlock<BPP>(strip + static_cast<int64_t>(c0 - tc) * BPP, stripRow, out);
          } else {
            // Rows a stride apart defeat the prefetchers: the block to the right is asked for now.
            const bool ahead = c0 + N < tc1;
            for (int32_t j = 0; j < N; ++j) {
              const int32_t r = t.ccw ? r0 + N - 1 - j : r0 + j;
              const BYTE* s = RowAt(src, r) + static_cast<int64_t>(c0) * BPP;
              if (ahead) {
                for (int32_t k = 0; k < line; k += 64) __builtin_prefetch(s + line + k);
              }
              std::memcpy(strip + j * line, s, line);
            }
            TransposeBlock<BPP>(strip, line, out);
          }
          const int64_t dx0 = t.ccw ? h - N - r0 : r0;
          for (int32_t i = 0; i < N; ++i) {
            BYTE* d = RowAt(dst, static_cast<int32_t>(t.DestY(c0 + i, 0))) + dx0 * BPP;
            StoreLine<line>(d, out + i * line);
          }
        }
      }
    }
    TurnRect<BPP>(src, dst, t, tc, tc1, hb, h);
    progress.Advance(tc1 - tc);
  }
#ifdef QEL_OPS_X86
  _mm_sfence();  // the streamed lines are in memory before anyone reads the picture
#endif
  TurnRect<BPP>(src, dst, t, wb, w, 0, h);
  progress.Advance(w - wb);
}

#ifdef QEL_OPS_X86
bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return have && VectorKernels();
}

// Four squares of 16 / E rows of 16 bytes, `at` the first row's piece and `step` bytes to the next
// row, side by side in the lanes of r (register k, lane j: row j * S + k) and transposed in place:
// register m is then a whole destination line.
template <int E>
__attribute__((target(QEL_OPS_AVX512))) inline void TurnSquares(const BYTE* at, int64_t step, __m512i* r) {
  constexpr int32_t S = 16 / E;  // square side
#pragma GCC unroll 16
  for (int32_t k = 0; k < S; ++k) {
    const BYTE* a = at + k * step;
    __m512i v = _mm512_castsi128_si512(_mm_load_si128(reinterpret_cast<const __m128i*>(a)));
    v = _mm512_inserti32x4(v, _mm_load_si128(reinterpret_cast<const __m128i*>(a + S * step)), 1);
    v = _mm512_inserti32x4(v, _mm_load_si128(reinterpret_cast<const __m128i*>(a + 2 * S * step)), 2);
    r[k] = _mm512_inserti32x4(v, _mm_load_si128(reinterpret_cast<const __m128i*>(a + 3 * S * step)), 3);
  }
  TransposeLanes<E>(r);
}

// One block of the AVX-512 turn: one 64-byte line of each of G x 64 / E source rows, `from` the
// first row's (the first the turn puts in a destination row), `step` bytes to the next; `d` is
// the first destination row's place, `dstep` bytes to the next. The block is turned a sub-band
// of 64 / E rows at a time, and each of those a quarter of its line at a time: four squares of
// 16 / E rows of 16 bytes side by side in the lanes of 16 / E registers, transposed in place,
// come out as whole destination lines. Each destination row gets G lines side by side, streamed
// past the caches where `stream` says they are aligned: written one line to a row at a time,
// the turn runs at two thirds of the speed it has with four.
template <int E, int G>
__attribute__((target(QEL_OPS_AVX512))) inline void TurnBlockAvx512(const BYTE* from, int64_t step, BYTE* d,
                                                                    int64_t dstep, bool stream, BYTE* block,
                                                                    BYTE* out) {
  constexpr int32_t P = 64 / E;  // block width in pixels, and rows of a sub-band
  constexpr int32_t S = 16 / E;  // square side
#pragma GCC unroll 1
  for (int32_t g = 0; g < G; ++g) {
    // A sub-band's lines side by side: the picture's rows may be a multiple of 4 KB apart, all
    // in one first-level set, and each line is read four times.
    const BYTE* sub = from + g * P * step;
#pragma GCC unroll 16
    for (int32_t k = 0; k < P; ++k) _mm512_store_si512(block + k * 64, _mm512_loadu_si512(sub + k * step));
#pragma GCC unroll 4
    for (int32_t q = 0; q < 4; ++q) {
      // Register m comes out as destination line q * S + m whole.
      __m512i r[S];
      TurnSquares<E>(block + q * 16, 64, r);
#pragma GCC unroll 16
      for (int32_t m = 0; m < S; ++m) _mm512_store_si512(out + ((q * S + m) * G + g) * 64, r[m]);
    }
  }
  for (int32_t i = 0; i < P; ++i, d += dstep) {
#pragma GCC unroll 4
    for (int32_t g = 0; g < G; ++g) {
      const __m512i v = _mm512_load_si512(out + (i * G + g) * 64);
      if (stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + g * 64), v);
      } else {
        _mm512_storeu_si512(d + g * 64, v);
      }
    }
  }
}

// Rows of the strip a turn reads its tall bands from: a line longer than the strip's tile of
// 1 KB, so that a band's lines at one column fall into different first-level sets and its rows
// (256 at 8 bits, 64 at 32) stay in the second level.
constexpr int64_t kStripTile = 1024;
constexpr int64_t kStripStride = kStripTile + 64;

// Copies a band of source rows into a strip a few lines at a time (`Until`), so that the copy can
// be spread over the turn of the band before it. The rows are read in the order of their
// addresses whichever way the turn takes them (measured: a few percent faster turning left).
struct StripCopy {
  const BYTE* first = nullptr;  // the band's first row in memory
  int64_t step = 0;             // bytes to the next row
  BYTE* to = nullptr;           // where the first row goes
  int64_t toStep = 0;           // and the next
  int32_t rows = 0;
  int64_t rowLines = 0;  // lines of a row to copy
  int64_t lines = 0;     // all of them
  int64_t done = 0;
  int32_t row = 0;
  int64_t piece = 0;  // of the next line

  // Measured: the line 8 rows on asked for with each line copied (12 was a tenth slower, 4 about
  // the same); none at all, the copy waits on memory.
  static constexpr int32_t kAhead = 8;

  __attribute__((target(QEL_OPS_AVX512))) void Until(int64_t n) {
    for (; done < n; ++done) {
      const BYTE* a = first + row * step + piece * 64;
      if (row + kAhead < rows) _mm_prefetch(reinterpret_cast<const char*>(a + kAhead * step), _MM_HINT_T0);
      _mm512_store_si512(to + row * toStep + piece * 64, _mm512_loadu_si512(a));
      if (++piece == rowLines) {
        piece = 0;
        ++row;
      }
    }
  }
};

// A block of a tall band read from its strip (`lines`, rows kStripStride apart), as
// TurnBlockAvx512 turns it, but each square's destination lines are written as soon as they are
// turned, and after each a share of the next band's copy (`next`, `done` of `steps` shares so
// far) is made: staged and written in one go, the lines went out while nothing was read, and
// copied between bands, the strip was read while nothing was written.
template <int E, int G>
__attribute__((target(QEL_OPS_AVX512))) inline void TurnStripBlockAvx512(const BYTE* lines, BYTE* d, int64_t dstep,
                                                                         bool stream, StripCopy& next, int64_t steps,
                                                                         int64_t& done) {
  constexpr int64_t L = kStripStride;
  constexpr int32_t P = 64 / E;  // rows of a sub-band
  constexpr int32_t S = 16 / E;  // square side
#pragma GCC unroll 1
  for (int32_t q = 0; q < 4; ++q) {
#pragma GCC unroll 1
    for (int32_t g = 0; g < G; ++g) {
      __m512i r[S];
      TurnSquares<E>(lines + g * P * L + q * 16, L, r);
      BYTE* o = d + q * S * dstep + g * 64;
#pragma GCC unroll 16
      for (int32_t m = 0; m < S; ++m) {
        if (stream) {
          _mm512_stream_si512(reinterpret_cast<__m512i*>(o + m * dstep), r[m]);
        } else {
          _mm512_storeu_si512(o + m * dstep, r[m]);
        }
      }
      next.Until(next.lines * ++done / steps);
    }
  }
}

// 8-, 16- and 32-bit turns with AVX-512, in blocks of 64 / E source columns by bands of rows.
// Blocks start where the source rows' lines do, so that each block reads whole lines (a line
// that straddles two blocks is read again for the second, and with rows a multiple of 4 KB apart
// it is gone from the first-level cache by then); bands start where destination lines do. The
// columns and rows that fill no whole block are turned by blocks that overlap their neighbours
// (writing some pixels twice, alike), so that only pictures narrower or lower than a block are
// turned a pixel at a time. Tiles of 2 KB of source columns (measured best of 1, 2 and 4).
//
// Where rows are a multiple of 1 KB apart, tall bands are read from a strip each, a tile of 1 KB
// of every row copied there along its length. Read a line from each row at a time straight from
// such a picture, the band waits on memory (the lines of a block share a few first-level sets
// and few sets of the second level). Two strips take turns: the next band is copied into one
// while the band in the other is turned and written. At other strides the copy costs more than
// it saves (measured at 4032 bytes). The strips lift 16- and 32-bit turns of such pictures by
// about a third, as they do 8-bit ones (measured).
template <int E>
__attribute__((target(QEL_OPS_AVX512))) void TurnBlocksAvx512(const ImagePtr* src, ImagePtr* dst, const Turn& t,
                                                              Progress& progress) {
  constexpr int32_t P = 64 / E;
  // Sub-bands of a tall band: each destination row gets G lines at a time (measured: with two
  // rather than four, the streamed lines go out at two thirds of the speed; but read straight
  // from the picture, 8-bit bands of 256 rows wait longer on their reads than that gains).
  constexpr int32_t G = E == 1 ? 2 : 4;
  constexpr int32_t GS = 4;  // the same, read from the strip
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  if (w < P || h < P) {
    TurnRect<E>(src, dst, t, 0, w, 0, h);
    progress.Advance(w);
    return;
  }
  const int64_t stride = src->rowBytes;
  const int64_t step = t.ccw ? -stride : stride;
  const int64_t dstep = t.ccw ? dst->rowBytes : -static_cast<int64_t>(dst->rowBytes);
  const bool dstLines = (reinterpret_cast<uintptr_t>(dst->pixels) & 63) == 0 && dst->rowBytes % 64 == 0;
  // The first column whose pixels start a line in every row, where there is one.
  int32_t cs = 0;
  if (stride % 64 == 0) {
    const int32_t off = static_cast<int32_t>((64 - (reinterpret_cast<uintptr_t>(src->pixels) & 63)) & 63);
    if (off % E == 0 && off / E + P <= w) cs = off / E;
  }
  const int32_t cz = cs + (w - cs) / P * P;  // end of the blocks in line
  // Turning left, bands start where destination offsets fall on whole lines.
  const int32_t ra = t.ccw ? h % P : 0;
  const int32_t rz = ra + (h - ra) / P * P;
  alignas(64) BYTE block[P * 64];
  alignas(64) BYTE out[P * std::max(G, GS) * 64];
  constexpr int64_t kStripBytes = GS * P * kStripStride;
  std::unique_ptr<BYTE[]> stripStore;
  // Rows whose lines at one column share at most four first-level sets go through the strips;
  // without memory for them, the bands are read from the picture.
  if (stride % 1024 == 0) stripStore.reset(new (std::nothrow) BYTE[2 * kStripBytes + 64]);
  BYTE* const strip =
      stripStore ? stripStore.get() + ((64 - (reinterpret_cast<uintptr_t>(stripStore.get()) & 63)) & 63) : nullptr;
  const int32_t tall = strip ? GS : G;
  const int32_t rg = ra + (rz - ra) / (tall * P) * (tall * P);  // end of the tall bands
  const int32_t tile = strip ? static_cast<int32_t>(kStripTile / E) : 2048 / E;

  // Columns c0..c1 - 1 (whole blocks from c0), and first the blocks at a and b (if not -1), of
  // the band of GB * P source rows from r0, read from the picture.
  auto band = [&]<int GB>(int32_t r0, int32_t c0, int32_t c1, int32_t a, int32_t b) {
    const BYTE* first = src->pixels + (t.ccw ? r0 + GB * P - 1 : r0) * stride;
    const int64_t dx0 = t.ccw ? h - GB * P - r0 : r0;
    const bool stream = dstLines && (dx0 * E) % 64 == 0;
    auto one = [&](int32_t c, bool ahead) {
      const BYTE* from = first + static_cast<int64_t>(c) * E;
      // The prefetchers follow few of a band's streams: each row's next line is asked for.
      if (ahead) {
        for (int32_t k = 0; k < GB * P; ++k)
          _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from + k * step) + 64), _MM_HINT_T1);
      }
      BYTE* d = RowAt(dst, static_cast<int32_t>(t.DestY(c, 0))) + dx0 * E;
      TurnBlockAvx512<E, GB>(from, step, d, dstep, stream, block, out);
    };
    if (a >= 0) one(a, false);
    if (b >= 0) one(b, false);
    for (int32_t c = c0; c < c1; c += P) one(c, c + P < c1);
  };
  // The bands that are not tall, with the columns c0..c1 - 1 and the edge blocks a and b.
  auto lowBands = [&](int32_t c0, int32_t c1, int32_t a, int32_t b) {
    for (int32_t r0 = rg; r0 < rz; r0 += P) band.template operator()<1>(r0, c0, c1, a, b);
    if (ra > 0) band.template operator()<1>(0, c0, c1, a, b);
    if (rz < h) band.template operator()<1>(h - P, c0, c1, a, b);
  };
  // Every band of the picture, read from the picture.
  auto bands = [&](int32_t c0, int32_t c1, int32_t a, int32_t b) {
    if (tall == GS) {
      for (int32_t r0 = ra; r0 < rg; r0 += GS * P) band.template operator()<GS>(r0, c0, c1, a, b);
    } else {
      for (int32_t r0 = ra; r0 < rg; r0 += G * P) band.template operator()<G>(r0, c0, c1, a, b);
    }
    lowBands(c0, c1, a, b);
  };
  if (strip && rg > ra) {
    // The tall bands of every tile in turn, each from its strip, the next copied meanwhile.
    // The strips take rows from wherever their tiles start (the copy's reads need not be
    // aligned), so the tiles run from column 0 and the last ends at the picture's edge,
    // overlapping the one before: no block is left over to read straight from the picture.
    const int64_t perTile = (rg - ra) / (GS * P);
    const int64_t items = perTile * ((w + tile - 1) / tile);
    auto tileOf = [&](int64_t i, int32_t& tc, int32_t& tc1) {
      tc = static_cast<int32_t>(i / perTile) * tile;
      tc1 = std::min(w, tc + tile);
      tc = tc1 - (tc1 - tc + P - 1) / P * P;
    };
    auto copyOf = [&](int64_t i) {
      int32_t tc, tc1;
      tileOf(i, tc, tc1);
      const int32_t r0 = ra + static_cast<int32_t>(i % perTile) * GS * P;
      StripCopy c;
      // Turning left, the band's last row in memory is the strip's first.
      c.first = src->pixels + r0 * stride + static_cast<int64_t>(tc) * E;
      c.step = stride;
      c.to = strip + (i & 1) * kStripBytes + (t.ccw ? (GS * P - 1) * kStripStride : 0);
      c.toStep = t.ccw ? -kStripStride : kStripStride;
      c.rows = GS * P;
      c.rowLines = static_cast<int64_t>(tc1 - tc) * E / 64;
      c.lines = c.rows * c.rowLines;
      return c;
    };
    StripCopy next = copyOf(0);
    next.Until(next.lines);
    for (int64_t i = 0; i < items; ++i) {
      const BYTE* lines = strip + (i & 1) * kStripBytes;
      next = i + 1 < items ? copyOf(i + 1) : StripCopy{};
      int32_t tc, tc1;
      tileOf(i, tc, tc1);
      const int32_t r0 = ra + static_cast<int32_t>(i % perTile) * GS * P;
      const int64_t dx0 = t.ccw ? h - GS * P - r0 : r0;
      const bool stream = dstLines && (dx0 * E) % 64 == 0;
      const int64_t steps = static_cast<int64_t>(tc1 - tc) / P * 4 * GS;
      int64_t done = 0;
      for (int32_t c = tc; c < tc1; c += P) {
        BYTE* d = RowAt(dst, static_cast<int32_t>(t.DestY(c, 0))) + dx0 * E;
        TurnStripBlockAvx512<E, GS>(lines + static_cast<int64_t>(c - tc) * E, d, dstep, stream, next, steps, done);
      }
      if (i % perTile == perTile - 1) {
        lowBands(tc, tc1, -1, -1);
        const int32_t k = static_cast<int32_t>(i / perTile) * tile;
        progress.Advance(std::min(w, k + tile) - k);
      }
    }
    _mm_sfence();
    return;
  }
  bands(0, 0, cs > 0 ? 0 : -1, cz < w ? w - P : -1);
  for (int32_t tc = cs; tc < cz; tc += tile) {
    const int32_t tc1 = std::min(cz, tc + tile);
    bands(tc, tc1, -1, -1);
    progress.Advance(tc1 - tc);
  }
  _mm_sfence();
  progress.Advance(w - (cz - cs));
}

// 24-bit turns with byte permutes across two 64-byte registers (AVX-512 VBMI). A square of 16 x 16
// pixels, one source row of 48 bytes to a register, is transposed in four rounds of two-register
// permutes: each round interleaves register k with register k + 8 as TransposeRegisters does, the
// first also spreading the pixels to 4 bytes each and the last packing them back to 3.
struct TurnOrders3 {
  __m512i spreadLo, spreadHi, lo, hi, packLo, packHi;
};

__attribute__((target(QEL_OPS_VBMI))) TurnOrders3 MakeTurnOrders3() {
  alignas(64) uint8_t b[4][64];
  alignas(64) uint32_t d[2][16];
  for (int q = 0; q < 64; ++q) {
    // Spread: 4-byte pixel 2m + s is pixel m (lo) or 8 + m (hi) of the first (s = 0) or second
    // register; its fourth byte is a copy of the third, dropped when packed.
    const int m = q / 8, s = q / 4 % 2, u = std::min(q % 4, 2);
    b[0][q] = static_cast<uint8_t>(s * 64 + 3 * m + u);
    b[1][q] = static_cast<uint8_t>(s * 64 + 3 * (8 + m) + u);
    // Pack: 3-byte pixel 2pm + ps is 4-byte pixel pm (lo) or 8 + pm (hi) of the first or second
    // register; the last 16 bytes are left over.
    const int pm = q / 6, ps = q / 3 % 2, pu = q % 3;
    b[2][q] = static_cast<uint8_t>(q < 48 ? ps * 64 + 4 * pm + pu : 0);
    b[3][q] = static_cast<uint8_t>(q < 48 ? ps * 64 + 4 * (8 + pm) + pu : 0);
  }
  for (int k = 0; k < 16; ++k) {
    d[0][k] = static_cast<uint32_t>(k % 2 * 16 + k / 2);
    d[1][k] = static_cast<uint32_t>(k % 2 * 16 + 8 + k / 2);
  }
  return {_mm512_load_si512(b[0]), _mm512_load_si512(b[1]), _mm512_load_si512(d[0]),
          _mm512_load_si512(d[1]), _mm512_load_si512(b[2]), _mm512_load_si512(b[3])};
}

__attribute__((target(QEL_OPS_VBMI), always_inline)) inline void TransposeRegisters3(__m512i* r, const TurnOrders3& o) {
  __m512i b[16];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    b[2 * k] = _mm512_permutex2var_epi8(r[k], o.spreadLo, r[k + 8]);
    b[2 * k + 1] = _mm512_permutex2var_epi8(r[k], o.spreadHi, r[k + 8]);
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    r[2 * k] = _mm512_permutex2var_epi32(b[k], o.lo, b[k + 8]);
    r[2 * k + 1] = _mm512_permutex2var_epi32(b[k], o.hi, b[k + 8]);
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    b[2 * k] = _mm512_permutex2var_epi32(r[k], o.lo, r[k + 8]);
    b[2 * k + 1] = _mm512_permutex2var_epi32(r[k], o.hi, r[k + 8]);
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    r[2 * k] = _mm512_permutex2var_epi8(b[k], o.packLo, b[k + 8]);
    r[2 * k + 1] = _mm512_permutex2var_epi8(b[k], o.packHi, b[k + 8]);
  }
}

// Blocks of up to 64 x 64 pixels: a destination row gets 192 bytes of a block, three whole
// lines where it starts on one.
constexpr int32_t kTurnBlock3 = 64;
constexpr int32_t kStageRow3 = kTurnBlock3 * 3 + 64;  // a row and the last square's spare bytes
// The source rows' loads, and the prefetchers alone, leave the transposes waiting on memory:
// each row's piece of the next block is asked for (measured: one block ahead beats two).
constexpr ptrdiff_t kTurnAhead3 = kTurnBlock3 * 3;

// A block of `rows` x `cols` pixels (each 1 to 64): source rows from src, sstride bytes apart,
// the first for destination pixel 0; the destination row of column i at dst + i * dstride. A
// square's rows are staged, so that a destination row goes out whole: streamed past the caches
// where it is three aligned lines, which nothing reads again soon.
__attribute__((target(QEL_OPS_VBMI))) void TurnBlockVbmi3(const BYTE* src, ptrdiff_t sstride, int32_t rows, BYTE* dst,
                                                          ptrdiff_t dstride, int32_t cols, BYTE* stage,
                                                          const TurnOrders3& o) {
  for (int32_t I = 0; I * 16 < cols; ++I) {
    const int32_t n = std::min(16, cols - I * 16);
    const __mmask64 mask = (uint64_t{1} << (3 * n)) - 1;
    for (int32_t J = 0; J * 16 < rows; ++J) {
      const int32_t m = std::min(16, rows - J * 16);
      const BYTE* s = src + J * 16 * sstride + I * 48;
      __m512i r[16];
#pragma GCC unroll 16
      for (int32_t j = 0; j < 16; ++j) {
        PrefetchAt(s, j * sstride + kTurnAhead3);
        PrefetchAt(s, j * sstride + kTurnAhead3 + 47);
        r[j] = j < m ? _mm512_maskz_loadu_epi8(mask, s + j * sstride) : _mm512_setzero_si512();
      }
      TransposeRegisters3(r, o);
      // Each square's 48 bytes and 16 to spare, which the next square's overwrite.
#pragma GCC unroll 16
      for (int32_t i = 0; i < 16; ++i) _mm512_storeu_si512(stage + i * kStageRow3 + J * 48, r[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
      BYTE* d = dst + (I * 16 + i) * dstride;
      const BYTE* f = stage + i * kStageRow3;
      if (rows < kTurnBlock3) {
        std::memcpy(d, f, static_cast<size_t>(rows) * 3);
        continue;
      }
      const __m512i a = _mm512_load_si512(f), b = _mm512_load_si512(f + 64), c = _mm512_load_si512(f + 128);
      if ((reinterpret_cast<uintptr_t>(d) & 63) == 0) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d), a);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64), b);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 128), c);
      } else {
        _mm512_storeu_si512(d, a);
        _mm512_storeu_si512(d + 64, b);
        _mm512_storeu_si512(d + 128, c);
      }
    }
  }
}

// Blocks a tile of source columns at a time, as TurnBlocks visits them. Where all destination
// rows start alike within a line, the blocks' destination pixels start on a line, and the blocks
// at either edge are narrower; every pixel goes through the block kernel.
__attribute__((target(QEL_OPS_VBMI))) void TurnVbmi3(const ImagePtr* src, ImagePtr* dst, const Turn& t,
                                                     Progress& progress) {
  const TurnOrders3 o = MakeTurnOrders3();
  alignas(64) BYTE stage[16 * kStageRow3];
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  // The first destination pixel that starts a line, the same in every row (3 x 43 = 1 mod 64).
  int32_t aligned = 0;
  if (dst->rowBytes % 64 == 0)
    aligned = std::min(h, static_cast<int32_t>((0 - reinterpret_cast<uintptr_t>(dst->pixels)) * 43 & 63));
  const ptrdiff_t sstride = t.ccw ? -static_cast<ptrdiff_t>(src->rowBytes) : src->rowBytes;
  const ptrdiff_t dstride = t.ccw ? dst->rowBytes : -static_cast<ptrdiff_t>(dst->rowBytes);
  for (int32_t tc = 0; tc < w; tc += kTurnTile) {
    const int32_t tc1 = std::min(w, tc + kTurnTile);
    for (int32_t dx0 = 0; dx0 < h;) {
      const int32_t rows = std::min(dx0 < aligned ? aligned - dx0 : kTurnBlock3, h - dx0);
      const BYTE* s = RowAt(src, static_cast<int32_t>(t.ccw ? h - 1 - dx0 : dx0));
      for (int32_t c0 = tc; c0 < tc1; c0 += kTurnBlock3) {
        BYTE* d = RowAt(dst, static_cast<int32_t>(t.DestY(c0, 0))) + static_cast<ptrdiff_t>(dx0) * 3;
        TurnBlockVbmi3(s + static_cast<ptrdiff_t>(c0) * 3, sstride, rows, d, dstride, std::min(kTurnBlock3, tc1 - c0),
                       stage, o);
      }
      dx0 += rows;
    }
    progress.Advance(tc1 - tc);
  }
  _mm_sfence();  // the streamed lines are in memory before anyone reads the picture
}
#endif

template <int BPP>
void TurnBytes(const ImagePtr* src, ImagePtr* dst, const Turn& t, Progress& progress) {
#ifdef QEL_OPS_X86
  if constexpr (BPP == 1 || BPP == 2 || BPP == 4) {
    if (HaveAvx512()) return TurnBlocksAvx512<BPP>(src, dst, t, progress);
  } else if constexpr (BPP == 3) {
    if (HaveVbmi()) return TurnVbmi3(src, dst, t, progress);
  }
#endif
  if constexpr (BPP > 0) {
    TurnBlocks<BPP>(src, dst, t, progress);
  } else {
    TurnRect<0>(src, dst, t, 0, src->size[0], 0, src->size[1]);
    progress.Advance(src->size[0]);
  }
}

// Sub-byte depths other than 1 bit, one sample at a time in cache-sized blocks.
void TurnSamples(const ImagePtr* src, ImagePtr* dst, const Turn& t, Progress& progress) {
  constexpr int32_t kBlock = 256;
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  const int32_t bits = src->bitsPerPixel;
  for (int32_t c0 = 0; c0 < w; c0 += kBlock) {
    const int32_t c1 = std::min(w, c0 + kBlock);
    for (int32_t r0 = 0; r0 < h; r0 += kBlock) {
      const int32_t r1 = std::min(h, r0 + kBlock);
      for (int32_t c = c0; c < c1; ++c) {
        BYTE* drow = RowAt(dst, static_cast<int32_t>(t.DestY(c, 0)));
        for (int32_t r = r0; r < r1; ++r) CopySample(RowAt(src, r), c, drow, t.DestX(c, r), bits);
      }
    }
    progress.Advance(c1 - c0);
  }
}

#ifdef QEL_OPS_X86
// 1-bit pictures with AVX-512 and GFNI. A destination byte is eight source rows' pixels of one
// column, so eight source rows and one source byte meet in an 8 x 8 bit matrix that one affine
// step turns once its eight bytes share a 64-bit lane. A tile is 512 source rows (one 64-byte
// line of every destination row) by one 64-byte line of each, turned in three stages of byte
// interleaves in 64-byte registers, each swapping three bits of a byte's place with three bits
// of its register's: eight rows' lines into lanes of eight rows; eight lanes' results into
// registers whose bytes come from eight row groups; eight of those into whole destination lines.
namespace turnbits {

// Bands of 512 source rows turned together, so that each destination row gets four lines in a
// row (streamed lines of 64 bytes each in a different row go out at half the speed), and
// source lines read per visit to a row, their 512 KB of tiles kept in the second-level cache.
// Measured: four read a few percent faster than two, and two faster than one. Sixteen, whose
// 2 MB of tiles spill to the last level, turn 2-5% faster while other work holds up memory,
// but 4-14% slower where memory keeps up with the turn.
constexpr int kBands = 4;
constexpr int kLines = 4;
constexpr size_t kTileBytes = 64 * 8 * 64;  // [row group][register] of 64-byte lines

// The tiles a picture of `lines` source lines a row and `bands` destination lines a row uses.
constexpr size_t ScratchBytes(int64_t lines, int64_t bands) {
  const int64_t nl = std::min<int64_t>(kLines, lines), nb = std::min<int64_t>(kBands, bands);
  return static_cast<size_t>(std::max<int64_t>(0, (nl - 1) * kBands + nb)) * kTileBytes;
}

// Three rounds of byte interleaves in each 128-bit lane. In: x[m] (m = 4 m2 + 2 m1 + m0) with byte
// p (p = 8 p3 + 4 p2 + 2 p1 + p0) in each lane. Out: x[4 p3 + 2 p2 + p1] byte 8 p0 + m.
__attribute__((target(QEL_OPS_VBMI_GFNI))) inline void Interleave(__m512i* x) {
  __m512i y[8], z[8];
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    y[m] = _mm512_unpacklo_epi8(x[m], x[m + 4]);
    y[m + 4] = _mm512_unpackhi_epi8(x[m], x[m + 4]);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 8; h += 4) {
#pragma GCC unroll 2
    for (int m = 0; m < 2; ++m) {
      z[h + m] = _mm512_unpacklo_epi8(y[h + m], y[h + m + 2]);
      z[h + 2 + m] = _mm512_unpackhi_epi8(y[h + m], y[h + m + 2]);
    }
  }
#pragma GCC unroll 4
  for (int h = 0; h < 8; h += 2) {
    x[h] = _mm512_unpacklo_epi8(z[h], z[h + 1]);
    x[h + 1] = _mm512_unpackhi_epi8(z[h], z[h + 1]);
  }
}

// First stage: line `at` of eight source rows into tile[j] for j = 0..7: lane q = 4 s5 + 2 s4 + s0
// of register j = 4 s3 + 2 s2 + s1 holds source byte s = 32 s5 + ... + s0 of the line of every
// row, row m at byte m. The affine step that turns these 8 x 8 bit matrices waits for the second
// stage: done here, it made the reads, which this stage waits on, slower (measured).
__attribute__((target(QEL_OPS_VBMI_GFNI))) inline void TurnRows(const BYTE* const* rows, int32_t at, __mmask64 mask,
                                                                __m512i* tile) {
  __m512i x[8];
  if (mask == ~__mmask64{0}) {
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) x[m] = _mm512_loadu_si512(rows[m] + at);
  } else {
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) x[m] = _mm512_maskz_loadu_epi8(mask, rows[m] + at);
  }
  Interleave(x);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) tile[j] = x[j];
}

// Second stage: register j of eight row groups a = 8 A + n (from[8 n]), each lane's matrix turned
// (lane byte i: the byte's pixel i across the eight rows), into to[k] for k = 4 s0 + 2 i2 + i1,
// which holds, at byte 8 i0 + n of lane 2 s5 + s4, pixel i = 4 i2 + 2 i1 + i0.
__attribute__((target(QEL_OPS_VBMI_GFNI))) inline void TurnGroups(const __m512i* from, __m512i* to) {
  // Each lane's source byte m is its row's pixel for bit 7 - m of each destination byte.
  const __m512i columns = _mm512_set1_epi64(0x0102040810204080);
  __m512i x[8];
#pragma GCC unroll 8
  for (int n = 0; n < 8; ++n) x[n] = _mm512_gf2p8affine_epi64_epi8(columns, from[8 * n], 0);
  Interleave(x);
#pragma GCC unroll 8
  for (int n = 0; n < 8; ++n) to[n] = x[n];
}

// Third stage: t[8 A] for A = 0..7 (one k of the second stage's eight blocks) into eight
// destination lines, out[4 i0 + 2 s4 + s5], byte a = 8 A + n of each.
__attribute__((target(QEL_OPS_VBMI_GFNI))) inline void TurnLanes(const __m512i* t, __m512i* out) {
  __m512i u[8], v[8];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    v[c] = _mm512_unpacklo_epi64(t[16 * c], t[16 * c + 8]);
    v[4 + c] = _mm512_unpackhi_epi64(t[16 * c], t[16 * c + 8]);
  }
#pragma GCC unroll 4
  for (int p = 0; p < 8; p += 2) {
    u[p] = _mm512_shuffle_i64x2(v[p], v[p + 1], 0x88);
    u[p + 1] = _mm512_shuffle_i64x2(v[p], v[p + 1], 0xDD);
  }
  // u[4 i0 + 2 A2 + s4] -> out[4 i0 + 2 s4 + s5]
#pragma GCC unroll 2
  for (int h = 0; h < 8; h += 4) {
#pragma GCC unroll 2
    for (int s4 = 0; s4 < 2; ++s4) {
      out[h + 2 * s4] = _mm512_shuffle_i64x2(u[h + s4], u[h + 2 + s4], 0x88);
      out[h + 2 * s4 + 1] = _mm512_shuffle_i64x2(u[h + s4], u[h + 2 + s4], 0xDD);
    }
  }
}

}  // namespace turnbits

__attribute__((target(QEL_OPS_VBMI_GFNI))) void TurnBitsGfni(const ImagePtr* src, ImagePtr* dst, const Turn& t,
                                                             Progress& progress, const BYTE* zero, BYTE* scratch) {
  using namespace turnbits;
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  const int32_t used = (w + 7) / 8;  // source bytes with pixels
  const int32_t lines = (used + 63) / 64;
  const int32_t lineBytes = dst->rowBytes;
  const int32_t bands = (lineBytes + 63) / 64;
  // Destination row of source column x: first + x * step.
  BYTE* const first = RowAt(dst, static_cast<int32_t>(t.DestY(0, 0)));
  const int64_t step = t.ccw ? lineBytes : -static_cast<int64_t>(lineBytes);
  const bool streamed = (reinterpret_cast<uintptr_t>(dst->pixels) & 63) == 0 && lineBytes % 64 == 0;
  // [line * kBands + band][row group][j]: a row group's eight results side by side (their
  // registers 4 KB apart would share first-level cache sets and stall on address aliasing).
  using Tile = __m512i(*)[64][8];
  const Tile tiles = reinterpret_cast<Tile>(scratch);
  std::array<const BYTE*, 512 * kBands> rows;
  for (int32_t b0 = 0; b0 < bands; b0 += kBands) {
    const int nb = std::min(kBands, bands - b0);
    for (int32_t k = 0; k < 512 * kBands; ++k) {
      const int64_t dx = static_cast<int64_t>(b0) * 512 + k;  // destination pixel of this row
      rows[k] = dx < h ? RowAt(src, static_cast<int32_t>(t.ccw ? h - 1 - dx : dx)) : zero;
    }
    const int32_t left = lineBytes - 64 * b0;
    for (int32_t L0 = 0; L0 < lines; L0 += kLines) {
      const int nl = std::min(kLines, lines - L0);
      // Reading the rows a few lines at a time, turning and writing in separate phases, runs
      // faster than overlapping them (measured: memory serves reads and streamed writes better
      // in bulk).
      for (int i = 0; i < 64 * nb; ++i) {
        // Row groups in the order of their addresses, which memory serves faster.
        const int g = t.ccw ? 64 * nb - 1 - i : i;
        for (int l = 0; l < nl; ++l) {
          const int32_t n = std::min(64, used - 64 * (L0 + l));
          const __mmask64 mask = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
          TurnRows(&rows[8 * g], 64 * (L0 + l), mask, tiles[l * kBands + (g >> 6)][g & 63]);
        }
      }
      for (int l = 0; l < nl; ++l) {
        const int64_t x0 = static_cast<int64_t>(L0 + l) * 512;
        for (int j = 0; j < 8; ++j) {
          // The second stage of register j of each band, kept in the first-level cache for
          // the third.
          alignas(64) __m512i turned[kBands][64];
          for (int b = 0; b < nb; ++b)
            for (int A = 0; A < 8; ++A) TurnGroups(&tiles[l * kBands + b][8 * A][j], &turned[b][8 * A]);
          for (int k = 0; k < 8; ++k) {
            BYTE* d[8];
            bool live[8];
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
              const int s = (r & 1) << 5 | (r >> 1 & 1) << 4 | j << 1 | k >> 2;  // source byte
              const int64_t x = x0 + 8 * s + ((k & 3) << 1 | r >> 2);
              live[r] = x < w;
              d[r] = first + x * step + 64 * b0;
            }
            for (int b = 0; b < nb; ++b) {
              __m512i o[8];
              TurnLanes(&turned[b][k], o);
              const int32_t n = std::min(64, left - 64 * b);
              if (n == 64 && streamed) {
#pragma GCC unroll 8
                for (int r = 0; r < 8; ++r)
                  if (live[r]) _mm512_stream_si512(reinterpret_cast<__m512i*>(d[r] + 64 * b), o[r]);
              } else {
                const __mmask64 mask = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
#pragma GCC unroll 8
                for (int r = 0; r < 8; ++r)
                  if (live[r]) _mm512_mask_storeu_epi8(d[r] + 64 * b, mask, o[r]);
              }
            }
          }
        }
      }
    }
    progress.Advance(static_cast<int64_t>(w) * (b0 + nb) / bands - static_cast<int64_t>(w) * b0 / bands);
  }
  _mm_sfence();  // the streamed lines are in memory before anyone reads the picture
}
#endif

#ifdef QEL_OPS_X86
constexpr bool kTurnBitsWritesRows = true;  // every byte of each turned row, fill included
#else
constexpr bool kTurnBitsWritesRows = false;  // bit by bit into a cleared picture
#endif

// 1-bit pictures, with the GFNI kernel above where the processor has it. Otherwise sixteen source
// rows at a time, 16 bytes (128 columns) of each, are transposed as bytes so that one register
// holds the same byte of all sixteen rows; its top bits are then one destination column's sixteen
// pixels, taken out with a mask, and a shift brings up the next column. The masks of 512 rows are
// gathered per destination row in a small buffer and written out as whole lines: stored one by
// one into the picture, each would wait for its line.
void TurnBits(const ImagePtr* src, ImagePtr* dst, const Turn& t, Progress& progress) {
#ifdef QEL_OPS_X86
  constexpr int32_t kGroupRows = 16;
  constexpr int32_t kBlockGroups = 32;  // 512 rows: 64 bytes of each destination row
  constexpr int32_t kBandBytes = 32;    // 256 columns: 256 destination rows
  constexpr int32_t kLine = 2 * kBlockGroups;
  const int32_t w = src->size[0];
  const int32_t h = src->size[1];
  const int32_t used = (w + 7) / 8;
  const int32_t groups = (h + kGroupRows - 1) / kGroupRows;
  std::vector<BYTE> zero;
  std::unique_ptr<BYTE[]> stage;  // written before it is read
  std::vector<const BYTE*> lanes;
  try {
    zero.assign(static_cast<size_t>(src->rowBytes) + kBandBytes, 0);
    stage = std::make_unique_for_overwrite<BYTE[]>(
        (HaveVbmiGfni() ? turnbits::ScratchBytes((used + 63) / 64, (dst->rowBytes + 63) / 64)
                        : static_cast<size_t>(8 * kBandBytes) * kLine) +
        64);
    lanes.resize(static_cast<size_t>(kBlockGroups) * kGroupRows);
  } catch (const std::bad_alloc&) {
    // Too little memory for the buffers: the plain turn needs none, but sets bits into
    // zeros (the picture came uncleared).
    std::memset(dst->pixels, 0, static_cast<size_t>(dst->rowBytes) * dst->size[1]);
    TurnSamples(src, dst, t, progress);
    return;
  }
  // Line-aligned, so that the copy-out can stream.
  BYTE* const staged = stage.get() + ((64 - (reinterpret_cast<uintptr_t>(stage.get()) & 63)) & 63);
  if (HaveVbmiGfni()) return TurnBitsGfni(src, dst, t, progress, zero.data(), staged);
  alignas(16) BYTE tail[kGroupRows][16];
  for (int32_t g0 = 0; g0 < groups; g0 += kBlockGroups) {
    const int32_t g1 = std::min(groups, g0 + kBlockGroups);
    // Lane L of group g holds destination pixel 16g + 7 - L (L < 8) or 16g + 23 - L, so that the
    // mask's low byte is the first destination byte with its leftmost pixel in the top bit.
    for (int32_t g = g0; g < g1; ++g) {
      for (int32_t L = 0; L < kGroupRows; ++L) {
        const int64_t dx = static_cast<int64_t>(g) * kGroupRows + (L < 8 ? 7 - L : 23 - L);
        const int64_t r = t.ccw ? h - 1 - dx : dx;
        lanes[static_cast<size_t>(g - g0) * kGroupRows + L] =
            (r >= 0 && r < h) ? RowAt(src, static_cast<int32_t>(r)) : zero.data();
      }
    }
    for (int32_t kb = 0; kb < used; kb += kBandBytes) {
      const int32_t columns = std::min(w - kb * 8, 8 * kBandBytes);
      for (int32_t g = g0; g < g1; ++g) {
        const BYTE* const* lane = &lanes[static_cast<size_t>(g - g0) * kGroupRows];
        BYTE* const at = staged + 2 * (g - g0);
        for (int32_t q = 0; q * 128 < columns; ++q) {
          const int32_t kq = kb + 16 * q;
          __m128i v[kGroupRows];
          if (kq + 16 <= src->rowBytes) {
#pragma GCC unroll 16
            for (int32_t L = 0; L < kGroupRows; ++L)
              v[L] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane[L] + kq));
          } else {
            const int32_t n = src->rowBytes - kq;
            for (int32_t L = 0; L < kGroupRows; ++L) {
              std::memset(tail[L], 0, 16);
              std::memcpy(tail[L], lane[L] + kq, static_cast<size_t>(n));
              v[L] = _mm_load_si128(reinterpret_cast<const __m128i*>(tail[L]));
            }
          }
          TransposeRegisters<1>(v);
          const int32_t cq = std::min(columns - 128 * q, 128);
          BYTE* const column = at + static_cast<size_t>(128 * q) * kLine;
          for (int32_t k = 0; k * 8 < cq; ++k) {
            __m128i x = v[k];
            const int32_t n = std::min(8, cq - k * 8);
            for (int32_t i = 0; i < n; ++i) {
              const uint16_t m = static_cast<uint16_t>(_mm_movemask_epi8(x));
              std::memcpy(column + static_cast<size_t>(k * 8 + i) * kLine, &m, 2);
              x = _mm_add_epi8(x, x);
            }
          }
        }
      }
      const int32_t bytes = 2 * (g1 - g0);
      for (int32_t c = 0; c < columns; ++c) {
        BYTE* d = RowAt(dst, static_cast<int32_t>(t.DestY(kb * 8 + c, 0))) + 2 * static_cast<int64_t>(g0);
        const BYTE* from = staged + static_cast<size_t>(c) * kLine;
        if (bytes == kLine) {
          StoreLine<kLine>(d, from);
        } else {
          std::memcpy(d, from, static_cast<size_t>(bytes));
        }
      }
    }
    progress.Advance(static_cast<int64_t>(w) * (g1 - g0) / groups);
  }
  _mm_sfence();  // the streamed lines are in memory before anyone reads the picture
#else
  TurnSamples(src, dst, t, progress);
#endif
}

int32_t TurnTiled(ImagePtr* src, ImagePtr* dst, const Turn& t) {
  const TileParams tp = image_get_tile_params();
  const int32_t tw = tp.tileWidth;
  const int32_t tr = tp.tileRows;
  const int32_t trb = tp.tileRowBytes;
  const size_t tileBytes = static_cast<size_t>(trb) * tr;
  std::vector<BYTE> out;
  try {
    out.resize(tileBytes);
  } catch (const std::bad_alloc&) {
    ImageReportAllocFailure();
    return 0;
  }
  const int32_t sw = src->size[0];
  const int32_t sh = src->size[1];
  const int32_t dw = dst->size[0];
  const int32_t dh = dst->size[1];
  const BYTE outside = dst->polarity ? 0x00 : 0xFF;
  Progress progress(static_cast<int64_t>(dst->tilesAcross) * dst->tilesDown, 10);
  for (int32_t dtr = 0; dtr < dst->tilesDown; ++dtr) {
    for (int32_t dtc = 0; dtc < dst->tilesAcross; ++dtc) {
      std::fill(out.begin(), out.end(), outside);
      // The source rectangle this destination tile draws on, in tile indexes; fetched once so
      // that the pointers stay valid (the cache holds far more than the four tiles at a time).
      const int32_t dx0 = dtc * tw;
      const int32_t dx1 = std::min(dw, dx0 + tw) - 1;
      const int32_t dy0 = dtr * tr;  // destination tile-space rows are picture rows (tilesTopDown 0)
      const int32_t dy1 = std::min(dh, dy0 + tr) - 1;
      if (dx1 < dx0 || dy1 < dy0) continue;
      for (int32_t dy = dy0; dy <= dy1; ++dy) {
        BYTE* orow = out.data() + static_cast<size_t>(dy - dy0) * trb;
        for (int32_t dx = dx0; dx <= dx1; ++dx) {
          // Inverse of the turn: counterclockwise dest (h-1-r, c) <- src (c, r).
          const int32_t sx = t.ccw ? dy : sw - 1 - dy;
          const int32_t sy = t.ccw ? sh - 1 - dx : dx;
          const int32_t ty = (src->tilesTopDown & 1) ? sh - 1 - sy : sy;
          const BYTE* tile = src->GetRawTile(sx / tw, ty / tr);
          if (!tile) continue;
          const bool on = GetBit(tile + static_cast<size_t>(ty % tr) * trb, sx % tw);
          SetBit(orow, dx - dx0, on);
        }
      }
      dst->SetRawTile(dtc, dtr, out.data());
      progress.Advance();
    }
  }
  return 1;
}

// ---- Colour helpers -------------------------------------------------------------------------

struct Rgba {
  int32_t r = 0, g = 0, b = 0, a = 0;
};

inline Rgba Get(const ImagePtr* p, int32_t rowOffset, int32_t x) {
  Rgba c;
  image_get_pixel(p, rowOffset, x, c.r, c.g, c.b, c.a);
  return c;
}

inline void Put(ImagePtr* p, int32_t rowOffset, int32_t x, const Rgba& c) {
  image_put_pixel(p, rowOffset, x, c.r, c.g, c.b, c.a);
}

// Visits every pixel, rows from stored row 0 upwards.
template <typename F>
void ForEachPixel(ImagePtr* p, F&& f) {
  // The callback gets the row's byte offset, the column and a running pixel number. That number is
  // 64-bit because it indexes the float planes, and it counts pixels without row padding.
  for (int32_t y = 0; y < p->size[1]; ++y) {
    const int32_t off = RowOffset(p, y);
    for (int32_t x = 0; x < p->size[0]; ++x) f(off, x, static_cast<int64_t>(y) * p->size[0] + x);
  }
}

}  // namespace

// ---- ImageOps -------------------------------------------------------------------------------

ImageOps::ImageOps(const Image* other) : Image(other) {}

ImageOps::~ImageOps() = default;

int32_t ImageOps::GetType() const { return kImageTypeOps; }

bool ImageOps::IsKindOf(int32_t code) const { return code == kImageTypeOps || Image::IsKindOf(code); }

void ImageOps::SetFillColour(int32_t red, int32_t green, int32_t blue) {
  fillRed = red;
  fillGreen = green;
  fillBlue = blue;
}

float* ImageOps::RgbToHsi() {
  ImagePtr* p = image;
  if (!HasColourPixels(p)) return nullptr;
  const int64_t n = Area(p);
  // Three planes of n floats follow each other: intensity, saturation, hue. The caller frees them
  // with delete[]. The extra element keeps the size above zero for an empty picture.
  float* planes = new (std::nothrow) float[static_cast<size_t>(3 * n + 1)];
  if (!planes) return nullptr;
  const float s = 1.0f / static_cast<float>(p->levels - 1);
  float* pi = planes;
  float* ps = planes + n;
  float* ph = planes + 2 * n;
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t k) {
    const Rgba c = Get(p, off, x);
    const float r = c.r * s;
    const float g = c.g * s;
    const float b = c.b * s;
    const float sum = r + g + b;
    pi[k] = sum * 0.33333334f;
    // Grey is tested on the integers before any division: black would make sum 0, and any grey
    // would make den 0. Hue has no meaning there and is stored as 0.
    if (c.r == c.g && c.g == c.b) {
      ps[k] = 0.0f;
      ph[k] = 0.0f;
      return;
    }
    ps[k] = 1.0f - std::min({r, g, b}) * 3.0f / sum;
    const float den = std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
    // Rounding can carry the quotient just past +-1, where arccos has no value.
    const float q = std::clamp((r - g / 2 - b / 2) / den, -1.0f, 1.0f);
    float h = static_cast<float>(std::acos(q) * 180.0 / kPi);
    // Arccos covers just 0 to 180 degrees, so hues on the blue side are mirrored. Pure blue has q
    // = -0.5, which is 120 degrees, and becomes 240.
    if (b > g) h = 360.0f - h;
    ph[k] = h;
  });
  return planes;
}

int32_t ImageOps::HsiToRgb(const float* planes, const int32_t size[2]) {
  if (!planes || !size || size[0] < 0 || size[1] < 0) return 0;
  ImagePtr* p = image;
  if (!HasColourPixels(p)) return 0;
  // Planes of another size replace the held picture by a new, zero-filled one of the same depth
  // and layout, so former alpha values are gone in that case. If the allocation fails, the held
  // picture stays as it was.
  if (size[0] != p->size[0] || size[1] != p->size[1]) {
    ImagePtr* fresh = NewPicture(size[0], size[1], p->bitsPerPixel, p->layout, p);
    if (!fresh) return 0;
    Attach(fresh);
    p = image;
  }
  const int64_t n = Area(p);
  const float* pi = planes;
  const float* ps = planes + n;
  const float* ph = planes + 2 * n;
  const double m = p->levels - 1;
  const double rad = kPi / 180.0;
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t k) {
    const double i = pi[k];
    const double s = ps[k];
    double h = ph[k];
    double r = 0, g = 0, b = 0;
    if (i == 0) {
      // black
    } else if (s == 0) {
      r = g = b = i;
    } else {
      if (h < 0) h += 360.0;
      // Brings any finite hue into 0 up to 360. For -400 the line above gives -40, and the inner
      // remainder plus 360 then gives 320.
      if (h >= 360.0 || h < 0) h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
      // The three sectors of 120 degrees use one formula with the channels moved round; the
      // channel opposite the sector gets the smallest share, (1 - s) / 3. The three shares add up
      // to 1. For s = 1 and h = 240, the second sector gives g = 0, r = 0 and b = 1.
      if (h <= 120.0) {
        r = (1 + s * std::cos(h * rad) / std::cos((60 - h) * rad)) / 3;
        b = (1 - s) / 3;
        g = 1 - r - b;
      } else if (h <= 240.0) {
        h -= 120.0;
        g = (1 + s * std::cos(h * rad) / std::cos((60 - h) * rad)) / 3;
        r = (1 - s) / 3;
        b = 1 - r - g;
      } else {
        h -= 240.0;
        b = (1 + s * std::cos(h * rad) / std::cos((60 - h) * rad)) / 3;
        g = (1 - s) / 3;
        r = 1 - g - b;
      }
      // Intensity is the mean of the channels, so 3 * i is their sum, and each share is scaled by
      // it.
      r *= 3 * i;
      g *= 3 * i;
      b *= 3 * i;
    }
    Rgba c = Get(p, off, x);  // keeps alpha
    // Saturate: a colour outside the gamut (raised intensity) must not wrap round to a dark one.
    c.r = ClampByte(r * m);
    c.g = ClampByte(g * m);
    c.b = ClampByte(b * m);
    Put(p, off, x, c);
  });
  return 1;
}

int32_t ImageOps::RgbToYCbCr() {
  ImagePtr* p = image;
  if (!HasColourPixels(p)) return 0;
  // Rounded, not cut: cutting both ways drifts colours by up to 3 levels per round trip.
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    const double r = c.r, g = c.g, b = c.b;
    // Y, Cb and Cr are stored in place of red, green and blue. Nothing in the picture records
    // this, so the caller must remember which form it holds. Red (255, 0, 0) becomes (76, 85,
    // 255), where Cr is rounded to 256 and then clamped.
    c.r = RoundByte(0.299 * r + 0.587 * g + 0.114 * b);
    c.g = RoundByte(128 - 0.16874 * r - 0.33126 * g + 0.5 * b);
    c.b = RoundByte(128 + 0.5 * r - 0.41869 * g - 0.08131 * b);
    Put(p, off, x, c);
  });
  return 1;
}

int32_t ImageOps::YCbCrToRgb() {
  ImagePtr* p = image;
  if (!HasColourPixels(p)) return 0;
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    // Takes the 128 off again that centres Cb and Cr. The triple (76, 85, 255) gives 254.05, 0.1
    // and -0.2, so it comes back as (254, 0, 0): rounding and clamping can still cost a level.
    const double y = c.r, cb = c.g - 128.0, cr = c.b - 128.0;
    c.r = RoundByte(y + 1.402 * cr);
    c.g = RoundByte(y - 0.34414 * cb - 0.71414 * cr);
    c.b = RoundByte(y + 1.772 * cb);
    Put(p, off, x, c);
  });
  return 1;
}

int32_t ImageOps::ToGrey() {
  ImagePtr* p = image;
  if (!HasColourPixels(p) || p->bitsPerPixel < 24) return 0;
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    // The weighted sum is cut, not rounded. The picture keeps its layout, depth and alpha, with
    // equal values in the three colour channels.
    c.r = c.g = c.b = ToWhole(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    Put(p, off, x, c);
  });
  return 1;
}

namespace {

// Replaces the held picture by a 1-bit picture of the same size whose bits are set where the test
// holds. The test sees the old pixels, so the mask is attached after the loop; attaching it
// earlier could destroy the picture still being read. When the mask cannot be allocated, the held
// picture stays.
template <typename Test>
int32_t MakeMask(ImageOps& ops, Test&& set) {
  ImagePtr* p = ops.GetImage();
  if (!HasColourPixels(p) || p->bitsPerPixel < 24) return 0;
  ImagePtr* mask = NewPicture(p->size[0], p->size[1], 1, kImageLayoutGrey, nullptr);
  if (!mask) return 0;
  for (int32_t y = 0; y < p->size[1]; ++y) {
    const int32_t off = RowOffset(p, y);
    BYTE* mrow = RowAt(mask, y);
    for (int32_t x = 0; x < p->size[0]; ++x) SetBit(mrow, x, set(Get(p, off, x)));
  }
  ops.Attach(mask);
  return 1;
}

}  // namespace

int32_t ImageOps::MaskNonBlack() {
  return MakeMask(*this, [](const Rgba& c) { return c.r != 0 || c.g != 0 || c.b != 0; });
}

int32_t ImageOps::MaskColour(int32_t red, int32_t green, int32_t blue) {
  // The bit is set where a pixel differs from the colour by more than 4 in at least one channel,
  // so the colour itself reads 0 in the mask. For a red of 100, values 96 to 104 match. The limits
  // are computed in 64 bits because the arguments may be near the ends of int32_t.
  auto far = [](int32_t v, int32_t c) { return v < static_cast<int64_t>(c) - 4 || v > static_cast<int64_t>(c) + 4; };
  return MakeMask(*this, [&](const Rgba& c) { return far(c.r, red) || far(c.g, green) || far(c.b, blue); });
}

int32_t ImageOps::SetAlphaInRange(const float range[2], float alpha) {
  ImagePtr* p = image;
  if (!range || !HasColourPixels(p) || !HasAlpha(p)) return 0;
  const double m = p->levels - 1;
  // The limits are fractions of the top level and are rounded, whereas alpha is cut. With 256
  // levels, 0.5 gives 128 as a limit but 127 as alpha. Both limits are inclusive, and a pixel
  // changes when its three colour channels all lie within them.
  const int32_t lo = ToWhole(m * range[0] + 0.5);
  const int32_t hi = ToWhole(m * range[1] + 0.5);
  const int32_t a = ToWhole(m * alpha);
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    auto in = [&](int32_t v) { return v >= lo && v <= hi; };
    if (in(c.r) && in(c.g) && in(c.b)) {
      c.a = a;
      Put(p, off, x, c);
    }
  });
  return 1;
}

int32_t ImageOps::SetAlpha(float alpha) {
  ImagePtr* p = image;
  if (!HasColourPixels(p) || !HasAlpha(p)) return 0;
  const int32_t a = ToWhole((p->levels - 1) * static_cast<double>(alpha));
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    c.a = a;
    Put(p, off, x, c);
  });
  return 1;
}

int32_t ImageOps::MapIntensity(IntensityMap f) {
  ImagePtr* p = image;
  if (!f || !HasColourPixels(p)) return 0;
  const int32_t levels = p->levels;
  const int32_t top = levels - 1;
  std::vector<int32_t> table;
  try {
    table.resize(static_cast<size_t>(levels));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The function is called once per level, not per pixel, and its results are held to the valid
  // levels, so a result of 300 with 256 levels counts as 255.
  for (int32_t i = 0; i < levels; ++i) table[i] = std::clamp(ToWhole(f(static_cast<float>(i))), 0, top);
  float* planes = RgbToHsi();
  if (!planes) return 0;
  const int64_t n = Area(p);
  const double m = top;
  for (int64_t k = 0; k < n; ++k) {
    // Rounds the intensity to the nearest level to index the table: with 256 levels, 0.5 gives
    // 128. The saturation and hue planes are left alone, so the mapping changes brightness while
    // it keeps the colour.
    const int32_t i = std::clamp(ToWhole(planes[k] * m + 0.5), 0, top);
    planes[k] = static_cast<float>(table[i] / m);
  }
  const int32_t size[2] = {p->size[0], p->size[1]};
  // The size equals the picture's own, so HsiToRgb writes into the held picture and does not
  // replace it. The planes belong to this function and are freed whatever the result.
  const int32_t ok = HsiToRgb(planes, size);
  delete[] planes;
  return ok;
}

int32_t ImageOps::Combine(const Image* other, CombineFunction f) {
  ImagePtr* p = image;
  const ImagePtr* q = other ? other->GetImage() : nullptr;
  if (!f || !HasColourPixels(p) || !HasColourPixels(q)) return 0;
  // Reading the other picture at this picture's coordinates needs the same shape.
  if (q->size[0] != p->size[0] || q->size[1] != p->size[1] || q->layout != p->layout ||
      q->bitsPerPixel != p->bitsPerPixel) {
    return 0;
  }
  // The result wraps to eight bits and is not clamped here: a sum of 200 and 100 gives 300, which
  // is stored as 44, and -1 becomes 255.
  auto mix = [&](int32_t a, int32_t b) { return ToWhole(f(static_cast<float>(a), static_cast<float>(b))) & 0xFF; };
  ForEachPixel(p, [&](int32_t off, int32_t x, int64_t) {
    Rgba c = Get(p, off, x);
    // The callback gets a byte offset of this picture, so the row number is recovered by division
    // and turned into an offset of the other. The maximum guards against dividing by 0. Alpha
    // stays that of this picture.
    const Rgba o = Get(q, RowOffset(q, off / std::max(p->rowBytes, 1)), x);
    c.r = mix(c.r, o.r);
    c.g = mix(c.g, o.g);
    c.b = mix(c.b, o.b);
    Put(p, off, x, c);
  });
  return 1;
}

int32_t ImageOps::Geometric(int32_t code, float angle) {
  switch (code) {
    case 0:
      Rotate(angle);
      return 0;
    case 1:
      Shear(angle, true);
      return 0;
    case 2:
      Shear(angle, false);
      return 0;
    case 3:
      return Flip(true);
    case 4:
      return Flip(false);
    default:
      image_write_text(ImageTextStream::Err, "Geometrical operation requested not currently supported\n");
      return 0;
  }
}

void ImageOps::Rotate(float angle) {
  if (!image || !std::isfinite(angle)) return;
  double a = std::fmod(static_cast<double>(angle), 360.0);  // into (-360, 360)
  if (a == 0) return;
  const int32_t quarters = static_cast<int32_t>(std::fabs(a) / 90.0);
  const bool rest = std::fabs(a) - quarters * 90.0 != 0;
  // The angle is split into quarter turns, which move pixels exactly, and a rest under 90 degrees,
  // which is resampled. For 200 degrees there are two quarter turns and a rest of 20, so the
  // status gets 10 / 3 = 3 steps. The divisor is at least 1 because an angle of 0 has already
  // returned.
  image_status("Rotating ...", 10 / (quarters + (rest ? 1 : 0)));
  while (a >= 90.0) {
    // Each successful quarter turn has already replaced the held picture, so a failure here leaves
    // the turns made so far in place.
    if (!Rotate90(true)) return image_done();
    a -= 90.0;
  }
  while (a <= -90.0) {
    if (!Rotate90(false)) return image_done();
    a += 90.0;
  }
  // Read again because the quarter turns attach new pictures. Tiled pictures, and others without
  // colour access, end here with the quarter turns alone.
  ImagePtr* p = image;
  if (a == 0 || !HasColourPixels(p)) return image_done();

  const float rad = static_cast<float>(a * kPi / 180.0);
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  const int32_t w = p->size[0];
  const int32_t h = p->size[1];
  // The bounding box of the turned picture: 100 x 50 at 30 degrees gives 86.6 + 25, cut to 111, by
  // 50 + 43.3, cut to 93.
  const int64_t W = static_cast<int64_t>(std::fabs(c) * w + std::fabs(s) * h);
  const int64_t H = static_cast<int64_t>(std::fabs(s) * w + std::fabs(c) * h);
  ImagePtr* d = NewPicture(W, H, p->bitsPerPixel, p->layout, p);
  if (!d) return image_done();

  const int32_t cx = w / 2, cy = h / 2;
  // Half the growth on each side puts the old centre at the centre of the new picture.
  const int32_t dx = static_cast<int32_t>((W - w) / 2), dy = static_cast<int32_t>((H - h) / 2);
  const bool bits = p->bitsPerPixel == 1 && p->layout == kImageLayoutGrey;
  const bool alpha = HasAlpha(p);
  const Rgba fill{fillRed, fillGreen, fillBlue, 0};
  Progress progress(H, 10);
  for (int32_t j = 0; j < H; ++j) {
    const int32_t doff = RowOffset(d, j);
    BYTE* drow = RowAt(d, j);
    const float Y = static_cast<float>(j - dy - cy);
    for (int32_t i = 0; i < W; ++i) {
      const float X = static_cast<float>(i - dx - cx);
      // Each destination pixel is turned back to its place in the source, so every one gets a
      // value. Pushing source pixels forward would leave holes.
      const float sx = X * c + Y * s + cx;
      const float sy = Y * c - X * s + cy;
      // floor, not truncation: a position just left of column 0 is outside, not a blend
      // that reaches past the picture.
      const float fx0 = std::floor(sx), fy0 = std::floor(sy);
      // The blend reads the neighbours at K + 1 and L + 1, so K may go up to w - 2 and L up to h -
      // 2; positions beyond get the fill colour. The negated form also sends NaN there.
      if (!(fx0 >= 0 && fx0 < w - 1 && fy0 >= 0 && fy0 < h - 1)) {
        if (bits) {
          SetBit(drow, i, fillRed != 0);
        } else {
          Put(d, doff, i, fill);
        }
        continue;
      }
      const int32_t K = static_cast<int32_t>(fx0), L = static_cast<int32_t>(fy0);
      const float fx = sx - fx0, fy = sy - fy0;
      // The four weights add up to 1. For fx = 0.25 and fy = 0.5 they are 0.375, 0.125, 0.375 and
      // 0.125.
      const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      if (bits) {
        const BYTE* r0 = RowAt(p, L);
        const BYTE* r1 = RowAt(p, L + 1);
        const float v = w00 * GetBit(r0, K) + w10 * GetBit(r0, K + 1) + w01 * GetBit(r1, K) + w11 * GetBit(r1, K + 1);
        // A 1-bit pixel is set when more than half of the weight falls on set bits; an exact tie
        // reads clear.
        SetBit(drow, i, v > 0.5f);
        continue;
      }
      const int32_t o0 = RowOffset(p, L), o1 = RowOffset(p, L + 1);
      const Rgba p00 = Get(p, o0, K), p10 = Get(p, o0, K + 1), p01 = Get(p, o1, K), p11 = Get(p, o1, K + 1);
      auto blend = [&](int32_t Rgba::*ch) {
        return ToWhole(w00 * (p00.*ch) + w10 * (p10.*ch) + w01 * (p01.*ch) + w11 * (p11.*ch)) & 0xFF;
      };
      Rgba out{blend(&Rgba::r), blend(&Rgba::g), blend(&Rgba::b), alpha ? blend(&Rgba::a) : 0};
      Put(d, doff, i, out);
    }
    progress.Advance();
  }
  // Attached after the loop, because until then the old picture is the source of every read.
  Attach(d);
  image_done();
}

int32_t ImageOps::Rotate90(bool counterclockwise) {
  ImagePtr* p = image;
  if (!p) return 0;
  const Turn t{counterclockwise, p->size[0], p->size[1]};
  if (IsTiled(p)) {
    ImagePtr* d = NewPicture(p->size[1], p->size[0], 1, kImageLayoutTiled, p);
    if (!d) return 0;
    if (!TurnTiled(p, d, t)) {
      d->Release();
      return 0;
    }
    Attach(d);
    return 1;
  }
  if (!HasRows(p) || p->bitsPerPixel == 0) return 0;
  // Every byte-sized pixel is written by the turn, and every byte of a 1-bit row by its block
  // kernels; other pixels are set bit by bit into zeros.
  const bool whole = p->bitsPerPixel % 8 == 0 || (p->bitsPerPixel == 1 && kTurnBitsWritesRows);
  const Fill fill = whole ? Fill::Pixels : Fill::Zeroed;
  ImagePtr* d = NewPicture(p->size[1], p->size[0], p->bitsPerPixel, p->layout, p, fill);
  if (!d) return 0;
  Progress progress(p->size[0], 10);
  if (Area(p) > 0) {
    switch (p->bitsPerPixel) {
      case 8:
        TurnBytes<1>(p, d, t, progress);
        break;
      case 16:
        TurnBytes<2>(p, d, t, progress);
        break;
      case 24:
        TurnBytes<3>(p, d, t, progress);
        break;
      case 32:
        TurnBytes<4>(p, d, t, progress);
        break;
      default:
        if (p->bitsPerPixel % 8 == 0) {
          TurnBytes<0>(p, d, t, progress);
        } else if (p->bitsPerPixel == 1) {
          TurnBits(p, d, t, progress);
        } else {
          TurnSamples(p, d, t, progress);
        }
    }
  }
  Attach(d);
  return 1;
}

void ImageOps::Shear(float angle, bool horizontal) {
  ImagePtr* p = image;
  if (!(angle > 0 && angle < 90) || !HasColourPixels(p)) return;
  const double t = std::tan(angle / 2.0 * kPi / 180.0);
  const int32_t w = p->size[0];
  const int32_t h = p->size[1];
  const int64_t W = horizontal ? static_cast<int64_t>(t * h) + w + 1 : w;
  const int64_t H = horizontal ? h : static_cast<int64_t>(w * t) + h + 1;
  ImagePtr* d = NewPicture(W, H, p->bitsPerPixel, p->layout, p);
  if (!d) return;

  const bool bilevel = p->bitsPerPixel == 1;
  const bool alpha = HasAlpha(p);
  const int32_t channels = alpha ? 4 : 3;
  const float fill[4] = {bilevel ? (fillRed ? 255.0f : 0.0f) : static_cast<float>(fillRed),
                         bilevel ? (fillRed ? 255.0f : 0.0f) : static_cast<float>(fillGreen),
                         bilevel ? (fillRed ? 255.0f : 0.0f) : static_cast<float>(fillBlue), 0.0f};
  const int64_t n = horizontal ? w : h;  // samples of a source line
  const int64_t N = horizontal ? W : H;  // samples of a destination line
  const int64_t lines = horizontal ? h : w;
  std::vector<float> src, dst;
  try {
    src.resize(static_cast<size_t>(n * channels));
    dst.resize(static_cast<size_t>(N * channels));
  } catch (const std::bad_alloc&) {
    d->Release();
    ImageReportAllocFailure();
    return;
  }
  auto srcAt = [&](int64_t line, int64_t k, int32_t& off, int32_t& x) {
    off = RowOffset(p, static_cast<int32_t>(horizontal ? line : k));
    x = static_cast<int32_t>(horizontal ? k : line);
  };
  auto dstAt = [&](int64_t line, int64_t k, int32_t& off, int32_t& x) {
    off = RowOffset(d, static_cast<int32_t>(horizontal ? line : k));
    x = static_cast<int32_t>(horizontal ? k : line);
  };
  for (int64_t line = 0; line < lines; ++line) {
    for (int64_t k = 0; k < n; ++k) {
      int32_t off, x;
      srcAt(line, k, off, x);
      const Rgba c = Get(p, off, x);
      const int32_t v[4] = {c.r, c.g, c.b, c.a};
      for (int32_t ch = 0; ch < channels; ++ch) src[ch * n + k] = static_cast<float>(v[ch]);
    }
    for (int32_t ch = 0; ch < channels; ++ch) {
      ShiftRow(src.data() + ch * n, static_cast<int32_t>(n), dst.data() + ch * N, static_cast<int32_t>(N),
               static_cast<double>(line) * t, fill[ch]);
    }
    for (int64_t k = 0; k < N; ++k) {
      int32_t off, x;
      dstAt(line, k, off, x);
      Rgba c;
      int32_t* out[4] = {&c.r, &c.g, &c.b, &c.a};
      for (int32_t ch = 0; ch < channels; ++ch) {
        const float v = dst[ch * N + k];
        *out[ch] = bilevel ? (v > 127.5f ? 255 : 0) : ToWhole(v);
      }
      Put(d, off, x, c);
    }
  }
  Attach(d);
}

int32_t ImageOps::Flip(bool mirror) {
  ImagePtr* p = image;
  if (IsTiled(p)) return FlipTiled(mirror);
  if (!HasRows(p) || p->bitsPerPixel == 0) return 0;
  image_status("Flipping ...", 10);
  const int32_t w = p->size[0];
  const int32_t h = p->size[1];
  const int32_t bits = p->bitsPerPixel;
  if (Area(p) > 0) {
    if (mirror) {
      std::vector<BYTE> scratch;
      if (bits % 8 != 0) scratch.resize(static_cast<size_t>(p->rowBytes) + 16);
      const ptrdiff_t ahead = FlipAhead(p->rowBytes);
      Progress progress(h, 10);
      for (int32_t y = 0; y < h; ++y) {
        BYTE* row = RowAt(p, y);
        if (bits == 1) {
          MirrorBitRow(row, w, scratch.data(), ahead);
        } else if (bits % 8 == 0) {
          ReversePixels(row, w, bits / 8, ahead);
        } else {
          MirrorSampleRow(row, w, bits, scratch.data(), p->rowBytes);
        }
        progress.Advance();
      }
    } else {
      const size_t rb = static_cast<size_t>(p->rowBytes);
      const ptrdiff_t ahead = FlipAhead(p->rowBytes);
      Progress progress(h / 2, 20);
      for (int32_t y = 0; y < h / 2; ++y) {
        SwapRows(RowAt(p, y), RowAt(p, h - 1 - y), rb, ahead);
        progress.Advance();
      }
    }
  }
  image_done();
  return 1;
}

int32_t ImageOps::FlipTiled(bool mirror) {
  ImagePtr* p = image;
  if (!IsTiled(p)) return 0;
  if (!mirror) {
    // Turning the picture upside down just toggles how tile rows are matched to picture rows. No
    // tile is read or rewritten, which is why neither memory nor callbacks are needed.
    p->tilesTopDown ^= 1;
    return 1;
  }
  if (!p->tileData) return 0;
  image_status("Flipping ...", 10);
  // Whole rows go through the cache so that tile seams need no special case; the bit-exact
  // switch keeps the fill bits after the last pixel of each row as they were.
  const uint8_t exact = image_set_bit_exact(1);
  std::vector<BYTE> row, scratch;
  try {
    row.resize(static_cast<size_t>(p->rowBytes) + 1);
    scratch.resize(static_cast<size_t>(p->rowBytes) + 16);
  } catch (const std::bad_alloc&) {
    // The bit-exact switch outlives this call, so both ways out after it was set must restore the
    // previous value.
    image_set_bit_exact(exact);
    return 0;
  }
  const int32_t w = p->size[0];
  Progress progress(p->size[1], 10);
  for (int32_t y = 0; y < p->size[1]; ++y) {
    const BYTE* src = p->GetRow(y, 0, 0);
    if (src) {
      // GetRow hands out one of the picture's own row buffers, so the mirroring is done on a copy
      // that PutRow can read without depending on that buffer.
      std::memcpy(row.data(), src, static_cast<size_t>(p->rowBytes));
      MirrorBitRow(row.data(), w, scratch.data());
      p->PutRow(row.data(), y, 0, w - 1, false);
    }
    progress.Advance();
  }
  image_set_bit_exact(exact);
  image_done();
  return 1;
}

// ---- Free functions -------------------------------------------------------------------------

void ShiftRow(const float* source, int32_t sourceCount, float* destination, int32_t destinationCount, double offset,
              float fill) {
  if (!destination || destinationCount <= 0) return;
  const int32_t n = source ? std::max(sourceCount, 0) : 0;
  for (int32_t j = 0; j < destinationCount; ++j) {
    const double pos = j - offset;  // NaN offsets fail both tests below and give fill
    if (!(pos > -1.0 && pos < n)) {
      destination[j] = fill;
      continue;
    }
    const double fl = std::floor(pos);
    const int32_t i = static_cast<int32_t>(fl);
    const double e = pos - fl;
    const float a = i >= 0 ? source[i] : 0.0f;
    if (e == 0) {
      destination[j] = a;
      continue;
    }
    const float b = i + 1 < n ? source[i + 1] : 0.0f;
    destination[j] = static_cast<float>(a * (1 - e) + b * e);
  }
}

namespace {

// Four output bytes (eight 4-bit pixels, leftmost in the high nibble) of one input byte, with
// each pixel's bit in bit 0 of its nibble.
struct NibbleSpread {
  uint32_t v[256];
  NibbleSpread() {
    for (int b = 0; b < 256; ++b) {
      uint32_t out = 0;
      for (int i = 0; i < 8; ++i) {
        // Pixel i goes to bit 0 of nibble 7 - i. The byte 0xA0 has pixels 0 and 2 set and becomes
        // 0x10100000.
        if (b & (0x80 >> i)) out |= 1u << (4 * (7 - i));
      }
      v[b] = out;  // most significant nibble is pixel 0
    }
  }
};
const NibbleSpread kSpread;

bool IsBilevelSource(const ImagePtr* p) { return IsFlatBilevel(p) || (IsTiled(p) && p->tileData); }

}  // namespace

void OverlayBilevel(ImagePtr* a, ImagePtr* b, ImagePtr* out) {
  if (!IsBilevelSource(a) || !IsBilevelSource(b) || !out || !out->pixels || out->bitsPerPixel != 4) return;
  // Widths must agree with the output, while a difference in height is allowed: just the rows that
  // all three pictures have are written.
  if (a->size[0] != out->size[0] || b->size[0] != out->size[0]) return;
  const int32_t rows = std::min({out->size[1], a->size[1], b->size[1]});
  const int32_t inBytes = std::min(a->rowBytes, b->rowBytes);
  for (int32_t y = 0; y < rows; ++y) {
    const BYTE* ra = a->GetRow(y, 0, 0);
    const BYTE* rb = b->GetRow(y, 0, 0);
    // When either input row is unavailable, the output row keeps its former content.
    if (!ra || !rb) continue;
    BYTE* ro = RowAt(out, y);
    // Four output bytes per input byte, cut at the end of the output row (its width decides).
    for (int32_t k = 0; k < inBytes && 4 * k < out->rowBytes; ++k) {
      // Each output pixel gets a's bit in bit 1 and b's bit in bit 0, so its value is 0 for
      // neither, 1 for b, 2 for a and 3 for both. With 0x80 from a and 0xC0 from b, the first
      // output byte is 0x31.
      const uint32_t v = kSpread.v[ra[k]] << 1 | kSpread.v[rb[k]];
      const int32_t n = std::min(4, out->rowBytes - 4 * k);
      // The leftmost pixels sit in the highest byte of v, so bytes are taken from the top down,
      // whatever the machine's byte order.
      for (int32_t q = 0; q < n; ++q) ro[4 * k + q] = static_cast<BYTE>(v >> (24 - 8 * q));
    }
  }
}

void ImageOpsUseVectorKernels(bool on) { g_vectorKernels.store(on, std::memory_order_relaxed); }

void InvertBilevel(ImagePtr* image) {
  if (IsTiled(image)) {
    image_invert_tiles(image);
    return;
  }
  if (!IsFlatBilevel(image)) return;
  // The whole buffer is inverted, including the fill bits at the row ends, so a second call
  // restores it exactly.
  const int64_t n = static_cast<int64_t>(image->rowBytes) * std::max(image->size[1], 0);
  BYTE* p = image->pixels;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    // Copying through memcpy reads eight bytes at a time without requiring the buffer to be
    // aligned for uint64_t.
    std::memcpy(&v, p + i, 8);
    v = ~v;
    std::memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] = static_cast<BYTE>(~p[i]);
}

namespace {

// Set bits of n bytes. Built twice, with and without the processor's population count, and the
// one for this processor chosen when the program loads: without the instruction, the compiler's
// fallback is a library call per word, several times slower.
#if defined(QEL_OPS_X86) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
int64_t
CountSetBits(const BYTE* p, int64_t n) {
  int64_t count = 0;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    count += __builtin_popcountll(v);
  }
  for (; i < n; ++i) count += __builtin_popcount(p[i]);
  return count;
}

}  // namespace

bool IsInkMinority(ImagePtr* image) {
  if (IsFlatBilevel(image)) {
    const int64_t n = static_cast<int64_t>(image->rowBytes) * std::max(image->size[1], 0);
    return CountSetBits(image->pixels, n) * 2 < Area(image);
  }
  if (IsTiled(image) && image->tileData) {
    const TileParams tp = image_get_tile_params();
    const size_t tileBytes = static_cast<size_t>(tp.tileRowBytes) * tp.tileRows;
    int64_t count = 0;
    for (int32_t tr = 0; tr < image->tilesDown; tr += 2) {
      for (int32_t tc = 0; tc < image->tilesAcross; tc += 2) {
        const BYTE* tile = image->GetRawTile(tc, tr);
        if (!tile) continue;
        count += CountSetBits(tile, static_cast<int64_t>(tileBytes));
      }
    }
    return count < Area(image) / 8;
  }
  return false;
}
