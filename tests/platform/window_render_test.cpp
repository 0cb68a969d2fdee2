// What windows paint: clipping of window and paint DCs, the built-in controls in the system
// colours, and the screen read out as pixels and written as a PNG that outside tools accept.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/tempfolder.h"
#include "tests/platform/pngwrite.h"
#include "tests/platform/window_testutil.h"

namespace {

using wintest::ScreenPoint;
using wintest::SysColourFor;
using wintest::WindowTest;

// Creates windows on the platform layer, lets them paint and compares single screen pixels with
// the colour expected there. FillingProc ties tests and painting together through two globals: it
// fills with g_paintColour and leaves the clip box of its latest paint in g_paintClip. Painting
// waits for FlushPaint or UpdateWindow, so a test sets the colour first and reads pixels
// afterwards. The fixture compares counts of live windows, drawing objects and DCs, so brushes
// must be deleted and DCs released here.
COLORREF g_paintColour = 0;
RECT g_paintClip{};

LRESULT FillingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // Taken before EndPaint, while the DC still carries the clipping of this paint.
    GetClipBox(dc, &g_paintClip);
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = CreateSolidBrush(g_paintColour);
    // Fills the whole client area and not ps.rcPaint, so a pixel that keeps its old colour was
    // held back by the DC's clipping alone.
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  // Claims the background as erased, so no default erase mixes with the fill.
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcA(h, m, w, l);
}

const char* FillingClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FillingProc;
    wc.lpszClassName = "WinTestFilling";
    RegisterClassA(&wc);
    return "WinTestFilling";
  }();
  return name;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose gives the wait status, not the exit code: on Linux an exit code of 1 appears as
  // FAILED(256).
  int rc = pclose(p);
  if (rc != 0) out = "FAILED(" + std::to_string(rc) + "): " + out;
  return out;
}

TEST_F(WindowTest, DcsAreClippedToWhatTheWindowMayPaint) {
  // A bare pop-up has no frame, so client (0,0) is screen (10,10); the child covers client 20 to
  // 50 both ways.
  HWND top = TopLevel(10, 10, 100, 80, WS_POPUP | WS_VISIBLE, 0, FillingClass());
  HWND child = CreateWindowExA(0, FillingClass(), "", WS_CHILD | WS_VISIBLE, 20, 20, 30, 30, top, 0, 0, nullptr);
  g_paintColour = RGB(1, 1, 1);
  qel::FlushPaint();
  // Without WS_CLIPCHILDREN a parent's DC paints over its children...
  HDC dc = GetDC(top);
  RECT all{0, 0, 100, 80};
  HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
  FillRect(dc, &all, red);
  ReleaseDC(top, dc);
  EXPECT_EQ(qel::GetScreenPixel(10 + 25, 10 + 25), RGB(200, 0, 0));
  // ...with it, they stay.
  SetWindowLongA(top, GWL_STYLE, GetWindowLongA(top, GWL_STYLE) | WS_CLIPCHILDREN);
  // The red fill went over the child too, so it must paint itself again before the next fill can
  // show that it is spared.
  InvalidateRect(child, nullptr, TRUE);
  qel::FlushPaint();
  dc = GetDC(top);
  FillRect(dc, &all, red);
  RECT box;
  // The client area minus the child's square is no longer one rectangle, hence a complex region.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  RECT inChild{25, 25, 30, 30}, outside{60, 60, 70, 70};
  EXPECT_FALSE(RectVisible(dc, &inChild));
  EXPECT_TRUE(RectVisible(dc, &outside));
  ReleaseDC(top, dc);
  EXPECT_EQ(qel::GetScreenPixel(10 + 25, 10 + 25), RGB(1, 1, 1));

  // A child's DC stops at its own client area.
  dc = GetDC(child);
  RECT huge{-50, -50, 500, 500};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc, &huge, green);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 30);
  ReleaseDC(child, dc);
  // Client column 20 is the child's first and turns green; column 19 belongs to the parent and
  // stays red.
  EXPECT_EQ(qel::GetScreenPixel(10 + 20, 10 + 20), RGB(0, 200, 0));
  EXPECT_EQ(qel::GetScreenPixel(10 + 19, 10 + 20), RGB(200, 0, 0));
  DeleteObject(red);
  DeleteObject(green);

  // A paint DC covers the update rectangle only.
  g_paintColour = RGB(0, 0, 200);
  // Right and bottom are exclusive: column 5 turns blue, column 15 stays red. The rectangle misses
  // the child, so the clip box can equal it exactly.
  RECT part{5, 5, 15, 12};
  InvalidateRect(top, &part, FALSE);
  UpdateWindow(top);
  EXPECT_TRUE(EqualRect(&g_paintClip, &part));
  EXPECT_EQ(qel::GetScreenPixel(10 + 5, 10 + 5), RGB(0, 0, 200));
  EXPECT_EQ(qel::GetScreenPixel(10 + 15, 10 + 5), RGB(200, 0, 0));
}

