// Controls, dialogs and the colour dialog of the framework.
#include "platform/afx_internal.h"
#include "platform/window_internal.h"

using namespace qel::afx;

// ---- controls ---------------------------------------------------------------------------------

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kButtonClass, caption, style, rect, parent, id);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kStaticClass, text, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kProgressClass, nullptr, style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& low, int& high) const {
  low = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE));
  high = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE));
}

// ---- dialogs ----------------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = m_pDlgWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : 0;
  if (h == 0) Fail();
  return h;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (h == 0) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
  else
    ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(static_cast<UINT>(value)), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd != 0) return;
  HWND h = dx->PrepareCtrl(id);
  if (h == 0) return;
  if (!control.SubclassWindow(h)) dx->Fail();
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (m_hWnd != 0 && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

BOOL CDialog::CreateIndirect(const DialogTemplate* dialog, CWnd* parent) {
  if (dialog == nullptr || m_hWnd != 0) return FALSE;
  if (parent != nullptr) m_pParentWnd = parent;
  g_creating = this;
  qel::win::SetCreateHook(&HookCreate);
  HWND h =
      CreateDialogIndirectParamA(CurrentResourceHandle(), dialog, parent != nullptr ? parent->m_hWnd : 0, nullptr, 0);
  bool hooked = g_creating == nullptr;
  g_creating = nullptr;
  qel::win::SetCreateHook(nullptr);
  if (!hooked) PostNcDestroy();
  return h != 0;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  const DialogTemplate* t = FindDialogTemplate(CurrentResourceHandle(), templateId);
  return CreateIndirect(t, parent != nullptr ? parent : m_pParentWnd);
}

INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = FindDialogTemplate(CurrentResourceHandle(), m_nIDTemplate);
  if (t == nullptr) return -1;
  // Without a parent the dialog is owned by the main window, as the framework's dialogs are.
  CWnd* const given = m_pParentWnd;
  CWnd* parentWnd = given != nullptr ? given : AfxGetMainWnd();
  HWND parent = parentWnd != nullptr ? parentWnd->m_hWnd : 0;
  HWND owner = parent != 0 ? GetAncestor(parent, GA_ROOT) : 0;
  bool reenable = owner != 0 && ::IsWindowEnabled(owner);
  if (reenable) ::EnableWindow(owner, FALSE);
  m_nModalResult = -1;
  if (CreateIndirect(t, parentWnd)) {
    HWND self = m_hWnd;
    if (IsWindow(self) && !::IsWindowVisible(self)) ::ShowWindow(self, SW_SHOW);
    m_nModalResult = qel::RunModalLoop(self);
  }
  if (reenable && IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (m_hWnd != 0) {
    ::SetWindowPos(m_hWnd, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DestroyWindow();
  }
  if (owner != 0 && IsWindow(owner)) ::SetActiveWindow(owner);
  m_pParentWnd = given;
  return m_nModalResult;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::NextDlgCtrl() const {
  if (HWND next = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE)) ::SetFocus(next);
}

void CDialog::PrevDlgCtrl() const {
  if (HWND prev = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE)) ::SetFocus(prev);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) ::SetFocus(control->m_hWnd);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_INITDIALOG) {
    RECT before{}, after{};
    ::GetWindowRect(m_hWnd, &before);
    *result = OnInitDialog();
    // A dialog that did not place itself opens centred, as the framework's dialogs do.
    const DWORD style = GetStyle();
    if (IsWindow(m_hWnd) && ::GetWindowRect(m_hWnd, &after) && EqualRect(&before, &after) &&
        !(style & (WS_CHILD | WS_VISIBLE | DS_CENTER)))
      CenterWindow();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) { return m_hWnd != 0 && ::IsDialogMessageA(m_hWnd, msg); }

// ---- the colour dialog ------------------------------------------------------------------------

ColorDialogHandler qel::SetColorDialogHandler(ColorDialogHandler handler) {
  ColorDialogHandler old = std::move(TheHandleMaps().colorHandler);
  TheHandleMaps().colorHandler = std::move(handler);
  return old;
}

BOOL ChooseColorA(CHOOSECOLORA* cc) {
  if (cc == nullptr) return FALSE;
  ColorDialogHandler handler = TheHandleMaps().colorHandler;  // a copy: the handler may replace itself
  if (!handler) return FALSE;
  CHOOSECOLORA copy = *cc;
  if (!handler(copy)) return FALSE;
  cc->rgbResult = copy.rgbResult & 0x00FFFFFF;
  return TRUE;
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CDialog(0, parent) {
  m_cc.lStructSize = static_cast<DWORD>(sizeof(CHOOSECOLORA));
  m_cc.Flags = flags;
  m_cc.rgbResult = initial;
  if (initial != 0) m_cc.Flags |= CC_RGBINIT;
  m_cc.lpCustColors = GetSavedCustomColors();
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : 0;
  return ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}

COLORREF* CColorDialog::GetSavedCustomColors() { return TheHandleMaps().customColours; }
