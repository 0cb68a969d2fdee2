// The owner-draw button base: its drawing sequence, frame looks, disabled etching, focus
// rectangle and click detection, read back by pixels.
#include "controls/ownerdrawbutton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/controls_testkit.h"

namespace {

using ctltest::ControlsTest;

// The colour of the probe's content. Finding it at (7, 7) tells a test that the content reached
// the canvas and was not etched.
constexpr COLORREF kInk = RGB(0, 0, 0);

// Records the hooks it is called through; draws a small black square as its content.
class ProbeButton : public QELOwnerDrawButton {
 public:
  // Optional second log, not owned and null by default. ClickTest points it at a list that its
  // parent window writes to as well, which puts the calls of both in one order.
  std::vector<std::string>* log = nullptr;
  std::vector<std::string> calls;
  // The rectangle DrawFrame returned, as handed on to DrawContent.
  CRect content;
  CRect focus;
  // True when the button drew straight on the item's DC because it had no off-screen bitmap.
  bool sameDC = false;

  void Note(const std::string& s) {
    calls.push_back(s);
    if (log) log->push_back(s);
  }
  void OnClicked() override { Note("OnClicked"); }
  void SelectPalette(CDC* pDC, CDC* pMemDC) override {
    sameDC = pDC == pMemDC;
    Note("SelectPalette");
  }
  void RestorePalette(CDC*, CDC*) override { Note("RestorePalette"); }
  // The base class still draws the frame, so the pixels and the returned content rectangle are the
  // button's real ones; the override just adds the note.
  CRect DrawFrame(CDC* pDC, LPDRAWITEMSTRUCT lpDIS) override {
    Note("DrawFrame");
    return QELOwnerDrawButton::DrawFrame(pDC, lpDIS);
  }
  void DrawContent(CDC* pDC, LPDRAWITEMSTRUCT, const CRect& rc) override {
    Note("DrawContent");
    content = rc;
    // The square covers x and y from 6 to 8 whatever rc says, so its pixels can be checked at
    // fixed places in each look.
    pDC->FillSolidRect(6, 6, 3, 3, kInk);
  }
  void DrawDisabled(CDC* pDC, int cx, int cy) override {
    Note("DrawDisabled");
    QELOwnerDrawButton::DrawDisabled(pDC, cx, cy);
  }
  void DrawFocus(CDC* pDC, LPDRAWITEMSTRUCT lpDIS) override {
    Note("DrawFocus");
    QELOwnerDrawButton::DrawFocus(pDC, lpDIS);
  }
  // Keeps a copy of the rectangle, since the pointer belongs to the caller, then draws with GDI's
  // own DrawFocusRect. That call inverts pixels, so drawing the same rectangle twice restores
  // them.
  void DrawFocusRect(CDC* pDC, LPRECT lpRect) override {
    Note("DrawFocusRect");
    focus = *lpRect;
    pDC->DrawFocusRect(lpRect);
  }
};

// A colour bitmap in a memory DC, standing in for the item DC of a draw request.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    // A new memory DC holds a one-pixel monochrome bitmap, so a 24-bit one has to be selected
    // before colours can be drawn and read back exactly.
    dc_ = CreateCompatibleDC(0);
    bitmap_ = CreateBitmap(w, h, 1, 24, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    // A fill unlike the colours the tests look for, so a pixel the button failed to paint doesn't
    // pass for a painted one.
    HBRUSH b = CreateSolidBrush(RGB(9, 99, 199));
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    // The first bitmap goes back into the DC before the deletes, because GDI does not delete a
    // bitmap that is still selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  // Builds the structure a parent would pass on with WM_DRAWITEM, which lets the tests call
  // DrawItem without a window. The DC in it still belongs to the canvas and is valid just as long
  // as the canvas lives.
  DRAWITEMSTRUCT Request(UINT action, UINT state) const {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.itemAction = action;
    dis.itemState = state;
    dis.hDC = dc_;
    dis.rcItem = RECT{0, 0, w_, h_};
    return dis;
  }
  // Pixels come out row by row, so (x, y) is at index y * w_ + x. The focus test below turns an
  // index back into a position that way.
  std::vector<COLORREF> All() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) v.push_back(At(x, y));
    return v;
  }

 private:
  int w_, h_;
  HDC dc_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_ = 0;
};

