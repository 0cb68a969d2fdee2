#include "platform/byteform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ByteForm, LoadsAndStoresAreLittleEndianAtAnyOffset) {
  BYTE buffer[16] = {};
  for (size_t at = 0; at < 4; ++at) {
    qel::StoreLe16(buffer + at, 0xA1B2);
    EXPECT_EQ(buffer[at], 0xB2);
    EXPECT_EQ(qel::LoadLe16(buffer + at), 0xA1B2);
    qel::StoreLe32(buffer + at, 0x01020304u);
    EXPECT_EQ(buffer[at], 0x04);
    EXPECT_EQ(buffer[at + 3], 0x01);
    EXPECT_EQ(qel::LoadLe32(buffer + at), 0x01020304u);
    qel::StoreLe64(buffer + at, 0x8877665544332211ull);
    EXPECT_EQ(buffer[at], 0x11);
    EXPECT_EQ(buffer[at + 7], 0x88);
    EXPECT_EQ(qel::LoadLe64(buffer + at), 0x8877665544332211ull);
  }
}

TEST(ByteForm, AppendersAndCursorRoundTrip) {
  std::vector<BYTE> out;
  qel::PutU16(out, 0x1234);
  qel::PutU32(out, 0xDEADBEEFu);
  qel::PutU64(out, 0x0102030405060708ull);
  qel::PutDouble(out, -2.5);
  qel::PutBytes(out, "xyz", 3);
  ASSERT_EQ(out.size(), 2u + 4 + 8 + 8 + 3);
  EXPECT_EQ(out[2], 0xEF);

  qel::ByteCursor in(out.data(), out.size());
  UI2 a = 0;
  UI4 b = 0;
  uint64_t c = 0;
  double d = 0;
  char text[3] = {};
  ASSERT_TRUE(in.U16(&a) && in.U32(&b) && in.U64(&c) && in.Double(&d) && in.Copy(text, 3));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0xDEADBEEFu);
  EXPECT_EQ(c, 0x0102030405060708ull);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(std::string(text, 3), "xyz");
  EXPECT_EQ(in.Left(), 0u);
}

// A read or write that does not fit fails whole: the cursor does not move, the block is not
// touched, and what fits afterwards still works.
TEST(ByteForm, ShortReadsAndWritesChangeNothing) {
  const BYTE three[3] = {1, 2, 3};
  qel::ByteCursor in(three, sizeof three);
  UI4 word = 99;
  uint64_t wide = 99;
  double d = 1.0;
  const BYTE* at = nullptr;
  EXPECT_FALSE(in.U32(&word));
  EXPECT_FALSE(in.U64(&wide));
  EXPECT_FALSE(in.Double(&d));
  EXPECT_FALSE(in.Bytes(4, &at));
  EXPECT_FALSE(in.Skip(SIZE_MAX));
  EXPECT_EQ(word, 99u);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(in.Position(), 0u);
  UI2 half = 0;
  EXPECT_TRUE(in.U16(&half));
  EXPECT_EQ(half, 0x0201);
  EXPECT_FALSE(in.U16(&half));
  BYTE last = 0;
  EXPECT_TRUE(in.U8(&last));
  EXPECT_EQ(last, 3);
  EXPECT_FALSE(in.U8(&last));

  BYTE block[6] = {9, 9, 9, 9, 9, 9};
  qel::ByteWriter out(block, sizeof block);
  EXPECT_TRUE(out.U32(0x04030201u));
  EXPECT_FALSE(out.U32(0xFFFFFFFFu));
  EXPECT_FALSE(out.Double(1.0));
  EXPECT_FALSE(out.Bytes("abc", 3));
  BYTE* room = nullptr;
  EXPECT_FALSE(out.Reserve(SIZE_MAX, &room));
  EXPECT_EQ(block[4], 9);
  EXPECT_EQ(out.Position(), 4u);
  EXPECT_TRUE(out.U8(0xAA));
  out.ZeroRest();
  const BYTE expected[6] = {1, 2, 3, 4, 0xAA, 0};
  EXPECT_EQ(std::vector<BYTE>(block, block + 6), std::vector<BYTE>(expected, expected + 6));
  EXPECT_EQ(out.Left(), 1u);
  EXPECT_FALSE(out.U16(0));
}

}  // namespace
