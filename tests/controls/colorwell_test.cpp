// The colour well: layout, palette, colour selection, keyboard, mouse and drawing.
#include "controls/colorwell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/controls_testkit.h"

namespace {

using ctltest::ControlsTest;

// Drops peFlags and packs the three channels with red in the low byte, so the entry {0x12, 0x34,
// 0x56, 0} becomes 0x563412. The tests compare this value with GetCellColor.
COLORREF Rgb(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

// Turning the focus frame off takes one pixel from each margin, 3 down to 2 for a plain well and 5
// down to 4 for a raised one.
class NoFrameWell : public QELColorWell {
 public:
  BOOL HasFocusFrame() override { return FALSE; }
};

// Two grid entries alike: (1, 0) and (0, 2).
class TwinWell : public QELColorWell {
 public:
  // Entries run row by row with four columns, so index 1 is cell (1, 0) and index 8 is row 8 / 4 =
  // 2, column 8 % 4 = 0. The other entries are left as the well passed them in.
  void FillPalette(PALETTEENTRY* e, int nCells, int nFilled) override {
    filledSeen = nFilled;
    cellsSeen = nCells;
    e[1] = PALETTEENTRY{0x12, 0x34, 0x56, 0};
    e[8] = PALETTEENTRY{0x12, 0x34, 0x56, 0};
  }
  // Both start at -1, a count the well can't pass, so a hook that was not called fails the
  // comparison with 20.
  int filledSeen = -1, cellsSeen = -1;
};

// A grid larger than the default palette.
class TallWell : public QELColorWell {
 public:
  // 7 x 4 gives 28 cells, eight more than the 20 colours of the default palette, which leaves rows
  // 5 and 6 without a palette colour.
  void SetDefaultGridSize() override {
    m_nRows = 7;
    m_nCols = 4;
  }
};

// Gives each test a visible top-level parent that records the messages the well sends it. A test
// creates its own well as a local, so the well object is gone before TearDown destroys the parent.
class WellTest : public ControlsTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because it registers the module's resource table and resets the
    // registry file and the colour dialog handler before a window exists. If the parent can't be
    // created, the fatal assertion keeps the test body from running.
    ControlsTest::SetUp();
    ASSERT_TRUE(parent.CreateTop(100, 100, 400, 300));
  }
  void TearDown() override {
    // The parent has to go before the base TearDown, which ends the window layer's fixture and
    // revokes the resource table.
    parent.DestroyWindow();
    ControlsTest::TearDown();
  }
  // Screen point of the centre of a cell.
  POINT CellPoint(QELColorWell& well, int col, int row) {
    CRect r = well.GetCellRect(well.GetGridRect().TopLeft(), col, row);
    return ctltest::ScreenOf(well.m_hWnd, r.CenterPoint().x, r.CenterPoint().y);
  }
  // Messages pile up in parent.received until a test clears it, so a count covers everything since
  // the well was created unless received.clear() comes first.
  ctltest::RecordingParent parent;
};

// The margin is in pixels per side: 2 as a base, 1 more for the focus frame and 2 more for
// CWS_RAISED, hence 2 + 1 + 2 = 5 with both.
struct MarginCase {
  const char* name;
  bool raised;
  bool focusFrame;
  int margin;
};
class WellMarginTest : public WellTest, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(WellMarginTest, SizeFollowsMarginsAndCells) {
  const MarginCase& c = GetParam();
  QELColorWell framed;
  NoFrameWell plain;
  // Both arms are lvalues of the base type, so the reference names one of the two objects without
  // copying it, and the virtual HasFocusFrame still reaches the override in NoFrameWell.
  QELColorWell& well = c.focusFrame ? framed : static_cast<QELColorWell&>(plain);
  // The caller gives a position but no size, since the well works out its own. The first flag asks
  // for dialog units and the second for the "&Other..." button; both are off here, so (10, 20) is
  // taken as pixels.
  ASSERT_TRUE(well.Create(WS_VISIBLE | (c.raised ? CWS_RAISED : 0), 10, 20, &parent, 55, FALSE, FALSE, nullptr));
  // Not a dialog: the cell comes from the system's dialog base units (8, 16).
  EXPECT_EQ(well.GetCellSize(), CSize(20, 20));
  EXPECT_EQ(well.GetMargins(), CSize(c.margin, c.margin));
  CRect r;
  well.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  // Cells repeat every 22 pixels, 20 for the cell and 2 for the gap, and the last gap is dropped.
  // With a margin of 3 the width is 6 + 88 - 2 = 92 and the height 6 + 110 - 2 = 114.
  EXPECT_EQ(r, CRect(10, 20, 10 + 2 * c.margin + 4 * 22 - 2, 20 + 2 * c.margin + 5 * 22 - 2));
  EXPECT_EQ(well.GetDlgCtrlID(), 55);
  EXPECT_EQ(well.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_WANTARROWS | DLGC_WANTCHARS));
}

