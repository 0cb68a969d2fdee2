// The colour button and its popup outside a dialog: placement at the screen's edges, the
// popup's life, the colour dialog behind "&Other...", the button's own drawing.
#include "controls/wellbutton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/popupcolorwell.h"
#include "tests/controls/controls_testkit.h"

namespace {

using ctltest::ControlsTest;

// Each column takes 22 pixels, a 20-pixel cell and a 2-pixel gap; the gap after the last one is
// dropped and a 4-pixel margin added on both sides, so 8 + 88 - 2. PlacementTest's table spells
// out 94 and 144, so those literals must change together with these two constants.
constexpr int kPopupW = 2 * 4 + 4 * 22 - 2;           // 94: cells of 20 x 20, raised margins
// Five rows give 8 + 110 - 2 = 116, and the last row adds 28 more.
constexpr int kPopupH = 2 * 4 + 5 * 22 - 2 + 20 + 8;  // 144 with the "&Other..." row

class ButtonTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Made after the test's system colours are in place, gone before the leak check.
    button_ = std::make_unique<QELWellButton>();
    // The parent covers the screen, so client and screen coordinates agree.
    ASSERT_TRUE(parent.CreateTop(0, 0, 1024, 768));
  }
  // The button goes first, while its parent window still exists; destroying the parent first would
  // take the child's window away beneath a live C++ object. The base class comes last because its
  // leak check expects both to be gone.
  void TearDown() override {
    button_.reset();
    parent.DestroyWindow();
    ControlsTest::TearDown();
  }
  // The last argument, 162, is the control identifier that tests expect back as the wParam of
  // WM_COLORWELL_SELECT.
  void Make(int x, int y, int w = 40, int h = 24) {
    ASSERT_TRUE(button_->Create("Background Color", WS_CHILD | WS_VISIBLE, CRect(x, y, x + w, y + h), &parent, 162));
  }
  // Asked afresh on each call, since SetPopup can replace the popup in the middle of a test.
  QELPopupColorWell* Popup() { return button_->GetPopup(); }
  CRect PopupRect() {
    CRect r;
    Popup()->GetWindowRect(&r);
    return r;
  }
  // Gives the centre of a cell in screen coordinates, as the input script needs. It converts
  // through the popup's window, so call it while the popup is shown.
  POINT CellPoint(int col, int row) {
    QELPopupColorWell* p = Popup();
    CRect r = p->GetCellRect(p->GetGridRect().TopLeft(), col, row);
    return ctltest::ScreenOf(p->m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
  }
  ctltest::RecordingParent parent;
  std::unique_ptr<QELWellButton> button_;
};

struct PlaceCase {
  const char* name;
  int x, y;  // the button's top-left; 40 x 24
  // The popup's expected top-left corner on the screen.
  int wantX, wantY;
};
class PlacementTest : public ButtonTest, public ::testing::WithParamInterface<PlaceCase> {};

// Touching the screen's edge already counts as not fitting. A button at y = 600 ends at 624, and
// 624 + 144 = 768, so the popup opens above at 600 - 144 = 456; at y = 599 it would end at 767 and
// stays below. Likewise x = 930 gives 930 + 94 = 1024, so the right edges align at 930 + 40 - 94 =
// 876.
TEST_P(PlacementTest, PopupOpensBelowOrAboveAndLeftOrRightAligned) {
  const PlaceCase& c = GetParam();
  Make(c.x, c.y);
  button_->DropDown();
  ASSERT_TRUE(Popup()->IsShown());
  EXPECT_EQ(PopupRect(), CRect(c.wantX, c.wantY, c.wantX + kPopupW, c.wantY + kPopupH));
  EXPECT_EQ(Popup()->GetOwnerButton(), button_.get());
  EXPECT_EQ(::GetFocus(), Popup()->m_hWnd);
  // With the capture the popup also gets presses outside its own area, which the tests for outside
  // clicks depend on.
  EXPECT_EQ(::GetCapture(), Popup()->m_hWnd);
  EXPECT_TRUE(Popup()->GetStyle() & WS_POPUP);
  // For a WS_POPUP window GetParent returns the owner.
  EXPECT_EQ(::GetParent(Popup()->m_hWnd), parent.m_hWnd);  // owned by the button's parent
}

