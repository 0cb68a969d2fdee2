// The outline capture progress dialog: its Cancel button and its message pump.
#include "module/progressdlg.h"

#include <gtest/gtest.h>

#include <memory>

#include "resources/resourceids.h"
#include "tests/controls/controls_testkit.h"

namespace {

using ctltest::ControlsTest;

class ProgressTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    dlg = std::make_unique<OutlineProgressDlg>(nullptr);
  }
  void TearDown() override {
    dlg.reset();
    ControlsTest::TearDown();
  }
  qel::ModuleStateGuard state_{lorimark::ModuleState()};
  std::unique_ptr<OutlineProgressDlg> dlg;
};

TEST_F(ProgressTest, PumpingBeforeTheWindowExistsTouchesNothing) {
  PostMessageA(0, WM_USER + 7, 0, 0);
  EXPECT_EQ(dlg->PumpMessages(), 0);
  EXPECT_EQ(qel::QueuedMessageCount(), 1u);
  EXPECT_FALSE(dlg->IsCancelled());
}

TEST_F(ProgressTest, CancelIsRecordedAndTheDialogStaysOpen) {
  ASSERT_TRUE(dlg->Create(IDD_OUTLINE_PROGRESS));
  dlg->ShowWindow(SW_SHOW);
  // Bound to control 118, centred on the screen.
  EXPECT_EQ(dlg->m_progress.m_hWnd, ::GetDlgItem(dlg->m_hWnd, IDC_OUTLINE_PROGRESS));
  CRect r;
  dlg->GetWindowRect(&r);
  EXPECT_NEAR(r.CenterPoint().x, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR(r.CenterPoint().y, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  dlg->m_progress.SetRange(0, 10);
  dlg->m_progress.SetPos(4);
  EXPECT_EQ(dlg->m_progress.GetPos(), 4);

  qel::SetInputScript({qel::ClickAt(ctltest::Centre(::GetDlgItem(dlg->m_hWnd, IDC_OUTLINE_CANCEL)))});
  // The operation pumps between its steps: the button-down, then the button-up.
  ASSERT_TRUE(qel::RunNextInputStep());
  EXPECT_EQ(dlg->PumpMessages(), 0);
  EXPECT_FALSE(dlg->IsCancelled());
  ASSERT_TRUE(qel::RunNextInputStep());
  EXPECT_EQ(dlg->PumpMessages(), 0);
  EXPECT_TRUE(dlg->IsCancelled());
  EXPECT_TRUE(IsWindow(dlg->m_hWnd));
  EXPECT_EQ(qel::QueuedMessageCount(), 0u);
}

// The pump dispatches what waits, stops at a quit request and leaves it for the loop that owns it.
TEST_F(ProgressTest, PumpStopsAtQuitAndPostsItAgain) {
  ctltest::RecordingParent other;
  ASSERT_TRUE(other.CreateTop(0, 0, 50, 50));
  ASSERT_TRUE(dlg->Create(IDD_OUTLINE_PROGRESS));
  other.PostMessage(WM_USER + 1, 11, 0);
  PostQuitMessage(7);
  other.PostMessage(WM_USER + 2, 22, 0);
  EXPECT_EQ(dlg->PumpMessages(), 0);
  EXPECT_EQ(other.Count(WM_USER + 1), 1);
  EXPECT_EQ(other.Count(WM_USER + 2), 1);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  other.DestroyWindow();
}

}  // namespace
