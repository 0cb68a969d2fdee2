// Dialogs and the framework classes: templates through the lookup hook, the scripted modal loop,
// data exchange, dialog units, reflection of owner drawing, run-time classes, the colour dialog.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/window_testutil.h"

namespace {

using wintest::CentreOf;
using wintest::WindowTest;

constexpr UINT kTestDialog = 500;
constexpr UINT kOwnerDrawDialog = 501;
// Lookup just compares this value, so what matters is that it differs from the 0x999 one test uses
// as a handle without templates.
constexpr HINSTANCE kTestResources = 0x4242;

// The order of the entries is the tab order the tests expect: OK, Cancel, 145, 147. The static
// text and the progress bar lack WS_TABSTOP, so Tab skips them. Moving or adding a tab stop
// changes the expected focus list, and changing a position changes the pixel values checked for
// OK.
const DialogItemTemplate kItems[] = {
    {kButtonClass, "OK", IDOK, 67, 129, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {kButtonClass, "Cancel", IDCANCEL, 126, 129, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {kStaticClass, "A note", -1, 7, 58, 218, 19, WS_VISIBLE | WS_GROUP, 0},
    {kButtonClass, "First", 145, 7, 14, 207, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {kButtonClass, "Second", 147, 7, 95, 228, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {kProgressClass, "", 118, 15, 25, 142, 10, WS_VISIBLE | WS_BORDER, 0},
};
// The size is in dialog units and describes the client area: 244 x 151 units become 366 x 245
// pixels, which DialogUnitsMapWithFixedBaseUnits checks.
const DialogTemplate kDialog = {"Test Dialog",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                0,
                                0,
                                0,
                                244,
                                151,
                                "MS Sans Serif",
                                8,
                                kItems,
                                sizeof kItems / sizeof kItems[0]};

// Cancel comes first so that it takes the initial focus. One Tab then moves the focus onto the
// drawn button, which is the step the owner-draw test measures.
const DialogItemTemplate kOwnerDrawItems[] = {
    {kButtonClass, "Cancel", IDCANCEL, 10, 10, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {kButtonClass, "drawn", 160, 10, 40, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0},
};
// The item count at the end is a literal 2 and has to be changed together with kOwnerDrawItems.
const DialogTemplate kOwnerDrawDialogTemplate = {
    "Drawn", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 100, 80, "MS Sans Serif", 8, kOwnerDrawItems, 2};

// A foreign handle and an unknown id both give null, which makes DoModal return -1 without
// initialising the dialog. The pointers returned refer to constants of static lifetime, so callers
// may keep them.
const DialogTemplate* Lookup(HINSTANCE instance, UINT id) {
  if (instance != kTestResources) return nullptr;
  if (id == kTestDialog) return &kDialog;
  if (id == kOwnerDrawDialog) return &kOwnerDrawDialogTemplate;
  return nullptr;
}
HINSTANCE TestHandle() { return kTestResources; }

class DialogTest : public WindowTest {
 protected:
  // The two hooks are process-wide, so the previous ones are kept and put back in TearDown. A test
  // may swap either hook midway without restoring it itself.
  void SetUp() override {
    WindowTest::SetUp();
    oldLookup_ = SetDialogTemplateLookup(&Lookup);
    oldSource_ = SetResourceHandleSource(&TestHandle);
  }
  void TearDown() override {
    SetDialogTemplateLookup(oldLookup_);
    SetResourceHandleSource(oldSource_);
    // A handler set by a test can hold references to that test's local variables, so it is
    // replaced by an empty one before another test could call it.
    qel::SetColorDialogHandler({});
    WindowTest::TearDown();
  }
  DialogTemplateLookup oldLookup_ = nullptr;
  ResourceHandleSource oldSource_ = nullptr;
};

// Test dialog whose two integers mirror the check boxes 145 and 147 and whose progress object is
// bound to control 118. The counter shows whether, and how often, initialisation ran.
class FlagsDialog : public CDialog {
 public:
  explicit FlagsDialog(CWnd* parent = nullptr) : CDialog(kTestDialog, parent) {}
  int m_first = 0;
  int m_second = 0;
  CProgressCtrl m_progress;
  int initCalls = 0;
  // One function serves both directions: UpdateData(FALSE) copies the members into the controls
  // and UpdateData(TRUE) copies the check states back. It therefore runs repeatedly on the same
  // window, and binding m_progress has to tolerate that.
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, 145, m_first);
    DDX_Check(dx, 147, m_second);
    DDX_Control(dx, 118, m_progress);
  }
  BOOL OnInitDialog() override {
    ++initCalls;
    // The base version runs the first data exchange, so the check boxes already show m_first and
    // m_second when the first script step looks at them.
    return CDialog::OnInitDialog();
  }
  HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
};

// Where a modal dialog opens: centred on its owner, on the main window when it has no parent,
// on the screen without either (or when the one it would centre on is hidden), and where it put
// itself when it moved during its initialisation.
struct OpeningCase {
  const char* name;
  bool parent;      // a visible top-level window at (100, 80), 400 x 300, is the parent
  bool mainWindow;  // a top-level window at (500, 300), 300 x 200, is the main window
  // Matters only together with mainWindow; it leaves WS_VISIBLE out of the main window's style.
  bool mainHidden;
  bool placesItself;  // OnInitDialog moves the dialog to (5, 6)
  char centredOn;     // 'p' parent, 'm' main window, 's' screen, '-' where it put itself
};

class PlacedDialog : public FlagsDialog {
 public:
  using FlagsDialog::FlagsDialog;
  bool placesItself = false;
  // The move comes after the base initialisation. The zero size and the null window argument are
  // ignored because of SWP_NOSIZE and SWP_NOZORDER, so only the position changes.
  BOOL OnInitDialog() override {
    BOOL r = FlagsDialog::OnInitDialog();
    if (placesItself) SetWindowPos(nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return r;
  }
};

class DialogOpeningTest : public DialogTest, public ::testing::WithParamInterface<OpeningCase> {};

// Integer division can drop half a pixel when the two edges add up to an odd number, which is why
// the centres are compared with a tolerance of 1. The screen {0, 0, 1024, 768} gives (512, 384).
POINT CentreOfRect(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_P(DialogOpeningTest, OpensCentredOnItsOwner) {
  const OpeningCase& c = GetParam();
  HWND parent = c.parent ? TopLevel(100, 80, 400, 300) : 0;
  HWND main = c.mainWindow ? TopLevel(500, 300, 300, 200, c.mainHidden ? WS_POPUP : WS_POPUP | WS_VISIBLE) : 0;
  qel::SetMainWindow(main);
  PlacedDialog dlg(parent != 0 ? CWnd::FromHandle(parent) : nullptr);
  dlg.placesItself = c.placesItself;
  RECT at{};
  HWND owner = 0;
  // Position and owner have to be read while the loop is running, because m_hWnd is 0 again once
  // DoModal returns. When this single step is used up, the loop ends by itself.
  qel::SetInputScript({qel::CheckStep([&] {
    GetWindowRect(dlg.m_hWnd, &at);
    owner = GetWindow(dlg.m_hWnd, GW_OWNER);
  })});
  dlg.DoModal();
  // The main window is global state, so it is cleared before the checks.
  qel::SetMainWindow(0);
  // Starts as the whole screen and is replaced for 'p' and 'm'. The parent at (100, 80), 400 x
  // 300, has its centre at (300, 230); the main window at (500, 300), 300 x 200, has it at (650,
  // 400).
  RECT around{0, 0, 1024, 768};
  if (c.centredOn == 'p') GetWindowRect(parent, &around);
  if (c.centredOn == 'm') GetWindowRect(main, &around);
  if (c.centredOn == '-') {
    EXPECT_EQ(at.left, 5);
    EXPECT_EQ(at.top, 6);
  } else {
    const POINT want = CentreOfRect(around), got = CentreOfRect(at);
    EXPECT_LE(std::abs(got.x - want.x), 1) << got.x << " " << want.x;
    EXPECT_LE(std::abs(got.y - want.y), 1) << got.y << " " << want.y;
  }
  // Ownership does not follow visibility: in the HiddenMainWindow case the dialog is centred on
  // the screen but still owned by the hidden main window. With neither window both sides are 0.
  EXPECT_EQ(owner, parent != 0 ? parent : main);
}

// The Parent case also has a main window, so it shows that the parent takes precedence.
INSTANTIATE_TEST_SUITE_P(Owners, DialogOpeningTest,
                         ::testing::Values(OpeningCase{"NoOwner", false, false, false, false, 's'},
                                           OpeningCase{"Parent", true, true, false, false, 'p'},
                                           OpeningCase{"MainWindow", false, true, false, false, 'm'},
                                           OpeningCase{"HiddenMainWindow", false, true, true, false, 's'},
                                           OpeningCase{"PlacesItself", true, false, false, true, '-'}),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST_F(DialogTest, CenterWindowWithoutAnAlternate) {
  HWND main = TopLevel(600, 400, 200, 100);
  HWND owner = TopLevel(10, 10, 300, 200);
  CWnd* popup = CWnd::FromHandle(TopLevel(0, 0, 100, 50, WS_POPUP | WS_VISIBLE, owner));
  CWnd* loose = CWnd::FromHandle(TopLevel(0, 0, 100, 50));
  qel::SetMainWindow(main);
  RECT r{};
  // An owned window centres on its owner, one without an owner on the main window.
  popup->CenterWindow();
  GetWindowRect(popup->m_hWnd, &r);
  // That is 10 + 100 = 110 across and, on the next check, 10 + 75 = 85 down.
  EXPECT_EQ(r.left, 10 + (300 - 100) / 2);
  EXPECT_EQ(r.top, 10 + (200 - 50) / 2);
  loose->CenterWindow(nullptr);
  GetWindowRect(loose->m_hWnd, &r);
  EXPECT_EQ(r.left, 600 + (200 - 100) / 2);
  EXPECT_EQ(r.top, 400 + (100 - 50) / 2);
  // An alternate wins; a top-level window stays on the screen.
  CWnd* corner = CWnd::FromHandle(TopLevel(0, 0, 100, 50));
  // Centring on a 40 x 40 window at (1000, 740) would put the 100 x 50 window at (970, 735), with
  // its far corner at (1070, 785). That lies beyond the 1024 x 768 screen, so the window is pushed
  // back until its right and bottom edges touch the screen's.
  corner->CenterWindow(CWnd::FromHandle(TopLevel(1000, 740, 40, 40)));
  GetWindowRect(corner->m_hWnd, &r);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  // A child centres in its parent's client area.
  CWnd* child = CWnd::FromHandle(
      CreateWindowExA(0, PlainClass(), "c", WS_CHILD | WS_VISIBLE, 0, 0, 20, 10, owner, 0, 0, nullptr));
  child->CenterWindow();
  RECT client{}, placed{};
  GetClientRect(owner, &client);
  GetWindowRect(child->m_hWnd, &placed);
  // The rectangle is mapped as two points, from screen coordinates to the owner's client
  // coordinates, so that it can be compared with the client size.
  MapWindowPoints(0, owner, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, (client.right - 20) / 2);
  EXPECT_EQ(placed.top, (client.bottom - 10) / 2);
  // Clearing the main window makes the same ownerless window fall through to the screen: (1024 -
  // 100) / 2 = 462.
  qel::SetMainWindow(0);
  // Without a main window: the screen.
  loose->CenterWindow();
  GetWindowRect(loose->m_hWnd, &r);
  EXPECT_EQ(r.left, (1024 - 100) / 2);
}

TEST_F(DialogTest, ModalLoopEndsWithMinusOneWhenTheScriptRunsOut) {
  FlagsDialog dlg;
  bool checked = false;
  qel::SetInputScript({qel::CheckStep([&] {
    checked = true;
    EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
    EXPECT_EQ(dlg.initCalls, 1);
    // Focus on the first tab stop; the dialog is active.
    EXPECT_EQ(GetFocus(), dlg.Item(IDOK));
    EXPECT_EQ(GetActiveWindow(), dlg.m_hWnd);
  })});
  // No button was pressed, so the loop reports -1 instead of IDOK or IDCANCEL. The window is
  // destroyed all the same and no step is left over for a later test.
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(dlg.m_hWnd, 0u);
  EXPECT_EQ(qel::PendingInputSteps(), 0u);
}

TEST_F(DialogTest, OkSavesTheCheckBoxesCancelAndEscapeDoNot) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the scripts capture nothing. They take the dialog
    // as an argument, as its control handles exist only while it is open.
    std::vector<qel::InputStep> (*script)(FlagsDialog&);
    INT_PTR result;
    int first;
    int second;
  };
  const Case cases[] = {
      {"OK button",
       [](FlagsDialog& d) {
         return std::vector<qel::InputStep>{qel::ClickAt(CentreOf(d.Item(145))), qel::ClickAt(CentreOf(d.Item(IDOK)))};
       },
       IDOK, 0, 1},
      {"Enter on a check box presses the default button",
       [](FlagsDialog& d) {
         return std::vector<qel::InputStep>{qel::ClickAt(CentreOf(d.Item(147))), qel::KeyPress(VK_RETURN)};
       },
       IDOK, 1, 0},
      {"Cancel button",
       [](FlagsDialog& d) {
         return std::vector<qel::InputStep>{qel::ClickAt(CentreOf(d.Item(145))),
                                            qel::ClickAt(CentreOf(d.Item(IDCANCEL)))};
       },
       IDCANCEL, 1, 1},
      {"Escape",
       [](FlagsDialog& d) {
         return std::vector<qel::InputStep>{qel::ClickAt(CentreOf(d.Item(145))), qel::KeyPress(VK_ESCAPE)};
       },
       IDCANCEL, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlagsDialog dlg;
    dlg.m_first = 1;
    dlg.m_second = 1;
    // The steps need the dialog's controls, so the script is written once the dialog is up.
    qel::SetInputScript({qel::CheckStep([&] {
      // Checked before any click, so a wrong result further down cannot come from a box that
      // started unticked.
      EXPECT_EQ(SendMessageA(dlg.Item(145), BM_GETCHECK, 0, 0), BST_CHECKED);
      // The steps are appended while the script is already running. The loop picks them up after
      // this one, before it would find the script empty and end with -1.
      for (auto& step : c.script(dlg)) qel::AppendInput(std::move(step));
    })});
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_first, c.first);
    EXPECT_EQ(dlg.m_second, c.second);
  }
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheDialogRunsAndTabWalksTheTabStops) {
  HWND owner = TopLevel(0, 0, 500, 400);
  CWnd* ownerWnd = CWnd::FromHandle(owner);
  FlagsDialog dlg(ownerWnd);
  std::vector<int> focusIds;
  // Control ids are recorded rather than handles because the handles are gone by the time the list
  // is compared.
  auto record = [&] { focusIds.push_back(GetDlgCtrlID(GetFocus())); };
  qel::SetInputScript({qel::CheckStep([&] { EXPECT_FALSE(IsWindowEnabled(owner)); }), qel::CheckStep(record),
                       qel::KeyPress(VK_TAB), qel::CheckStep(record), qel::KeyPress(VK_TAB), qel::CheckStep(record),
                       qel::KeyPress(VK_TAB), qel::CheckStep(record), qel::KeyPress(VK_TAB), qel::CheckStep(record),
                       qel::KeyDown(VK_SHIFT), qel::KeyPress(VK_TAB), qel::KeyUp(VK_SHIFT), qel::CheckStep(record)});
  EXPECT_EQ(dlg.DoModal(), -1);
  // The first entry is the initial focus. Four Tabs lead through Cancel, 145 and 147 and wrap
  // round to OK; Shift+Tab from OK wraps back to 147.
  EXPECT_EQ(focusIds, (std::vector<int>{IDOK, IDCANCEL, 145, 147, IDOK, 147}));
  // The owner must be enabled and active again after the modal run, or it would stay dead to
  // input.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(DialogTest, DataExchangeLoadsAndSavesCheckStatesAndBindsControls) {
  FlagsDialog dlg;
  // A modeless dialog stays open without a message loop, so the exchange can be called directly
  // and repeatedly.
  ASSERT_TRUE(dlg.Create(kTestDialog));
  // Loading: 0 clears, 1 ticks, and a stored value other than 0 or 1 shows ticked.
  const int loads[][2] = {{0, BST_UNCHECKED}, {1, BST_CHECKED}, {7, BST_CHECKED}, {-1, BST_CHECKED}};
  for (const auto& l : loads) {
    dlg.m_first = l[0];
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(SendMessageA(dlg.Item(145), BM_GETCHECK, 0, 0), static_cast<LRESULT>(l[1])) << l[0];
  }
  // DDX_Control subclassed the progress bar once; it stays bound.
  ASSERT_EQ(dlg.m_progress.m_hWnd, dlg.Item(118));
  // The permanent map has to return the member object itself, not a temporary wrapper made for the
  // handle.
  EXPECT_EQ(CWnd::FromHandlePermanent(dlg.Item(118)), &dlg.m_progress);
  dlg.m_progress.SetRange(0, 10);
  dlg.m_progress.SetPos(4);
  EXPECT_EQ(dlg.m_progress.GetPos(), 4);
  // SetPos returns the previous position, here 4, and not the clamped new one.
  EXPECT_EQ(dlg.m_progress.SetPos(40), 4);
  EXPECT_EQ(dlg.m_progress.GetPos(), 10);  // clamped to the range
  // This changes the control alone; m_second follows when UpdateData(TRUE) copies the state back.
  CheckDlgButton(dlg.m_hWnd, 147, BST_CHECKED);
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_second, 1);
  dlg.DestroyWindow();
  // Destroying the dialog destroys its controls too, and the bound object must drop its handle
  // with them.
  EXPECT_EQ(dlg.m_progress.m_hWnd, 0u);

  // A control the dialog does not have fails the exchange.
  class Missing : public CDialog {
   public:
    Missing() : CDialog(kTestDialog) {}
    int value = 0;
    void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, 999, value); }
  } missing;
  // Creation is expected to succeed although id 999 is absent; the failure shows in the return
  // value of UpdateData.
  ASSERT_TRUE(missing.Create(kTestDialog));
  EXPECT_FALSE(missing.UpdateData(TRUE));
}

TEST_F(DialogTest, DialogUnitsMapWithFixedBaseUnits) {
  FlagsDialog dlg;
  ASSERT_TRUE(dlg.Create(kTestDialog));
  // x * 6 / 4 and y * 13 / 8, rounded.
  struct Case {
    RECT units;
    RECT pixels;
  } cases[] = {
      {{67, 129, 117, 143}, {101, 210, 176, 232}},
      {{0, 0, 10, 10}, {0, 0, 15, 16}},
      {{7, 14, 214, 24}, {11, 23, 321, 39}},
      {{-4, -8, 4, 8}, {-6, -13, 6, 13}},
  };
  for (const Case& c : cases) {
    // MapDialogRect converts in place, so it works on a copy and the table keeps its units.
    RECT r = c.units;
    dlg.MapDialogRect(&r);
    EXPECT_TRUE(EqualRect(&r, &c.pixels)) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
  }
  // The template size is the client size; the OK button sits where its units say.
  RECT client;
  dlg.GetClientRect(&client);
  // 244 * 6 / 4 = 366 exactly, and 151 * 13 / 8 = 245.375 is rounded to 245.
  EXPECT_EQ(client.right, 366);
  EXPECT_EQ(client.bottom, 245);
  RECT ok;
  ::GetWindowRect(dlg.Item(IDOK), &ok);
  dlg.ScreenToClient(&ok);
  EXPECT_EQ(ok.left, 101);
  EXPECT_EQ(ok.top, 210);
  EXPECT_EQ(ok.right, 176);
  // The far corner is mapped as a point: 129 + 14 = 143 units give 232. Rounding the height by
  // itself, 14 units to 23 pixels, and adding it to 210 would give 233.
  EXPECT_EQ(ok.bottom, 232);
}

TEST_F(DialogTest, TemplatesComeFromTheCurrentResourceHandle) {
  // Lookup answers null for this handle, so the dialog fails before a window exists and
  // OnInitDialog is not reached.
  SetResourceHandleSource([]() -> HINSTANCE { return 0x999; });
  FlagsDialog dlg;
  EXPECT_EQ(dlg.DoModal(), -1);  // no template under that handle
  EXPECT_EQ(dlg.initCalls, 0);
  SetDialogTemplateLookup(nullptr);
  SetResourceHandleSource(&TestHandle);
  EXPECT_EQ(FindDialogTemplate(kTestResources, kTestDialog), nullptr);
  // The lookup has to be back in place here, so that the next failure comes from the window
  // creation and not from a missing template.
  SetDialogTemplateLookup(&Lookup);
  // A window that cannot be made ends the dialog at once.
  qel::FailNextWindowCreations(1);
  EXPECT_EQ(dlg.DoModal(), -1);
  // Clears any failure still pending, so it cannot hit a window made later.
  qel::FailNextWindowCreations(0);
}

TEST_F(DialogTest, ModelessDialogHidesOnEndDialogAndOwnsOnlyItsOwnMessages) {
  FlagsDialog dlg;
  ASSERT_TRUE(dlg.Create(kTestDialog));
  ShowWindow(dlg.m_hWnd, SW_SHOW);
  HWND other = TopLevel(600, 0, 50, 50);
  // The same Escape message is tried twice, first for an unrelated window, which the dialog must
  // refuse, then for one of its own controls.
  MSG m{other, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageA(dlg.m_hWnd, &m));
  m.hwnd = dlg.Item(145);
  EXPECT_TRUE(IsDialogMessageA(dlg.m_hWnd, &m));  // Escape: IDCANCEL -> OnCancel -> EndDialog
  EXPECT_FALSE(IsWindowVisible(dlg.m_hWnd));
  // A modeless dialog is hidden by EndDialog but not destroyed, so its handle stays valid.
  EXPECT_TRUE(IsWindow(dlg.m_hWnd));
}

// The drawing request goes to the button's parent, which reflects it back to this object. Action
// and state are stored at the same index in two lists, and the solid fill leaves a colour that can
// be recognised on the screen.
class DrawnButton : public CButton {
 public:
  std::vector<UINT> actions;
  std::vector<UINT> states;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    actions.push_back(dis->itemAction);
    states.push_back(dis->itemState);
    CDC* dc = CDC::FromHandle(dis->hDC);
    dc->FillSolidRect(&dis->rcItem, RGB(1, 2, 3));
  }
};

class DrawnDialog : public CDialog {
 public:
  DrawnDialog() : CDialog(kOwnerDrawDialog) {}
  DrawnButton button;
  // Without this binding the dialog would have no DrawnButton object behind control 160 to reflect
  // the request to.
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 160, button); }
};