INSTANTIATE_TEST_SUITE_P(Margins, WellMarginTest,
                         ::testing::Values(MarginCase{"Plain", false, false, 2},
                                           MarginCase{"FocusFrame", false, true, 3},
                                           MarginCase{"Raised", true, false, 4},
                                           MarginCase{"RaisedFocusFrame", true, true, 5}),
                         [](const ::testing::TestParamInfo<MarginCase>& info) { return std::string(info.param.name); });

TEST_F(WellTest, OtherButtonSitsBelowTheGridAndDialogUnitsScale) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 8, 16, &parent, 55, TRUE, TRUE, nullptr));
  CRect r;
  well.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  // 8 x 8 / 4 and 16 x 16 / 8; the "&Other..." row adds cell height + 8.
  EXPECT_EQ(r, CRect(16, 32, 16 + 92, 32 + 114 + 28));
  ASSERT_NE(well.GetOtherButton(), nullptr);
  CRect other;
  well.GetOtherButton()->GetWindowRect(&other);
  well.ScreenToClient(&other);
  // The well is 142 high, so the button runs from y = 117 to 139 and fills the width between the
  // 3-pixel margins. Its 22 pixels are the cell height plus 2.
  EXPECT_EQ(other, CRect(3, 142 - 3 - 22, 92 - 3, 142 - 3));
  char text[32] = {};
  well.GetOtherButton()->GetWindowText(text, sizeof text);
  EXPECT_STREQ(text, "&Other...");
  EXPECT_EQ(well.GetOtherButton()->GetDlgCtrlID(), static_cast<int>(ID_COLORWELL_OTHER));
  // 0x83 is the 0x81 of a well without the button plus DLGC_WANTTAB (2). The well needs Tab for
  // itself here, to pass the focus on to its button.
  EXPECT_EQ(well.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(0x83));
}

TEST_F(WellTest, GridShowsTheDefaultPaletteOrTheStandardColours) {
  PALETTEENTRY system[20] = {};
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, system), 20u);
  {
    QELColorWell well;
    ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 1, FALSE, FALSE, nullptr));
    // Palette entry k belongs in column k % 4 and row k / 4, so k = 6 is cell (2, 1).
    for (int k = 0; k < 20; ++k) EXPECT_EQ(well.GetCellColor(k % 4, k / 4), Rgb(system[k])) << k;
  }
  // With the default palette unreadable, Create has to fall back on its built-in list of 20
  // colours, which is spelled out below in cell order.
  qel::SetDefaultPaletteReadable(FALSE);
  const COLORREF standard[20] = {
      RGB(0, 0, 0),          RGB(0x80, 0, 0),       RGB(0, 0x80, 0),       RGB(0x80, 0x80, 0),
      RGB(0, 0, 0x80),       RGB(0x80, 0, 0x80),    RGB(0, 0x80, 0x80),    RGB(0xC0, 0xC0, 0xC0),
      RGB(0xC0, 0xDC, 0xC0), RGB(0xA6, 0xCA, 0xF0), RGB(0xFF, 0xFB, 0xF0), RGB(0xA0, 0xA0, 0xA4),
      RGB(0x80, 0x80, 0x80), RGB(0xFF, 0, 0),       RGB(0, 0xFF, 0),       RGB(0xFF, 0xFF, 0),
      RGB(0, 0, 0xFF),       RGB(0xFF, 0, 0xFF),    RGB(0, 0xFF, 0xFF),    RGB(0xFF, 0xFF, 0xFF)};
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 1, FALSE, FALSE, nullptr));
  // The cells take their colours during Create, so the palette can be made readable again here
  // without changing what the loop compares.
  qel::SetDefaultPaletteReadable(TRUE);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(well.GetCellColor(k % 4, k / 4), standard[k]) << k;
}

