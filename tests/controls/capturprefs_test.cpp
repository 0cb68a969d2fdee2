// The capture preferences dialog and the Preferences command, end to end with scripted input:
// what OK stores, what Cancel leaves, the colour through the popup and through "&Other...".
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/capturprefsdlg.h"
#include "controls/popupcolorwell.h"
#include "module/modulemanager.h"
#include "module/preferences.h"
#include "resources/resourceids.h"
#include "resources/typelib/all.h"
#include "tests/controls/controls_testkit.h"
#include "tests/platform/pngwrite.h"

namespace {

using ctltest::ControlsTest;
using qel::CheckStep;
using qel::ClickAt;
using qel::KeyPress;

// The helpers below write and read here, and ReadPreferences must find the stored values under the
// same key, or the tests would see the manager's defaults instead.
constexpr char kKey[] = "Software\\ControlsTest\\Lorimark";

// Creates the key if it does not exist yet. An ASSERT that fails here leaves this helper only; the
// test that called it carries on with the failure recorded.
void StoreDword(const char* name, DWORD value) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // Lays the value out with its lowest byte first, whatever the machine's order. Blue, 0x00FF0000,
  // becomes 00 00 FF 00, and ReadDword puts it together again in the same order.
  BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, data, 4), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Returns false for a missing key or value and for one of another type or size. The output is
// untouched if the key cannot be opened; after that it is overwritten even when the result is
// false, so callers must check the result first.
bool ReadDword(const char* name, DWORD* value) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  BYTE data[4] = {};
  DWORD size = 4, type = 0;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  *value = DWORD{data[0]} | DWORD{data[1]} << 8 | DWORD{data[2]} << 16 | DWORD{data[3]} << 24;
  return rc == ERROR_SUCCESS && size == 4 && type == REG_DWORD;
}

// The flags are stored as given, not reduced to 0 or 1, so a test can plant odd values such as 2.
void StorePreferences(DWORD match, DWORD colour, DWORD partData) {
  StoreDword("BackgroundColorMatch", match);
  StoreDword("BackgroundColor", colour);
  StoreDword("GetVerificationPartData", partData);
}

// Input placed when it is reached: each item makes its steps then, from the windows as they are.
using Later = std::function<std::vector<qel::InputStep>()>;
// For steps that do not depend on any window: the step is made when the list is built and only
// handed over later.
Later Now(qel::InputStep step) {
  return [step] { return std::vector<qel::InputStep>{step}; };
}
Later Check(std::function<void()> f) { return Now(qel::CheckStep(std::move(f))); }
// The position is worked out when the item is reached. The dialog and its popup do not exist yet
// while a test builds its list, so a point computed then would have no window to refer to.
Later ClickOn(std::function<POINT()> where) {
  return [where] { return std::vector<qel::InputStep>{ClickAt(where())}; };
}

// Installs the items as the input script, one at a time.
void Play(std::vector<Later> items) {
  // Play returns before its script runs, so the list, the position in it and the function that
  // advances it are shared and held by the queued steps instead of by this call.
  auto queue = std::make_shared<std::vector<Later>>(std::move(items));
  auto index = std::make_shared<size_t>(0);
  auto next = std::make_shared<std::function<void()>>();
  // The function refers to itself weakly. A strong reference stored inside its own closure would
  // form a cycle and never be freed.
  std::weak_ptr<std::function<void()>> self = next;
  *next = [queue, index, self] {
    if (*index >= queue->size()) return;
    // The item's steps are queued first and the check that fetches the next item after them, so an
    // item is made only once the previous item's input has been handled. The queued check holds a
    // strong reference, which keeps the function alive until then; after the last item nothing
    // more is queued.
    for (qel::InputStep& step : (*queue)[(*index)++]()) qel::AppendInput(std::move(step));
    if (auto again = self.lock()) qel::AppendInput(qel::CheckStep([again] { (*again)(); }));
  };
  qel::SetInputScript({qel::CheckStep([next] { (*next)(); })});
}

