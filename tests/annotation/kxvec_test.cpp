/*
 * Checks the byte totals KxVecBase reports to KxPlatform, its growth and index rules, and the
 * lifetimes of its elements when storage is replaced or refused. The platform object is shared, so
 * tests note a total first and compare against it later. Failure tests arm FailElementAllocationAt
 * with the number of the allocation that has to fail. Growth calls then return 0 and leave a
 * record in KxErrorState, while copies and assignments throw KxError.
 */
#include "annotation/kxvec.h"

#include <gtest/gtest.h>

#include "annotation/outlinetypes.h"
#include "annotation/valuealloc.h"
#include "countedelement.h"

namespace {

// A vector with capacity 1 forces an allocation, which makes the singleton pointer usable. The
// returned reference is used after warmUp is gone, so the singleton has to outlive that vector.
KxPlatform& Platform() {
  // The accounting object exists once any vector has been allocated.
  KxVecBase<OutlinePoint> warmUp(1);
  return *KxSingleton<KxPlatform>::_pInstance;
}

// Runs on every way out of the scope, also when an ASSERT returns early, so that no later test
// meets an armed failure or a stale error.
struct AllocationFailureOff {
  ~AllocationFailureOff() {
    qel::FailElementAllocationAt(0);
    KxErrorState::clearError();
  }
};

TEST(KxVecAccounting, FirstPointIsEightBytesAndZero) {
  KxPlatform& platform = Platform();
  EXPECT_GE(platform.refCount(), 1);
  uint64_t added = platform.bytesAdded();
  KxVecBase<OutlinePoint> points;
  EXPECT_EQ(platform.bytesAdded(), added);  // an empty vector accounts nothing
  ASSERT_EQ(points.growToIndex(0), 1);
  EXPECT_EQ(platform.bytesAdded() - added, 8u);
  EXPECT_EQ(points.count(), 1);
  EXPECT_EQ(points[0].x, 0.0f);
  EXPECT_EQ(points[0].y, 0.0f);
}

TEST(KxVecAccounting, InnerVectorsCountTwelveBytes) {
  KxPlatform& platform = Platform();
  uint64_t added = platform.bytesAdded();
  OutlinePolylines lines(3);
  // Capacity is accounted, not count: three slots of 12 bytes make 36 although no inner vector
  // exists yet.
  EXPECT_EQ(platform.bytesAdded() - added, 36u);
  EXPECT_EQ(lines.capacity(), 3);
  EXPECT_EQ(lines.count(), 0);
}

TEST(KxVecAccounting, EveryOperationBalancesToZero) {
  KxPlatform& platform = Platform();
  const uint64_t inUse = platform.memoryInUse();
  {
    OutlinePolylines lines;
    // Row i gets 3i + 1 points. Row 6 therefore holds 19, the last at index 18, which the checks
    // at the end of the block rely on.
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(lines.growToIndex(i), 1);
      for (int k = 0; k <= i * 3; ++k) {
        ASSERT_EQ(lines[i].growToIndex(k), 1);
        lines[i][k] = {float(i), float(k)};
      }
    }
    EXPECT_GT(platform.memoryInUse(), inUse);
    OutlinePolylines copy(lines);
    OutlinePolylines assigned;
    assigned = lines;
    const OutlinePolylines& alias = assigned;
    assigned = alias;  // self-assignment
    OutlinePolylines shorter(2);
    shorter = lines;  // storage replaced
    // The other three vectors own their inner storage, so emptying this one must not disturb the
    // values read from them below.
    lines = OutlinePolylines();
    ASSERT_EQ(copy.reallocMem(copy.count() + 10, true, true), 1);
    ASSERT_EQ(assigned.reallocMem(12, false, false), 1);
    EXPECT_EQ(copy[6][18].y, 18.0f);
    EXPECT_EQ(shorter[6].count(), 19);
  }
  EXPECT_EQ(platform.memoryInUse(), inUse);
}

TEST(KxVecAccounting, GrowthRuleDoublesOrReachesTheIndex) {
  struct Case {
    int first, second, capacity;
  };
  // The new capacity is the larger of twice the old one and index + 1. After index 3 the capacity
  // is 4: index 4 doubles it to 8, but index 9 needs 10 slots, more than 2 x 4.
  const Case cases[] = {{0, 1, 2}, {0, 5, 6}, {3, 4, 8}, {3, 9, 10}};
  for (const Case& c : cases) {
    KxVecBase<OutlinePoint> v;
    v.growToIndex(c.first);
    v.growToIndex(c.second);
    EXPECT_EQ(v.capacity(), c.capacity) << c.first << " then " << c.second;
    EXPECT_EQ(v.count(), c.second + 1);
  }
}

