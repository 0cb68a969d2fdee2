// CCITT Group 4 (T.6, MMR) codec over whole bilevel bitmaps in memory.
//
// Bitmap: height rows of width / 8 bytes without fill, the first row in memory is the first
// coded line; the most significant bit is the leftmost pixel; a set bit is black. Coded data is
// written and read most significant bit first and ends with EOFB and zero fill to a byte.
// width must be a positive multiple of 8 and height positive, else the result is length 0.
// Both calls use two changing-element arrays that each thread keeps and reuses (grown for a
// wider line); calls on different threads are independent.
#pragma once

#include <cstdint>
#include <memory>

// Decodes into output (width / 8 x height bytes). Returns, and stores in *outputLength when
// given, width / 8 x height on success (EOFB or height lines reached) and 0 when the data cannot
// be decoded. Never reads at or past input + inputLength nor writes outside the output; lines
// after an early EOFB keep what the output held.
uint64_t g4_decode(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                   uint64_t* outputLength);

// Codes the bitmap (inputLength must cover width / 8 x height bytes) into output, which holds
// 6 x (width / 8) x height bytes. Returns, and stores in *outputLength when given, the number
// of coded bytes, or 0 when the coding fails or would not fit.
uint64_t g4_encode(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                   uint64_t* outputLength);

// As g4_encode, into an output of outputCapacity bytes.
uint64_t g4_encode_into(const uint8_t* input, uint64_t inputLength, int32_t width, int32_t height, uint8_t* output,
                        uint64_t outputCapacity, uint64_t* outputLength);

// A capacity that every bitmap of this size codes into (the 6 x bound can be too small for one
// or two rows); 0 for a size that cannot be coded.
uint64_t g4_encode_bound(int32_t width, int32_t height);

// The bytes of input the last decode on this thread consumed: every byte that held a bit it read.
uint64_t g4_bytes_read();

// One Group 4 stream decoded a few lines at a time, each line straight into a row wherever it
// lies (a bottom-up picture, a strip of a larger one), so that a reader places its rows without
// a copy and reports progress on the way. Any positive width: a row is (width + 7) / 8 bytes and
// its bits past the width are cleared. The working arrays belong to the decoder and serve every
// stream it starts. Bytes at or past input + inputLength are never read.
class G4LineDecoder {
 public:
  // Room for lines of width pixels coded in streams of at most maxInput bytes; false without
  // memory or for a width that is not positive. Every changing element costs at least a bit of
  // input, so a short stream needs no room for a line's worth of them.
  bool Reserve(int32_t width, uint64_t maxInput);
  // A new stream (a strip): its first line is coded against an all-white line. A stream longer
  // than Reserve allowed decodes no line.
  void Start(const uint8_t* input, uint64_t inputLength);
  // Decodes up to `lines` lines, the first into `row` and each next one `stride` bytes after the
  // one before (negative: upward). Returns the lines decoded in full; fewer when the stream ends
  // with EOFB or is damaged, and every later call of the stream then decodes none.
  int32_t Decode(uint8_t* row, int64_t stride, int32_t lines);

 private:
  int32_t width_ = 0;
  uint64_t maxInput_ = 0;
  std::unique_ptr<int32_t[]> ref_, cur_;
  // The bit reader between calls.
  const uint8_t* start_ = nullptr;
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t acc_ = 0;
  int32_t n_ = 0;
  bool stopped_ = true;
};
