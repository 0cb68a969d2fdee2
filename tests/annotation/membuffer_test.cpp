/*
 * Checks that CMemBuffer replaces its block on Allocate, counts both elements and bytes, and keeps
 * its old block when a new one cannot be had.
 */
#include "annotation/membuffer.h"

#include <gtest/gtest.h>

#include <new>

#include "annotation/valuealloc.h"

namespace {

TEST(MemBuffer, AllocateReplacesAndDeallocateEmpties) {
  CMemBuffer<unsigned char> bytes(10);
  EXPECT_EQ(bytes.GetCount(), 10u);
  ASSERT_NE(bytes.GetData(), nullptr);
  bytes.GetData()[9] = 0x5A;
  bytes.Allocate(3);
  EXPECT_EQ(bytes.GetCount(), 3u);
  // A size of 0 leaves a null pointer, not an empty block.
  bytes.Allocate(0);
  EXPECT_EQ(bytes.GetCount(), 0u);
  EXPECT_EQ(bytes.GetData(), nullptr);

  CMemBuffer<unsigned short> words;
  EXPECT_EQ(words.GetData(), nullptr);
  words.Allocate(4);
  EXPECT_EQ(words.GetByteSize(), 8u);
  words.Deallocate();
  // Deallocating an already empty buffer has to be harmless.
  words.Deallocate();
  EXPECT_EQ(words.GetCount(), 0u);

  CMemBuffer<uint32_t> longs(2);
  EXPECT_EQ(longs.GetByteSize(), 8u);  // the 32-bit "unsigned long"
}

TEST(MemBuffer, FailedAllocationKeepsTheOldContents) {
  CMemBuffer<unsigned char> bytes(4);
  bytes.GetData()[0] = 0x11;
  unsigned char* before = bytes.GetData();
  qel::FailElementAllocationAt(1);
  EXPECT_THROW(bytes.Allocate(100), std::bad_alloc);
  qel::FailElementAllocationAt(0);
  EXPECT_EQ(bytes.GetData(), before);
  EXPECT_EQ(bytes.GetCount(), 4u);
  EXPECT_EQ(bytes.GetData()[0], 0x11);
  // More than 4 GiB in one block is refused before any memory is asked for.
  CMemBuffer<uint32_t> longs;
  // 0x40000001 elements of 4 bytes make 0x100000004 bytes, which would wrap to just 4 in a 32-bit
  // size.
  EXPECT_THROW(longs.Allocate(0x40000001u), std::bad_alloc);
  EXPECT_EQ(longs.GetCount(), 0u);
}

}  // namespace