// The far edges are therefore x = 39 and y = 23, and (20, 12) is the middle, clear of the frame
// and of the black square.
constexpr int kW = 40, kH = 24;

enum class Col { Face, Shadow, Highlight, Frame };
struct PixelCheck {
  int x, y;
  Col colour;
};
// The look follows the major version: 4 and up is the new look, 3 the old one. In content and
// focus the right and bottom edges lie just outside the rectangle.
struct FrameCase {
  const char* name;
  BYTE major;
  bool pressed;
  std::vector<PixelCheck> pixels;
  RECT content;
  RECT focus;
};

// The case table names its colours and this function looks them up when a test runs, so the table
// doesn't depend on the values the fixture sets up.
COLORREF Expected(Col c) {
  switch (c) {
    case Col::Face:
      return ControlsTest::Face();
    case Col::Shadow:
      return ControlsTest::Shadow();
    case Col::Highlight:
      return ControlsTest::Highlight();
    case Col::Frame:
      return ControlsTest::Frame();
  }
  return 0;
}

class FrameTest : public ControlsTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, DrawsTheRingsAndHandsOnTheContentRectangle) {
  const FrameCase& c = GetParam();
  // The version decides which frame is drawn, so it is set before the button exists.
  // ControlsTest::TearDown puts 6.1 back for the next test.
  SetVersionForTest(c.major, 0);
  ProbeButton button;
  EXPECT_EQ(button.IsNewLook(), c.major >= 4);
  Canvas canvas(kW, kH);
  UINT pressed = c.pressed ? ODS_SELECTED : 0;
  DRAWITEMSTRUCT dis = canvas.Request(ODA_DRAWENTIRE, pressed);
  button.DrawItem(&dis);
  for (const PixelCheck& p : c.pixels) EXPECT_EQ(canvas.At(p.x, p.y), Expected(p.colour)) << "at " << p.x << "," << p.y;
  EXPECT_EQ(button.content, CRect(c.content));
  // DrawFocus is called without the focus too, and it is the base class that then leaves
  // DrawFocusRect out. It comes after RestorePalette, so the focus rectangle is drawn once the
  // content is finished.
  EXPECT_EQ(button.calls,
            (std::vector<std::string>{"SelectPalette", "DrawFrame", "DrawContent", "RestorePalette", "DrawFocus"}));
  // The drawing went through an off-screen bitmap, so the ink found at (7, 7) on the next line
  // shows that the result was copied to the item's DC.
  EXPECT_FALSE(button.sameDC);
  EXPECT_EQ(canvas.At(7, 7), kInk);
  // With the focus, the same drawing ends with the focus rectangle.
  button.calls.clear();
  DRAWITEMSTRUCT focused = canvas.Request(ODA_DRAWENTIRE, pressed | ODS_FOCUS);
  button.DrawItem(&focused);
  EXPECT_EQ(button.calls.back(), "DrawFocusRect");
  EXPECT_EQ(button.focus, CRect(c.focus));
}