// Cells beyond what the default palette supplies are black, never left unset.
TEST_F(WellTest, CellsBeyondTheDefaultColoursAreBlack) {
  TallWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 1, FALSE, TRUE, nullptr));
  EXPECT_EQ(well.GetCellColor(3, 4), RGB(255, 255, 255));
  for (int row = 5; row < 7; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_EQ(well.GetCellColor(col, row), 0u) << col << "," << row;
  // Rows count from zero, so the custom cell's row equals the number of grid rows: 7 here, just
  // below the last row, 6.
  EXPECT_EQ(well.GetCustomRow(), 7);
}

TEST_F(WellTest, SelectColorTakesTheFirstMatchInColumnOrder) {
  TwinWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 1, FALSE, FALSE, nullptr));
  EXPECT_EQ(well.cellsSeen, 20);
  EXPECT_EQ(well.filledSeen, 20);
  // The search goes down each column before moving right, so (0, 2) is met before (1, 0). A search
  // along the rows would have stopped at (1, 0), palette entry 1.
  well.SelectColor(0x563412);
  EXPECT_EQ(well.GetSelectedColumn(), 0);
  EXPECT_EQ(well.GetSelectedRow(), 2);
  EXPECT_EQ(well.GetSelectedColor(), 0x563412u);
  // Selection by colour reports nothing.
  EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), 0);
}

TEST_F(WellTest, ColourOutsideTheGridNeedsTheCustomCell) {
  QELColorWell without;
  ASSERT_TRUE(without.Create(WS_VISIBLE, 0, 0, &parent, 1, FALSE, FALSE, nullptr));
  without.SelectColor(RGB(255, 0, 0));
  int col = without.GetSelectedColumn(), row = without.GetSelectedRow();
  // 0x123456 is not in the grid, and without the custom cell there is nowhere to put it, so the
  // call must leave the selection on the cell chosen just before.
  without.SelectColor(0x123456);
  EXPECT_EQ(without.GetSelectedColumn(), col);
  EXPECT_EQ(without.GetSelectedRow(), row);
  EXPECT_FALSE(without.IsCustomUsed());

  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 160, &parent, 2, FALSE, TRUE, nullptr));
  CRect before, narrowed, still;
  well.GetOtherButton()->GetWindowRect(&before);
  well.SelectColor(0x123456);
  EXPECT_TRUE(well.IsCustomUsed());
  EXPECT_EQ(well.GetSelectedColumn(), 3);
  EXPECT_EQ(well.GetSelectedRow(), 5);
  EXPECT_EQ(well.GetSelectedColor(), 0x123456u);
  well.GetOtherButton()->GetWindowRect(&narrowed);
  // The custom cell takes the right end of the button's row, which costs the button one cell and
  // one gap: 20 + 2 = 22 pixels. Its left edge stays put.
  EXPECT_EQ(narrowed.right, before.right - 22);
  EXPECT_EQ(narrowed.left, before.left);
  // A second custom colour replaces the first; the button moves no further.
  well.SelectColor(0x00ABCDEF);
  well.GetOtherButton()->GetWindowRect(&still);
  EXPECT_EQ(still, narrowed);
  EXPECT_EQ(well.GetSelectedColor(), 0xABCDEFu);
  // A grid colour leaves the custom cell shown but not selected.
  well.SelectColor(RGB(0, 0, 0));
  EXPECT_EQ(well.GetSelectedColumn(), 0);
  EXPECT_EQ(well.GetSelectedRow(), 0);
  EXPECT_TRUE(well.IsCustomUsed());
}

TEST_F(WellTest, SelectColorBeforeCreateDoesNoHarm) {
  QELColorWell well;
  well.SelectColor(0x123456);
  well.SelectColor(RGB(255, 255, 255));
  // Without a window there is no grid to search, so both calls leave the initial selection (1, 1)
  // alone, even for white, which the grid would otherwise hold. The selected colour reads as 0.
  EXPECT_EQ(well.GetSelectedColumn(), 1);
  EXPECT_EQ(well.GetSelectedRow(), 1);
  EXPECT_EQ(well.GetSelectedColor(), 0u);
  EXPECT_FALSE(well.IsCustomUsed());
}

