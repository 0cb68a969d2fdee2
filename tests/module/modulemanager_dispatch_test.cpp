// Notify through the built module: document and view tracking, session save and load routing,
// command dispatch with its wait cursor and the texts a failed command shows.
#include <gtest/gtest.h>

#include "platform/afxwin.h"
#include "platform/ole.h"
#include "platform/window.h"
#include "resources/resourceids.h"
#include "tests/module/modulemanager_fixture.h"

namespace mmtest {
namespace {

TEST_F(ModuleManagerTest, TracksDocumentsViewsAndTheirSinks) {
  ASSERT_EQ(Bind(), S_OK);
  ULONG d1 = AddDocument(2);
  ULONG d2 = AddDocument(1, /*reconcileTarget=*/false);
  ULONG view = AddView("gear\u00e9.prt");
  vhost::Document2D& doc1 = *Doc(d1);
  vhost::Document2D& doc2 = *Doc(d2);
  const ULONG editor = Context().markupEditor;
  // The reconcile target is the markup service's per-document object; the document holds one reference.
  auto reconcileRefs = [&] { return doc1.MarkupObject() ? RefCount(doc1.MarkupObject().Get()) - 1 : 0; };

  // Opening advises the change source once per binding and the layer pipe of every document.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {d1}), S_OK);
  EXPECT_EQ(Calls("IAnnotation2DChangeSource::Advise"), 1u);
  EXPECT_EQ(doc1.LayerSinkCount(), 1u);
  EXPECT_EQ(ModuleRefs(editor), 2);  // the editor and its change source

  // Activation: drop target on the document's window, the layers snapshot, the reconcile target.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {d1}), S_OK);
  EXPECT_TRUE(qel::FindDropTarget(doc1.Window()));
  EXPECT_EQ(ModuleLayerRefs(d1, 0), 1);
  EXPECT_EQ(ModuleLayerRefs(d1, 1), 1);
  EXPECT_EQ(Calls("IMarkupService::GetDocumentObject", std::to_string(d1)), 1u);
  EXPECT_EQ(reconcileRefs(), 1);

  // A 3D view takes the drop target away and is entered in the open-view map once.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  EXPECT_FALSE(qel::FindDropTarget(doc1.Window()));
  EXPECT_GT(ModuleRefs(d1), 0);  // the document's interfaces stay held
  EXPECT_EQ(Calls("IView3DDocument::GetModelList"), 1u);
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), DRAGDROP_E_NOTREGISTERED);  // nothing left to revoke
  EXPECT_EQ(Calls("IView3DDocument::GetModelList"), 1u);

  // A second document: no second change-source advice; the first keeps its layer-pipe advice.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {d2}), S_OK);
  EXPECT_EQ(Calls("IAnnotation2DChangeSource::Advise"), 1u);
  EXPECT_EQ(doc2.LayerSinkCount(), 1u);
  EXPECT_EQ(doc1.LayerSinkCount(), 1u);
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {d2}), S_OK);
  EXPECT_TRUE(qel::FindDropTarget(doc2.Window()));
  EXPECT_EQ(ModuleLayerRefs(d1, 0), 0);  // the snapshot follows the active document
  EXPECT_EQ(reconcileRefs(), 0);

  // Closing a document that is not the active one changes nothing.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_CLOSED, {d1}), S_OK);
  EXPECT_TRUE(qel::FindDropTarget(doc2.Window()));
  EXPECT_EQ(doc2.LayerSinkCount(), 1u);

  // Closing the active one revokes the drop target, unadvises and releases its interfaces.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_CLOSED, {d2}), S_OK);
  EXPECT_FALSE(qel::FindDropTarget(doc2.Window()));
  EXPECT_EQ(doc2.LayerSinkCount(), 0u);
  EXPECT_EQ(ModuleRefs(d2), 0);
  EXPECT_EQ(ModuleLayerRefs(d2, 0), 0);

  // A closed view leaves the map; its next activation enters it again.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_CLOSED, {view}), S_OK);
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  EXPECT_EQ(Calls("IView3DDocument::GetModelList"), 2u);

  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(Calls("IAnnotation2DChangeSource::Unadvise"), 1u);
  EXPECT_TRUE(Context().annotationSinks.empty());
  EXPECT_EQ(ModuleRefs(editor), 0);
}