// Screen 1024 x 768; the popup is 94 x 144.
INSTANTIATE_TEST_SUITE_P(
    Edges, PlacementTest,
    ::testing::Values(PlaceCase{"Below", 100, 100, 100, 124},
                      PlaceCase{"BottomOnePixelShortStaysBelow", 100, 768 - 144 - 24 - 1, 100, 768 - 144 - 1},
                      PlaceCase{"BottomReachesScreenOpensAbove", 100, 768 - 144 - 24, 100, 768 - 144 - 24 - 144},
                      PlaceCase{"RightOnePixelShortStaysLeftAligned", 1024 - 94 - 1, 100, 1024 - 94 - 1, 124},
                      PlaceCase{"RightReachesScreenAlignsRightEdges", 1024 - 94, 100, 1024 - 94 + 40 - 94, 124}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Red is one of the fixed cells, while 0x123456 is not and so lands in the custom cell. Escape
// closes the popup in between, so that the second DropDown starts from the new colour.
TEST_F(ButtonTest, PopupPreselectsTheButtonColourOrItsCustomCell) {
  Make(100, 100);
  button_->SetColor(RGB(0xFF, 0, 0));
  button_->DropDown();
  EXPECT_EQ(Popup()->GetSelectedColor(), static_cast<COLORREF>(RGB(0xFF, 0, 0)));
  EXPECT_FALSE(Popup()->IsCustomUsed());
  ctltest::RunScript({qel::KeyPress(VK_ESCAPE)});
  EXPECT_FALSE(Popup()->IsShown());

  button_->SetColor(0x00123456);
  button_->DropDown();
  EXPECT_TRUE(Popup()->IsCustomUsed());
  EXPECT_EQ(Popup()->GetSelectedColumn(), 3);
  // The colour cells fill rows 0 to 4, so row 5 is the one that holds the "&Other..." button.
  EXPECT_EQ(Popup()->GetSelectedRow(), 5);
  CRect other;
  Popup()->GetOtherButton()->GetWindowRect(&other);
  Popup()->ScreenToClient(&other);
  // The custom cell takes the last column of that row, from 4 + 3 * 22 = 70, and the button ends
  // one 2-pixel gap before it, at 68.
  EXPECT_EQ(other.right, kPopupW - 4 - 22);
}

TEST_F(ButtonTest, AChoiceReachesTheParentWithTheButtonsIdentifier) {
  Make(100, 100);
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  ASSERT_TRUE(Popup()->IsShown());
  // Worked out before the choice, because CellPoint needs the popup's window and the click
  // destroys it.
  POINT target = CellPoint(2, 3);
  ctltest::RunScript({qel::MouseMoveTo(CellPoint(0, 0)), qel::MouseMoveTo(target)});
  EXPECT_EQ(Popup()->GetSelectedColumn(), 2);
  EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), 0);  // hovering reports nothing
  COLORREF chosen = Popup()->GetCellColor(2, 3);
  ctltest::RunScript({qel::ClickAt(target)});
  EXPECT_FALSE(Popup()->IsShown());
  EXPECT_EQ(::GetCapture(), 0u);
  EXPECT_EQ(button_->GetColor(), chosen);
  // Asserted rather than expected, because back() needs a non-empty list.
  ASSERT_EQ(parent.Count(WM_COLORWELL_SELECT), 1);
  EXPECT_EQ(parent.received.back().wParam, 162u);
  EXPECT_EQ(static_cast<COLORREF>(parent.received.back().lParam), chosen);
}

TEST_F(ButtonTest, ClickingTheButtonWhileItsPopupShowsKeepsOnePopup) {
  Make(100, 100);
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  ASSERT_TRUE(Popup()->IsShown());
  // An unchanged handle and window count show that the popup was kept, not closed and opened
  // again.
  HWND first = Popup()->m_hWnd;
  size_t windows = qel::LiveWindowCount();
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  EXPECT_TRUE(Popup()->IsShown());
  EXPECT_EQ(Popup()->m_hWnd, first);
  EXPECT_EQ(qel::LiveWindowCount(), windows);
  EXPECT_EQ(::GetCapture(), first);
}

