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
