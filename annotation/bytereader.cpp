/*
 * Moves 32-bit values and GUIDs between a byte buffer and typed variables through a cursor that
 * each call advances, and copies 2, 4 or 8 bytes between unaligned addresses.
 */
#include "annotation/bytereader.h"

#include "platform/byteform.h"
#include "platform/guid.h"

namespace {
void CopyBytes(void* destination, const void* source, int n) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  // Byte access through unsigned char is allowed for any object at any address.
  for (int i = 0; i < n; ++i) d[i] = s[i];
}
}  // namespace

ByteReader& ByteReader::ReadLong(uint32_t& out) {
  out = qel::LoadLe32(position);
  position += 4;
  return *this;
}

ByteReader& ByteReader::ReadLong(int32_t& out) {
  uint32_t value;
  ReadLong(value);
  // Keeps the bits and changes only the type: 0xFFFFFFFF becomes -1.
  out = static_cast<int32_t>(value);
  return *this;
}

ByteReader& ByteReader::WriteLong(uint32_t value) {
  qel::StoreLe32(position, value);
  position += 4;
  return *this;
}

ByteReader& ByteReader::ReadGuid(GUID& out) {
  out = qel::ReadGuidBytes(position);
  position += qel::kGuidBytes;
  return *this;
}

void copy_unaligned_long(void* destination, const void* source) { CopyBytes(destination, source, 4); }
void copy_unaligned_short(void* destination, const void* source) { CopyBytes(destination, source, 2); }
void read_unaligned_double(void* destination, const void* source) { CopyBytes(destination, source, 8); }
