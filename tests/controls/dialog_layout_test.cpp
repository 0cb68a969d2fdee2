// The module's two dialog templates laid out by the window layer: every label fits the control
// it sits in, with the dialog's font. Measured from the layout (control rectangles and text
// extents), not from glyph pixels.
#include <gtest/gtest.h>
#include <strings.h>

#include <string>

#include "platform/dialogtemplate.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "resources/resourceids.h"
#include "tests/controls/controls_testkit.h"

namespace ctltest {
namespace {

class DialogLayoutTest : public ControlsTest, public ::testing::WithParamInterface<UINT> {};

std::string TextOf(HWND h) {
  char buffer[512] = {};
  GetWindowTextA(h, buffer, sizeof buffer);
  return buffer;
}

TEST_P(DialogLayoutTest, EveryLabelFitsItsControl) {
  const DialogTemplate* t = FindDialogTemplate(kTestInstance, GetParam());
  ASSERT_NE(t, nullptr);
  HWND dialog = Track(CreateDialogIndirectParamA(kTestInstance, t, 0, nullptr, 0));
  ASSERT_NE(dialog, 0u);

  // The caption fits its bar, in the system font the frame draws it with.
  {
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    HDC dc = GetWindowDC(dialog);
    RECT extent{0, 0, 0, 0};
    DrawTextA(dc, t->caption, -1, &extent, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    ReleaseDC(dialog, dc);
    const int frame = ((window.right - window.left) - client.right) / 2;
    EXPECT_LE(extent.right, (window.right - window.left) - 2 * frame - 4) << t->caption;
    EXPECT_LE(extent.bottom, GetSystemMetrics(SM_CYCAPTION)) << t->caption;
  }

  int labels = 0;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::string text = TextOf(c);
    char cls[64] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (text.empty() || strcasecmp(cls, kProgressClass) == 0) continue;  // a progress bar draws no text
    SCOPED_TRACE(text);
    ++labels;
    RECT r{};
    GetClientRect(c, &r);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_STYLE));
    HDC dc = GetDC(c);
    HGDIOBJ previous = SelectObject(dc, static_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
    RECT extent{0, 0, r.right, 0};
    if (strcasecmp(cls, kButtonClass) == 0) {
      DrawTextA(dc, text.c_str(), -1, &extent, DT_SINGLELINE | DT_CALCRECT);
      const UINT type = style & BS_TYPEMASK;
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        // Inside the focus rectangle, 4 pixels in from the edge.
        EXPECT_LE(extent.right, r.right - 8);
        EXPECT_LE(extent.bottom, r.bottom - 8);
      } else {
        // Beside the 13-pixel box and its 4-pixel gap, with room for the focus rectangle.
        EXPECT_LE(17 + extent.right + 1, r.right);
        EXPECT_LE(extent.bottom, r.bottom);
      }
    } else if (style & SS_CENTERIMAGE) {
      DrawTextA(dc, text.c_str(), -1, &extent, DT_SINGLELINE | DT_CALCRECT);
      EXPECT_LE(extent.right, r.right);
      EXPECT_LE(extent.bottom, r.bottom);
    } else {
      // Static text wraps at its width; all its lines must show.
      DrawTextA(dc, text.c_str(), -1, &extent, DT_WORDBREAK | DT_CALCRECT);
      EXPECT_LE(extent.right, r.right);
      EXPECT_LE(extent.bottom, r.bottom);
    }
    SelectObject(dc, previous);
    ReleaseDC(c, dc);
  }
  EXPECT_GE(labels, 2);
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogLayoutTest, ::testing::Values(IDD_CAPTURE_PREFERENCES, IDD_OUTLINE_PROGRESS),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                           return info.param == IDD_CAPTURE_PREFERENCES ? std::string("CapturePreferences")
                                                                        : std::string("OutlineProgress");
                         });

}  // namespace
}  // namespace ctltest