TEST_F(DialogTest, OwnerDrawingIsReflectedToTheButton) {
  DrawnDialog dlg;
  qel::SetInputScript({qel::RenderStep([&] {
                         ASSERT_FALSE(dlg.button.actions.empty());
                         EXPECT_EQ(dlg.button.actions.back(), ODA_DRAWENTIRE);
                         // The pixel proves that the drawing reached the screen and not merely
                         // that DrawItem was called.
                         EXPECT_EQ(qel::GetScreenPixel(CentreOf(dlg.button.m_hWnd).x, CentreOf(dlg.button.m_hWnd).y),
                                   RGB(1, 2, 3));
                         // Clearing both lists leaves room for exactly the one focus action that
                         // the Tab causes.
                         dlg.button.actions.clear();
                         dlg.button.states.clear();
                       }),
                       qel::KeyPress(VK_TAB), qel::CheckStep([&] {
                         ASSERT_EQ(dlg.button.actions.size(), 1u);
                         EXPECT_EQ(dlg.button.actions[0], ODA_FOCUS);
                         EXPECT_EQ(dlg.button.states[0] & ODS_FOCUS, ODS_FOCUS);
                         // Disabling alone is enough to cause a redraw, and the following render
                         // step looks for ODS_DISABLED in the newest state.
                         EnableWindow(dlg.button.m_hWnd, FALSE);
                       }),
                       qel::RenderStep([&] { EXPECT_EQ(dlg.button.states.back() & ODS_DISABLED, ODS_DISABLED); })});
  EXPECT_EQ(dlg.DoModal(), -1);
}

