// The module's 2D document sinks against the stand-in host: the user's deletion of an inset and
// removal of a layer reported to the reconcile target (ending the launch made from the inset),
// the module's own replacements (outline toggle, update) not taken for the user's, and an added
// layer's insets redrawn in the form their keys record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hostfixture.h"
#include "host/markup.h"
#include "host/relaunch.h"
#include "host/useractions.h"
#include "module/modulemanager.h"
#include "module/preferences.h"
#include "platform/byteform.h"
#include "resources/resourceids.h"
#include "resources/typelib/all.h"

namespace {

using vhost::Document2D;
using vhost::Entity;

class DocumentSinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fixture.Start(), S_OK);
    ASSERT_EQ(host().RegisterModule(), S_OK);
    vhost::View3DState state;
    state.models = {"cube"};
    state.width = 120;
    state.height = 90;
    ASSERT_EQ(host().Open3DView(state, &source), S_OK);
    // With an outline, so that the toggle has an outline to show.
    ASSERT_EQ(fixture.SendCommand(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
    ASSERT_TRUE(host().Palette()->Select(0));
    ASSERT_EQ(fixture.Open2DDocument({"Base", "Markup"}, &document), S_OK);
    ASSERT_EQ(fixture.SendCommand(ID_PASTE_3D_ANNOTATION), S_OK);
    ASSERT_EQ(Layer(2).entities.size(), 1u);
  }
  void TearDown() override { EXPECT_EQ(fixture.Finish(), ""); }

  vhost::ViewerHost& host() { return fixture.Host(); }
  Document2D& doc() { return *host().Document(document); }
  vhost::Layer& Layer(size_t number) { return *doc().LayerAt(number - 1); }
  size_t Reconciled() {
    auto* target = dynamic_cast<vhost::MarkupDocumentObject*>(doc().MarkupObject().Get());
    return target ? target->AnnotationCount() : 0;
  }
  std::vector<BYTE> Key(const Entity& e, const char* key) {
    const vhost::AttributeSet* set = const_cast<Entity&>(e).Set(GREP_METADATA_ATTR);
    const std::vector<BYTE>* value = set ? set->Value(key) : nullptr;
    return value ? *value : std::vector<BYTE>{};
  }
  // Items of the update menu on the relaunched view's owners.
  size_t UpdateMenuItems() {
    size_t items = 0;
    for (const auto& [owner, bar] : fixture.Context().ownerMenus) items += bar.fragments.size();
    return items;
  }
  void Relaunch() {
    std::string why;
    ASSERT_EQ(vhost::ActivateInset(fixture.Context(), document, 2, 1, &why), S_OK) << why;
    ASSERT_GT(UpdateMenuItems(), 0u);
    launched = fixture.Context().active3DView;
    ASSERT_NE(launched, 0u);
    ASSERT_EQ(host().Activate(document), S_OK);
  }
  HRESULT DeleteByUser(INT layer, size_t index) {
    std::string why;
    return vhost::DeleteEntityByUser(doc(), layer, index, &why);
  }
  bool CanRestore() { return fixture.Command(ID_RESTORE_3D_ANNOTATIONS).enabled; }

  vhost::HostFixture fixture;
  ULONG source = 0;
  ULONG document = 0;
  ULONG launched = 0;
};

TEST_F(DocumentSinksTest, TheUsersDeletionOfTheRelaunchedInsetEndsTheLaunchAndTheReconcileEntry) {
  Relaunch();
  ASSERT_EQ(Reconciled(), 1u);
  EXPECT_EQ(DeleteByUser(2, 1), S_OK);
  EXPECT_TRUE(Layer(2).entities.empty());
  EXPECT_EQ(Reconciled(), 0u);
  EXPECT_EQ(UpdateMenuItems(), 0u);
  EXPECT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), E_FAIL);  // nothing left to update
  EXPECT_FALSE(fixture.Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
}

