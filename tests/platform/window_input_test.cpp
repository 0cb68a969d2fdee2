// Focus, activation, mouse capture, hit testing and the built-in buttons under scripted input.
#include <string>
#include <vector>

#include "tests/platform/window_testutil.h"

namespace {

using wintest::CentreOf;
using wintest::ScreenPoint;
using wintest::WindowTest;

// One recorded message. The comparison covers all four fields, so whole sequences can be checked
// with a single EXPECT_EQ on vectors.
struct Event {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Event& o) const {
    return hwnd == o.hwnd && message == o.message && wParam == o.wParam && lParam == o.lParam;
  }
};
// A window procedure is a plain function without access to the fixture, so it reaches the test's
// list through this pointer. While it is null, nothing is recorded.
std::vector<Event>* g_events = nullptr;

// Recording is purely passive: every message still goes on to the default procedure, so the
// windows behave like ordinary ones.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_COMMAND:
    case WM_KEYDOWN:
      if (g_events != nullptr) g_events->push_back({h, m, w, l});
      break;
    default:
      break;
  }
  return DefWindowProcA(h, m, w, l);
}

const char* RecordingClass() {
  // The static initialiser registers the class on the first call only, and later tests in the same
  // process reuse the name.
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "WinTestRecording";
    RegisterClassA(&wc);
    return "WinTestRecording";
  }();
  return name;
}

class InputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_events = &events;
  }
  void TearDown() override {
    // Recording stops before the base class tears down, so messages sent during the cleanup are
    // not added to the list.
    g_events = nullptr;
    WindowTest::TearDown();
  }
  // Runs the script through a plain GetMessage loop until it is used up.
  void RunScript(std::vector<qel::InputStep> steps) {
    qel::SetInputScript(std::move(steps));
    MSG m;
    // GetMessageA carries out the scripted input and returns 0 or less once the script is used up,
    // which ends the loop. Without a dialog around it, no keyboard navigation is applied.
    while (GetMessageA(&m, 0, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // Returns copies in order of arrival, so the result stays valid when events is cleared
  // afterwards.
  std::vector<Event> Of(UINT message) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.message == message) out.push_back(e);
    return out;
  }
  std::vector<Event> events;
};

TEST_F(InputTest, FocusIsKilledBeforeItIsSetAndRememberedPerTopLevelWindow) {
  HWND first = TopLevel(0, 0, 200, 200, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  HWND a = Child(first, 1, 0, 0, 50, 50, WS_CHILD | WS_VISIBLE, RecordingClass());
  HWND b = Child(first, 2, 60, 0, 50, 50, WS_CHILD | WS_VISIBLE, RecordingClass());
  HWND second = TopLevel(300, 0, 100, 100, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  HWND c = Child(second, 3, 0, 0, 50, 50, WS_CHILD | WS_VISIBLE, RecordingClass());

  SetFocus(a);
  events.clear();
  EXPECT_EQ(SetFocus(b), a);
  // The window losing the focus is told first and gets the gaining window in wParam; the gaining
  // window is then told which one lost it.
  std::vector<Event> expected = {{a, WM_KILLFOCUS, b, 0}, {b, WM_SETFOCUS, a, 0}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(GetActiveWindow(), first);

  // Focusing into another top-level window activates it.
  SetFocus(c);
  EXPECT_EQ(GetActiveWindow(), second);
  // Activating the first again gives the focus back to its last focused child.
  SetActiveWindow(first);
  // The focus had moved on to c in the other window, but b was the last focused child of this one.
  EXPECT_EQ(GetFocus(), b);
  // Destroying the focused child moves the focus to its parent.
  SetFocus(a);
  DestroyWindow(a);
  EXPECT_EQ(GetFocus(), first);
  SetActiveWindow(second);
  // The second window kept its own memory of c while the focus moved about in the first.
  EXPECT_EQ(GetFocus(), c);
}

TEST_F(InputTest, MouseInputGoesToTheCaptureWindowInItsClientCoordinates) {
  HWND top = TopLevel(0, 0, 300, 200, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  HWND left = Child(top, 1, 10, 10, 100, 100, WS_CHILD | WS_VISIBLE, RecordingClass());
  HWND right = Child(top, 2, 150, 10, 100, 100, WS_CHILD | WS_VISIBLE, RecordingClass());
  POINT onRight = ScreenPoint(right, 5, 6);

  RunScript({qel::ClickAt(onRight)});
  ASSERT_EQ(Of(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].hwnd, right);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].lParam, MAKELPARAM(5, 6));
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].wParam & MK_LBUTTON, MK_LBUTTON);

  events.clear();
  // The click is aimed at the same point as before, so the capture alone decides that the left
  // child receives it.
  SetCapture(left);
  RunScript({qel::ClickAt(onRight)});
  ASSERT_EQ(Of(WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(Of(WM_LBUTTONUP)[0].hwnd, left);
  // 150 + 5 on the right child is 145 in the left child; the same row.
  EXPECT_EQ(Of(WM_LBUTTONUP)[0].lParam, MAKELPARAM(145, 6));

  events.clear();
  // The left child still holds the capture. Taking it over notifies the left child with the new
  // holder in lParam, and releasing it notifies the right child with 0.
  SetCapture(right);
  ReleaseCapture();
  std::vector<Event> changed = Of(WM_CAPTURECHANGED);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].hwnd, left);
  EXPECT_EQ(changed[0].lParam, static_cast<LPARAM>(right));
  EXPECT_EQ(changed[1].hwnd, right);
  EXPECT_EQ(changed[1].lParam, 0);
  EXPECT_EQ(GetCapture(), 0u);

  // Keys go to the focus window.
  events.clear();
  SetFocus(left);
  RunScript({qel::KeyPress(VK_DOWN)});
  ASSERT_EQ(Of(WM_KEYDOWN).size(), 1u);
  EXPECT_EQ(Of(WM_KEYDOWN)[0].hwnd, left);
  EXPECT_EQ(Of(WM_KEYDOWN)[0].wParam, VK_DOWN);
}