// The module manager's preferences command, driven the way the host's dispatch drives it.
class PrefsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_EQ(
        qel::CreateInstance<LorimarkModuleManager>(nullptr, IID_IXRObjectBrokerSite, site_.ReleaseAndGetVoidAddress()),
        S_OK);
    // A borrowed pointer to the object that site_ keeps alive, used to reach the manager's own
    // members.
    manager_ = static_cast<LorimarkModuleManager*>(site_.Get());
  }
  void TearDown() override {
    // The fixture's reference to the manager is dropped before the base fixture is torn down.
    // manager_ must not be used after this.
    site_.Reset();
    ControlsTest::TearDown();
  }
  // Notify with the menu-command code and command 187.
  HRESULT Command187() {
    // The command number as a four-byte value, lowest byte first. The call returns after the
    // dialog has closed, so tests install their script before it and check the results after it.
    UI1 message[4] = {187, 0, 0, 0};
    return site_->Notify(XRNOTIFY_COMMAND, 4, message);
  }
  // The dialog the command shows, found while it runs.
  static CCapturePrefsDlg* Dialog() {
    // Starts at the window with the focus, then at the active one, and climbs through the parents,
    // since the focus may be on a control or in the popup. The permanent map yields only windows
    // that already have an object, and the cast passes over a null or any other class.
    for (HWND start : {::GetFocus(), ::GetActiveWindow()})
      for (HWND h = start; h != 0; h = ::GetParent(h))
        if (auto* d = dynamic_cast<CCapturePrefsDlg*>(CWnd::FromHandlePermanent(h))) return d;
    return nullptr;
  }
  // Gives 0 when no dialog is running, so a script that has gone wrong fails in its checks instead
  // of following a null pointer.
  static HWND Item(int id) {
    CCapturePrefsDlg* d = Dialog();
    return d != nullptr ? ::GetDlgItem(d->m_hWnd, id) : 0;
  }
  static QELPopupColorWell* Popup() {
    CCapturePrefsDlg* d = Dialog();
    return d != nullptr ? d->m_pBackgroundWell->GetPopup() : nullptr;
  }
  // The centre of a grid cell in screen coordinates, columns and rows counted from 0. The popup
  // must exist when this runs, as there is no check for null.
  static POINT PopupCell(int col, int row) {
    QELPopupColorWell* p = Popup();
    CRect r = p->GetCellRect(p->GetGridRect().TopLeft(), col, row);
    return ctltest::ScreenOf(p->m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
  }
  // A click on a dialog control, placed when the step runs. Every script below is driven by such
  // steps, each queueing its input at the end of what is left, so they run in order.
  static Later Click(int id) {
    // Captures the identifier, not a window handle; the control is looked up when the step is
    // reached.
    return ClickOn([id] { return ctltest::Centre(Item(id)); });
  }
  static UINT Checked(int id) { return static_cast<UINT>(::SendMessageA(Item(id), BM_GETCHECK, 0, 0)); }

  qel::ComPtr<IXRObjectBrokerSite> site_;
  LorimarkModuleManager* manager_ = nullptr;
};