// One key press: whether the custom cell is in use, the cell it starts from, the key, and the cell
// it must end on. (3, 5) is the custom cell.
struct KeyCase {
  const char* name;
  bool custom;
  int col, row;
  UINT key;
  int wantCol, wantRow;
};
class WellKeyTest : public WellTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WellKeyTest, ArrowKeysWrapThroughTheGridAndTheCustomCell) {
  const KeyCase& c = GetParam();
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 9, FALSE, TRUE, nullptr));
  // The custom cell has to be in use before MoveSelection can start a case from (3, 5), so this
  // step can't be moved below the next one.
  if (c.custom) well.SelectColor(0x123456);
  well.MoveSelection(c.col, c.row);
  // Clearing here drops whatever the set-up reported, so the count of 1 below belongs to the key
  // alone.
  parent.received.clear();
  well.SendMessage(WM_KEYDOWN, c.key, 0);
  EXPECT_EQ(well.GetSelectedColumn(), c.wantCol);
  EXPECT_EQ(well.GetSelectedRow(), c.wantRow);
  // Every move is reported with the well's identifier and the new colour.
  ASSERT_EQ(parent.Count(WM_COLORWELL_SELECT), 1);
  EXPECT_EQ(parent.received.back().wParam, 9u);
  EXPECT_EQ(static_cast<COLORREF>(parent.received.back().lParam), well.GetSelectedColor());
}

// Left and Right treat the grid as one sequence of 20 cells, with the custom cell, when used,
// after the last: from (0, 2), index 8, Left goes to index 7, which is (3, 1). Up and Down stay in
// their column, and just column 3 passes through the custom cell; column 2 wraps from row 0 to row
// 4 even when that cell is in use.
INSTANTIATE_TEST_SUITE_P(
    Keys, WellKeyTest,
    ::testing::Values(
        KeyCase{"LeftInRow", false, 2, 1, VK_LEFT, 1, 1}, KeyCase{"LeftRowStart", false, 0, 2, VK_LEFT, 3, 1},
        KeyCase{"LeftFirstNoCustom", false, 0, 0, VK_LEFT, 3, 4},
        KeyCase{"LeftFirstToCustom", true, 0, 0, VK_LEFT, 3, 5}, KeyCase{"LeftFromCustom", true, 3, 5, VK_LEFT, 3, 4},
        KeyCase{"UpInColumn", false, 1, 3, VK_UP, 1, 2}, KeyCase{"UpTopWraps", false, 2, 0, VK_UP, 2, 4},
        KeyCase{"UpLastColumnToCustom", true, 3, 0, VK_UP, 3, 5},
        KeyCase{"UpOtherColumnWraps", true, 2, 0, VK_UP, 2, 4}, KeyCase{"UpFromCustom", true, 3, 5, VK_UP, 3, 4},
        KeyCase{"RightInRow", false, 1, 1, VK_RIGHT, 2, 1}, KeyCase{"RightRowEnd", false, 3, 1, VK_RIGHT, 0, 2},
        KeyCase{"RightLastNoCustom", false, 3, 4, VK_RIGHT, 0, 0},
        KeyCase{"RightLastToCustom", true, 3, 4, VK_RIGHT, 3, 5},
        KeyCase{"RightFromCustom", true, 3, 5, VK_RIGHT, 0, 0}, KeyCase{"DownInColumn", false, 1, 1, VK_DOWN, 1, 2},
        KeyCase{"DownBottomWraps", false, 1, 4, VK_DOWN, 1, 0}, KeyCase{"DownLastNoCustom", false, 3, 4, VK_DOWN, 3, 0},
        KeyCase{"DownLastToCustom", true, 3, 4, VK_DOWN, 3, 5}, KeyCase{"DownFromCustom", true, 3, 5, VK_DOWN, 3, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Each pixel of the 2-pixel gap belongs to the cell it touches.
TEST_F(WellTest, AClickInTheGapSelectsTheCellItTouches) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 9, FALSE, FALSE, nullptr));
  CRect cell00 = well.GetCellRect(well.GetGridRect().TopLeft(), 0, 0);
  EXPECT_EQ(cell00, CRect(3, 3, 23, 23));
  int col = -1, row = -1;
  // Cell (0, 0) ends before x = 23 and cell (1, 0) starts at 25, so the gap is the pixels 23 and
  // 24. The first belongs to column 0 and the second to column 1, while (1, 1) lies in the margin
  // and hits nothing.
  EXPECT_TRUE(well.HitTest(CPoint(23, 10), &col, &row));
  EXPECT_EQ(col, 0);
  EXPECT_TRUE(well.HitTest(CPoint(24, 10), &col, &row));
  EXPECT_EQ(col, 1);
  EXPECT_FALSE(well.HitTest(CPoint(1, 1), &col, &row));

  ctltest::RunScript({qel::ClickAt(ctltest::ScreenOf(well.m_hWnd, 24, 10))});
  EXPECT_EQ(well.GetSelectedColumn(), 1);
  EXPECT_EQ(well.GetSelectedRow(), 0);
  EXPECT_EQ(::GetFocus(), well.m_hWnd);
  ASSERT_EQ(parent.Count(WM_COLORWELL_SELECT), 1);
  EXPECT_EQ(static_cast<COLORREF>(parent.received.back().lParam), well.GetCellColor(1, 0));
}