TEST_F(ButtonTest, AClickOutsideClosesThePopupAndReachesTheWindowUnderIt) {
  Make(100, 100);
  ctltest::RecordingParent other;
  ASSERT_TRUE(other.CreateChild(&parent, 300, 400, 400, 100, 50));
  button_->SetColor(RGB(0xFF, 0xFF, 0));
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  ASSERT_TRUE(Popup()->IsShown());
  // The button-down alone must close the popup and still be passed on, although the popup holds
  // the capture when it arrives.
  ctltest::RunScript({qel::MouseDownAt(POINT{437, 411})});
  EXPECT_FALSE(Popup()->IsShown());
  EXPECT_EQ(::GetCapture(), 0u);
  ASSERT_EQ(other.Count(WM_LBUTTONDOWN), 1);
  // The point is in the child's client coordinates: (437, 411) less its origin (400, 400).
  EXPECT_EQ(other.received.back().lParam, MAKELPARAM(37, 11));
  EXPECT_EQ(button_->GetColor(), static_cast<COLORREF>(RGB(0xFF, 0xFF, 0)));
  EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), 0);
  other.DestroyWindow();
}

// Enter and Space confirm the preselected colour and notify the parent even though the colour
// stays the same; Escape closes without a notification.
TEST_F(ButtonTest, KeysChooseWithEnterOrSpaceAndEscapeCancels) {
  Make(100, 100);
  button_->SetColor(RGB(0, 0, 0xFF));
  struct Case {
    std::vector<qel::InputStep> keys;
    bool reports;
  };
  std::vector<Case> cases;
  cases.push_back({{qel::KeyPress(VK_RETURN)}, true});
  cases.push_back({{qel::KeyDown(VK_SPACE), qel::KeyUp(VK_SPACE)}, true});
  cases.push_back({{qel::KeyPress(VK_ESCAPE)}, false});
  // Not const, because each case's steps are moved into the script.
  for (Case& c : cases) {
    // Cleared so that each count covers a single case.
    parent.received.clear();
    button_->DropDown();
    ASSERT_TRUE(Popup()->IsShown());
    ctltest::RunScript(std::move(c.keys));
    EXPECT_FALSE(Popup()->IsShown());
    EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), c.reports ? 1 : 0);
    EXPECT_EQ(button_->GetColor(), static_cast<COLORREF>(RGB(0, 0, 0xFF)));
  }
  // Arrow keys move the selection inside the popup without choosing.
  button_->DropDown();
  // Right moves from blue to its neighbour, magenta, and Enter then chooses it.
  ctltest::RunScript({qel::KeyPress(VK_RIGHT), qel::KeyPress(VK_RETURN)});
  EXPECT_EQ(button_->GetColor(), static_cast<COLORREF>(RGB(0xFF, 0, 0xFF)));
}

TEST_F(ButtonTest, OtherOpensTheColourDialogAfterThePopupHasGone) {
  Make(100, 100);
  button_->SetColor(RGB(0, 0x80, 0));
  std::vector<std::string> order;
  CHOOSECOLORA seen{};
  bool popupGoneFirst = false;
  qel::SetColorDialogHandler([&](CHOOSECOLORA& cc) {
    // Copied before rgbResult is overwritten, so it keeps the colour the button passed in. The
    // pointers in the copy may be stale after the call; the checks read plain values.
    seen = cc;
    // A popup still holding the capture would draw the mouse input away from the colour dialog.
    popupGoneFirst = Popup()->m_hWnd == 0 && ::GetCapture() == 0;
    cc.rgbResult = 0x00345678;
    return TRUE;
  });
  button_->DropDown();
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(Popup()->GetOtherButton()->m_hWnd))});
  EXPECT_TRUE(popupGoneFirst);
  EXPECT_EQ(seen.rgbResult, static_cast<COLORREF>(RGB(0, 0x80, 0)));
  // Without CC_RGBINIT the colour dialog ignores the initial rgbResult.
  EXPECT_EQ(seen.Flags & (CC_RGBINIT | CC_FULLOPEN), CC_RGBINIT | CC_FULLOPEN);
  EXPECT_EQ(button_->GetColor(), 0x345678u);
  ASSERT_EQ(parent.Count(WM_COLORWELL_SELECT), 1);
  EXPECT_EQ(parent.received.back().wParam, 162u);

  // Cancel in the colour dialog changes nothing and reports nothing.
  qel::SetColorDialogHandler([](CHOOSECOLORA&) { return FALSE; });
  parent.received.clear();
  button_->DropDown();
  // This time "&Other..." is reached by keyboard: Tab moves the focus to it and Space presses it.
  ctltest::RunScript({qel::KeyPress(VK_TAB), qel::KeyPress(VK_SPACE)});
  EXPECT_FALSE(Popup()->IsShown());
  EXPECT_EQ(button_->GetColor(), 0x345678u);
  EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), 0);
}

