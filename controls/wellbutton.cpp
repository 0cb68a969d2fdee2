#include "controls/wellbutton.h"

#include "controls/popupcolorwell.h"

IMPLEMENT_DYNAMIC(QELWellButton, QELOwnerDrawButton)

QELWellButton::QELWellButton() {
  CreatePalette();
  m_pPopup = new QELPopupColorWell;
}

QELWellButton::~QELWellButton() {
  DeletePopup();
  // Destroyed here, while virtual calls still reach this class; inside a base destructor they no
  // longer would.
  if (m_hWnd != 0) DestroyWindow();
  m_palette.DeleteObject();
}

void QELWellButton::DeletePopup() {
  if (m_pPopup == nullptr) return;
  // A dropped-down popup loses its window before its object goes.
  if (m_pPopup->m_hWnd != 0) {
    if (::GetCapture() == m_pPopup->m_hWnd) ReleaseCapture();
    m_pPopup->DestroyWindow();
  }
  delete m_pPopup;
  m_pPopup = nullptr;
}

void QELWellButton::SetPopup(QELPopupColorWell* pPopup) {
  // Setting the current popup again must do nothing, or DeletePopup would free the very object
  // about to be stored.
  if (pPopup == m_pPopup) return;
  DeletePopup();
  m_pPopup = pPopup;
}

BOOL QELWellButton::CreatePalette() {
  LOGPALETTE log{};
  log.palVersion = 0x300;
  log.palNumEntries = 1;
  log.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
  // The new palette is made before the old one goes, so a failure keeps the present colour;
  // success resets it to black.
  HPALETTE palette = ::CreatePalette(&log);
  if (palette == 0) return FALSE;
  if (m_palette.m_hObject != 0) m_palette.DeleteObject();
  return m_palette.Attach(palette);
}

DWORD QELWellButton::GetColorDialogFlags() { return CC_RGBINIT | CC_FULLOPEN; }

void QELWellButton::SetColor(COLORREF clr) {
  // The palette is the only store: 0x02FF8040 is kept as red 0x40, green 0x80, blue 0xFF, and
  // GetColor returns 0x00FF8040. Without a palette the colour is lost and GetColor returns 0.
  if (m_palette.m_hObject != 0) {
    PALETTEENTRY e{GetRValue(clr), GetGValue(clr), GetBValue(clr), 0};
    m_palette.SetPaletteEntries(0, 1, &e);
  }
  if (m_hWnd != 0) Invalidate(TRUE);
}

COLORREF QELWellButton::GetColor() const {
  PALETTEENTRY e{0, 0, 0, 0};
  if (m_palette.m_hObject == 0 || m_palette.GetPaletteEntries(0, 1, &e) != 1) return 0;
  return RGB(e.peRed, e.peGreen, e.peBlue);
}

void QELWellButton::OnClicked() {
  if (m_pPopup == nullptr || m_pPopup->IsShown()) return;
  DropDown();
}

void QELWellButton::DropDown() {
  if (m_pPopup == nullptr || m_hWnd == 0 || m_pPopup->IsShown()) return;
  CRect r;
  GetWindowRect(&r);
  m_pPopup->Reset();
  // When Show fails, the colour, palette mode and owner are not handed over.
  if (!m_pPopup->Show(WS_VISIBLE, &r, GetParent(), m_bOther, nullptr)) return;
  m_pPopup->SelectColor(GetColor());
  m_pPopup->SetPaletteMode(m_bPaletteMode);
  m_pPopup->SetOwnerButton(this);
}

void QELWellButton::SelectPalette(CDC* pDC, CDC* pMemDC) {
  if (!m_bPaletteMode || m_palette.m_hObject == 0) return;
  m_pOldPalette = pDC->SelectPalette(&m_palette, TRUE);
  pDC->RealizePalette();
  m_pOldMemPalette = pMemDC->SelectPalette(&m_palette, FALSE);
}

