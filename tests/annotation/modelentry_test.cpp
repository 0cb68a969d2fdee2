/*
 * Checks that a ModelEntry holding a metadata object owns exactly one reference to it, first for
 * single entries and then for entries that SimpleArray copies, drops and creates again.
 */
#include "annotation/modelentry.h"

#include <gtest/gtest.h>

#include "annotation/simplearray.h"

namespace {

// A metadata object that only counts its references.
class FakeMetaData : public IReconcileMetaData {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IReconcileMetaData) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes the object: the tests keep these on the stack and read the count after it has
  // reached 0.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(ModelEntry, CopiesTakeReferencesAndDestructionReleasesThem) {
  FakeMetaData a, b;
  {
    ModelEntry entry("wing.prt", &a);  // takes over the one reference
    EXPECT_EQ(a.refs, 1u);
    ModelEntry copy(entry);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(copy.name.Compare("wing.prt"), 0);
    ModelEntry other(CQELString("tail.prt"), &b);
    // Assignment gives up the reference to a, leaving the one in entry, and adds one to b for a
    // total of two.
    copy = other;
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 2u);
    const ModelEntry& alias = copy;
    copy = alias;  // self-assignment
    EXPECT_EQ(b.refs, 2u);
    // A move transfers the reference, so the count stays at 2 and the emptied entry releases
    // nothing when destroyed.
    ModelEntry moved(std::move(copy));
    EXPECT_EQ(b.refs, 2u);
    EXPECT_EQ(copy.metaData, nullptr);
  }
  EXPECT_EQ(a.refs, 0u);
  EXPECT_EQ(b.refs, 0u);

  ModelEntry empty;
  EXPECT_TRUE(empty.name.IsEmpty());
  EXPECT_EQ(empty.metaData, nullptr);
  ModelEntry emptyCopy(empty);
  EXPECT_EQ(emptyCopy.metaData, nullptr);
}

TEST(ModelEntry, ArrayGrowthKeepsReferencesBalanced) {
  FakeMetaData meta[10];
  {
    SimpleArray<ModelEntry> models;
    for (int i = 0; i < 10; ++i) {
      meta[i].refs = 1;
      models.Add(ModelEntry("model", &meta[i]));  // the temporary gives its reference to the copy
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(meta[i].refs, 1u) << i;
    SimpleArray<ModelEntry> copy(models);
    EXPECT_EQ(meta[3].refs, 2u);
    // Dropping the elements of models leaves the references in copy alone. The slots grown next
    // must start empty, not point to objects already given up.
    models.Reallocate(20, false);
    EXPECT_EQ(meta[3].refs, 1u);
    models.GrowToIndex(2);
    EXPECT_EQ(models[2].metaData, nullptr);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(meta[i].refs, 0u) << i;
}

}  // namespace