TEST_F(ButtonTest, FocusLeavingTheOtherButtonClosesThePopup) {
  Make(100, 100);
  button_->DropDown();
  ctltest::RunScript({qel::KeyPress(VK_TAB)});
  EXPECT_EQ(::GetFocus(), Popup()->GetOtherButton()->m_hWnd);
  ctltest::RunScript({qel::KeyPress(VK_TAB)});  // back to the popup
  EXPECT_EQ(::GetFocus(), Popup()->m_hWnd);
  // Puts the focus on "&Other..." again, so that the child window, not the popup itself, is what
  // loses it to the parent.
  ctltest::RunScript({qel::KeyPress(VK_TAB)});
  parent.SetFocus();
  EXPECT_FALSE(Popup()->IsShown());
}

// A failed creation must leave no window, capture or owner behind, or the next click could not
// start afresh.
TEST_F(ButtonTest, AFailedPopupWindowStopsTheDropDown) {
  Make(100, 100);
  qel::FailNextWindowCreations(1);
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  EXPECT_FALSE(Popup()->IsShown());
  EXPECT_EQ(Popup()->m_hWnd, 0u);
  EXPECT_EQ(::GetCapture(), 0u);
  EXPECT_EQ(Popup()->GetOwnerButton(), nullptr);
  // The next click drops it down as usual.
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd))});
  EXPECT_TRUE(Popup()->IsShown());
}

TEST_F(ButtonTest, SetPopupWhileShownTakesTheOldWindowAlong) {
  Make(100, 100);
  button_->DropDown();
  ASSERT_TRUE(Popup()->IsShown());
  size_t windows = qel::LiveWindowCount();
  // The test never deletes this object; it is handed over to the button through SetPopup.
  auto* fresh = new QELPopupColorWell;
  button_->SetPopup(fresh);
  EXPECT_EQ(button_->GetPopup(), fresh);
  // More than one window may go, since the popup has the "&Other..." button as a child.
  EXPECT_LT(qel::LiveWindowCount(), windows);
  EXPECT_EQ(::GetCapture(), 0u);
  button_->DropDown();
  EXPECT_TRUE(fresh->IsShown());
}

TEST_F(ButtonTest, AButtonWithoutAPopupIgnoresClicks) {
  Make(100, 100);
  button_->SetPopup(nullptr);
  size_t windows = qel::LiveWindowCount();
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(button_->m_hWnd)), qel::KeyPress(VK_SPACE)});
  button_->DropDown();
  EXPECT_EQ(qel::LiveWindowCount(), windows);
  EXPECT_EQ(::GetCapture(), 0u);
}

// The loose button never gets a window, so the colour and the data exchange must work without one.
// The top byte is dropped: 0xFF123456 becomes 0x123456.
TEST_F(ButtonTest, SetColorKeepsThreeBytesAndRepaintsOnlyALiveButton) {
  QELWellButton loose;
  EXPECT_EQ(loose.GetColor(), 0u);
  loose.SetColor(0xFF123456);
  EXPECT_EQ(loose.GetColor(), 0x123456u);
  EXPECT_TRUE(loose.IsOtherEnabled());
  EXPECT_FALSE(loose.GetPaletteMode());
  COLORREF value = 0;
  // TRUE copies from the button to the variable, FALSE the other way.
  CDataExchange save(&parent, TRUE);
  DDX_WellButton(&save, loose, value);
  EXPECT_EQ(value, 0x123456u);
  value = 0x00ABCDEF;
  CDataExchange load(&parent, FALSE);
  DDX_WellButton(&load, loose, value);
  EXPECT_EQ(loose.GetColor(), 0xABCDEFu);
}

