/*
 * Converts persisted fields by assembling or splitting them byte by byte, so the buffer needs no
 * alignment. The cursor methods return the reader itself, so calls can be chained, and their order
 * must follow the field order.
 */
#include "annotation/bytereader.h"

namespace {
void CopyBytes(void* destination, const void* source, int n) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  for (int i = 0; i < n; ++i) d[i] = s[i];
}
}  // namespace

ByteReader& ByteReader::ReadLong(uint32_t& out) {
  // Widening before the shift keeps it unsigned: a byte promoted to int could overflow at << 24.
  // Bytes 78 56 34 12 give 0x12345678.
  out = uint32_t{position[0]} | (uint32_t{position[1]} << 8) | (uint32_t{position[2]} << 16) |
        (uint32_t{position[3]} << 24);
  position += 4;
  return *this;
}

ByteReader& ByteReader::ReadLong(int32_t& out) {
  uint32_t value;
  ReadLong(value);
  out = static_cast<int32_t>(value);
  return *this;
}

ByteReader& ByteReader::WriteLong(uint32_t value) {
  for (int i = 0; i < 4; ++i) position[i] = static_cast<BYTE>(value >> (8 * i));
  position += 4;
  return *this;
}

ByteReader& ByteReader::ReadGuid(GUID& out) {
  ReadLong(out.Data1);
  // ReadLong has already moved the cursor by 4, so these offsets count from the GUID's fifth byte.
  out.Data2 = static_cast<uint16_t>(position[0] | (position[1] << 8));
  out.Data3 = static_cast<uint16_t>(position[2] | (position[3] << 8));
  for (int i = 0; i < 8; ++i) out.Data4[i] = position[4 + i];
  position += 12;
  return *this;
}

void copy_unaligned_long(void* destination, const void* source) { CopyBytes(destination, source, 4); }
void copy_unaligned_short(void* destination, const void* source) { CopyBytes(destination, source, 2); }
void read_unaligned_double(void* destination, const void* source) { CopyBytes(destination, source, 8); }
