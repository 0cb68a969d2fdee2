// A cursor over a byte buffer for the persisted forms, and byte-wise copies of unaligned
// values. Neither checks bounds: every caller bounds its reads and writes by the sizes it has.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/wintypes.h"

static_assert(std::endian::native == std::endian::little, "the persisted forms are copied in memory order");

class ByteReader {
 public:
  // A cursor over read-only bytes must not be written through.
  ByteReader(const BYTE* buffer, uint32_t length)
      : end(const_cast<BYTE*>(buffer) + length), start(const_cast<BYTE*>(buffer)), position(start) {}

  // 4 bytes, least significant first; the cursor advances 4.
  ByteReader& ReadLong(uint32_t& out);
  ByteReader& ReadLong(int32_t& out);
  ByteReader& WriteLong(uint32_t value);
  ByteReader& WriteLong(int32_t value) { return WriteLong(static_cast<uint32_t>(value)); }
  // A 32-bit and two 16-bit fields little-endian, then 8 bytes in order; advances 16.
  ByteReader& ReadGuid(GUID& out);

  // Bytes between the start and the position.
  uint32_t Offset() const { return static_cast<uint32_t>(position - start); }

  BYTE* end;  // start + length; the reads and writes never consult it
  BYTE* start;
  BYTE* position;
};

// Each copies one value from `source` to `destination`, one byte at a time in memory order, so
// that neither needs alignment; into a byte buffer this writes the value little-endian.
void copy_unaligned_long(void* destination, const void* source);    // 4 bytes
void copy_unaligned_short(void* destination, const void* source);   // 2 bytes
void read_unaligned_double(void* destination, const void* source);  // 8 bytes