TEST_F(InputTest, WindowFromPointFindsTheDeepestVisibleEnabledWindow) {
  HWND owner = TopLevel(0, 0, 400, 300);
  HWND panel = Child(owner, 1, 10, 10, 200, 200);
  HWND button = CreateWindowExA(0, kButtonClass, "b", WS_CHILD | WS_VISIBLE, 20, 20, 50, 20, panel, 0, 0, nullptr);
  HWND hidden = Child(panel, 3, 100, 100, 50, 50, WS_CHILD);
  HWND disabled = Child(panel, 4, 100, 20, 50, 50, WS_CHILD | WS_VISIBLE | WS_DISABLED);
  // A static over a button lets the point through to what lies below it.
  HWND label = CreateWindowExA(0, kStaticClass, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 200, owner, 0, 0, nullptr);
  HWND popup = TopLevel(300, 250, 200, 100, WS_POPUP | WS_VISIBLE, owner);

  // The hidden and the disabled child both yield the panel behind them. The label covers the same
  // rectangle as the panel, and (390, 10) lies right of the panel, whose edge is at 210.
  struct Case {
    POINT at;
    HWND expected;
  } cases[] = {
      {ScreenPoint(button, 1, 1), button},
      {ScreenPoint(hidden, 1, 1), panel},
      {ScreenPoint(disabled, 1, 1), panel},
      {ScreenPoint(label, 190, 190), panel},
      {POINT{350, 280}, popup},  // the owned pop-up lies above its owner
      {POINT{390, 10}, owner},
      {POINT{900, 700}, 0},
  };
  (void)label;
  for (const Case& c : cases) EXPECT_EQ(WindowFromPoint(c.at), c.expected) << c.at.x << "," << c.at.y;
}

