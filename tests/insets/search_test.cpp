// The inset search and the layer snapshots, run by a module manager of the module's own code on
// the stand-in host's documents, with insets put straight into the host's layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostfixture.h"
#include "module/modulemanager.h"
#include "platform/byteform.h"

namespace {

using lorimark::LorimarkModuleManager;

// Plants insets in a host document's layers, runs the module manager's search over them and checks
// the counts, handles and failure codes that come back, then checks how two layer snapshots reveal
// an added layer. A test first calls Attach, because the manager searches through the two faces
// stored there, then AddInset, then the search. Class and criteria both come from the manager's
// own insetTemplates_, so planted insets and search agree on the same bytes.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qel::CreateInstance<LorimarkModuleManager>(nullptr, IID_ILorimarkModuleManager,
                                                         manager_.ReleaseAndGetVoidAddress()),
              S_OK);
  }
  // The manager's faces and the manager itself hold references into the host, so they go before
  // Finish, which returns a non-empty text for anything still held.
  void TearDown() override {
    Mm().layerManager_.Reset();
    Mm().layerPipe_.Reset();
    manager_.Reset();
    EXPECT_EQ(host_.Finish(), "");
  }

  // The downcast holds only because SetUp created exactly this class behind the interface pointer.
  LorimarkModuleManager& Mm() { return *static_cast<LorimarkModuleManager*>(manager_.Get()); }

  // A document whose faces the module manager holds as those of its active document.
  vhost::Document2D* Attach(const std::vector<std::string>& layers) {
    vhost::Document2D::Options options;
    options.name = "Sheet";
    options.layers = layers;
    ULONG handle = vhost::CreateDocument2D(host_.Host().SharedContext(), options);
    vhost::Document2D* document = host_.Host().Document(handle);
    EXPECT_EQ(qel::QueryFace(static_cast<IPageLayerManager*>(document), &Mm().layerManager_), S_OK);
    EXPECT_EQ(qel::QueryFace(static_cast<IPageLayerManager*>(document), &Mm().layerPipe_), S_OK);
    return document;
  }

  // An inset on the layer whose outline keys have these values; returns its entity handle.
  ULONG AddInset(vhost::Layer* layer, UI4 present, UI4 display) {
    vhost::Entity e;
    e.handle = host_.Context().NextPartHandle();
    e.kind = "image";
    vhost::AttributeSet set;
    set.handle = host_.Context().NextPartHandle();
    set.name = GREP_METADATA_ATTR;
    const InsetAttrSpec& classId = Mm().insetTemplates_[0];
    set.Put(INSETKEY_CLASS_ID, classId.pValue, static_cast<ULONG>(classId.cbValue));
    BYTE v[4];
    qel::StoreLe32(v, present);
    set.Put(INSETKEY_OUTLINE_PRESENT, v, 4);
    qel::StoreLe32(v, display);
    set.Put(INSETKEY_OUTLINE_DISPLAY, v, 4);
    // push_back copies, so the set must be complete before it joins the entity, and the entity
    // before it joins the layer.
    e.sets.push_back(set);
    layer->entities.push_back(e);
    return e.handle;
  }

  // Takes indexes into insetTemplates_: {0} matches on the class alone, while {1, 2} finds an
  // inset with present 1 and display 0 but not one with 0 and 0.
  SimpleArray<InsetAttrSpec> Criteria(std::initializer_list<int> templates) {
    SimpleArray<InsetAttrSpec> criteria;
    for (int t : templates) criteria.Add(Mm().insetTemplates_[t]);
    return criteria;
  }

  // Declared before manager_, so it is built first and destroyed last.
  vhost::HostFixture host_;
  qel::ComPtr<ILorimarkModuleManager> manager_;
};