TEST_F(WellTest, CellsAndTheSelectionDrawWithTheirFrames) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 10, 10, &parent, 9, FALSE, TRUE, nullptr));
  well.SelectColor(0x123456);  // the custom cell, selected
  // Moving the selection away leaves the custom cell in use but drawn as a normal cell, so one
  // image shows a selected cell, normal cells and the narrowed button.
  well.MoveSelection(1, 1);
  qel::FlushPaint();
  qel::PixelImage img;
  ASSERT_TRUE(qel::ReadWindowPixels(well.m_hWnd, qel::PixelOrder::RGB, &img));
  // Normal cell (0, 0) at (3, 3, 23, 23): two rings, then its colour.
  EXPECT_EQ(img.At(3, 13), Shadow());
  EXPECT_EQ(img.At(22, 13), Highlight());
  EXPECT_EQ(img.At(4, 13), DarkShadow());
  EXPECT_EQ(img.At(21, 13), Light());
  EXPECT_EQ(img.At(5, 13), well.GetCellColor(0, 0));
  // Selected cell (1, 1) at (25, 25, 45, 45), one pixel larger: black, white, black, colour.
  EXPECT_EQ(img.At(24, 35), RGB(0, 0, 0));
  EXPECT_EQ(img.At(25, 35), RGB(255, 255, 255));
  EXPECT_EQ(img.At(26, 35), RGB(0, 0, 0));
  EXPECT_EQ(img.At(27, 35), well.GetCellColor(1, 1));
  EXPECT_EQ(img.At(45, 35), RGB(0, 0, 0));
  // The etched line below the grid, and the custom cell beside the narrowed button.
  int t = 3 + 5 * 22;
  EXPECT_EQ(img.At(40, t), Shadow());
  EXPECT_EQ(img.At(40, t + 1), RGB(255, 255, 255));
  CRect custom = well.GetCellRect(well.GetGridRect().TopLeft(), 3, 5);
  EXPECT_EQ(custom.top, t + 5);
  EXPECT_EQ(img.At(custom.CenterPoint().x, custom.CenterPoint().y), RGB(0x56, 0x34, 0x12));
  // The margin shows the face colour; the focus frame comes with the focus.
  EXPECT_EQ(img.At(0, 50), Face());
  EXPECT_EQ(img.At(1, 50), Face());
  well.SetFocus();
  qel::FlushPaint();
  // The frame takes the outermost pixel column of the 3-pixel margin, the same x = 0 that showed
  // the face colour before the focus came.
  EXPECT_EQ(qel::GetScreenPixel(ctltest::ScreenOf(well.m_hWnd, 0, 50).x, ctltest::ScreenOf(well.m_hWnd, 0, 50).y),
            Frame());
  parent.SetFocus();
  qel::FlushPaint();
  EXPECT_EQ(qel::GetScreenPixel(ctltest::ScreenOf(well.m_hWnd, 0, 50).x, ctltest::ScreenOf(well.m_hWnd, 0, 50).y),
            Face());
}

