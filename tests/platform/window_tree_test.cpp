// Window records: the tree, coordinates, destruction order and the message queue.
#include <string>
#include <vector>

#include "tests/platform/window_testutil.h"

namespace {

using wintest::WindowTest;

std::vector<std::string>* g_log = nullptr;

LRESULT LoggingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_log != nullptr && (m == WM_DESTROY || m == WM_NCDESTROY || m == WM_USER || m == WM_PAINT)) {
    char name[64];
    GetWindowTextA(h, name, sizeof name);  // WM_GETTEXT: not logged
    switch (m) {
      case WM_DESTROY:
        g_log->push_back(std::string("destroy ") + name);
        break;
      case WM_NCDESTROY:
        g_log->push_back(std::string("ncdestroy ") + name);
        break;
      case WM_USER:
        g_log->push_back(std::string("user ") + name + " " + std::to_string(w));
        break;
      case WM_PAINT:
        g_log->push_back(std::string("paint ") + name);
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(h, m, w, l);
}

const char* LoggingClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &LoggingProc;
    wc.lpszClassName = "WinTestLogging";
    RegisterClassA(&wc);
    return "WinTestLogging";
  }();
  return name;
}

HWND Make(const char* text, DWORD style, HWND parent, int id = 0, RECT r = {0, 0, 50, 50}) {
  return CreateWindowExA(0, LoggingClass(), text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         static_cast<HMENU>(id), 0, nullptr);
}

TEST_F(WindowTest, TreeKeepsChildrenInCreationOrderAndPopupsOwned) {
  HWND main = Track(Make("main", WS_OVERLAPPED | WS_VISIBLE, 0));
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, main, 11);
  HWND b = Make("b", WS_CHILD | WS_VISIBLE, main, 12);
  HWND inner = Make("inner", WS_CHILD, b, 13);
  // A pop-up given a child as its parent is owned by that child's top-level window.
  HWND popup = Track(Make("popup", WS_POPUP | WS_VISIBLE, inner));

  EXPECT_EQ(GetWindow(main, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), 0u);
  EXPECT_EQ(GetParent(inner), b);
  EXPECT_EQ(GetParent(popup), main);  // a pop-up's parent is its owner
  EXPECT_EQ(GetWindow(popup, GW_OWNER), main);
  EXPECT_EQ(GetParent(main), 0u);  // an overlapped window has none
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), main);
  EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), main);
  EXPECT_TRUE(IsChild(main, inner));
  EXPECT_FALSE(IsChild(main, popup));
  EXPECT_EQ(GetDlgItem(main, 12), b);
  EXPECT_EQ(GetDlgItem(main, 13), 0u);  // only direct children
  EXPECT_EQ(GetDlgCtrlID(inner), 13);
  // The latest top-level window is on top.
  EXPECT_EQ(GetWindow(main, GW_HWNDFIRST), popup);
  // A child needs a live parent.
  EXPECT_EQ(Make("orphan", WS_CHILD, 0), 0u);
  EXPECT_EQ(Make("orphan", WS_CHILD, 0xDEAD), 0u);
}