TEST_F(ModuleManagerTest, UnbindRevokesTheDropTargetSoTheObjectCanGo) {
  ASSERT_EQ(Bind(), S_OK);
  ULONG doc = AddDocument();
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 1u);
  ASSERT_EQ(Unbind(), S_OK);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  // TearDown: the object goes with the host's reference and the module can be unloaded.
}

TEST_F(ModuleManagerTest, ObjectOfUnknownTypeIsIgnored) {
  ASSERT_EQ(Bind(), S_OK);
  ULONG doc = AddDocument();
  Diagnostics().FailOn("IXRObjectBroker::EnumGUIDInfo", E_FAIL);  // a failed type query means "other type"
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {doc}), S_OK);
  EXPECT_EQ(ModuleRefs(doc), 0);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  Diagnostics().ClearFailures();
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {AddView("")}), S_OK);
  ASSERT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, OpeningWithoutMarkupEditorFails) {
  ASSERT_EQ(Bind(), S_OK);
  StopRunning(Context().markupEditor);
  EXPECT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {AddDocument()}), E_FAIL);
  ASSERT_EQ(Unbind(), S_OK);
}

// Session save stores the palette only for the active object of the active kind; a 3D view also
// needs a save mode that is not 1.
struct SaveCase {
  const char* name;
  char active;            // 'd' document d1 active, 'v' view v1 active
  char target;            // 'd' d1, 'D' d2 (not active), 'v' v1, 'V' v2 (not active)
  std::vector<UI4> mode;  // the second word, when present
  bool saved;
};

