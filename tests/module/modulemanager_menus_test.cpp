// IXRUIExchange through the built module: command enabling, the default toolbars and the fixed
// answers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/resource.h"
#include "resources/resourceids.h"
#include "tests/module/modulemanager_fixture.h"

namespace mmtest {
namespace {

// Each row puts the host into one state, asks about one command and states whether bit 0 may
// appear. Rows that select entry 0 also have at least one palette entry.
struct EnableCase {
  const char* name;
  // 'd' needs no notification of its own: the test activates the document in every row, and only
  // 'v' and '-' send a second activation.
  char active;    // 'd' a 2D document, 'v' a 3D view, '-' nothing
  int selection;  // palette selection, -1 none
  int entries;    // palette entries
  bool locked;    // the document is locked
  INT id;
  // The expected state of bit 0 only. The call's result is not part of a row.
  bool enabled;
};

class EnableTest : public ModuleManagerTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableTest, SetsOnlyBitZeroWhenEnabled) {
  // Binding comes first; palette, document and view are then set up before the one call under
  // test, so the handler answers from the finished state.
  const EnableCase& c = GetParam();
  ASSERT_EQ(Bind(), S_OK);
  SetPaletteEntries(c.entries);
  Host().Palette()->Select(c.selection);
  ULONG doc = AddDocument(1, true, c.locked);
  ULONG view = AddView("m");
  // A document activated before the view stays attached while the view is active.
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  if (c.active == 'v') {
    ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {view}), S_OK);
  } else if (c.active == '-') {
    // Activating the palette last moves activation to an object that is neither the document nor
    // the view.
    ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {Context().palette}), S_OK);
  }

  INT flags = 0x6;  // the host's own bits stay as they are
  // The result is not asserted, because a disabled command need not answer S_OK: a paste into a
  // locked document returns 1, as EnablingReportsTheLastHostAnswer shows.
  Face<IXRUIExchange>()->UpdateUIHandler(c.id, &flags);
  // Bits 1 and 2 must survive in both outcomes: 0x6 | 0x1 gives 0x7 when enabled, and 0x6 stays
  // when not. A handler that assigned the flags instead of adding its bit would give 0x1 or 0x0
  // and fail.
  EXPECT_EQ(flags, c.enabled ? 0x7 : 0x6);
  ASSERT_EQ(Unbind(), S_OK);
}

// The paste rows start from the enabled case and change one condition each: the lock, the
// selection, then the active object. A failing row therefore points at one condition. The names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EnableCases, EnableTest,
    ::testing::Values(EnableCase{"PasteInUnlockedDocument", 'd', 0, 1, false, ID_PASTE_3D_ANNOTATION, true},
                      EnableCase{"PasteInLockedDocument", 'd', 0, 1, true, ID_PASTE_3D_ANNOTATION, false},
                      EnableCase{"PasteWithoutSelection", 'd', -1, 1, false, ID_PASTE_3D_ANNOTATION, false},
                      EnableCase{"PasteWhileViewActive", 'v', 0, 1, false, ID_PASTE_3D_ANNOTATION, false},
                      EnableCase{"CaptureInView", 'v', -1, 0, false, ID_CAPTURE_CURRENT_VIEW, true},
                      EnableCase{"CaptureWithOutlineInView", 'v', -1, 0, false, ID_CAPTURE_VIEW_WITH_OUTLINE, true},
                      EnableCase{"PreferencesInView", 'v', -1, 0, false, ID_CAPTURE_PREFERENCES, true},
                      EnableCase{"CaptureInDocument", 'd', -1, 0, false, ID_CAPTURE_CURRENT_VIEW, false},
                      EnableCase{"OutlineWithoutInsets", 'd', -1, 0, false, ID_OUTLINE_3D_ANNOTATIONS, false},
                      EnableCase{"RestoreWithoutInsets", 'd', -1, 0, false, ID_RESTORE_3D_ANNOTATIONS, false},
                      EnableCase{"UpdateSourceWithNothingActive", '-', -1, 0, false, ID_UPDATE_SOURCE_ANNOTATION, true},
                      EnableCase{"SaveSelectedWithSelection", '-', 0, 1, false, ID_SAVE_SELECTED_PALETTE_VIEW, true},
                      EnableCase{"SaveSelectedWithoutSelection", 'v', -1, 1, false, ID_SAVE_SELECTED_PALETTE_VIEW,
                                 false},
                      EnableCase{"SaveAllWithEntries", 'v', -1, 2, false, ID_SAVE_ALL_PALETTE_VIEWS, true},
                      EnableCase{"SaveAllWithoutEntries", 'v', -1, 0, false, ID_SAVE_ALL_PALETTE_VIEWS, false},
                      EnableCase{"ForeignCommand", 'v', 0, 1, false, 4242, false}),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

