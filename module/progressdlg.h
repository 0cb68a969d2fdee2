// OutlineProgressDlg: the "Outline Capture" progress dialog, meant to be shown modeless by a long
// operation that advances m_progress, keeps the dialog alive with PumpMessages between steps and
// polls IsCancelled.
#pragma once

#include "platform/afxwin.h"

class OutlineProgressDlg : public CDialog {
 public:
  explicit OutlineProgressDlg(CWnd* pParent = nullptr);
  ~OutlineProgressDlg() override;
  OutlineProgressDlg(const OutlineProgressDlg&) = delete;
  OutlineProgressDlg& operator=(const OutlineProgressDlg&) = delete;

  CProgressCtrl m_progress;  // control 118
  BOOL m_bCancelled = FALSE;

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Button 120: records the request; the dialog stays open for the operation to notice.
  void OnCancelButton();
  BOOL IsCancelled() const { return m_bCancelled; }
  // Dispatches what is waiting in the thread's queue, through the dialog's own message handling
  // first. A quit request ends the pump and is posted again for the loop that owns it. Returns 0.
  int PumpMessages();
};