TEST_F(SearchTest, OnlyLayersAfterTheFirstThatAreNotSkippedAreSearched) {
  vhost::Document2D* d = Attach({"Base", "A", "B", "C"});
  AddInset(d->LayerAt(0), 1, 0);  // the base layer is never searched
  ULONG onA = AddInset(d->LayerAt(1), 1, 0);
  AddInset(d->LayerAt(1), 0, 0);
  ULONG onC = AddInset(d->LayerAt(3), 1, 0);
  // Would match like the ones on A and C; only the skip flag on B keeps it out of the total.
  AddInset(d->LayerAt(2), 1, 0);
  d->LayerAt(2)->skip = TRUE;

  // The three arrays run in parallel: one index gives a match's layer, entity and attribute set.
  // Layer numbers are one above the LayerAt index and still count skipped layers, so A at 1 gives
  // 2 and C at 3 gives 4.
  SimpleArray<DWORD> layers, insets, sets;
  ULONG total = 0;
  ASSERT_EQ(Mm().FindAnnotationInsets(FALSE, TRUE, TRUE, Criteria({1, 2}), &layers, &insets, &sets, &total), S_OK);
  EXPECT_EQ(total, 2u);
  ASSERT_EQ(insets.GetCount(), 2);
  EXPECT_EQ(layers[0], 2u);
  EXPECT_EQ(insets[0], onA);
  EXPECT_EQ(layers[1], 4u);
  EXPECT_EQ(insets[1], onC);
  EXPECT_EQ(sets.GetCount(), 2);
  EXPECT_EQ(d->LayerAt(1)->FindSet(sets[0]).first->handle, onA);

  // Every annotation inset, by its class alone.
  total = 0;
  // Null arrays are accepted when just the count is wanted. The three are both insets on A and the
  // one on C.
  ASSERT_EQ(Mm().FindAnnotationInsets(FALSE, FALSE, TRUE, Criteria({0}), nullptr, nullptr, nullptr, &total), S_OK);
  EXPECT_EQ(total, 3u);

  // The first layer with a match ends the search, and nothing is collected.
  SimpleArray<DWORD> none1, none2, none3;
  total = 0;
  host_.Diagnostics().ClearCalls();
  ASSERT_EQ(Mm().FindAnnotationInsets(TRUE, TRUE, TRUE, Criteria({1, 2}), &none1, &none2, &none3, &total), S_OK);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(none2.GetCount(), 0);
  // One call means the base layer was not even fetched, and B and C were not reached after the
  // match on A.
  EXPECT_EQ(host_.Diagnostics().CallCount("IPageLayerManager::GetLayer"), 1u);

  // Each flag starts at the opposite of its expected result, so a search that leaves it unwritten
  // fails the test.
  BOOL canOutline = FALSE, canRestore = TRUE;
  EXPECT_EQ(Mm().FindOutlinableInsets(&canOutline), S_OK);
  EXPECT_EQ(Mm().FindRestorableInsets(&canRestore), S_OK);
  EXPECT_TRUE(canOutline);
  EXPECT_FALSE(canRestore);
}

// Having no layer to search is a success with FALSE, unlike having no document, which gives
// E_FAIL.
TEST_F(SearchTest, OneLayerDocumentFindsNothing) {
  vhost::Document2D* d = Attach({"Base"});
  AddInset(d->LayerAt(0), 1, 1);
  BOOL canOutline = TRUE, canRestore = TRUE;
  EXPECT_EQ(Mm().FindOutlinableInsets(&canOutline), S_OK);
  EXPECT_EQ(Mm().FindRestorableInsets(&canRestore), S_OK);
  EXPECT_FALSE(canOutline);
  EXPECT_FALSE(canRestore);
}

