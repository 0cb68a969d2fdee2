/*
 * Checks how SimpleArray grows, copies and shrinks, and that a failure leaves it unchanged. DWORD
 * elements show capacities and zeroed slots, while Counted elements show whether each construction
 * is matched by one destruction, which the CountedLedger fixture verifies after the test body.
 * Failures come from two switches: FailElementAllocationAt stops the request for storage, and
 * FailCopyCountdown throws later, while elements are being copied. Reallocate returns false for a
 * capacity it refuses but throws when storage cannot be had.
 */
#include "annotation/simplearray.h"

#include <gtest/gtest.h>

#include <new>

#include "annotation/insetcriterion.h"
#include "annotation/valuealloc.h"
#include "countedelement.h"

namespace {

// Disarms the switch on every way out of the scope, so that a failed assertion cannot leave it set
// for later tests.
struct AllocationFailureOff {
  ~AllocationFailureOff() { qel::FailElementAllocationAt(0); }
};

TEST(SimpleArrayGrowth, AddDoublesFromOne) {
  struct Case {
    int adds;
    int capacity;
  };
  // A full array doubles, starting from 1, so the capacity runs 1, 2, 4, 8, 16. The fifth add
  // finds 4 slots full and moves to 8; the ninth moves to 16.
  const Case cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {9, 16}};
  for (const Case& c : cases) {
    SimpleArray<DWORD> a;
    // Add returns the new count, not the index of the added element.
    for (int i = 0; i < c.adds; ++i) EXPECT_EQ(a.Add(DWORD(100 + i)), i + 1);
    EXPECT_EQ(a.GetCapacity(), c.capacity) << c.adds << " adds";
    for (int i = 0; i < c.adds; ++i) EXPECT_EQ(a[i], DWORD(100 + i));
  }
}

TEST(SimpleArrayGrowth, GrowToIndexAndSetSize) {
  SimpleArray<DWORD> a;
  EXPECT_EQ(a.GrowToIndex(-3), 0);  // a negative index counts as 0
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a[0], 0u);

  a.ElementAt(0) = 7;
  EXPECT_EQ(a.GrowToIndex(0), 0);  // below the count: nothing changes
  EXPECT_EQ(a[0], 7u);
  EXPECT_EQ(a.GrowToIndex(4), 4);  // max(2 x 1, 5)
  EXPECT_EQ(a.GetCount(), 5);
  EXPECT_EQ(a.GetCapacity(), 5);
  // ElementAt grows the array when the index is past the end, so even this read creates the
  // elements up to index 9.
  EXPECT_EQ(a.ElementAt(9), 0u);  // max(2 x 5, 10)
  EXPECT_EQ(a.GetCapacity(), 10);

  SimpleArray<DWORD> b;
  b.Add(0xAAAAAAAA);
  b.Add(0xBBBBBBBB);
  ASSERT_EQ(b.GetCapacity(), 2);
  b.SetSize(5);  // exactly, no doubling
  EXPECT_EQ(b.GetCapacity(), 5);
  EXPECT_EQ(b.GetCount(), 5);
  EXPECT_EQ(b[0], 0xAAAAAAAAu);
  EXPECT_EQ(b[1], 0xBBBBBBBBu);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(b[i], 0u);
  // Shrinking lowers the count but keeps the storage, which the next SetSize reuses.
  b.SetSize(1);
  EXPECT_EQ(b.GetCount(), 1);
  EXPECT_EQ(b.GetCapacity(), 5);
  b.SetSize(3);  // re-grown slots are zero again, not what they held
  EXPECT_EQ(b[1], 0u);
  // A negative size counts as 0.
  b.SetSize(-2);
  EXPECT_EQ(b.GetCount(), 0);
}

TEST(SimpleArrayGrowth, InitialCapacityAndCopy) {
  SimpleArray<DWORD> a(3);
  EXPECT_EQ(a.GetCapacity(), 3);
  EXPECT_EQ(a.GetCount(), 0);
  a.Add(1);
  a.Add(2);
  SimpleArray<DWORD> copy(a);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetCapacity(), 2);  // exactly the source's count
  EXPECT_EQ(copy[1], 2u);
  SimpleArray<DWORD> empty;
  SimpleArray<DWORD> emptyCopy(empty);
  EXPECT_EQ(emptyCopy.GetCapacity(), 0);
  EXPECT_EQ(emptyCopy.GetData(), nullptr);
}

using SimpleArrayLifetimes = CountedLedger;

TEST_F(SimpleArrayLifetimes, EveryElementDestroyedOnceThroughGrowthCopyAndResize) {
  {
    SimpleArray<Counted> a;
    for (int i = 0; i < 9; ++i) a.Add(Counted(i));
    a.GrowToIndex(20);
    // Growing to index 20 makes 21 elements. Spare capacity beyond them is raw and does not appear
    // in the ledger.
    EXPECT_EQ(Counted::Live().size(), 21u);
    SimpleArray<Counted> b(a);
    b.SetSize(3);
    // Cutting b to 3 destroys 18 of its elements: 21 in a and 3 in b remain.
    EXPECT_EQ(Counted::Live().size(), 24u);
    b.SetSize(40);
    b = a;
    const SimpleArray<Counted>& alias = b;
    b = alias;  // self-assignment keeps the elements
    EXPECT_EQ(b.GetCount(), 21);
    EXPECT_EQ(b[8].value, 8);
    a.Add(a[0]);  // the source element lives in storage that the growth replaces
    EXPECT_EQ(a[21].value, 0);
    ASSERT_TRUE(a.Reallocate(a.GetCount() + 5, true));
    EXPECT_EQ(a[5].value, 5);
  }
}