TEST_F(WindowTest, RectanglesInScreenAndClientCoordinates) {
  // Caption and dialog frame: 3 pixels of frame on each side, 18 of caption.
  HWND top = TopLevel(100, 50, 200, 150, WS_POPUP | WS_CAPTION | WS_VISIBLE);
  HWND child = Child(top, 1, 10, 20, 40, 30);
  RECT r;
  ASSERT_TRUE(GetWindowRect(top, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  ASSERT_TRUE(GetClientRect(top, &r));
  EXPECT_EQ(r.right, 200 - 6);
  EXPECT_EQ(r.bottom, 150 - 6 - 18);
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ(r.left, 100 + 3 + 10);
  EXPECT_EQ(r.top, 50 + 3 + 18 + 20);
  EXPECT_EQ(r.right - r.left, 40);

  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 113);
  EXPECT_EQ(p.y, 91);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  POINT q{5, 5};
  MapWindowPoints(child, top, &q, 1);
  EXPECT_EQ(q.x, 15);
  EXPECT_EQ(q.y, 25);

  // Moving the parent carries the child; moving the child is relative to the parent's client area.
  MoveWindow(top, 0, 0, 200, 150, TRUE);
  MoveWindow(child, 1, 2, 8, 9, TRUE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 3 + 1);
  EXPECT_EQ(r.top, 3 + 18 + 2);
  EXPECT_EQ(r.bottom - r.top, 9);
  SetWindowPos(child, 0, 0, 0, 30, 31, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right - r.left, 30);
  // A size that cannot be held is refused without a window.
  EXPECT_EQ(CreateWindowExA(0, PlainClass(), "", WS_POPUP, 0, 0, 100000, 100000, 0, 0, 0, nullptr), 0u);
  EXPECT_FALSE(SetWindowPos(child, 0, 0, 0, 1 << 30, 10, SWP_NOMOVE));
}

TEST_F(WindowTest, DestructionGoesOwnedFirstThenDownAndNcDestroyUp) {
  std::vector<std::string> log;
  g_log = &log;
  HWND main = Make("main", WS_OVERLAPPED | WS_VISIBLE, 0);
  HWND child = Make("child", WS_CHILD | WS_VISIBLE, main);
  Make("grandchild", WS_CHILD | WS_VISIBLE, child);
  Make("owned", WS_POPUP | WS_VISIBLE, main);
  ASSERT_TRUE(DestroyWindow(main));
  g_log = nullptr;
  std::vector<std::string> expected = {"destroy owned",   "ncdestroy owned",    "destroy main",
                                       "destroy child",   "destroy grandchild", "ncdestroy grandchild",
                                       "ncdestroy child", "ncdestroy main"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(main));
}

// A window whose WM_DESTROY destroys it again (directly, or through its parent).
int g_destroyCalls = 0;
LRESULT ReentrantProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    ++g_destroyCalls;
    EXPECT_FALSE(DestroyWindow(h));
    if (HWND p = GetParent(h)) {
      EXPECT_FALSE(DestroyWindow(p));
    }
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(WindowTest, DestroyingAWindowBeingDestroyedDoesNothing) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ReentrantProc;
  wc.lpszClassName = "WinTestReentrant";
  RegisterClassA(&wc);
  g_destroyCalls = 0;
  HWND top = CreateWindowExA(0, "WinTestReentrant", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  CreateWindowExA(0, "WinTestReentrant", "", WS_CHILD, 0, 0, 5, 5, top, 0, 0, nullptr);
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_EQ(g_destroyCalls, 2);
}

TEST_F(WindowTest, SentMessagesRunAtOncePostedOnesInOrder) {
  std::vector<std::string> log;
  g_log = &log;
  HWND a = Track(Make("a", WS_POPUP, 0));
  HWND b = Track(Make("b", WS_POPUP, 0));
  PostMessageA(a, WM_USER, 1, 0);
  PostMessageA(b, WM_USER, 2, 0);
  SendMessageA(b, WM_USER, 3, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"user b 3"}));
  EXPECT_EQ(qel::QueuedMessageCount(), 2u);

  MSG m;
  // A window filter skips other windows' messages without losing them.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 1u);
  PostQuitMessage(7);
  ASSERT_EQ(GetMessageA(&m, 0, 0, 0), 1);
  DispatchMessageA(&m);
  EXPECT_EQ(log.back(), "user a 1");
  EXPECT_EQ(GetMessageA(&m, 0, 0, 0), 0);  // WM_QUIT comes after the posted messages
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  // Nothing queued and no script: GetMessage would wait forever, so it fails instead.
  EXPECT_EQ(GetMessageA(&m, 0, 0, 0), -1);
  EXPECT_FALSE(PostMessageA(0xBAD, WM_USER, 0, 0));
  g_log = nullptr;
}

TEST_F(WindowTest, PaintComesAfterPostedMessagesAndOnlyWhenInvalid) {
  std::vector<std::string> log;
  g_log = &log;
  HWND a = Track(Make("a", WS_POPUP | WS_VISIBLE, 0));
  qel::PumpPending();
  log.clear();
  PostMessageA(a, WM_USER, 1, 0);
  InvalidateRect(a, nullptr, TRUE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  DispatchMessageA(&m);
  EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));  // validated by the paint
  // A hidden window keeps its update for later.
  ShowWindow(a, SW_HIDE);
  InvalidateRect(a, nullptr, TRUE);
  EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
  log.clear();
  ShowWindow(a, SW_SHOW);
  UpdateWindow(a);
  EXPECT_EQ(log, (std::vector<std::string>{"paint a"}));
  g_log = nullptr;
}

}  // namespace
