/*
 * Checks that ByteReader moves 32-bit values and GUIDs between raw memory and variables in
 * little-endian order, whatever the alignment, and that its offset advances by the size of what it
 * read. Chained calls each continue where the last one stopped, so one statement can walk a
 * buffer. The free copy functions keep no position; the caller gives both addresses.
 */
#include "annotation/bytereader.h"

#include <gtest/gtest.h>

#include "resources/typelib/identifiers.h"

namespace {

TEST(ByteReader, ReadLongIsLittleEndianAtAnyAlignment) {
  // Offsets 1 to 3 into the 8-aligned buffer give addresses that are not multiples of four.
  for (int offset = 0; offset < 4; ++offset) {
    alignas(8) BYTE buffer[12] = {};
    const BYTE bytes[4] = {0x01, 0x02, 0x03, 0x04};
    for (int i = 0; i < 4; ++i) buffer[offset + i] = bytes[i];
    ByteReader reader(buffer + offset, 0);
    uint32_t value = 0;
    reader.ReadLong(value);
    EXPECT_EQ(value, 0x04030201u) << "offset " << offset;
    EXPECT_EQ(reader.Offset(), 4u);
  }
}

TEST(ByteReader, WritesAndReadsChain) {
  BYTE buffer[9] = {};
  ByteReader writer(buffer + 1, 8);
  // -2 is 0xFFFFFFFE in two's complement, so its low byte 0xFE is stored first.
  writer.WriteLong(int32_t{-2}).WriteLong(uint32_t{0x0A0B0C0D});
  const BYTE expected[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x0D, 0x0C, 0x0B, 0x0A};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[1 + i], expected[i]);
  int32_t a = 0;
  uint32_t b = 0;
  ByteReader(buffer + 1, 8).ReadLong(a).ReadLong(b);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0x0A0B0C0Du);
}

TEST(ByteReader, ReadGuidTakesThePersistedLayout) {
  const BYTE bytes[17] = {0x00, 0xF4, 0x89, 0x10, 0xD0, 0x4C, 0x86, 0xD2, 0x11,
                          0xA2, 0x29, 0x00, 0x10, 0x5A, 0x1B, 0x06, 0xC1};
  GUID g{};
  ByteReader reader(bytes + 1, 16);
  reader.ReadGuid(g);
  EXPECT_EQ(g, CLSID_InsetImageAct);
  EXPECT_EQ(reader.Offset(), 16u);
}

TEST(ByteReader, UnalignedCopiesKeepMemoryOrder) {
  BYTE buffer[16] = {};
  const uint32_t l = 0x11223344;
  const uint16_t s = 0xA1B2;
  const double d = -1.5;
  // The destination comes first in these functions, so read_unaligned_double also does the storing
  // here. The values lie back to back in bytes 1 to 4, 5 to 6 and 7 to 14.
  copy_unaligned_long(buffer + 1, &l);
  copy_unaligned_short(buffer + 5, &s);
  read_unaligned_double(buffer + 7, &d);
  EXPECT_EQ(buffer[1], 0x44);
  EXPECT_EQ(buffer[4], 0x11);
  EXPECT_EQ(buffer[5], 0xB2);
  EXPECT_EQ(buffer[14], 0xBF);  // the sign and exponent byte of -1.5 comes last
  uint32_t l2 = 0;
  uint16_t s2 = 0;
  double d2 = 0;
  copy_unaligned_long(&l2, buffer + 1);
  copy_unaligned_short(&s2, buffer + 5);
  read_unaligned_double(&d2, buffer + 7);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(d2, d);
}

}  // namespace
