// Shared fixture of the window and drawing layer tests: a clean screen with distinct system
// colours (so that every pixel shows where it came from) and a check that nothing leaked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afxwin.h"
#include "platform/gdi.h"
#include "platform/message.h"
#include "platform/window.h"

namespace wintest {

// Colour k of the test palette: no two system colours alike, none black or white.
inline COLORREF SysColourFor(int index) {
  return RGB(static_cast<BYTE>(20 + index * 9), static_cast<BYTE>(230 - index * 7), static_cast<BYTE>(40 + index * 5));
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::ResetMessageQueue();
    qel::ResetSystemSettings();
    qel::ResetCursorRecord();
    std::vector<INT> idx;
    std::vector<COLORREF> col;
    for (int i = 0; i < kSysColorCount; ++i) {
      idx.push_back(i);
      col.push_back(SysColourFor(i));
    }
    SetSysColors(kSysColorCount, idx.data(), col.data());
    windowsBefore_ = qel::LiveWindowCount();
    objectsBefore_ = qel::LiveGdiObjectCount();
    dcsBefore_ = qel::LiveDcCount();
  }

  void TearDown() override {
    for (HWND h : created_)
      if (IsWindow(h)) DestroyWindow(h);
    qel::ResetMessageQueue();
    EXPECT_EQ(qel::LiveWindowCount(), windowsBefore_) << "windows leaked";
    EXPECT_EQ(qel::LiveGdiObjectCount(), objectsBefore_) << "drawing objects leaked";
    EXPECT_EQ(qel::LiveDcCount(), dcsBefore_) << "device contexts leaked";
    qel::ResetSystemSettings();
  }

  // A window the fixture destroys at the end.
  HWND Track(HWND h) {
    created_.push_back(h);
    return h;
  }

  HWND TopLevel(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, HWND owner = 0,
                const char* cls = nullptr) {
    return Track(
        CreateWindowExA(0, cls != nullptr ? cls : PlainClass(), "top", style, x, y, w, h, owner, 0, 0, nullptr));
  }

  HWND Child(HWND parent, int id, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE,
             const char* cls = nullptr) {
    return CreateWindowExA(0, cls != nullptr ? cls : PlainClass(), "child", style, x, y, w, h, parent,
                           static_cast<HMENU>(id), 0, nullptr);
  }

  // A class that erases with COLOR_WINDOW and otherwise does the default.
  static const char* PlainClass() {
    static const char* name = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &DefWindowProcA;
      wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = "WinTestPlain";
      RegisterClassA(&wc);
      return "WinTestPlain";
    }();
    return name;
  }

  std::vector<HWND> created_;
  size_t windowsBefore_ = 0;
  size_t objectsBefore_ = 0;
  size_t dcsBefore_ = 0;
};

// Screen point of a window's client point.
inline POINT ScreenPoint(HWND h, int x, int y) {
  POINT p{x, y};
  ClientToScreen(h, &p);
  return p;
}

inline POINT CentreOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace wintest