TEST_F(DocumentSinksTest, AToggleAndAnUpdateAreNotReportedAsDeletions) {
  Relaunch();
  ASSERT_EQ(fixture.SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  ASSERT_EQ(Layer(2).entities.size(), 1u);
  EXPECT_EQ(Layer(2).entities[0].kind, "cgm");
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_GT(UpdateMenuItems(), 0u);
  ASSERT_EQ(fixture.SendCommand(ID_RESTORE_3D_ANNOTATIONS), S_OK);
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_GT(UpdateMenuItems(), 0u);

  // The update replaces the inset by a new capture with a new identifier; the launch goes on.
  ASSERT_EQ(host().Activate(launched), S_OK);
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_GT(UpdateMenuItems(), 0u);
  ASSERT_EQ(host().Activate(launched), S_OK);  // still launched: a second update
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  ASSERT_EQ(Layer(2).entities.size(), 1u);
}

TEST_F(DocumentSinksTest, EntitiesThatAreNoAnnotationInsetsAreNotReported) {
  // A line drawn by the user (no key set), and an inset whose identifier is not 16 bytes long.
  Entity line;
  line.handle = fixture.Context().NextPartHandle();
  line.kind = "line";
  Layer(2).entities.push_back(line);
  Entity stray = Layer(2).entities[0];
  stray.handle = fixture.Context().NextPartHandle();
  for (vhost::AttributeSet& set : stray.sets) set.handle = fixture.Context().NextPartHandle();
  const BYTE shortId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  stray.Set(GREP_METADATA_ATTR)->Put(INSETKEY_ANN_ID, shortId, sizeof shortId);
  Layer(2).entities.push_back(stray);
  EXPECT_EQ(DeleteByUser(2, 3), S_OK);
  EXPECT_EQ(DeleteByUser(2, 2), S_OK);
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_EQ(Layer(2).entities.size(), 1u);

  // Other change codes are heard and left alone.
  qel::ComPtr<INQAnnotation2DChangedSink> sink = fixture.Context().annotationSinks.at(0);
  for (ULONG code : {0u, 1u, 2u, 3u, 6u, 0xFFFFFFFFu})
    EXPECT_EQ(sink->AnnotationChanged(code, Layer(2).entities[0].handle, 1, 2, nullptr), S_OK) << code;
  EXPECT_EQ(Reconciled(), 1u);
}

TEST_F(DocumentSinksTest, ACopiedLayerShowsWhatItsKeysRecord) {
  // The inset shown as its outline; the layer copied: the copy's inset is drawn anew as an outline.
  ASSERT_EQ(fixture.SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  ASSERT_EQ(fixture.SendCommand(ID_RESTORE_3D_ANNOTATIONS), S_OK);
  // Now an image that records outline display, as a document saved by another copy might.
  BYTE one[4];
  qel::StoreLe32(one, 1);
  Layer(2).entities[0].Set(GREP_METADATA_ATTR)->Put(INSETKEY_OUTLINE_DISPLAY, one, 4);
  const std::vector<BYTE> id = Key(Layer(2).entities[0], INSETKEY_ANN_ID);
  ASSERT_EQ(Layer(2).entities[0].kind, "image");
  INT copy = 0;
  ASSERT_EQ(doc().CopyLayer(2, "Copy", &copy), S_OK);
  ASSERT_EQ(copy, 3);
  ASSERT_EQ(Layer(3).entities.size(), 1u);
  EXPECT_EQ(Layer(3).entities[0].kind, "cgm");
  EXPECT_EQ(Key(Layer(3).entities[0], INSETKEY_ANN_ID), id);
  EXPECT_EQ(Layer(2).entities[0].kind, "image");  // the original is left as it was
  EXPECT_TRUE(CanRestore());

  // A display value of another length reads as the image form.
  const BYTE odd[2] = {1, 0};
  Layer(3).entities[0].Set(GREP_METADATA_ATTR)->Put(INSETKEY_OUTLINE_DISPLAY, odd, 2);
  ASSERT_EQ(doc().CopyLayer(3, "Copy 2", &copy), S_OK);
  ASSERT_EQ(Layer(4).entities.size(), 1u);
  EXPECT_EQ(Layer(4).entities[0].kind, "image");

  // On a locked document an added layer is left as it came.
  doc().SetLocked(true);
  ASSERT_EQ(doc().CopyLayer(2, "Copy 3", &copy), S_OK);
  EXPECT_EQ(Layer(5).entities[0].kind, "image");
  doc().SetLocked(false);
}

TEST_F(DocumentSinksTest, RemovingALayerReportsItsInsetsOnce) {
  INT copy = 0;
  ASSERT_EQ(doc().CopyLayer(2, "Copy", &copy), S_OK);
  ASSERT_EQ(Reconciled(), 1u);  // the copy carries the same identifier
  Relaunch();
  std::string why;
  // A completion without a removal before it changes nothing.
  doc().FireLayerChanged(LAYERCHANGE_COMPLETE);
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_EQ(vhost::RemoveLayerByUser(doc(), 3, &why), S_OK) << why;
  EXPECT_EQ(doc().LayerCount(), 2u);
  EXPECT_EQ(Reconciled(), 0u);
  EXPECT_EQ(UpdateMenuItems(), 0u);
}

TEST_F(DocumentSinksTest, AFailedLayerQueryEndsTheSinkWithItsFailure) {
  qel::ComPtr<ILayerPipeSink> sink;
  ASSERT_EQ(qel::QueryFace(host().ModuleManager(), &sink), S_OK);
  fixture.FailOn("IPageLayerManager::GetActiveLayer", E_ACCESSDENIED);
  EXPECT_EQ(sink->LayerChanged(LAYERCHANGE_REMOVING), E_ACCESSDENIED);
  qel::ComPtr<INQAnnotation2DChangedSink> changes = fixture.Context().annotationSinks.at(0);
  EXPECT_EQ(changes->AnnotationChanged(ANN2DCHANGE_DELETED, Layer(2).entities[0].handle, 1, 2, nullptr),
            E_ACCESSDENIED);
  host().Diagnostics().ClearFailures();
  EXPECT_EQ(Reconciled(), 1u);
  EXPECT_EQ(sink->LayerChanged(LAYERCHANGE_COMPLETE), S_OK);
  fixture.FailOn("IPageLayerManager::GetLayer", E_ACCESSDENIED);
  INT copy = 0;
  EXPECT_EQ(doc().CopyLayer(2, "Copy", &copy), S_OK);  // the host does not wait for its sinks
  host().Diagnostics().ClearFailures();
  EXPECT_EQ(Layer(3).entities[0].kind, "image");
}

TEST_F(DocumentSinksTest, LayerEventsOfAnotherDocumentLeaveTheActiveOneAlone) {
  // The first document's layers change while a second one is active.
  ULONG second = 0;
  ASSERT_EQ(fixture.Open2DDocument({"Base", "Markup"}, &second), S_OK);
  ASSERT_EQ(fixture.SendCommand(ID_PASTE_3D_ANNOTATION), S_OK);
  Document2D& other = *host().Document(second);
  ASSERT_EQ(Reconciled(), 1u);
  std::string why;
  INT copy = 0;
  ASSERT_EQ(doc().CopyLayer(2, "Copy", &copy), S_OK);
  ASSERT_EQ(vhost::RemoveLayerByUser(doc(), 3, &why), S_OK) << why;
  EXPECT_EQ(Reconciled(), 1u);
  auto* target = dynamic_cast<vhost::MarkupDocumentObject*>(other.MarkupObject().Get());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->AnnotationCount(), 1u);  // the active document's insets were not reported
  ASSERT_EQ(other.LayerAt(1)->entities.size(), 1u);
}

// Web mode has no markup service to ask for the lock: an added layer is handled as on an
// unlocked document instead of calling through nothing.
TEST(DocumentSinksWebMode, AnAddedLayerIsCheckedAsUnlocked) {
  vhost::ViewerHost host;
  vhost::Document2D::Options options;
  options.layers = {"Base", "Markup"};
  ULONG handle = 0;
  ASSERT_EQ(host.Open2DDocument(options, &handle), S_OK);
  qel::ComPtr<qel::ComObject<lorimark::LorimarkModuleManager>> manager;
  ASSERT_EQ(qel::ComObject<lorimark::LorimarkModuleManager>::Create(&manager), S_OK);
  IUnknown* document = static_cast<IDocument2DWindow*>(host.Document(handle));
  ASSERT_EQ(qel::QueryFace(document, &manager->layerManager_), S_OK);
  ASSERT_EQ(qel::QueryFace(document, &manager->layerPipe_), S_OK);
  manager->active2DDocument_ = handle;
  ASSERT_FALSE(manager->markupService_);
  host.Diagnostics().ClearCalls();
  EXPECT_EQ(manager->CheckAddedLayer(2), S_OK);
  EXPECT_EQ(host.Diagnostics().CallCount("IPageLayerManager::ClearLayerOption"), 1u);
  // The base layer is fetched, never refreshed.
  EXPECT_EQ(manager->CheckAddedLayer(1), S_OK);
  EXPECT_EQ(host.Diagnostics().CallCount("IPageLayerManager::ClearLayerOption"), 1u);
  manager->layerManager_.Reset();
  manager->layerPipe_.Reset();
}

}  // namespace