// Starts with matching off, red as the colour and part data on. The script ticks the first flag
// and picks green, so OK must store 1, green and an unchanged 1.
TEST_F(PrefsTest, OkStoresTheFlagsAndTheColourChosenInThePopup) {
  StorePreferences(0, RGB(0xFF, 0, 0), 1);
  manager_->ReadPreferences();
  // Set from inside the script. Expectations in steps that never run cannot fail, so the test must
  // show separately that they were reached.
  bool checked = false;
  Play({
      Check([&] {
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(Checked(IDC_USE_BACKGROUND_COLOR), BST_UNCHECKED);
        EXPECT_EQ(Checked(IDC_RETRIEVE_VERSION_INFO), BST_CHECKED);
        EXPECT_EQ(Dialog()->m_pBackgroundWell->GetColor(), static_cast<COLORREF>(RGB(0xFF, 0, 0)));
      }),
      Click(IDC_USE_BACKGROUND_COLOR),
      Click(IDC_BACKGROUND_COLOR_BUTTON),
      Check([&] {
        ASSERT_TRUE(Popup()->IsShown());
        // Red is grid entry 13: column 1, row 3.
        EXPECT_EQ(Popup()->GetSelectedColumn(), 1);
        EXPECT_EQ(Popup()->GetSelectedRow(), 3);
        checked = true;
      }),
      Now(KeyPress(VK_RIGHT)),  // green, entry 14
      Now(KeyPress(VK_RETURN)),
      Check([&] {
        EXPECT_FALSE(Popup()->IsShown());
        EXPECT_EQ(Dialog()->m_clrBackground, static_cast<COLORREF>(RGB(0, 0xFF, 0)));
      }),
      Click(IDOK),
  });
  EXPECT_EQ(Command187(), S_OK);
  EXPECT_TRUE(checked);
  DWORD v = 0;
  ASSERT_TRUE(ReadDword("BackgroundColorMatch", &v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(ReadDword("BackgroundColor", &v));
  EXPECT_EQ(v, static_cast<DWORD>(RGB(0, 0xFF, 0)));
  ASSERT_TRUE(ReadDword("GetVerificationPartData", &v));
  EXPECT_EQ(v, 1u);
  // OK must update the manager's members as well as the registry, so that both agree without
  // another ReadPreferences.
  EXPECT_EQ(manager_->backgroundColorMatch_, 1);
  EXPECT_EQ(manager_->backgroundColor_, static_cast<COLORREF>(RGB(0, 0xFF, 0)));
}

TEST_F(PrefsTest, CancelStoresNothingAndTheNextOpeningShowsTheOldColour) {
  StorePreferences(1, RGB(0, 0, 0xFF), 0);
  manager_->ReadPreferences();
  // The same changes are abandoned in two ways, by the Cancel button and by the Escape key. The
  // cast gives both list entries one type, which the loop's braced list needs.
  for (UINT ending : {static_cast<UINT>(IDCANCEL), VK_ESCAPE}) {
    std::vector<Later> steps = {
        Click(IDC_BACKGROUND_COLOR_BUTTON),
        ClickOn([] { return PopupCell(0, 0); }),  // black
        Check([] { EXPECT_EQ(Dialog()->m_clrBackground, 0u); }),
        Click(IDC_RETRIEVE_VERSION_INFO),
    };
    if (ending == IDCANCEL)
      steps.push_back(Click(IDCANCEL));
    else
      steps.push_back(Now(KeyPress(VK_ESCAPE)));
    // A script is used up by one opening of the dialog, so each round installs its own.
    Play(std::move(steps));
    EXPECT_EQ(Command187(), S_OK);
    DWORD v = 0;
    ASSERT_TRUE(ReadDword("BackgroundColor", &v));
    EXPECT_EQ(v, static_cast<DWORD>(RGB(0, 0, 0xFF)));
    ASSERT_TRUE(ReadDword("GetVerificationPartData", &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(manager_->backgroundColor_, static_cast<COLORREF>(RGB(0, 0, 0xFF)));
    EXPECT_EQ(manager_->partData_, 0);
  }
  // After two abandoned choices of black a new opening must show the stored blue. The starting
  // value 0 is black, so a check that never ran would also fail.
  COLORREF shown = 0;
  Play({Check([&] { shown = Dialog()->m_pBackgroundWell->GetColor(); }), Click(IDCANCEL)});
  EXPECT_EQ(Command187(), S_OK);
  EXPECT_EQ(shown, static_cast<COLORREF>(RGB(0, 0, 0xFF)));
}

TEST_F(PrefsTest, TheColourDialogBehindOtherReachesTheStoredColour) {
  StorePreferences(1, RGB(0xFF, 0xFF, 0xFF), 1);
  manager_->ReadPreferences();
  CHOOSECOLORA seen{};
  qel::SetColorDialogHandler([&](CHOOSECOLORA& cc) {
    // Copied before the result is overwritten, so seen keeps the colour the dialog was opened
    // with, which must be the stored white. Returning TRUE stands for the user pressing OK.
    seen = cc;
    cc.rgbResult = 0x00123456;
    return TRUE;
  });
  Play({
      Click(IDC_BACKGROUND_COLOR_BUTTON),
      ClickOn([] { return ctltest::Centre(Popup()->GetOtherButton()->m_hWnd); }),
      Check([] { EXPECT_EQ(Dialog()->m_clrBackground, 0x123456u); }),
      Click(IDOK),
  });
  EXPECT_EQ(Command187(), S_OK);
  EXPECT_EQ(seen.rgbResult, static_cast<COLORREF>(RGB(0xFF, 0xFF, 0xFF)));
  DWORD v = 0;
  ASSERT_TRUE(ReadDword("BackgroundColor", &v));
  EXPECT_EQ(v, 0x123456u);
  // Opening again puts that colour in the popup's custom cell, selected.
  bool custom = false;
  // Escape closes the popup first and leaves the dialog open for the click on Cancel. The grid has
  // rows 0 to 4, so row 5 is the custom cell below it.
  Play({Click(IDC_BACKGROUND_COLOR_BUTTON), Check([&] {
          custom =
              Popup()->IsCustomUsed() && Popup()->GetSelectedRow() == 5 && Popup()->GetSelectedColor() == 0x123456u;
        }),
        Now(KeyPress(VK_ESCAPE)), Click(IDCANCEL)});
  EXPECT_EQ(Command187(), S_OK);
  EXPECT_TRUE(custom);
}

TEST_F(PrefsTest, OkWithoutChangesStoresTheSameValuesAndOddFlagsShowTicked) {
  // Both flags are non-zero without being 1, and 0x80000000 has a zero low byte and is negative as
  // a signed value. They must still show as ticked, and OK must write each of them back as 1.
  StorePreferences(2, 0x00808000, 0x80000000u);
  manager_->ReadPreferences();
  // 9 is neither the checked nor the unchecked state, so the expectations below fail if the script
  // never reaches its check.
  UINT match = 9, part = 9;
  Play({Check([&] {
          match = Checked(IDC_USE_BACKGROUND_COLOR);
          part = Checked(IDC_RETRIEVE_VERSION_INFO);
        }),
        Click(IDOK)});
  EXPECT_EQ(Command187(), S_OK);
  EXPECT_EQ(match, BST_CHECKED);
  EXPECT_EQ(part, BST_CHECKED);
  DWORD v = 0;
  ASSERT_TRUE(ReadDword("BackgroundColorMatch", &v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(ReadDword("BackgroundColor", &v));
  EXPECT_EQ(v, 0x00808000u);
  ASSERT_TRUE(ReadDword("GetVerificationPartData", &v));
  EXPECT_EQ(v, 1u);
}

// A registry that cannot be written fails the command; the choice still holds for the session.
TEST_F(PrefsTest, AFailedRegistryWriteIsReported) {
  // The folder "missing" is not created, so the registry file cannot be written. With nothing
  // stored to read, the manager starts from white.
  qel::SetRegistryFile((folder_.Path() / "missing" / "registry").string());
  manager_->ReadPreferences();
  Play({Click(IDC_BACKGROUND_COLOR_BUTTON), Now(KeyPress(VK_LEFT)), Now(KeyPress(VK_RETURN)), Click(IDOK)});
  HRESULT hr = Command187();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // White (3, 4) less one step left is (2, 4): cyan.
  EXPECT_EQ(manager_->backgroundColor_, static_cast<COLORREF>(RGB(0, 0xFF, 0xFF)));
}

TEST_F(PrefsTest, WithoutAScriptTheDialogEndsAndNothingChanges) {
  StorePreferences(1, 0x00C0C0C0, 1);
  manager_->ReadPreferences();
  // With no input waiting the dialog must end by itself instead of hanging the test. The handler
  // is called directly here, without going through Notify.
  qel::ClearInputScript();
  EXPECT_EQ(manager_->OnCapturePreferences(), S_OK);
  DWORD v = 0;
  ASSERT_TRUE(ReadDword("BackgroundColor", &v));
  EXPECT_EQ(v, 0x00C0C0C0u);
}

// The dialog on its own, with the module's resources current as the command makes them.
class PrefsDialogTest : public ControlsTest {
 protected:
  // These tests open the dialog without the command, so the fixture makes the module's resources
  // current. As a member it outlives the dialog, which is local to the test body.
  qel::ModuleStateGuard state_{lorimark::ModuleState()};
};

TEST_F(PrefsDialogTest, TheColourButtonCoversItsPlaceholderAndIsTheLastChild) {
  auto dlg = std::make_unique<CCapturePrefsDlg>(nullptr);
  // Set before DoModal, since the dialog passes this colour to its button while it is being
  // created.
  dlg->m_clrBackground = RGB(0x80, 0, 0x80);
  bool ran = false;
  Play({Check([&] {
    ran = true;
    CWnd* well = dlg->GetDlgItem(IDC_BACKGROUND_COLOR_WELL);
    ASSERT_NE(well, nullptr);
    CRect place, button;
    well->GetWindowRect(&place);
    dlg->m_pBackgroundWell->GetWindowRect(&button);
    EXPECT_EQ(button, place);
    EXPECT_EQ(dlg->m_pBackgroundWell->GetDlgCtrlID(), static_cast<int>(IDC_BACKGROUND_COLOR_BUTTON));
    char text[64] = {};
    dlg->m_pBackgroundWell->GetWindowText(text, sizeof text);
    EXPECT_STREQ(text, "Background Color");
    EXPECT_EQ(dlg->m_pBackgroundWell->GetStyle() & WS_TABSTOP, 0u);
    EXPECT_EQ(::GetWindow(dlg->m_hWnd, GW_CHILD) != 0, true);
    // GW_CHILD gives the first child and GW_HWNDLAST the last of its siblings, which must be the
    // colour button.
    EXPECT_EQ(::GetWindow(::GetWindow(dlg->m_hWnd, GW_CHILD), GW_HWNDLAST), dlg->m_pBackgroundWell->m_hWnd);
    EXPECT_EQ(dlg->m_pBackgroundWell->GetColor(), static_cast<COLORREF>(RGB(0x80, 0, 0x80)));
    EXPECT_TRUE(dlg->m_pBackgroundWell->IsOtherEnabled());
    char caption[64] = {};
    dlg->GetWindowText(caption, sizeof caption);
    EXPECT_STREQ(caption, "3D Annotation Capture Preferences");
    // Only the button's own identifier changes the colour.
    dlg->SendMessage(WM_COLORWELL_SELECT, 161, 0x00FF00FF);
    EXPECT_EQ(dlg->m_clrBackground, static_cast<COLORREF>(RGB(0x80, 0, 0x80)));
    dlg->SendMessage(WM_COLORWELL_SELECT, IDC_BACKGROUND_COLOR_BUTTON, 0x0000FF00);
    EXPECT_EQ(dlg->m_clrBackground, 0x0000FF00u);
    dlg->EndDialog(IDCANCEL);
  })});
  EXPECT_EQ(dlg->DoModal(), IDCANCEL);
  EXPECT_TRUE(ran);
  dlg.reset();
}

// The dialog with its popup open, kept as a picture for people to look at.
TEST_F(PrefsDialogTest, RendersTheDialogWithItsPopupOpenToAPng) {
  auto dlg = std::make_unique<CCapturePrefsDlg>(nullptr);
  dlg->m_bBackgroundColorMatch = TRUE;
  dlg->m_clrBackground = RGB(0, 0x80, 0x80);
  std::string path = ::testing::TempDir() + "capture_preferences_popup.png";
  bool written = false;
  // The two start out different, so the comparison at the end fails if the render step never runs.
  COLORREF cellOnScreen = 0, cellColour = 1;
  Play({
      ClickOn([&] { return ctltest::Centre(dlg->m_pBackgroundWell->m_hWnd); }),
      Now(qel::RenderStep([&] {
        QELPopupColorWell* popup = dlg->m_pBackgroundWell->GetPopup();
        ASSERT_TRUE(popup->IsShown());
        CRect d, p;
        dlg->GetWindowRect(&d);
        popup->GetWindowRect(&p);
        // In a dialog the cells are 10 x 10 dialog units.
        CRect du(0, 0, 10, 10);
        dlg->MapDialogRect(&du);
        // Four columns across, and five rows down plus one more row's height below the grid; the
        // fixed numbers are pixels that do not scale with the dialog units.
        EXPECT_EQ(p.Width(), 4 * du.Width() + 14);
        EXPECT_EQ(p.Height(), 5 * du.Height() + 16 + du.Height() + 8);
        CRect selected = popup->GetCellRect(popup->GetGridRect().TopLeft(), 2, 1);  // teal, entry 6
        POINT at = ctltest::ScreenOf(popup->m_hWnd, selected.CenterPoint().x, selected.CenterPoint().y);
        cellOnScreen = qel::GetScreenPixel(at.x, at.y);
        cellColour = popup->GetSelectedColor();
        qel::PixelImage screen;
        ASSERT_TRUE(qel::ReadScreenPixels(qel::PixelOrder::RGB, &screen));
        CRect all;
        // The popup can reach outside the dialog, so the picture covers the smallest rectangle
        // that holds both.
        all.UnionRect(&d, &p);
        qel::PixelImage crop;
        crop.width = all.Width();
        crop.height = all.Height();
        // Three bytes a pixel with no padding between rows. Widening the width first makes the
        // whole product a size_t calculation instead of an int one.
        std::vector<uint8_t> bytes(static_cast<size_t>(crop.width) * crop.height * 3);
        for (int y = 0; y < crop.height; ++y)
          for (int x = 0; x < crop.width; ++x) {
            COLORREF c = screen.At(all.left + x, all.top + y);
            uint8_t* px = &bytes[(static_cast<size_t>(y) * crop.width + x) * 3];
            // A COLORREF keeps red in its lowest byte, so the parts are taken out by name and
            // written in the order red, green, blue.
            px[0] = GetRValue(c), px[1] = GetGValue(c), px[2] = GetBValue(c);
          }
        crop.data = bytes.data();
        written = WritePng(path, crop);
        // The image only borrows the vector's memory. The pointer is cleared because bytes,
        // declared after crop, is destroyed before it.
        crop.data = nullptr;
      })),
      Now(KeyPress(VK_ESCAPE)),
      Check([&] { dlg->EndDialog(IDCANCEL); }),
  });
  EXPECT_EQ(dlg->DoModal(), IDCANCEL);
  dlg.reset();
  ASSERT_TRUE(written) << path;
  EXPECT_EQ(cellOnScreen, cellColour);
  EXPECT_EQ(cellColour, static_cast<COLORREF>(RGB(0, 0x80, 0x80)));
  // The file must satisfy an outside checker.
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
  // Reached only when the tool is installed, because the skip above returns from the test. The
  // checks before it have counted by then either way.
  EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
}

}  // namespace
