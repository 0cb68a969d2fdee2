/*
 * Runs the progress dialog without a modal loop: the working code calls PumpMessages, which
 * dispatches a Cancel click to OnCommand, and that only sets a flag for the operation to poll.
 */
#include "module/progressdlg.h"

#include "resources/resourceids.h"

OutlineProgressDlg::OutlineProgressDlg(CWnd* pParent) : CDialog(IDD_OUTLINE_PROGRESS, pParent) {}

OutlineProgressDlg::~OutlineProgressDlg() {
  // The window goes first, while m_progress and this class's overrides still exist.
  if (m_hWnd != 0) DestroyWindow();
}

void OutlineProgressDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_OUTLINE_PROGRESS, m_progress);
}

BOOL OutlineProgressDlg::OnInitDialog() {
  if (!CDialog::OnInitDialog()) return FALSE;
  CenterWindow();
  return TRUE;
}

BOOL OutlineProgressDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_OUTLINE_CANCEL && HIWORD(wParam) == BN_CLICKED) {
    OnCancelButton();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void OutlineProgressDlg::OnCancelButton() { m_bCancelled = TRUE; }

int OutlineProgressDlg::PumpMessages() {
  if (m_hWnd == 0 || !IsWindow(m_hWnd)) return 0;
  MSG msg;
  while (::PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Taking the quit request would swallow it, and peeking again would only find it again.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Tested again for each message, since one dispatched earlier may have destroyed the window.
    if (m_hWnd != 0 && IsWindow(m_hWnd) && IsDialogMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