// Makes one host call fail at a time and expects that call's own code back, with bit 0 left clear.
TEST_F(ModuleManagerTest, EnablingReportsTheLastHostAnswer) {
  ASSERT_EQ(Bind(), S_OK);
  qel::ComPtr<IXRUIExchange> ui = Face<IXRUIExchange>();
  INT flags = 0;
  EXPECT_EQ(ui->UpdateUIHandler(ID_PASTE_3D_ANNOTATION, nullptr), E_POINTER);
  SetPaletteEntries(1);
  // With an entry selected the command would be enabled, so the clear flag below can only come
  // from the injected failure.
  Host().Palette()->Select(0);
  Diagnostics().FailOn("IAnnotationPalette::HasSelection", E_ACCESSDENIED);
  EXPECT_EQ(ui->UpdateUIHandler(ID_SAVE_SELECTED_PALETTE_VIEW, &flags), E_ACCESSDENIED);
  EXPECT_EQ(flags, 0);
  Diagnostics().ClearFailures();
  // One entry still exists, so only the failing count keeps this command disabled.
  Diagnostics().FailOn("IAnnotationPalette::GetCount", E_UNEXPECTED);
  EXPECT_EQ(ui->UpdateUIHandler(ID_SAVE_ALL_PALETTE_VIEWS, &flags), E_UNEXPECTED);
  EXPECT_EQ(flags, 0);
  Diagnostics().ClearFailures();
  // The lock test's value is the result of the paste's enabling.
  ULONG doc = AddDocument(1, true, /*locked=*/true);
  ASSERT_EQ(Notify(XRNOTIFY_OBJECT_ACTIVATED, {doc}), S_OK);
  // 1 is a success code, so a caller has to read the flag, not the result, to learn that the
  // command is disabled.
  EXPECT_EQ(ui->UpdateUIHandler(ID_PASTE_3D_ANNOTATION, &flags), 1);
  EXPECT_EQ(flags, 0);
  ASSERT_EQ(Unbind(), S_OK);
}

// The module remembers across calls which toolbar comes next, so the order of the calls in this
// test matters.
TEST_F(ModuleManagerTest, DefaultToolbarsComeTwoDocumentFirstThenCapture) {
  ASSERT_EQ(Bind(), S_OK);
  qel::ComPtr<IXRUIExchange> ui = Face<IXRUIExchange>();
  char name[XRUI_TOOLBAR_NAME_MAX];
  UINT toolbars = 0, count = 0, items[XRUI_TOOLBAR_ITEMS_MAX] = {};
  UI4 owner = 0;
  // The refused call does not use up a toolbar: the next call still delivers the first one.
  EXPECT_EQ(ui->GetDefaultToolBarData(name, &toolbars, &count, nullptr, &owner), E_POINTER);

  ASSERT_EQ(ui->GetDefaultToolBarData(name, &toolbars, &count, items, &owner), S_OK);
  EXPECT_STREQ(name, "2D 3D-Annotation Control");
  EXPECT_EQ(toolbars, 2u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<UINT>(items, items + 3), (std::vector<UINT>{171, 190, 191}));
  EXPECT_EQ(owner, Context().document2DManager + 0x400);

  // The third call repeats the capture toolbar, so the sequence neither starts again nor ends in
  // an error. The toolbar number goes from 2 to 1 and stays there.
  for (int call = 2; call <= 3; ++call) {
    SCOPED_TRACE(call);
    ASSERT_EQ(ui->GetDefaultToolBarData(name, &toolbars, &count, items, &owner), S_OK);
    EXPECT_STREQ(name, "3D Annotation Capture");
    EXPECT_EQ(toolbars, 1u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::vector<UINT>(items, items + 2), (std::vector<UINT>{196, 197}));
    EXPECT_EQ(owner, Context().view3DManager + 0x400);
  }
  ASSERT_EQ(Unbind(), S_OK);
}

TEST_F(ModuleManagerTest, FixedExchangeAnswers) {
  // Nothing is bound here: these answers must not need a host.
  qel::ComPtr<IXRUIExchange> ui = Face<IXRUIExchange>();
  UI4 resources = 0;
  EXPECT_EQ(ui->GetInProcResourceHandle(&resources), S_OK);
  EXPECT_NE(resources, 0u);
  char text[64] = {};
  // LoadStringA returns the number of characters copied and 0 for a missing string, so this shows
  // that the handle leads to the string resources.
  EXPECT_GT(LoadStringA(resources, IDS_FAILED_CAPTURE_VIEW, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "Failed to capture view.");
  // Starting from 5 makes the expected 0 and -1 visible as real writes. The value is set to 5
  // again below because the first call leaves 0 in it.
  INT value = 5, position = 5;
  EXPECT_EQ(ui->GetMenuID(&value), S_OK);
  EXPECT_EQ(value, 0);
  value = 5;
  EXPECT_EQ(ui->GetIconID(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ui->GetContextMenuKey(&value, &position), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(position, -1);
  // The call succeeds without touching the buffer, so the old text has to survive.
  char path[8] = "keep";
  EXPECT_EQ(ui->GetExecutablePath(path, sizeof(path)), S_OK);
  EXPECT_STREQ(path, "keep");
  EXPECT_EQ(ui->GetInProcResourceHandle(nullptr), E_POINTER);
  EXPECT_EQ(ui->GetMenuID(nullptr), E_POINTER);
  EXPECT_EQ(ui->GetIconID(nullptr), E_POINTER);
  EXPECT_EQ(ui->GetContextMenuKey(nullptr, &position), E_POINTER);
}

}  // namespace
}  // namespace mmtest