// In the new look, raised, the content rectangle leaves one pixel at the left and top for the
// highlight and two at the right and bottom for shadow and frame: (1, 1, 38, 22) in 40 x 24.
// Pressing moves it one pixel down and right, to (2, 2, 39, 23). The old look does the same from
// (2, 2, 37, 21), and its four corner pixels stay in the face colour.
INSTANTIATE_TEST_SUITE_P(Looks, FrameTest,
                         ::testing::Values(FrameCase{"NewLookRaised",
                                                     4,
                                                     false,
                                                     {{0, 0, Col::Highlight},
                                                      {0, 12, Col::Highlight},
                                                      {20, 0, Col::Highlight},
                                                      {39, 0, Col::Frame},
                                                      {39, 12, Col::Frame},
                                                      {20, 23, Col::Frame},
                                                      {1, 12, Col::Face},
                                                      {38, 12, Col::Shadow},
                                                      {20, 22, Col::Shadow},
                                                      {20, 12, Col::Face}},
                                                     {1, 1, 38, 22},
                                                     {1, 1, 38, 22}},
                                           FrameCase{"NewLookPressed",
                                                     4,
                                                     true,
                                                     {{0, 0, Col::Frame},
                                                      {0, 12, Col::Frame},
                                                      {39, 12, Col::Highlight},
                                                      {20, 23, Col::Highlight},
                                                      {1, 12, Col::Shadow},
                                                      {20, 1, Col::Shadow},
                                                      {38, 12, Col::Face},
                                                      {20, 12, Col::Face}},
                                                     {2, 2, 39, 23},
                                                     {2, 2, 39, 23}},
                                           FrameCase{"OldLookRaised",
                                                     3,
                                                     false,
                                                     {{0, 0, Col::Face},
                                                      {39, 0, Col::Face},
                                                      {0, 23, Col::Face},
                                                      {39, 23, Col::Face},
                                                      {20, 0, Col::Frame},
                                                      {0, 12, Col::Frame},
                                                      {39, 12, Col::Frame},
                                                      {20, 23, Col::Frame},
                                                      {1, 12, Col::Highlight},
                                                      {2, 12, Col::Highlight},
                                                      {38, 12, Col::Shadow},
                                                      {37, 12, Col::Shadow},
                                                      {20, 12, Col::Face}},
                                                     {2, 2, 37, 21},
                                                     {2, 2, 37, 21}},
                                           FrameCase{"OldLookPressed",
                                                     3,
                                                     true,
                                                     {{0, 0, Col::Face},
                                                      {20, 0, Col::Frame},
                                                      {1, 12, Col::Shadow},
                                                      {2, 12, Col::Shadow},
                                                      {38, 12, Col::Highlight},
                                                      {37, 12, Col::Highlight},
                                                      {20, 12, Col::Face}},
                                                     {3, 3, 38, 22},
                                                     {3, 3, 38, 22}}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, DrawRequestsOtherThanEntireSelectAndFocusDrawNothing) {
  ProbeButton button;
  Canvas canvas(kW, kH);
  std::vector<COLORREF> before = canvas.All();
  // The actions that draw are 1, 2 and 4. The values 3 and 5 combine two of them and must still
  // draw nothing, so DrawItem has to compare the whole value and not test single bits.
  for (UINT action : {0u, 3u, 5u, 8u}) {
    DRAWITEMSTRUCT dis = canvas.Request(action, ODS_FOCUS);
    button.DrawItem(&dis);
  }
  EXPECT_TRUE(button.calls.empty());
  EXPECT_EQ(canvas.All(), before);
  DRAWITEMSTRUCT select = canvas.Request(ODA_SELECT, 0);
  button.DrawItem(&select);
  EXPECT_EQ(button.calls.front(), "SelectPalette");
}

// A focus-only request draws the focus rectangle and nothing else; the second one, which comes
// without the focus state, takes it off again.
TEST_F(ControlsTest, FocusOnlyRequestsToggleTheFocusRectangleAlone) {
  ProbeButton button;
  Canvas canvas(kW, kH);
  DRAWITEMSTRUCT full = canvas.Request(ODA_DRAWENTIRE, 0);
  button.DrawItem(&full);
  // This image, taken without the focus, is what the last request must bring back pixel for pixel.
  std::vector<COLORREF> drawn = canvas.All();
  button.calls.clear();

  DRAWITEMSTRUCT gained = canvas.Request(ODA_FOCUS, ODS_FOCUS);
  button.DrawItem(&gained);
  EXPECT_EQ(button.calls, (std::vector<std::string>{"DrawFocus", "DrawFocusRect"}));
  std::vector<COLORREF> focused = canvas.All();
  int changed = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] == focused[i]) continue;
    ++changed;
    int x = static_cast<int>(i) % kW, y = static_cast<int>(i) / kW;
    // The focus rectangle is (1, 1, 38, 22), so its outline lies in columns 1 and 37 and rows 1
    // and 21. Index 41, for example, is x = 41 % 40 = 1, y = 41 / 40 = 1.
    EXPECT_TRUE(x == 1 || x == 37 || y == 1 || y == 21) << "changed inside at " << x << "," << y;
  }
  // Without this check the loop above would also pass if no pixel had changed.
  EXPECT_GT(changed, 0);

  // The state carries no focus, yet the rectangle has to be drawn once more, because the second
  // inversion is what removes the first. A full draw without the focus draws no rectangle.
  DRAWITEMSTRUCT lost = canvas.Request(ODA_FOCUS, 0);
  button.DrawItem(&lost);
  EXPECT_EQ(canvas.All(), drawn);
}