// Swatch, separator and arrow by pixels; a disabled button shows no swatch.
TEST_F(ButtonTest, DrawsSwatchSeparatorAndArrow) {
  Make(100, 100, 60, 24);
  button_->SetColor(0x00336699);
  // The new colour shows in the pixels after the pending paint has run.
  qel::FlushPaint();
  qel::PixelImage img;
  ASSERT_TRUE(qel::ReadWindowPixels(button_->m_hWnd, qel::PixelOrder::RGB, &img));
  // New look, not pressed: content (1, 1, 58, 22).
  const int right = 58, top = 1, bottom = 22, left = 1;
  // Across row 12 the frame sits at x = 4 and x = 44, with the colour from 5 to 43 between them.
  EXPECT_EQ(img.At(left + 3, 12), RGB(0, 0, 0));  // swatch frame
  EXPECT_EQ(img.At(left + 4, 12), 0x00336699u);   // swatch
  EXPECT_EQ(img.At(right - 15, 12), 0x00336699u);
  EXPECT_EQ(img.At(right - 14, 12), RGB(0, 0, 0));
  EXPECT_EQ(img.At(right - 13, 12), Face());
  // The separator covers columns 48 and 49 and ends at row 19, one above the face-coloured pixel
  // checked at row 20.
  EXPECT_EQ(img.At(right - 10, top + 2), RGB(0, 0, 0));  // separator
  EXPECT_EQ(img.At(right - 9, bottom - 3), RGB(0, 0, 0));
  EXPECT_EQ(img.At(right - 9, bottom - 2), Face());
  // Centres the three-row arrow: 1 + (22 - 1 - 3) / 2 = 10. It is five pixels wide there, x = 51
  // to 55, and narrows to x = 53 at row 12.
  int ay = top + (bottom - top - 3) / 2;
  EXPECT_EQ(img.At(right - 7, ay), RGB(0, 0, 0));  // arrow
  EXPECT_EQ(img.At(right - 3, ay), RGB(0, 0, 0));
  EXPECT_EQ(img.At(right - 5, ay + 2), RGB(0, 0, 0));
  EXPECT_EQ(img.At(right - 7, ay + 2), Face());
  EXPECT_EQ(img.At(0, 0), Highlight());

  button_->EnableWindow(FALSE);
  qel::FlushPaint();
  ASSERT_TRUE(qel::ReadWindowPixels(button_->m_hWnd, qel::PixelOrder::RGB, &img));
  // This point, x = 11, lay inside the swatch while the button was enabled.
  EXPECT_EQ(img.At(left + 10, 12), Face());
  EXPECT_EQ(img.At(right - 10, 12), Shadow());  // the etched separator
}

// A button drawn straight into its item DC in palette mode gives the DC its old palette back.
TEST_F(ButtonTest, PaletteModeRestoresTheItemDCsPalette) {
  QELWellButton probe;
  probe.SetPaletteMode(TRUE);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ before = GetCurrentObject(dc, OBJ_PAL);
  // The same DC is passed twice, as when no separate memory DC exists; the second selection must
  // not make the button forget the DC's original palette.
  probe.SelectPalette(CDC::FromHandle(dc), CDC::FromHandle(dc));
  EXPECT_NE(GetCurrentObject(dc, OBJ_PAL), before);
  probe.RestorePalette(CDC::FromHandle(dc), CDC::FromHandle(dc));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), before);
  DeleteDC(dc);

  Make(100, 100, 60, 24);
  button_->SetPaletteMode(TRUE);
  button_->SetColor(0x00336699);
  // Set before the paint, so that the memory DC fails and the button has to draw directly into its
  // item DC.
  qel::FailNextGdiCreations(qel::GdiFailPoint::MemoryDc, 1);
  qel::FlushPaint();
  qel::PixelImage img;
  ASSERT_TRUE(qel::ReadWindowPixels(button_->m_hWnd, qel::PixelOrder::RGB, &img));
  // x = 10 lies inside the swatch, so the colour still arrives without the memory DC.
  EXPECT_EQ(img.At(10, 12), 0x00336699u);
  // The fixture's leak check finds the palette deleted with the button_->
}

}  // namespace