TEST_F(SimpleArrayLifetimes, ReallocateWithoutCopyLeavesNoCountedRawSlots) {
  SimpleArray<Counted> a;
  for (int i = 0; i < 3; ++i) a.Add(Counted(i));
  ASSERT_TRUE(a.Reallocate(8, false));
  EXPECT_EQ(a.GetCount(), 0);  // the old elements are gone, none are pretended
  EXPECT_EQ(a.GetCapacity(), 8);
  EXPECT_TRUE(Counted::Live().empty());
  // The slot is raw after the reallocation, so Add has to construct the element there, not assign
  // to it.
  a.Add(Counted(5));
  EXPECT_EQ(a[0].value, 5);
}

TEST_F(SimpleArrayLifetimes, ReallocateBelowTheCountIsRefused) {
  SimpleArray<Counted> a;
  for (int i = 0; i < 4; ++i) a.Add(Counted(i));
  Counted* before = a.GetData();
  EXPECT_FALSE(a.Reallocate(3, true));
  // The limit also holds without copying, although the old elements would be dropped anyway. A
  // capacity equal to the count, as tried below, is allowed.
  EXPECT_FALSE(a.Reallocate(3, false));
  EXPECT_FALSE(a.Reallocate(-1, true));
  EXPECT_EQ(a.GetData(), before);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_TRUE(a.Reallocate(4, true));
  EXPECT_EQ(a.GetCapacity(), 4);
  EXPECT_EQ(a[3].value, 3);
}

TEST_F(SimpleArrayLifetimes, FailedCopyDuringGrowthLeavesTheArrayAsItWas) {
  SimpleArray<Counted> a;
  for (int i = 0; i < 4; ++i) a.Add(Counted(i));
  Counted* storage = a.GetData();
  Counted::FailCopyCountdown() = 3;  // fails while copying the old elements over
  // Four elements fill the capacity of 4, so this add needs new storage. When a copy throws
  // halfway, the copies already made there must be destroyed and the old storage kept.
  EXPECT_THROW(a.Add(Counted(4)), std::bad_alloc);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.GetCapacity(), 4);
  EXPECT_EQ(a.GetData(), storage);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].value, i);

  Counted::FailCopyCountdown() = 2;
  SimpleArray<Counted> b(a.GetCount());
  // There is room for all four elements, but the second copy throws. The first one must be
  // destroyed again, or the ledger would still list it at the end.
  EXPECT_THROW(b = a, std::bad_alloc);
  EXPECT_EQ(b.GetCount(), 0);
  Counted::FailCopyCountdown() = 0;
}

TEST_F(SimpleArrayLifetimes, FailedAllocationLeavesTheArrayAsItWas) {
  AllocationFailureOff off;
  SimpleArray<Counted> a;
  a.Add(Counted(1));
  qel::FailElementAllocationAt(1);
  // One element fills the capacity of 1, so the add has to allocate.
  EXPECT_THROW(a.Add(Counted(2)), std::bad_alloc);
  qel::FailElementAllocationAt(1);
  EXPECT_THROW(a.GrowToIndex(5), std::bad_alloc);
  qel::FailElementAllocationAt(1);
  EXPECT_THROW(a.SetSize(7), std::bad_alloc);
  qel::FailElementAllocationAt(1);
  // The old element has to survive even when no copy is wanted, so new storage must be obtained
  // before anything is destroyed.
  EXPECT_THROW(a.Reallocate(7, false), std::bad_alloc);
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.GetCapacity(), 1);
  EXPECT_EQ(a[0].value, 1);
  a.Add(Counted(2));  // the switch fired once per arming
  EXPECT_EQ(a.GetCount(), 2);
}

TEST(SimpleArrayInsetSpecs, CopiesShareTheValueBlock) {
  // Copying a spec copies the pointer, not the bytes, so all elements of both arrays refer to this
  // one block. It is static and must not be freed through any of them.
  static BYTE value[4] = {1, 0, 0, 0};
  SimpleArray<InsetAttrSpec> criteria;
  InsetAttrSpec criterion;
  criterion.key = "KGT_OutlinePresent";
  criterion.cbValue = 4;
  criterion.pValue = value;
  for (int i = 0; i < 5; ++i) criteria.Add(criterion);
  SimpleArray<InsetAttrSpec> copy(criteria);
  EXPECT_EQ(copy[4].pValue, value);
  EXPECT_EQ(copy[4].key.Compare("KGT_OutlinePresent"), 0);
  EXPECT_TRUE(copy[4].group.IsEmpty());
  InsetAttrSpec empty;
  EXPECT_EQ(empty.cbValue, 0);
  EXPECT_EQ(empty.pValue, nullptr);
}

}  // namespace