const DialogItemTemplate kItems[] = {
    {kButtonClass, "OK", IDOK, 10, 60, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {kStaticClass, "Label", -1, 10, 10, 60, 8, WS_VISIBLE, 0},
    {kProgressClass, "", 118, 10, 30, 100, 10, WS_VISIBLE | WS_BORDER, 0},
};
// Sizes are in dialog units, so a point at pixel 200 can lie inside a width of 140. The closing 3
// is the number of kItems entries and must follow that list.
const DialogTemplate kDialog = {
    "Render", WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE, 0, 20, 20, 140, 90, "MS Sans Serif", 8, kItems, 3};

TEST_F(WindowTest, ScreenShowsEveryPartInItsSystemColourAndWritesAValidPng) {
  HWND dlg = Track(CreateDialogIndirectParamA(0, &kDialog, 0, nullptr, 0));
  ASSERT_NE(dlg, 0u);
  HWND progress = GetDlgItem(dlg, 118);
  // Half of the default range of 0 to 100, so the bar is filled at x = 2 and empty at x = 140.
  SendMessageA(progress, PBM_SETPOS, 50, 0);
  qel::FlushPaint();

  RECT wr;
  GetWindowRect(dlg, &wr);
  EXPECT_EQ(qel::GetScreenPixel(wr.left, wr.top), SysColourFor(COLOR_WINDOWFRAME));
  EXPECT_EQ(qel::GetScreenPixel(wr.right - 10, wr.top + 3 + 2), SysColourFor(COLOR_ACTIVECAPTION));
  POINT bare = ScreenPoint(dlg, 200, 60);  // dialog background, no control
  EXPECT_EQ(qel::GetScreenPixel(bare.x, bare.y), SysColourFor(COLOR_BTNFACE));
  POINT barStart = ScreenPoint(progress, 2, 3), barEnd = ScreenPoint(progress, 140, 3);
  EXPECT_EQ(qel::GetScreenPixel(barStart.x, barStart.y), SysColourFor(COLOR_HIGHLIGHT));
  EXPECT_EQ(qel::GetScreenPixel(barEnd.x, barEnd.y), SysColourFor(COLOR_BTNFACE));
  RECT pr;
  GetWindowRect(progress, &pr);
  EXPECT_EQ(qel::GetScreenPixel(pr.left, pr.top), SysColourFor(COLOR_WINDOWFRAME));  // its border
  EXPECT_EQ(qel::GetScreenPixel(1000, 700), SysColourFor(COLOR_DESKTOP));
  // The default button has the focus and a dark outer frame.
  RECT ok;
  GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
  EXPECT_EQ(qel::GetScreenPixel(ok.left, ok.top + 5), SysColourFor(COLOR_WINDOWFRAME));

  qel::PixelImage window, screen;
  ASSERT_TRUE(qel::ReadWindowPixels(dlg, qel::PixelOrder::RGB, &window));
  EXPECT_EQ(window.width, wr.right - wr.left);
  EXPECT_EQ(window.At(0, 0), SysColourFor(COLOR_WINDOWFRAME));
  ASSERT_TRUE(qel::ReadScreenPixels(qel::PixelOrder::BGR, &screen));
  EXPECT_EQ(screen.width, 1024);
  EXPECT_EQ(screen.At(bare.x, bare.y), SysColourFor(COLOR_BTNFACE));
  // Raw bytes: three per pixel, rows of 1024 without padding, blue first. COLOR_BTNFACE is index
  // 15, so SysColourFor gives (155, 125, 115) and this byte must be 115; a swapped order would
  // give 155.
  EXPECT_EQ(screen.data[(static_cast<size_t>(bare.y) * 1024 + bare.x) * 3], GetBValue(SysColourFor(COLOR_BTNFACE)));

  qel::TempFolder dir("qel-window");
  ASSERT_TRUE(dir.Made());
  std::string path = dir.File("dialog.png");
  ASSERT_TRUE(WritePng(path, window));
  if (access("/usr/bin/pngcheck", X_OK) == 0) {
    std::string out = RunCommand("/usr/bin/pngcheck -q " + path + " 2>&1");
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  }
  if (access("/usr/bin/python3", X_OK) == 0) {
    // The picture starts at the dialog's corner, while bare is a screen point.
    POINT local = bare;
    local.x -= wr.left;
    local.y -= wr.top;
    std::string out = RunCommand("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + path +
                                 "'); print(im.size, im.getpixel((" + std::to_string(local.x) + "," +
                                 std::to_string(local.y) + ")))\" 2>&1");
    COLORREF face = SysColourFor(COLOR_BTNFACE);
    std::string expected = "(" + std::to_string(window.width) + ", " + std::to_string(window.height) + ") (" +
                           std::to_string(GetRValue(face)) + ", " + std::to_string(GetGValue(face)) + ", " +
                           std::to_string(GetBValue(face)) + ")\n";
    // A Python without PIL skips the comparison; other script errors leave text that differs from
    // expected and fail.
    if (out.find("No module named") == std::string::npos) {
      EXPECT_EQ(out, expected);
    }
  }
}

TEST_F(WindowTest, ClosingAPopupShowsWhatLayBelowIt) {
  HWND below = TopLevel(0, 0, 200, 200);
  qel::FlushPaint();
  COLORREF before = qel::GetScreenPixel(50, 50);
  EXPECT_EQ(before, SysColourFor(COLOR_WINDOW));
  HWND popup = CreateWindowExA(0, FillingClass(), "", WS_POPUP | WS_VISIBLE, 40, 40, 30, 30, below, 0, 0, nullptr);
  g_paintColour = RGB(7, 7, 7);
  qel::FlushPaint();
  EXPECT_EQ(qel::GetScreenPixel(50, 50), RGB(7, 7, 7));
  DestroyWindow(popup);
  // No FlushPaint in between: the earlier pixel must be back once DestroyWindow returns.
  EXPECT_EQ(qel::GetScreenPixel(50, 50), before);
  EXPECT_EQ(GetActiveWindow(), below);  // the owner takes over
}

TEST_F(WindowTest, SystemColourChangesReachTopLevelWindowsAndMetricsCanBeSet) {
  HWND top = TopLevel(0, 0, 50, 50);
  INT index = COLOR_WINDOW;
  COLORREF colour = RGB(3, 4, 5);
  SetSysColors(1, &index, &colour);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), colour);
  qel::FlushPaint();
  EXPECT_EQ(qel::GetScreenPixel(10, 10), colour);  // repainted with the new colour
  qel::SetSystemMetric(SM_CXSCREEN, 640);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(-1), 0);
  EXPECT_EQ(GetSysColor(99), 0u);
  (void)top;
}

}  // namespace
