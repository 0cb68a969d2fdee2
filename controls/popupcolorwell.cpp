/*
 * Shows a colour grid as a popup beside its owner button and closes it once a colour is chosen or
 * the user leaves. Show sizes and places the window, creates it, then takes the focus and the
 * mouse capture; from there keys and clicks move the selection or end in SelectCell, OnOther or
 * Close. The owner button learns of a choice through messages, sent or posted before the window is
 * destroyed.
 */
#include "controls/popupcolorwell.h"

#include <cstdint>

#include "controls/wellbutton.h"

IMPLEMENT_DYNAMIC(QELPopupColorWell, QELColorWell)

namespace {
constexpr int kRaisedMargin = 4;  // raised border, no focus frame
constexpr int kRows = 5;
constexpr int kColumns = 4;
}  // namespace

QELPopupColorWell::QELPopupColorWell() { QELPopupColorWell::Reset(); }

QELPopupColorWell::~QELPopupColorWell() {
  if (m_hWnd != 0) DestroyWindow();
}

void QELPopupColorWell::Reset() {
  QELColorWell::Reset();
  m_pOwnerButton = nullptr;
}

UINT QELPopupColorWell::GetClassStyle() { return CS_SAVEBITS; }
BOOL QELPopupColorWell::HasFocusFrame() { return FALSE; }

// The object outlives its window, so Show can open it again.
void QELPopupColorWell::PostNcDestroy() { m_bShown = FALSE; }

CSize QELPopupColorWell::PopupSizeFor(CWnd* pParent, BOOL bOther) {
  CSize cell = CellSizeFor(pParent);
  // N cells have N - 1 gaps of 2 pixels, hence the final - 2. With 20 x 16 cells the popup is 94 x
  // 96, or 94 x 120 with the Other button.
  int width = 2 * kRaisedMargin + kColumns * (cell.cx + 2) - 2;
  int height = 2 * kRaisedMargin + kRows * (cell.cy + 2) - 2;
  if (bOther) height += cell.cy + 8;
  return CSize(width, height);
}

BOOL QELPopupColorWell::Show(DWORD dwStyle, const RECT* pButtonRect, CWnd* pParent, BOOL bOther, LPVOID lpParam) {
  if (pButtonRect == nullptr || m_hWnd != 0) return FALSE;
  m_bOther = bOther;
  SetDefaultGridSize();
  CSize size = PopupSizeFor(pParent, bOther);
  int64_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int64_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Below the button unless that reaches the screen's bottom edge, then above it; left-aligned
  // unless that reaches the right edge, then right-aligned.
  int y = pButtonRect->bottom;
  // On a 1080-pixel screen a 96-pixel popup under a button from 975 to 1000 would reach 1096, so
  // it opens at 879.
  if (int64_t{y} + size.cy >= screenHeight) y = pButtonRect->top - size.cy;
  int x = pButtonRect->left;
  if (int64_t{x} + size.cx >= screenWidth) x = pButtonRect->right - size.cx;
  if (!Create(dwStyle | WS_POPUP | CWS_RAISED, x, y, pParent, 0, FALSE, bOther, lpParam)) return FALSE;
  SetFocus();
  // Moving the focus runs other windows' handlers, which may already have destroyed the popup.
  if (m_hWnd == 0) return FALSE;
  m_bTrackMouse = TRUE;
  SetCapture();
  m_bShown = TRUE;
  return TRUE;
}

void QELPopupColorWell::Close() {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  if (m_hWnd != 0) DestroyWindow();
}

void QELPopupColorWell::SelectCell(int col, int row, int how) {
  MoveSelection(col, row);
  if (how != 2) return;
  Notify();
  Close();
}

void QELPopupColorWell::Notify() {
  if (m_pOwnerButton != nullptr && m_pOwnerButton->m_hWnd != 0)
    ::SendMessageA(m_pOwnerButton->m_hWnd, WM_COLORWELL_SELECT, 0, static_cast<LPARAM>(GetSelectedColor()));
}

void QELPopupColorWell::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  switch (nChar) {
    case VK_TAB:
      if (OtherButtonExists()) m_pOtherButton->SetFocus();
      return;
    case VK_RETURN:
      SelectCell(m_nSelCol, m_nSelRow, 2);
      return;
    case VK_ESCAPE:
      Close();
      return;
    default:
      QELColorWell::OnKeyDown(nChar, nRepCnt, nFlags);
  }
}

void QELPopupColorWell::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // Chosen on release so that the popup itself receives it; closing on the press would pass the
  // release to the window that gets the focus next.
  if (nChar == VK_SPACE) {
    SelectCell(m_nSelCol, m_nSelRow, 2);
    return;
  }
  Default();
}

void QELPopupColorWell::OnOther() {
  if (m_pOwnerButton == nullptr || m_pOwnerButton->m_hWnd == 0) return;
  ::PostMessageA(m_pOwnerButton->m_hWnd, WM_COLORWELL_OTHER, 0, 0);
  Close();
}

void QELPopupColorWell::OnLButtonDown(UINT nFlags, CPoint point) {
  // Converted now, because Close destroys the window the conversion needs.
  CPoint screen = point;
  ClientToScreen(&screen);
  CRect client;
  GetClientRect(&client);
  if (client.PtInRect(point)) {
    // The capture brings clicks over the Other button here instead of to the button, so its
    // rectangle is tested by hand.
    if (OtherButtonExists()) {
      CRect other;
      m_pOtherButton->GetWindowRect(&other);
      if (other.PtInRect(screen)) {
        OnOther();
        return;
      }
    }
    QELColorWell::OnLButtonDown(nFlags, point);
    return;
  }
  if (m_pOwnerButton != nullptr && m_pOwnerButton->m_hWnd != 0) {
    CRect owner;
    m_pOwnerButton->GetWindowRect(&owner);
    if (owner.PtInRect(screen)) return;  // the button's own click: stay open
  }
  Close();
  // The click that closed the popup also reaches what was clicked.
  HWND target = ::WindowFromPoint(screen);
  if (target == 0) return;
  POINT local = screen;
  ::ScreenToClient(target, &local);
  ::SendMessageA(target, WM_LBUTTONDOWN, nFlags, MAKELPARAM(local.x, local.y));
}