TEST_F(InputTest, PushButtonClicksOnlyWhenReleasedOverItself) {
  HWND top = TopLevel(0, 0, 300, 200, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  HWND ok = CreateWindowExA(0, kButtonClass, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 60, 20, top,
                            static_cast<HMENU>(IDOK), 0, nullptr);
  HWND box = CreateWindowExA(0, kButtonClass, "Tick", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 50, 100, 20, top,
                             static_cast<HMENU>(5), 0, nullptr);
  RunScript({qel::ClickAt(CentreOf(ok))});
  ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
  // The low word carries the control id and the high word the notification code; lParam holds the
  // button's handle.
  EXPECT_EQ(Of(WM_COMMAND)[0].wParam, MAKEWPARAM(IDOK, BN_CLICKED));
  EXPECT_EQ(Of(WM_COMMAND)[0].lParam, static_cast<LPARAM>(ok));
  EXPECT_EQ(GetFocus(), ok);
  EXPECT_EQ(GetCapture(), 0u);

  events.clear();
  // The button is pressed and holds the capture, so it also receives the release at (250, 150).
  // That point is outside its rectangle of (10, 10) to (70, 30), so it pops up without sending a
  // command.
  RunScript({qel::MouseDownAt(CentreOf(ok)), qel::CheckStep([&] {
               EXPECT_EQ(SendMessageA(ok, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
               EXPECT_EQ(GetCapture(), ok);
             }),
             qel::MouseMoveTo(POINT{250, 150}), qel::MouseUpAt(POINT{250, 150})});
  EXPECT_TRUE(Of(WM_COMMAND).empty());
  EXPECT_EQ(SendMessageA(ok, BM_GETSTATE, 0, 0) & BST_PUSHED, 0u);

  // Space down and up clicks; an automatic check box toggles on each click.
  events.clear();
  // The click ticks the box and gives it the focus, so Space reaches it and unticks it again: two
  // commands, unchecked. One more Space leaves it checked.
  RunScript({qel::ClickAt(CentreOf(box)), qel::KeyPress(VK_SPACE)});
  EXPECT_EQ(Of(WM_COMMAND).size(), 2u);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  RunScript({qel::KeyPress(VK_SPACE)});
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A button whose owner takes the capture while the click ends (a drop-down that opens).
HWND g_taker = 0;
WNDPROC g_buttonProc = nullptr;
// The capture is moved before the original procedure sees the release, so the button finishes its
// click when another window already holds the capture.
LRESULT DropDownButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONUP && GetCapture() == h) SetCapture(g_taker);
  return CallWindowProcA(g_buttonProc, h, m, w, l);
}

TEST_F(InputTest, ButtonReleasesOnlyTheCaptureItHolds) {
  HWND top = TopLevel(0, 0, 300, 200, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  g_taker = Child(top, 9, 200, 100, 50, 50);
  HWND button = CreateWindowExA(0, kButtonClass, "v", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, top, static_cast<HMENU>(7),
                                0, nullptr);
  // The previous procedure is returned by the swap and kept, as DropDownButtonProc forwards every
  // message to it. It has to be stored before the script sends the button any input.
  g_buttonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DropDownButtonProc)));
  RunScript({qel::ClickAt(CentreOf(button))});
  // The button must notice that the capture is no longer its own; releasing it regardless would
  // leave 0 here.
  EXPECT_EQ(GetCapture(), g_taker);
  // The click still ends and reaches the parent.
  ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(Of(WM_COMMAND)[0].wParam, MAKEWPARAM(7, BN_CLICKED));
  // Gives up the capture that g_taker still holds at the end of the test.
  ReleaseCapture();
}

TEST_F(InputTest, DisabledAndModalOwnersReceiveNoClicks) {
  HWND top = TopLevel(0, 0, 300, 200, WS_POPUP | WS_VISIBLE, 0, RecordingClass());
  HWND inner = Child(top, 1, 10, 10, 100, 100, WS_CHILD | WS_VISIBLE, RecordingClass());
  // Only the top window is disabled. The inner child is itself enabled, yet it must get no click
  // while its parent is disabled.
  EnableWindow(top, FALSE);
  RunScript({qel::ClickAt(ScreenPoint(inner, 3, 3))});
  EXPECT_TRUE(Of(WM_LBUTTONDOWN).empty());
  EnableWindow(top, TRUE);
  // The same click at the same point now arrives, which shows that the disabled parent was what
  // held it back before.
  RunScript({qel::ClickAt(ScreenPoint(inner, 3, 3))});
  EXPECT_EQ(Of(WM_LBUTTONDOWN).size(), 1u);
}

}  // namespace