TEST_F(SearchTest, AFailedHostQueryEndsTheSearchWithItsFailure) {
  struct Case {
    const char* method;
    uint32_t nth;
    HRESULT expected;
  };
  // A refused GetAttributeObject comes back as E_FAIL; the other refusals keep the host's own
  // code.
  const Case cases[] = {
      {"IPageLayerManager::GetLayer", 1, E_ACCESSDENIED},
      {"ILayerPipe::GetAttributeObject", 1, E_FAIL},
      // Fewer criteria would match every entity: the query never runs short of one.
      {"IAttributeQuery::AddCriterion", 2, E_ACCESSDENIED},
      {"IAttributeQuery::Run", 1, E_ACCESSDENIED},
      {"IAttributeQuery::Fetch", 1, E_ACCESSDENIED},
  };
  vhost::Document2D* d = Attach({"Base", "A"});
  AddInset(d->LayerAt(1), 1, 0);
  AddInset(d->LayerAt(1), 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    host_.Diagnostics().ClearCalls();
    host_.FailOn(c.method, E_ACCESSDENIED, c.nth);
    SimpleArray<DWORD> layers, insets, sets;
    ULONG total = 0;
    EXPECT_EQ(Mm().FindAnnotationInsets(FALSE, TRUE, TRUE, Criteria({1, 2}), &layers, &insets, &sets, &total),
              c.expected);
    // A refused Run is still recorded as a call, so Run and Fetch expect a count above zero, while
    // the earlier steps must stop before the query runs.
    EXPECT_EQ(host_.Diagnostics().CallCount("IAttributeQuery::Run") > 0,
              std::string(c.method) == "IAttributeQuery::Run" || std::string(c.method) == "IAttributeQuery::Fetch");
    EXPECT_EQ(insets.GetCount(), 0);
    host_.Diagnostics().ClearFailures();
  }
  BOOL canOutline = TRUE;
  host_.FailOn("IAttributeQuery::Run", E_ACCESSDENIED);
  EXPECT_EQ(Mm().FindOutlinableInsets(&canOutline), E_ACCESSDENIED);
  // The flag is set to FALSE even when the search fails.
  EXPECT_FALSE(canOutline);
  host_.Diagnostics().ClearFailures();
}

TEST_F(SearchTest, WithoutADocumentTheSearchFails) {
  BOOL canOutline = TRUE;
  EXPECT_EQ(Mm().FindOutlinableInsets(&canOutline), E_FAIL);
  EXPECT_FALSE(canOutline);
}

TEST_F(SearchTest, SnapshotsTellWhichLayerWasAdded) {
  vhost::Document2D* d = Attach({"Base", "Notes", "Dimensions"});
  // The manager needs both snapshot objects allocated, but just the previous one is filled here:
  // FindAddedLayer reads the current layers itself.
  Mm().previousSnapshot_ = new lorimark::LayerSnapshot;
  Mm().currentSnapshot_ = new lorimark::LayerSnapshot;
  ASSERT_EQ(Mm().SnapshotLayers(Mm().previousSnapshot_), S_OK);
  ASSERT_EQ(Mm().previousSnapshot_->entries.GetCount(), 3);
  EXPECT_STREQ(Mm().previousSnapshot_->entries[1]->name, "Notes");
  EXPECT_STREQ(Mm().previousSnapshot_->entries[2]->name, "Dimensions");

  LONG id = -1;
  ASSERT_EQ(Mm().FindAddedLayer(&id), S_OK);
  // Success alone does not mean a layer was found; the id has to be checked too.
  EXPECT_EQ(id, -1);  // nothing added
  qel::ComPtr<IUnknown> added;
  ASSERT_EQ(d->AddLayer(&added, nullptr, 0, 2), S_OK);
  LONG addedId = 0;
  ASSERT_EQ(d->GetLayerId(added.Get(), &addedId), S_OK);
  ASSERT_EQ(Mm().FindAddedLayer(&id), S_OK);
  EXPECT_EQ(id, addedId);

  // An empty previous snapshot reports the first layer.
  Mm().FreeLayerSnapshot(Mm().previousSnapshot_);
  // FreeLayerSnapshot drops the entries but leaves the object usable. Resetting id keeps the
  // earlier addedId from being mistaken for a new answer.
  id = -1;
  ASSERT_EQ(Mm().FindAddedLayer(&id), S_OK);
  LONG firstId = 0;
  ASSERT_EQ(d->GetLayerId(d->LayerAt(0), &firstId), S_OK);
  EXPECT_EQ(id, firstId);

  // Entries go before the object that holds them, and the manager's pointers are nulled so that it
  // is not left with freed snapshots when TearDown releases it.
  for (lorimark::LayerSnapshot** s : {&Mm().previousSnapshot_, &Mm().currentSnapshot_}) {
    Mm().FreeLayerSnapshot(*s);
    delete *s;
    *s = nullptr;
  }
  added.Reset();
}

}  // namespace
