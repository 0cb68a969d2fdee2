// Shared fixture of the colour-control tests: the window-layer fixture (distinct system colours,
// leak checks), the module's resources behind the current resource handle, a registry file of
// the test's own, and small helpers for scripted input.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module/lorimarkapp.h"
#include "platform/afxstate.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resource.h"
#include "platform/tempfolder.h"
#include "resources/resourcedata.h"
#include "tests/platform/window_testutil.h"

namespace ctltest {

using wintest::SysColourFor;

// A resource handle for the module's tables while no module is loaded.
constexpr HINSTANCE kTestInstance = 0x51E0;

class ControlsTest : public wintest::WindowTest {
 public:
  static COLORREF Face() { return SysColourFor(COLOR_BTNFACE); }
  static COLORREF Shadow() { return SysColourFor(COLOR_BTNSHADOW); }
  static COLORREF Highlight() { return SysColourFor(COLOR_BTNHIGHLIGHT); }
  static COLORREF Frame() { return SysColourFor(COLOR_WINDOWFRAME); }
  static COLORREF DarkShadow() { return SysColourFor(COLOR_3DDKSHADOW); }
  static COLORREF Light() { return SysColourFor(COLOR_3DLIGHT); }
  // A class that erases with COLOR_WINDOW and otherwise does the default.
  static const char* Plain() { return PlainClass(); }

 protected:
  void SetUp() override {
    SetVersionForTest(6, 1);
    AfxInitModuleState(lorimark::ModuleState(), kTestInstance);
    RegisterResourceTable(kTestInstance, lorimark::resources::LorimarkResourceTable());
    qel::SetRegistryFile(folder_.File("registry"));
    setenv("QEL_REG_ROOT", "Software\\ControlsTest", 1);
    qel::SetColorDialogHandler(nullptr);
    wintest::WindowTest::SetUp();
  }
  void TearDown() override {
    wintest::WindowTest::TearDown();
    qel::SetColorDialogHandler(nullptr);
    EXPECT_EQ(qel::OpenRegistryKeyCount(), 0u);
    qel::SetRegistryFile("");
    unsetenv("QEL_REG_ROOT");
    RevokeResourceTable(kTestInstance);
    SetVersionForTest(6, 1);
  }

  qel::TempFolder folder_{"qel-controls"};
};

// Screen centre of a window.
inline POINT Centre(HWND h) { return wintest::CentreOf(h); }
inline POINT ScreenOf(HWND h, int x, int y) { return wintest::ScreenPoint(h, x, y); }

// A plain framework window standing in for a dialog's owner, recording what reaches it.
class RecordingParent : public CWnd {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Message> received;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message >= WM_USER || message == WM_COMMAND || message == WM_LBUTTONDOWN) {
      received.push_back({message, wParam, lParam});
      if (onMessage) onMessage(message, wParam, lParam);
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
  }
  int Count(UINT message) const {
    int n = 0;
    for (const Message& m : received) n += m.message == message;
    return n;
  }
  BOOL CreateTop(int x, int y, int w, int h) {
    return CreateEx(0, ControlsTest::Plain(), "parent", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0);
  }
  BOOL CreateChild(CWnd* parent, int id, int x, int y, int w, int h) {
    return CreateEx(0, ControlsTest::Plain(), "child", WS_CHILD | WS_VISIBLE, x, y, w, h, parent->m_hWnd,
                    static_cast<HMENU>(id));
  }
};

// Runs a script outside any modal loop: each step, then everything it queued.
inline void RunScript(std::vector<qel::InputStep> steps) {
  qel::SetInputScript(std::move(steps));
  while (qel::RunNextInputStep()) qel::PumpPending();
  qel::PumpPending();
}

}  // namespace ctltest
