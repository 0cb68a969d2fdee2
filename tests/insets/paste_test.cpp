// Command 171 against the stand-in host's documents: where insets land, the layer they land on,
// the keys they carry, the reconcile hand-over, the outline flags, and failures at every host
// call leaving no half-made inset and no reference behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/insets/insetkeys.h"
#include "platform/byteform.h"
#include "platform/guid.h"
#include "platform/msgbox.h"
#include "tests/insets/pastehost.h"

namespace {

using insettest::kImageHeight;
using insettest::kImageWidth;
using insettest::PasteHost;

// Compared whole with the last status text, so the two spaces after each sentence count, the
// trailing pair included.
const char kPasteFailure[] = "Failed to paste 3D annotation.  Failed to paste from annotation object.  ";
const char kAddLayerQuestion[] =
    "You cannot mark up the base layer, a layer which is not visible, a read only layer.\n"
    "If you do not add a layer, you must activate another layer to markup.\n"
    "Do you want to add another layer?";

// Reads the file byte for byte; binary mode and the stream buffer iterators keep line ends and
// white space as they are. A file that cannot be opened gives an empty vector, so a comparison
// with non-empty data fails instead of the read.
std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The first inset has its corner at 50,50 and each further one lies 20 right and 20 down. With the
// captured 120 by 90 picture the first rectangle ends at 50 + 120 = 170 and 50 + 90 = 140, the
// second at 190 and 160.
TEST(Paste, ThreePastesCascadeFromTheOriginAtTheImagesPixelSize) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  // Drops what start and open logged, so the rectangles below come from the three pastes alone.
  host.Diagnostics().ClearCalls();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(host.Paste(), S_OK);
  EXPECT_TRUE(host.Context().statusTexts.empty()) << host.LastStatus();
  EXPECT_EQ(host.ImportRectangles(), (std::vector<std::string>{"50,50,170,140", "70,70,190,160", "90,90,210,180"}));
  ASSERT_EQ(host.TaggedInsets(doc).size(), 3u);
  // Layers are numbered from one here: number 2 is "Markup", the layer after the base.
  for (const vhost::Entity& inset : host.LayerOf(doc, 2)->entities) {
    EXPECT_DOUBLE_EQ(inset.x1 - inset.x0, kImageWidth);
    EXPECT_DOUBLE_EQ(inset.y1 - inset.y0, kImageHeight);
  }
  EXPECT_EQ(host.Finish(), "");
}

