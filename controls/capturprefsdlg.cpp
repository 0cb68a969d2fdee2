#include "controls/capturprefsdlg.h"

#include "resources/resourceids.h"

CCapturePrefsDlg::CCapturePrefsDlg(CWnd* pParent) : CDialog(IDD_CAPTURE_PREFERENCES, pParent) {
  m_pBackgroundWell = new QELWellButton;
}

CCapturePrefsDlg::~CCapturePrefsDlg() {
  // The dialog's window (and the button's with it) goes while this object still handles them.
  if (m_hWnd != 0) DestroyWindow();
  delete m_pBackgroundWell;
}

namespace {
// The registry may hold any number for a flag: anything but 0 shows ticked.
void ExchangeFlag(CDataExchange* pDX, int id, BOOL& flag) {
  int state = pDX->m_bSaveAndValidate ? 0 : (flag != 0 ? 1 : 0);
  DDX_Check(pDX, id, state);
  if (pDX->m_bSaveAndValidate) flag = state;
}
}  // namespace

void CCapturePrefsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  ExchangeFlag(pDX, IDC_USE_BACKGROUND_COLOR, m_bBackgroundColorMatch);
  ExchangeFlag(pDX, IDC_RETRIEVE_VERSION_INFO, m_bGetVerificationPartData);
}

BOOL CCapturePrefsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The colour button covers the placeholder static exactly.
  if (CWnd* place = GetDlgItem(IDC_BACKGROUND_COLOR_WELL)) {
    CRect r;
    place->GetWindowRect(&r);
    ScreenToClient(&r);
    m_pBackgroundWell->Create("Background Color", WS_CHILD | WS_VISIBLE, r, this, IDC_BACKGROUND_COLOR_BUTTON);
  }
  m_pBackgroundWell->SetColor(m_clrBackground);
  m_pBackgroundWell->EnableOther(TRUE);
  return TRUE;
}

LRESULT CCapturePrefsDlg::OnColorChanged(WPARAM wParam, LPARAM lParam) {
  if (wParam == IDC_BACKGROUND_COLOR_BUTTON) m_clrBackground = static_cast<COLORREF>(lParam);
  return 0;
}

BOOL CCapturePrefsDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COLORWELL_SELECT) {
    *pResult = OnColorChanged(wParam, lParam);
    return TRUE;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}