// The window object lets go of its window once, however often destruction is asked for.
class CountingWnd : public CWnd {
 public:
  int postNcDestroy = 0;
  int destroys = 0;
  void PostNcDestroy() override { ++postNcDestroy; }
  void OnDestroy() override {
    ++destroys;
    // If the nested call started a second destruction, OnDestroy would be entered again and
    // destroys would rise above 1.
    DestroyWindow();  // again, from inside the destruction
    CWnd::OnDestroy();
  }
};

TEST_F(DialogTest, PostNcDestroyRunsOnceAndSubclassedControlsDoTheirDefault) {
  HWND top = TopLevel(0, 0, 200, 200);
  CountingWnd w;
  ASSERT_TRUE(w.Create(nullptr, "x", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), CWnd::FromHandle(top), 5));
  EXPECT_EQ(w.GetDlgCtrlID(), 5);
  EXPECT_EQ(w.GetParent()->m_hWnd, top);
  EXPECT_TRUE(w.DestroyWindow());
  // The object has already let go of its window, so the second request has nothing to destroy and
  // reports failure.
  EXPECT_FALSE(w.DestroyWindow());
  EXPECT_EQ(w.destroys, 1);
  EXPECT_EQ(w.postNcDestroy, 1);

  // A window that cannot be created still gets its one PostNcDestroy.
  CountingWnd failed;
  EXPECT_FALSE(failed.Create("NoSuchClass", "", WS_CHILD, CRect(0, 0, 1, 1), CWnd::FromHandle(top), 1));
  EXPECT_EQ(failed.postNcDestroy, 1);

  // A framework button is still a working button behind its object.
  CButton button;
  ASSERT_TRUE(
      button.Create("b", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 50, 60, 70), CWnd::FromHandle(top), 6));
  // An automatic check box toggles itself on a click, so the tick proves that the control's own
  // procedure still runs behind the framework object.
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(button.GetCheck(), BST_CHECKED);
}