TEST_F(ControlsTest, LosingTheFocusTakesTheFocusRectangleOffTheScreen) {
  ctltest::RecordingParent parent;
  ASSERT_TRUE(parent.CreateTop(100, 100, 200, 100));
  ProbeButton button;
  ASSERT_TRUE(button.Create("probe", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kW, 10 + kH), &parent, 77));
  // Create was called without a button type, so the owner-draw style was added by the button
  // itself.
  EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  qel::FlushPaint();
  qel::PixelImage before, focused, after;
  ASSERT_TRUE(qel::ReadWindowPixels(button.m_hWnd, qel::PixelOrder::RGB, &before));
  button.SetFocus();
  qel::FlushPaint();
  ASSERT_TRUE(qel::ReadWindowPixels(button.m_hWnd, qel::PixelOrder::RGB, &focused));
  parent.SetFocus();
  qel::FlushPaint();
  ASSERT_TRUE(qel::ReadWindowPixels(button.m_hWnd, qel::PixelOrder::RGB, &after));
  // Three bytes per pixel in RGB order: 40 * 24 * 3 = 2880.
  size_t bytes = static_cast<size_t>(kW) * kH * 3;
  // The images must differ first. If the rectangle had not shown up at all, the comparison of
  // before and after would pass without proving anything.
  EXPECT_NE(std::vector<uint8_t>(before.data, before.data + bytes),
            std::vector<uint8_t>(focused.data, focused.data + bytes));
  EXPECT_EQ(std::vector<uint8_t>(before.data, before.data + bytes),
            std::vector<uint8_t>(after.data, after.data + bytes));
  button.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(ControlsTest, DisabledButtonIsEtchedInShadowWithAHighlightCopy) {
  ProbeButton button;
  Canvas canvas(kW, kH);
  DRAWITEMSTRUCT dis = canvas.Request(ODA_DRAWENTIRE, ODS_DISABLED);
  button.DrawItem(&dis);
  // The pixel (7, 7) lies in the square (6 to 8) and in its shifted copy (7 to 9), and the shadow
  // wins there, so the copy is underneath. At (9, 9) and (9, 7) just the copy remains.
  EXPECT_EQ(canvas.At(7, 7), Shadow());     // the square
  EXPECT_EQ(canvas.At(9, 9), Highlight());  // its copy one pixel to the lower right
  EXPECT_EQ(canvas.At(9, 7), Highlight());
  EXPECT_EQ(canvas.At(20, 12), Face());  // face stays
  EXPECT_EQ(canvas.At(1, 12), Face());
}

TEST_F(ControlsTest, WithoutAnOffScreenBitmapTheButtonIsDrawnStraightAndNotEtched) {
  ProbeButton button;
  Canvas canvas(kW, kH);
  // The canvas is made before this line because it creates a bitmap itself and would use up the
  // one failure meant for the button.
  qel::FailNextGdiCreations(qel::GdiFailPoint::Bitmap, 1);
  DRAWITEMSTRUCT dis = canvas.Request(ODA_DRAWENTIRE, ODS_DISABLED);
  button.DrawItem(&dis);
  EXPECT_TRUE(button.sameDC);
  EXPECT_EQ(canvas.At(7, 7), kInk);
  EXPECT_EQ(canvas.At(0, 0), Highlight());
  // DrawDisabled is absent from the calls although the state is disabled: the etching needs the
  // off-screen bitmap, so the ink stays black.
  EXPECT_EQ(button.calls,
            (std::vector<std::string>{"SelectPalette", "DrawFrame", "DrawContent", "RestorePalette", "DrawFocus"}));
}