void QELWellButton::RestorePalette(CDC* pDC, CDC* pMemDC) {
  if (!m_bPaletteMode) return;
  // Undone in the reverse order: when both are the same DC, the palette that DC had first must
  // be the one it ends with.
  if (m_pOldMemPalette != nullptr) pMemDC->SelectPalette(m_pOldMemPalette, FALSE);
  // A pointer is null when SelectPalette returned early, so there is nothing to put back.
  if (m_pOldPalette != nullptr) pDC->SelectPalette(m_pOldPalette, TRUE);
  m_pOldMemPalette = nullptr;
  m_pOldPalette = nullptr;
}

void QELWellButton::DrawFocusRect(CDC* pDC, LPRECT lpRect) {
  CRect r(lpRect);
  r.DeflateRect(1, 1);
  pDC->DrawFocusRect(&r);
}

void QELWellButton::DrawContent(CDC* pDC, LPDRAWITEMSTRUCT lpDIS, const CRect& rc) {
  pDC->SelectStockObject(BLACK_PEN);
  pDC->SelectStockObject(BLACK_BRUSH);
  pDC->SetPolyFillMode(WINDING);
  // The drop-down arrow: 5 pixels wide, 3 high, pointing down.
  int x = rc.right - 7;
  // For rc (0, 0, 60, 20) the arrow is (53, 8), (57, 8), (55, 10), the separator takes columns 50
  // and 51, and the swatch is (3, 2, 47, 18).
  int y = rc.top + (rc.bottom - rc.top - 3) / 2;
  POINT arrow[3] = {{x, y}, {x + 4, y}, {x + 2, y + 2}};
  pDC->Polygon(arrow, 3);
  // The separator: two black lines.
  int height = rc.bottom - rc.top - 4;
  for (int lx = rc.right - 10; lx <= rc.right - 9; ++lx) {
    pDC->MoveTo(lx, rc.top + 2);
    pDC->LineTo(lx, rc.top + 2 + height);
  }
  // A disabled button keeps its arrow and separator but shows no colour.
  if (lpDIS->itemState & ODS_DISABLED) return;
  CRect swatch(rc.left + 3, rc.top + 2, rc.right - 13, rc.bottom - 2);
  pDC->FrameRect(&swatch, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  swatch.DeflateRect(1, 1);
  // PALETTEINDEX(0) means entry 0 of the palette selected into pDC, so palette mode depends on
  // SelectPalette having run.
  CBrush fill(m_bPaletteMode ? PALETTEINDEX(0) : GetColor());
  pDC->FillRect(&swatch, &fill);
}

LRESULT QELWellButton::OnSelectColor(WPARAM, LPARAM lParam) {
  SetColor(static_cast<COLORREF>(lParam));
  if (m_hWnd == 0) return 0;
  Invalidate(TRUE);
  HWND parent = ::GetParent(m_hWnd);
  if (parent != 0)
    ::SendMessageA(parent, WM_COLORWELL_SELECT, static_cast<WPARAM>(GetDlgCtrlID()), static_cast<LPARAM>(GetColor()));
  return 0;
}

LRESULT QELWellButton::OnOtherColor(WPARAM, LPARAM) {
  CColorDialog dlg(GetColor(), 0);
  dlg.m_cc.Flags |= GetColorDialogFlags();
  // Cancelling leaves the colour alone and tells the parent nothing.
  if (dlg.DoModal() == IDOK) OnSelectColor(0, static_cast<LPARAM>(dlg.GetColor()));
  return 0;
}

BOOL QELWellButton::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COLORWELL_SELECT) {
    *pResult = OnSelectColor(wParam, lParam);
    return TRUE;
  }
  if (message == WM_COLORWELL_OTHER) {
    *pResult = OnOtherColor(wParam, lParam);
    return TRUE;
  }
  return QELOwnerDrawButton::OnWndMsg(message, wParam, lParam, pResult);
}

void DDX_WellButton(CDataExchange* pDX, QELWellButton& button, COLORREF& value) {
  if (pDX->m_bSaveAndValidate)
    value = button.GetColor();
  else
    button.SetColor(value);
}