TEST_F(WellTest, PaletteModePaintsTheSameColoursThroughPaletteIndices) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 10, 10, &parent, 9, FALSE, FALSE, nullptr));
  well.SetPaletteMode(TRUE);
  // The well may already have been painted in the other mode, so it is invalidated to make the
  // pixels below come from the palette path.
  well.Invalidate(TRUE);
  qel::FlushPaint();
  qel::PixelImage img;
  ASSERT_TRUE(qel::ReadWindowPixels(well.m_hWnd, qel::PixelOrder::RGB, &img));
  EXPECT_EQ(img.At(5, 13), well.GetCellColor(0, 0));
  // Cell (2, 3) starts at x = 3 + 2 * 22 = 47 and y = 3 + 3 * 22 = 69, so the sample is taken at
  // (57, 79), well inside its rings.
  CRect cell = well.GetCellRect(well.GetGridRect().TopLeft(), 2, 3);
  EXPECT_EQ(img.At(cell.CenterPoint().x, cell.CenterPoint().y), well.GetCellColor(2, 3));
}

TEST_F(WellTest, TabMovesBetweenTheWellItsOtherButtonAndTheNextControl) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE | WS_TABSTOP, 0, 0, &parent, 9, FALSE, TRUE, nullptr));
  CButton after;
  ASSERT_TRUE(after.Create("after", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(200, 10, 260, 30), &parent, 10));
  well.SetFocus();
  ctltest::RunScript({qel::KeyPress(VK_TAB)});
  EXPECT_EQ(::GetFocus(), well.GetOtherButton()->m_hWnd);
  ctltest::RunScript({qel::KeyPress(VK_TAB)});
  EXPECT_EQ(::GetFocus(), after.m_hWnd);
  // Shift+Tab from the "&Other..." button goes back to the grid.
  well.GetOtherButton()->SetFocus();
  // Shift has to be held across the whole Tab press for the move to go backwards, and it is
  // released at the end so that it isn't still down for later input.
  ctltest::RunScript({qel::KeyDown(VK_SHIFT), qel::KeyPress(VK_TAB), qel::KeyUp(VK_SHIFT)});
  EXPECT_EQ(::GetFocus(), well.m_hWnd);
  after.DestroyWindow();
}

TEST_F(WellTest, OtherOpensTheColourDialogAndSelectsWithoutReporting) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 9, FALSE, TRUE, nullptr));
  well.SelectColor(RGB(0, 0, 0xFF));
  CHOOSECOLORA seen{};
  // Stands in for the user choosing a colour. The structure is copied before rgbResult is
  // overwritten, so seen keeps the colour the well passed in. ControlsTest::TearDown removes the
  // handler, which refers to this local.
  qel::SetColorDialogHandler([&](CHOOSECOLORA& cc) {
    seen = cc;
    cc.rgbResult = 0x00445566;
    return TRUE;
  });
  parent.received.clear();
  ctltest::RunScript({qel::ClickAt(ctltest::Centre(well.GetOtherButton()->m_hWnd))});
  EXPECT_EQ(seen.rgbResult, static_cast<COLORREF>(RGB(0, 0, 0xFF)));
  // CC_RGBINIT is what makes the dialog start from rgbResult; without that flag the blue checked
  // above would have no effect.
  EXPECT_EQ(seen.Flags & (CC_RGBINIT | CC_FULLOPEN), CC_RGBINIT | CC_FULLOPEN);
  EXPECT_EQ(well.GetSelectedColor(), 0x445566u);
  EXPECT_TRUE(well.IsCustomUsed());
  EXPECT_EQ(parent.Count(WM_COLORWELL_SELECT), 0);
}

TEST_F(WellTest, DataExchangeLoadsAndSavesTheColour) {
  QELColorWell well;
  ASSERT_TRUE(well.Create(WS_VISIBLE, 0, 0, &parent, 9, FALSE, TRUE, nullptr));
  COLORREF value = RGB(0xFF, 0, 0xFF);
  CDataExchange load(&parent, FALSE);
  DDX_ColorWell(&load, well, value);
  EXPECT_EQ(well.GetSelectedColor(), value);
  // Black at (0, 0) differs from the loaded magenta, so value can become 0 below just through the
  // save.
  well.MoveSelection(0, 0);
  CDataExchange save(&parent, TRUE);
  DDX_ColorWell(&save, well, value);
  EXPECT_EQ(value, 0u);
}

}  // namespace