class SessionSaveTest : public ModuleManagerTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SessionSaveTest, SavesOnlyForTheActiveObject) {
  const SaveCase& c = GetParam();
  ASSERT_EQ(Bind(), S_OK);
  ULONG d1 = AddDocument(), d2 = AddDocument();
  ULONG v1 = AddView("a"), v2 = AddView("b");
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {c.active == 'd' ? d1 : v1}), S_OK);
  ULONG target = c.target == 'd' ? d1 : c.target == 'D' ? d2 : c.target == 'v' ? v1 : v2;
  std::vector<UI4> words = {target};
  words.insert(words.end(), c.mode.begin(), c.mode.end());
  EXPECT_EQ(Notify(XRNOTIFY_SESSION_SAVE, words), S_OK);
  EXPECT_EQ(Calls("IHostApplication::WriteSessionStream"), c.saved ? 1u : 0u);
  ASSERT_EQ(Unbind(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(SaveCases, SessionSaveTest,
                         ::testing::Values(SaveCase{"ActiveViewMode0", 'v', 'v', {0}, true},
                                           SaveCase{"ActiveViewMode2", 'v', 'v', {2}, true},
                                           SaveCase{"ActiveViewMode1", 'v', 'v', {1}, false},
                                           SaveCase{"ActiveViewShortMessage", 'v', 'v', {}, false},
                                           SaveCase{"OtherView", 'v', 'V', {0}, false},
                                           SaveCase{"DocumentWhileViewActive", 'v', 'd', {0}, false},
                                           SaveCase{"ActiveDocument", 'd', 'd', {}, true},
                                           SaveCase{"ActiveDocumentMode1", 'd', 'd', {1}, true},
                                           SaveCase{"OtherDocument", 'd', 'D', {}, false},
                                           SaveCase{"ViewWhileDocumentActive", 'd', 'v', {0}, false}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleManagerTest, SessionLoadIsRoutedForBothCodes) {
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(Notify(XRNOTIFY_SESSION_LOAD), S_OK);
  EXPECT_EQ(Calls("IHostApplication::GetSessionStreamSize"), 1u);
  EXPECT_EQ(Notify(XRNOTIFY_SESSION_LOADED), S_OK);
  EXPECT_EQ(Calls("IHostApplication::GetSessionStreamSize"), 2u);
  // Opening a document makes it the active one without changing the view kind: still no save.
  ULONG view = AddView("a");
  ULONG doc = AddDocument();
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_OPENED, {doc}), S_OK);
  EXPECT_EQ(Notify(XRNOTIFY_SESSION_SAVE, {doc}), S_OK);
  EXPECT_EQ(Calls("IHostApplication::WriteSessionStream"), 0u);
  ASSERT_EQ(Unbind(), S_OK);
}

// --- commands ----------------------------------------------------------------------------------------

struct CommandCase {
  UI4 id;
  HRESULT result;
  const char* shown;  // the text the user sees, or null for none
  bool waitCursor;
};

class CommandTest : public ModuleManagerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ShowsTheFailureTextsUnderTheWaitCursor) {
  const CommandCase& c = GetParam();
  ASSERT_EQ(Bind(), S_OK);
  qel::ResetCursorRecord();
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {c.id}), c.result);
  if (c.shown)
    EXPECT_EQ(Context().statusTexts, std::vector<std::string>{c.shown});
  else
    EXPECT_TRUE(Context().statusTexts.empty());
  EXPECT_EQ(qel::CursorSetCount(IDC_WAIT), c.waitCursor ? 1u : 0u);
  EXPECT_EQ(qel::WaitCursorDepth(), 0);
  ASSERT_EQ(Unbind(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    CommandCases, CommandTest,
    ::testing::Values(
        CommandCase{ID_CAPTURE_CURRENT_VIEW, S_OK, "Failed to capture view.  Failed to capture annotation.", true},
        CommandCase{ID_CAPTURE_VIEW_WITH_OUTLINE, S_OK, "Failed to capture view.  Failed to capture annotation.", true},
        CommandCase{ID_PASTE_3D_ANNOTATION, S_OK, "Failed to paste 3D annotation.  Failed to find selected object.",
                    false},
        // Without an active document the inset search that follows them has nothing to search.
        CommandCase{ID_OUTLINE_3D_ANNOTATIONS, E_FAIL, nullptr, true},
        CommandCase{ID_RESTORE_3D_ANNOTATIONS, E_FAIL, nullptr, true},
        CommandCase{ID_CAPTURE_PREFERENCES, S_OK, nullptr, false},         // the dialog ends at once without a script
        CommandCase{ID_UPDATE_SOURCE_ANNOTATION, E_FAIL, nullptr, false},  // no launch recorded
        CommandCase{ID_SAVE_SELECTED_PALETTE_VIEW, S_OK, nullptr, false},  // no selection
        CommandCase{ID_SAVE_ALL_PALETTE_VIEWS, S_OK, nullptr, false},      // no entries
        CommandCase{12345, S_OK, nullptr, false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return "Command" + std::to_string(info.param.id); });

TEST_F(ModuleManagerTest, SavePaletteViewsWalksTheEntriesAndStopsAtTheFirstFailure) {
  ASSERT_EQ(Bind(), S_OK);
  SetPaletteEntries(3);
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_SAVE_SELECTED_PALETTE_VIEW}), S_OK);
  EXPECT_EQ(Calls("IAnnotationPalette::GetSelected"), 0u);

  Host().Palette()->Select(1);
  // The user picks a file each time; these entries are not annotations, so each save fails.
  for (int i = 0; i < 2; ++i) Context().fileDialogs.AnswerOkInto(fixture_.Folder());
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_SAVE_SELECTED_PALETTE_VIEW}), E_FAIL);
  EXPECT_EQ(Calls("IAnnotationPalette::GetSelected"), 1u);

  // The first entry's save fails: the later entries are not offered.
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_SAVE_ALL_PALETTE_VIEWS}), E_FAIL);
  EXPECT_EQ(Calls("IAnnotationPalette::GetItem", "0"), 1u);
  EXPECT_EQ(Calls("IAnnotationPalette::GetItem", "1"), 0u);

  Diagnostics().FailOn("IAnnotationPalette::GetCount", E_UNEXPECTED);
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_SAVE_ALL_PALETTE_VIEWS}), E_UNEXPECTED);
  Diagnostics().FailOn("IAnnotationPalette::HasSelection", E_ACCESSDENIED);
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_SAVE_SELECTED_PALETTE_VIEW}), E_ACCESSDENIED);
  Diagnostics().ClearFailures();
  ASSERT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, StatusIsResetAtEveryCall) {
  ASSERT_EQ(Bind(), S_OK);
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_CAPTURE_CURRENT_VIEW}), S_OK);
  EXPECT_EQ(Notify(XRNOTIFY_COMMAND, {ID_PASTE_3D_ANNOTATION}), S_OK);
  const std::vector<std::string>& shown = Context().statusTexts;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "Failed to paste 3D annotation.  Failed to find selected object.");
  ASSERT_EQ(Unbind(), S_OK);
}

}  // namespace
}  // namespace mmtest