TEST(Paste, CascadeWrapsAtTheVisibleEdgesWithGrowingOffsets) {
  struct Case {
    const char* name;
    LONG width, height;
    std::vector<std::string> rectangles;
  };
  // Each list holds the rectangles of successive pastes on a page of the given size. In the first
  // case the second paste would span 70 to 190 on a page 180 wide, so x returns to 50 and y
  // becomes 70; the third overflows again and lands at 50,90. In the last case 50 + 120 = 170 and
  // 50 + 90 = 140 equal the page size, so only passing an edge wraps, not touching it.
  const Case cases[] = {
      // x + width passing the right edge goes back to the origin column, one row further down.
      {"right edge", 180, 1100, {"50,50,170,140", "50,70,170,160", "50,90,170,180"}},
      // y + height passing the bottom edge goes back to the origin row, one column further right.
      {"bottom edge", 850, 150, {"50,50,170,140", "70,50,190,140", "90,50,210,140"}},
      // Reaching the edges exactly still fits.
      {"exact fit", 170, 140, {"50,50,170,140"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so every cascade begins at the origin with no position left from
    // the case before.
    PasteHost host;
    ASSERT_EQ(host.Start(), S_OK);
    host.Open({"Base", "Markup"}, c.width, c.height);
    host.Diagnostics().ClearCalls();
    for (size_t i = 0; i < c.rectangles.size(); ++i) ASSERT_EQ(host.Paste(), S_OK);
    EXPECT_EQ(host.ImportRectangles(), c.rectangles);
    EXPECT_EQ(host.Finish(), "");
  }
}

TEST(Paste, OneLayerDocumentGainsALayerWithoutAQuestion) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base"});
  ASSERT_EQ(host.Paste(), S_OK);
  // No answer was queued either: with the base as the only layer, the paste adds one by itself.
  EXPECT_TRUE(host.Context().messageBoxes.empty());
  ASSERT_EQ(host.Document(doc)->LayerCount(), 2u);
  EXPECT_EQ(host.Document(doc)->ActiveLayer(), host.LayerOf(doc, 2));
  // The base layer must stay untouched; the inset belongs on the added layer, which is now the
  // active one.
  EXPECT_TRUE(host.LayerOf(doc, 1)->entities.empty());
  EXPECT_EQ(host.LayerOf(doc, 2)->entities.size(), 1u);
  EXPECT_EQ(host.Finish(), "");
}

TEST(Paste, UnusableActiveLayerOfSeveralAsksTheUser) {
  struct Case {
    const char* name;
    int answer;
    // Makes the active layer unusable after the document is open. The lambdas capture nothing, so
    // they convert to this plain function pointer.
    void (*spoil)(vhost::Document2D&);
  };
  const Case cases[] = {
      {"hidden, no", IDNO, [](vhost::Document2D& d) { d.ActiveLayer()->visible = FALSE; }},
      {"read-only, no", IDNO, [](vhost::Document2D& d) { d.ActiveLayer()->writable = FALSE; }},
      {"base, no", IDNO, [](vhost::Document2D& d) { d.ActivateLayer(d.LayerAt(0)); }},
      {"hidden, yes", IDYES, [](vhost::Document2D& d) { d.ActiveLayer()->visible = FALSE; }},
      {"read-only, yes", IDYES, [](vhost::Document2D& d) { d.ActiveLayer()->writable = FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteHost host;
    ASSERT_EQ(host.Start(), S_OK);
    ULONG doc = host.Open({"Base", "A", "B"});
    c.spoil(*host.Document(doc));
    // The answer has to be waiting before the command runs, because the question comes up inside
    // Paste.
    host.Context().messageBoxAnswers.push_back(c.answer);
    host.Diagnostics().ClearCalls();
    // Declining is not an error: the command succeeds under both answers, and no status text is
    // written.
    ASSERT_EQ(host.Paste(), S_OK);
    ASSERT_EQ(host.Context().messageBoxes.size(), 1u);
    EXPECT_EQ(host.Context().messageBoxes[0].text, kAddLayerQuestion);
    // The mask strips icon and default-button bits, so only the set of buttons is compared.
    EXPECT_EQ(host.Context().messageBoxes[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_TRUE(host.Context().statusTexts.empty()) << host.LastStatus();
    if (c.answer == IDNO) {
      EXPECT_EQ(host.Document(doc)->LayerCount(), 3u);
      EXPECT_EQ(host.EntityCount(doc), 0u);
      // The paste position did not move: the next paste starts at the origin.
      host.Context().messageBoxAnswers.push_back(IDYES);
      // The active layer is still unusable, so this paste asks again and needs the second answer
      // queued above.
      ASSERT_EQ(host.Paste(), S_OK);
      // The call log was cleared before the declined paste, so it covers both. A single rectangle
      // shows that the declined one imported nothing, and its 50,50 corner that the cascade did
      // not advance.
      EXPECT_EQ(host.ImportRectangles(), (std::vector<std::string>{"50,50,170,140"}));
    } else {
      // Three layers become four; the added one comes last, is activated and takes the inset.
      ASSERT_EQ(host.Document(doc)->LayerCount(), 4u);
      EXPECT_EQ(host.Document(doc)->ActiveLayer(), host.LayerOf(doc, 4));
      EXPECT_EQ(host.LayerOf(doc, 4)->entities.size(), 1u);
    }
    EXPECT_EQ(host.Finish(), "");
  }
}

TEST(Paste, InsetCarriesItsKeysInTableOrderAndGoesToTheReconcileTarget) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  auto insets = host.TaggedInsets(doc);
  ASSERT_EQ(insets.size(), 1u);
  const vhost::AttributeSet* set = const_cast<vhost::Entity*>(insets[0])->Set(GREP_METADATA_ATTR);
  // Comparing the two lists whole checks number, names and order at once: a missing, additional or
  // swapped key each makes them differ.
  std::vector<std::string> keys;
  for (const auto& [key, value] : set->values) keys.push_back(key);
  std::vector<std::string> expected;
  for (const auto& d : lorimark::InsetKeyTable())
    if (d.group == lorimark::InsetKeyGroup::Always) expected.push_back(d.key);
  EXPECT_EQ(keys, expected);

  // Returns a copy of the bytes, which lives to the end of the expression using it, long enough
  // for the data() calls below. Ask only for keys the inset has, since the pointer from Value is
  // dereferenced unchecked.
  auto value = [&](const char* key) { return *set->Value(key); };
  EXPECT_EQ(value(INSETKEY_RESTORE_DATA), FileBytes(host.Fixture().Folder() + "/capture.png"));
  // Sizes are stored as four bytes, lowest first: 120 is 78 00 00 00.
  EXPECT_EQ(qel::LoadLe32(value(INSETKEY_RESTORE_X_SIZE).data()), static_cast<UI4>(kImageWidth));
  EXPECT_EQ(qel::LoadLe32(value(INSETKEY_RESTORE_Y_SIZE).data()), static_cast<UI4>(kImageHeight));
  // The captured view holds two models, "cube" and "cyl". The count says two, while the name key
  // below holds just the first one, in UTF-16 with its two-byte terminator: ten bytes.
  EXPECT_EQ(qel::LoadLe32(value(INSETKEY_NUM_MODELS).data()), 2u);
  EXPECT_EQ(value(INSETKEY_MODEL_DATA_UNICODE), (std::vector<BYTE>{'c', 0, 'u', 0, 'b', 0, 'e', 0, 0, 0}));
  EXPECT_EQ(value(INSETKEY_OUTLINE_PRESENT), (std::vector<BYTE>{0, 0, 0, 0}));
  // A COLORREF keeps red, green and blue in its low three bytes; the fourth is zero.
  EXPECT_EQ(value(INSETKEY_BG_COLOR)[3], 0);
  EXPECT_FALSE(value(INSETKEY_SESSION_DATA).empty());
  // The same identifier must be on the inset and at the reconcile target, which is asked for it
  // below.
  const GUID id = qel::ReadGuidBytes(value(INSETKEY_ANN_ID).data());
  EXPECT_NE(id, GUID_NULL);

  vhost::Document2D* document = host.Document(doc);
  auto* target = dynamic_cast<vhost::MarkupDocumentObject*>(document->MarkupObject().Get());
  // The cast gives null if the markup object is of another class, so the test has to stop here
  // before using it.
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->AnnotationCount(), 1u);
  EXPECT_TRUE(target->Has(id));
  // The default tool is current again.
  EXPECT_EQ(host.Diagnostics().CallCount("IToolSelector::SelectTool"), 1u);
  EXPECT_EQ(host.Finish(), "");
}

TEST(Paste, DocumentWithoutReconcileTargetGetsEveryKeyAndNoHandOver) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  // Width and height repeat the defaults only to reach the last argument, which leaves the
  // reconcile target out.
  ULONG doc = host.Open({"Base", "Markup"}, 850, 1100, false);
  ASSERT_EQ(host.Paste(), S_OK);
  ASSERT_EQ(host.TaggedInsets(doc).size(), 1u);
  // The missing target costs the inset none of its keys; only the hand-over is dropped.
  EXPECT_EQ(const_cast<vhost::Entity*>(host.TaggedInsets(doc)[0])->Set(GREP_METADATA_ATTR)->values.size(), 12u);
  EXPECT_EQ(host.Diagnostics().CallCount("IReconcileDocument::AddAnnotation"), 0u);
  EXPECT_EQ(host.Finish(), "");
}

TEST(Paste, WithoutASelectedEntryNothingIsPastedAndTheUserIsTold) {
  for (bool injected : {false, true}) {
    SCOPED_TRACE(injected ? "GetSelected fails" : "no selection");
    PasteHost host;
    ASSERT_EQ(host.Start(), S_OK);
    ULONG doc = host.Open({"Base", "Markup"});
    if (injected)
      host.Fixture().FailOn("IAnnotationPalette::GetSelected", E_ACCESSDENIED);
    else
      host.Host().Palette()->Select(-1);
    // The command itself returns S_OK even though nothing is pasted; the failure shows only in the
    // status text.
    ASSERT_EQ(host.Paste(), S_OK);
    EXPECT_EQ(host.LastStatus(), "Failed to paste 3D annotation.  Failed to find selected object.");
    EXPECT_EQ(host.EntityCount(doc), 0u);
    EXPECT_EQ(host.Finish(), "");
  }
}

TEST(Paste, OutlineFlagsFollowTheInsetsAndEnableOutlineAndRestore) {
  PasteHost host;
  ASSERT_EQ(host.Start(true), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  // With no inset in the document there is nothing to outline yet. The paste below turns the
  // command on without a further activation.
  EXPECT_FALSE(host.Fixture().Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
  ASSERT_EQ(host.Paste(), S_OK);
  auto insets = host.TaggedInsets(doc);
  ASSERT_EQ(insets.size(), 1u);
  vhost::AttributeSet* set = const_cast<vhost::Entity*>(insets[0])->Set(GREP_METADATA_ATTR);
  ASSERT_NE(set->Value(INSETKEY_OUTLINE_CGM_DATA), nullptr);
  EXPECT_FALSE(set->Value(INSETKEY_OUTLINE_CGM_DATA)->empty());
  EXPECT_TRUE(host.Fixture().Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
  EXPECT_FALSE(host.Fixture().Command(ID_RESTORE_3D_ANNOTATIONS).enabled);

  // An inset showing its outline makes restore possible instead; a skipped layer is not searched.
  const BYTE one[4] = {1, 0, 0, 0};
  // Writes straight into the entity, behind the module's back, so the command flags stay as they
  // were until the document is activated again.
  set->Put(INSETKEY_OUTLINE_DISPLAY, one, 4);
  ASSERT_EQ(host.Host().Activate(doc), S_OK);
  EXPECT_FALSE(host.Fixture().Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
  EXPECT_TRUE(host.Fixture().Command(ID_RESTORE_3D_ANNOTATIONS).enabled);
  host.LayerOf(doc, 2)->skip = TRUE;
  // The layer was marked as skipped directly too, so it takes another activation before the flags
  // follow. The inset still shows its outline, but it no longer counts.
  ASSERT_EQ(host.Host().Activate(doc), S_OK);
  EXPECT_FALSE(host.Fixture().Command(ID_RESTORE_3D_ANNOTATIONS).enabled);
  EXPECT_EQ(host.Finish(), "");
}

TEST(Paste, ImageOnlyInsetDoesNotEnableOutline) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  // Captured without an outline, the inset has nothing to switch to and nothing to switch back
  // from, so both commands stay off.
  EXPECT_FALSE(host.Fixture().Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
  EXPECT_FALSE(host.Fixture().Command(ID_RESTORE_3D_ANNOTATIONS).enabled);
  EXPECT_EQ(host.Finish(), "");
}

// A failure at each host call the paste makes: either the paste goes on (the call's result is
// not needed) or it fails, telling the user, and leaves no inset that is not complete.
TEST(Paste, FailureAtEachHostCallLeavesNoHalfMadeInset) {
  struct Case {
    const char* method;
    // Which call of the method fails, counted from one where a number is given: AddValue 1 is the
    // first key written, AddValue 12 the last of the twelve.
    uint32_t nth;
    // Opens the document with the base layer alone, which sends the paste down the path that
    // counts, adds and activates layers.
    bool oneLayer;
    // Whether the user is told of a failure. The command's own result is S_OK in both cases.
    bool fails;
    size_t entities;  // entities in the document afterwards
    // Tells an added layer from none: when AddLayer fails one layer remains, when ActivateLayer
    // fails there are two.
    size_t layers;
  };
  const Case cases[] = {
      {"IPageLayerManager::GetActiveLayer", 0, false, true, 0, 2},
      {"IPageLayerManager::GetLayerIsBase", 0, false, true, 0, 2},
      {"IPageLayerManager::GetLayerVisible", 0, false, true, 0, 2},
      {"IPageLayerManager::GetLayerWritable", 0, false, true, 0, 2},
      {"IPageLayerManager::GetLayerCount", 1, true, true, 0, 1},
      {"IPageLayerManager::AddLayer", 0, true, true, 0, 1},
      {"IPageLayerManager::ActivateLayer", 0, true, true, 0, 2},  // the added layer stays
      {"IMarkupToolManager::CreateTool", 1, false, true, 0, 2},
      {"IDocument2DWindow::GetVisibleRect", 0, false, true, 0, 2},
      // The result is not looked at, but a tool without its target imports nothing.
      {"IMarkupTool::SetTarget", 0, false, true, 0, 2},
      {"IImageImportTool::ImportFile", 0, false, true, 0, 2},
      // The host does not say which entity it made: an untagged picture stays.
      {"IImageImportTool::GetCreatedEntity", 0, false, true, 1, 2},
      {"IGRepAttribute::GetAttributeSet", 0, false, true, 0, 2},
      {"IGRepAttribute::AddValue", 1, false, true, 0, 2},   // "ClassId"
      {"IGRepAttribute::AddValue", 3, false, true, 0, 2},   // "KGT_SessionData"
      {"IGRepAttribute::AddValue", 6, false, false, 1, 2},  // "KGT_NumModels": not needed
      {"IGRepAttribute::AddValue", 12, false, true, 0, 2},  // "KGT_RestoreData"
      {"IGuidGenerator::CreateGuid", 0, false, false, 1, 2},
      {"IReconcileDocument::AddAnnotation", 0, false, true, 0, 2},
      // The flags cannot be brought up to date: the complete inset stays and is handed over.
      {"ILayerPipe::GetAttributeObject", 0, false, true, 1, 2},
      {"IToolSelector::SelectTool", 0, false, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.nth));
    PasteHost host;
    ASSERT_EQ(host.Start(), S_OK);
    ULONG doc = c.oneLayer ? host.Open({"Base"}) : host.Open({"Base", "Markup"});
    host.Diagnostics().ClearCalls();
    // Armed only after the document is open, so that opening and activating it do not run into the
    // failure meant for the paste.
    host.Fixture().FailOn(c.method, E_ACCESSDENIED, c.nth);
    ASSERT_EQ(host.Paste(), S_OK);
    // Disarmed before the checks and the shutdown, which must see the host working normally.
    host.Diagnostics().ClearFailures();
    // Guards against an empty pass: a case whose method the paste no longer calls would otherwise
    // prove nothing.
    EXPECT_EQ(host.Diagnostics().CallCount(c.method) > 0, true);
    if (c.fails)
      EXPECT_EQ(host.LastStatus(), kPasteFailure);
    else
      EXPECT_TRUE(host.Context().statusTexts.empty()) << host.LastStatus();
    EXPECT_EQ(host.EntityCount(doc), c.entities);
    EXPECT_EQ(host.Document(doc)->LayerCount(), c.layers);
    // Looks only at entities with a class key, so the bare picture left when GetCreatedEntity
    // fails is passed over. An inset that does carry the key must have the late ones as well, not
    // just the first few.
    for (const vhost::Entity* inset : host.TaggedInsets(doc)) {
      const vhost::AttributeSet* set = const_cast<vhost::Entity*>(inset)->Set(GREP_METADATA_ATTR);
      EXPECT_NE(set->Value(INSETKEY_RESTORE_DATA), nullptr);
      EXPECT_NE(set->Value(INSETKEY_BG_COLOR), nullptr);
      GUID id = qel::ReadGuidBytes(set->Value(INSETKEY_ANN_ID)->data());
      // Holds in the CreateGuid case too: when the host's generator fails, the inset still gets an
      // identifier.
      EXPECT_NE(id, GUID_NULL);
    }
    // The paste reports failure here, yet the hand-over and the return to the default tool must
    // each have happened once.
    if (std::string(c.method) == "ILayerPipe::GetAttributeObject") {
      EXPECT_EQ(host.Diagnostics().CallCount("IReconcileDocument::AddAnnotation"), 1u);
      EXPECT_EQ(host.Diagnostics().CallCount("IToolSelector::SelectTool"), 1u);
    }
    EXPECT_EQ(host.Finish(), "");
  }
}

}  // namespace