TEST_F(DialogTest, AFrameworkPopUpIsTopLevelAndOwnedThoughCreateAddsTheChildStyle) {
  HWND top = TopLevel(100, 100, 200, 200);
  HWND button = Child(top, 3, 10, 10, 40, 20);
  CWnd popup;
  // Create always adds WS_CHILD; WS_POPUP still makes a top-level window in screen coordinates.
  ASSERT_TRUE(popup.Create(AfxRegisterWndClass(CS_SAVEBITS), nullptr, WS_POPUP | WS_VISIBLE, CRect(5, 600, 65, 640),
                           CWnd::FromHandle(button), 0));
  // The parent passed in was the button, a child window. The owner of a pop-up is a top-level
  // window, so the button's top-level window is reported instead.
  EXPECT_EQ(GetParent(popup.m_hWnd), top);
  EXPECT_EQ(GetAncestor(popup.m_hWnd, GA_ROOT), popup.m_hWnd);
  EXPECT_FALSE(IsChild(top, popup.m_hWnd));
  RECT r;
  popup.GetWindowRect(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 600);
  // The point lies inside the rectangle (5, 600) to (65, 640) taken as screen coordinates.
  EXPECT_EQ(WindowFromPoint(POINT{30, 620}), popup.m_hWnd);
  EXPECT_EQ(GetActiveWindow(), popup.m_hWnd);
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(0, AfxRegisterWndClass(CS_SAVEBITS), &wc));
  EXPECT_EQ(wc.style, CS_SAVEBITS);
  // Asking again with the same style must give the same class name.
  EXPECT_STREQ(AfxRegisterWndClass(CS_SAVEBITS), AfxRegisterWndClass(CS_SAVEBITS));
  popup.DestroyWindow();
  EXPECT_EQ(GetActiveWindow(), top);
}

