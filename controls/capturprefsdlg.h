// CCapturePrefsDlg: the "3D Annotation Capture Preferences" dialog. Two check boxes for the
// flags and a colour button, laid over the placeholder static, for the background colour.
#pragma once

#include "controls/wellbutton.h"
#include "platform/afxwin.h"

class CCapturePrefsDlg : public CDialog {
 public:
  explicit CCapturePrefsDlg(CWnd* pParent = nullptr);
  ~CCapturePrefsDlg() override;
  CCapturePrefsDlg(const CCapturePrefsDlg&) = delete;
  CCapturePrefsDlg& operator=(const CCapturePrefsDlg&) = delete;

  BOOL m_bBackgroundColorMatch = FALSE;           // "BackgroundColorMatch", check box 145
  BOOL m_bGetVerificationPartData = FALSE;        // "GetVerificationPartData", check box 147
  COLORREF m_clrBackground = RGB(255, 255, 255);  // "BackgroundColor"
  QELWellButton* m_pBackgroundWell = nullptr;     // owned; its window lives with the dialog's

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  LRESULT OnColorChanged(WPARAM wParam, LPARAM lParam);

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