// Puts a real button in a recording parent and collects the calls of both in one list, so a test
// can tell whether OnClicked or the parent's notification came first.
class ClickTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ASSERT_TRUE(parent.CreateTop(100, 100, 200, 100));
    button.log = &order;
    ASSERT_TRUE(button.Create("probe", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kW, 10 + kH), &parent, 77));
    // WM_COMMAND carries the control's identifier in the low word of wParam and the notification
    // code in the high word, so just clicks from button 77 are logged.
    parent.onMessage = [this](UINT m, WPARAM wp, LPARAM) {
      if (m == WM_COMMAND && LOWORD(wp) == 77 && HIWORD(wp) == BN_CLICKED) order.push_back("BN_CLICKED");
    };
  }
  void TearDown() override {
    // The windows go while order still exists. It is declared last and so destroyed first, and
    // both the button and the parent's handler write into it.
    button.DestroyWindow();
    parent.DestroyWindow();
    ControlsTest::TearDown();
  }
  // Each step is followed by a pump, so the messages it caused are handled before the next input
  // arrives; the last pump takes what is left.
  void Run(std::vector<qel::InputStep> steps) {
    qel::SetInputScript(std::move(steps));
    while (qel::RunNextInputStep()) qel::PumpPending();
    qel::PumpPending();
  }
  // Painting also writes to order, for example DrawFrame when the button is pressed, so those
  // entries are filtered out and the order of the rest is kept.
  std::vector<std::string> Clicks() const {
    std::vector<std::string> v;
    for (const std::string& s : order)
      if (s == "OnClicked" || s == "BN_CLICKED") v.push_back(s);
    return v;
  }
  ctltest::RecordingParent parent;
  ProbeButton button;
  std::vector<std::string> order;
};

TEST_F(ClickTest, AMouseClickCallsOnClickedBeforeTheParentHears) {
  Run({qel::ClickAt(ctltest::Centre(button.m_hWnd))});
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"OnClicked", "BN_CLICKED"}));
}

TEST_F(ClickTest, ReleasingOutsideTheButtonIsNoClick) {
  POINT inside = ctltest::Centre(button.m_hWnd);
  // The button is 40 pixels wide, so its right edge is 20 from the centre and a release 100 to the
  // right is well outside.
  Run({qel::MouseDownAt(inside), qel::MouseUpAt(POINT{inside.x + 100, inside.y})});
  EXPECT_TRUE(Clicks().empty());
}

TEST_F(ClickTest, ASpaceReleaseCallsOnClickedAfterTheParentHears) {
  button.SetFocus();
  Run({qel::KeyPress(VK_SPACE)});
  // The reverse of the mouse order: with the space bar the parent is notified before OnClicked
  // runs. Code in OnClicked can't count on running first.
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"BN_CLICKED", "OnClicked"}));
}

TEST_F(ClickTest, ASystemColourChangeRepaintsInTheNewColours) {
  // The first paint has to be finished before the colour changes; otherwise it could pick up the
  // new colour itself and hide a missing repaint.
  qel::FlushPaint();
  INT index = COLOR_BTNHIGHLIGHT;
  COLORREF fresh = RGB(1, 200, 3);
  SetSysColors(1, &index, &fresh);
  qel::FlushPaint();
  qel::PixelImage img;
  ASSERT_TRUE(qel::ReadWindowPixels(button.m_hWnd, qel::PixelOrder::RGB, &img));
  // In the new look the left edge of a raised button, here (0, 12), is drawn in the highlight
  // colour that was just replaced.
  EXPECT_EQ(img.At(0, 12), fresh);
}

}  // namespace