// Counts each colour change message before passing it to the base class. The test expects exactly
// 1 per window, so a grandchild told both by the top window and by its direct parent would be
// caught.
class ColourWatcher : public CWnd {
 public:
  int changes = 0;
  void OnSysColorChange() override {
    ++changes;
    CWnd::OnSysColorChange();
  }
};

TEST_F(DialogTest, SystemColourChangesArePassedOnToControls) {
  ColourWatcher top, child, grandchild;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, 0, 0, 100, 100, 0, 0));
  ASSERT_TRUE(child.Create(nullptr, "c", WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
  ASSERT_TRUE(grandchild.Create(nullptr, "g", WS_VISIBLE, CRect(0, 0, 10, 10), &child, 2));
  INT index = COLOR_BTNFACE;
  COLORREF colour = RGB(9, 8, 7);
  SetSysColors(1, &index, &colour);
  EXPECT_EQ(top.changes, 1);
  EXPECT_EQ(child.changes, 1);
  EXPECT_EQ(grandchild.changes, 1);
  // Destroying the top window takes its children along, and their objects must notice.
  top.DestroyWindow();
  EXPECT_EQ(child.m_hWnd, 0u);
}

TEST_F(DialogTest, RunTimeClassesAnswerIsKindOf) {
  CDialog dialog;
  CButton button;
  CColorDialog colour;
  CPalette palette;
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(button.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(colour.IsKindOf(RUNTIME_CLASS(CDialog)));
  // A palette is an object but not a window, so the walk up its base classes does not meet CWnd.
  EXPECT_FALSE(palette.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_STREQ(button.GetRuntimeClass()->m_lpszClassName, "CButton");
  EXPECT_STREQ(RUNTIME_CLASS(CWnd)->m_pBaseClass->m_lpszClassName, "CCmdTarget");
}

TEST_F(DialogTest, ColourDialogIsAnsweredByItsHandlerAndCancelsWithoutOne) {
  // With no handler set the dialog behaves as cancelled and keeps the colour it was given.
  CColorDialog none(RGB(1, 2, 3), CC_FULLOPEN);
  EXPECT_EQ(none.DoModal(), IDCANCEL);
  EXPECT_EQ(none.GetColor(), RGB(1, 2, 3));

  DWORD seenFlags = 0;
  COLORREF seenInitial = 0;
  qel::SetColorDialogHandler([&](CHOOSECOLORA& cc) {
    seenFlags = cc.Flags;
    seenInitial = cc.rgbResult;
    cc.lpCustColors[3] = RGB(9, 9, 9);
    // The result 0xFF00FF80 is masked to 0x0000FF80, so only the three colour bytes remain.
    cc.rgbResult = 0xFF00FF80;  // a stray top byte is dropped
    return TRUE;
  });
  CColorDialog dlg(RGB(10, 20, 30), CC_FULLOPEN);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // CC_RGBINIT is added by the class itself because an initial colour was given.
  EXPECT_EQ(seenFlags, CC_RGBINIT | CC_FULLOPEN);
  EXPECT_EQ(seenInitial, RGB(10, 20, 30));
  EXPECT_EQ(dlg.GetColor(), 0x0000FF80u);
  // The custom colours are one process-wide set, kept between openings.
  EXPECT_EQ(CColorDialog::GetSavedCustomColors()[3], RGB(9, 9, 9));
  EXPECT_EQ(CColorDialog::GetSavedCustomColors()[0], RGB(255, 255, 255));
  CColorDialog again;
  EXPECT_EQ(again.m_cc.lpCustColors[3], RGB(9, 9, 9));
  EXPECT_EQ(again.m_cc.Flags & CC_RGBINIT, 0u);  // no initial colour given
  // Puts the changed slot back to white, as the set is shared by the whole process and would carry
  // the colour into later tests.
  CColorDialog::GetSavedCustomColors()[3] = RGB(255, 255, 255);
}

TEST_F(DialogTest, WaitCursorNestsAndRestoresTheCursorShownBefore) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  ASSERT_NE(arrow, 0u);
  EXPECT_EQ(LoadCursor(0, IDC_WAIT), wait);
  SetCursor(arrow);
  CCmdTarget app;
  app.BeginWaitCursor();
  EXPECT_EQ(GetCursor(), wait);
  {
    // The depth is 2 inside this scope. Leaving it brings the depth back to 1, so the wait cursor
    // must stay until the outer EndWaitCursor restores the arrow.
    CWaitCursor inner;
    EXPECT_EQ(qel::WaitCursorDepth(), 2);
  }
  EXPECT_EQ(GetCursor(), wait);
  app.EndWaitCursor();
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(qel::CursorSetCount(IDC_WAIT), 2u);
  app.EndWaitCursor();  // unbalanced: nothing happens
  EXPECT_EQ(qel::WaitCursorDepth(), 0);
  EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