TEST(KxVecIndex, ClampIndex) {
  KxVecBase<OutlinePoint> empty;
  KxVecBase<OutlinePoint> three;
  three.growToIndex(2);
  struct Case {
    const KxVecBase<OutlinePoint>* v;
    int index, expected;
  };
  // The result stays between 0 and count - 1, and the lower bound wins when the vector is empty. A
  // result of 0 therefore does not prove that an element exists there.
  const Case cases[] = {{&three, 7, 2}, {&three, 3, 2}, {&three, 1, 1}, {&three, -4, 0},
                        {&empty, 0, 0}, {&empty, 5, 0}, {&empty, -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.v->clampIndex(c.index), c.expected) << c.index;
}

using KxVecLifetimes = CountedLedger;

TEST_F(KxVecLifetimes, AssignmentDestroysSurplusAndSurvivesSelfAssignment) {
  KxVecBase<Counted> big, small;
  big.growToIndex(5);
  small.growToIndex(1);
  for (int i = 0; i < 6; ++i) big[i].value = i;
  small[0].value = 40;
  small[1].value = 41;
  big = small;  // fits: storage kept, four surplus elements destroyed
  EXPECT_EQ(big.count(), 2);
  EXPECT_EQ(big.capacity(), 6);
  EXPECT_EQ(big[1].value, 41);
  EXPECT_EQ(Counted::Live().size(), 4u);
  const KxVecBase<Counted>& alias = big;
  big = alias;  // self-assignment
  EXPECT_EQ(big.count(), 2);
  EXPECT_EQ(big[0].value, 40);
  // The source has capacity but no elements, so the two left alive belong to big.
  small = KxVecBase<Counted>(3);
  EXPECT_EQ(small.count(), 0);
  EXPECT_EQ(Counted::Live().size(), 2u);
}

TEST_F(KxVecLifetimes, ReallocMemWithoutCopyEmptiesTheVector) {
  KxVecBase<Counted> v;
  v.growToIndex(3);
  // The four old elements are destroyed and the ten new slots stay raw, so the count has to drop
  // to 0; otherwise clear or the destructor would destroy objects that were never constructed.
  ASSERT_EQ(v.reallocMem(10, false, true), 1);
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(v.capacity(), 10);
  EXPECT_TRUE(Counted::Live().empty());
  v.growToIndex(9);
  EXPECT_EQ(Counted::Live().size(), 10u);
  v.clear();
  EXPECT_EQ(v.capacity(), 10);
  EXPECT_TRUE(Counted::Live().empty());
}

TEST_F(KxVecLifetimes, CapacityBelowTheCountIsRefused) {
  KxVecBase<Counted> v;
  v.growToIndex(4);
  Counted* storage = v.data();
  // Five elements do not fit into four slots. A negative capacity is refused even when nothing is
  // to be copied.
  EXPECT_EQ(v.reallocMem(4, true, false), 0);
  EXPECT_EQ(v.reallocMem(-1, false, false), 0);
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(v.count(), 5);
  // The error record outlives the vector, so whatever the refusals left there is removed before
  // another test looks at it.
  KxErrorState::clearError();
}

TEST_F(KxVecLifetimes, FailedStorageLeavesTheVectorAndRecordsTheError) {
  AllocationFailureOff off;
  KxPlatform& platform = Platform();
  KxVecBase<Counted> v;
  v.growToIndex(1);
  v[1].value = 9;
  const uint64_t inUse = platform.memoryInUse();

  qel::FailElementAllocationAt(1);
  // Index 2 lies beyond the capacity of 2, so this growth has to allocate and meets the armed
  // failure.
  EXPECT_EQ(v.growToIndex(2), 0);
  ASSERT_TRUE(KxErrorState::hasError());
  KxError error = KxErrorState::lastError();
  EXPECT_EQ(error.className(), "KxVecBase");
  EXPECT_EQ(error.methodName(), "reallocMem");
  EXPECT_STREQ(error.what(), "Allocation failed: p = new KxChar[cNewAllocBytes]");
  EXPECT_EQ(error.code(), 20);
  EXPECT_EQ(v.count(), 2);
  EXPECT_EQ(v.capacity(), 2);
  EXPECT_EQ(v[1].value, 9);
  EXPECT_EQ(platform.memoryInUse(), inUse);

  qel::FailElementAllocationAt(1);
  EXPECT_EQ(v.reallocMem(50, true, false), 0);
  EXPECT_EQ(v.capacity(), 2);

  KxVecBase<Counted> longer;
  longer.growToIndex(6);
  qel::FailElementAllocationAt(1);
  EXPECT_THROW(v = longer, KxError);
  EXPECT_EQ(v.count(), 2);
  EXPECT_EQ(v[1].value, 9);
  EXPECT_FALSE(KxErrorState::hasError());  // raising it cleared the record

  qel::FailElementAllocationAt(1);
  EXPECT_THROW(KxVecBase<Counted> copy(longer), KxError);
  qel::FailElementAllocationAt(1);
  EXPECT_THROW(KxVecBase<Counted> sized(4), KxError);
  // Only longer adds to the total: its first growth went straight to index 6, giving seven slots.
  // The failed copies must account nothing.
  EXPECT_EQ(platform.memoryInUse(), inUse + 7 * sizeof(Counted));
}

TEST(KxVecFailure, FailedInnerCopyLeavesTheOuterVector) {
  AllocationFailureOff off;
  OutlinePolylines source;
  source.growToIndex(2);
  for (int i = 0; i < 3; ++i) source[i].growToIndex(i + 1);
  // Three slots would already hold the rows of source, yet the assignment builds its copy in new
  // storage first. That is why target can keep its ten points when an inner copy fails.
  OutlinePolylines target(3);
  target.growToIndex(0);
  target[0].growToIndex(9);
  qel::FailElementAllocationAt(3);  // outer storage, first inner copy, then the second fails
  EXPECT_THROW(target = source, KxError);
  EXPECT_EQ(target.count(), 1);
  EXPECT_EQ(target[0].count(), 10);
}

}  // namespace
