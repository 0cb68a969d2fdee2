/*
 * Draws a push button itself and reports a completed click through OnClicked. DrawItem sends full
 * and pressed-state drawings to DrawWhole, which composes the picture in a memory bitmap when one
 * can be made and puts the focus rectangle on the screen last; a focus-only request touches just
 * that rectangle. DrawFrame and DrawFocus compute the same inner rectangle, so a change to the
 * inset or the pressed shift in one must be made in the other. The system colours sit in one
 * record shared by all buttons.
 */
#include "controls/ownerdrawbutton.h"

#include "platform/kernel.h"

IMPLEMENT_DYNAMIC(QELOwnerDrawButton, CButton)

namespace {

// Shared by every button, refreshed by each constructor and on every system colour change.
struct ButtonColours {
  COLORREF face = 0;
  COLORREF shadow = 0;
  COLORREF highlight = 0;
  COLORREF frame = 0;
};
ButtonColours g_colours;

void LoadColours() {
  g_colours.face = GetSysColor(COLOR_BTNFACE);
  g_colours.shadow = GetSysColor(COLOR_BTNSHADOW);
  g_colours.highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  g_colours.frame = GetSysColor(COLOR_WINDOWFRAME);
}

// The frame colour along each edge, the corner pixels left alone.
void Border(CDC* pDC, const CRect& r) {
  COLORREF c = g_colours.frame;
  pDC->FillSolidRect(r.left + 1, r.top, r.Width() - 2, 1, c);
  pDC->FillSolidRect(r.left + 1, r.bottom - 1, r.Width() - 2, 1, c);
  pDC->FillSolidRect(r.left, r.top + 1, 1, r.Height() - 2, c);
  pDC->FillSolidRect(r.right - 1, r.top + 1, 1, r.Height() - 2, c);
}

}  // namespace

QELOwnerDrawButton::QELOwnerDrawButton() {
  m_bNewLook = (GetVersion() & 0xFF) >= 4;  // the low byte is the major version
  LoadColours();
}

QELOwnerDrawButton::~QELOwnerDrawButton() = default;

// Adds no style, unlike Create: the existing control must already be owner-drawn for Windows to
// ask it to draw.
BOOL QELOwnerDrawButton::Attach(UINT nID, CWnd* pParent) { return SubclassDlgItem(nID, pParent); }

BOOL QELOwnerDrawButton::Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID) {
  return CButton::Create(lpszText, dwStyle | BS_OWNERDRAW, rect, pParent, nID);
}

void QELOwnerDrawButton::OnClicked() {}
void QELOwnerDrawButton::SelectPalette(CDC*, CDC*) {}
void QELOwnerDrawButton::RestorePalette(CDC*, CDC*) {}

void QELOwnerDrawButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  if (lpDIS == nullptr) return;
  CDC* pDC = CDC::FromHandle(lpDIS->hDC);
  if (pDC == nullptr) return;
  switch (lpDIS->itemAction) {
    case ODA_DRAWENTIRE:
    case ODA_SELECT:
      DrawWhole(pDC, lpDIS);
      break;
    case ODA_FOCUS: {
      // The focus rectangle is drawn by inversion: a focus-only request comes when the focus
      // arrives and again when it leaves (the state then no longer says focused), and drawing
      // it both times is what takes it off again.
      DRAWITEMSTRUCT toggle = *lpDIS;
      toggle.itemState |= ODS_FOCUS;
      DrawFocus(pDC, &toggle);
      break;
    }
    default:
      break;
  }
}

void QELOwnerDrawButton::DrawWhole(CDC* pDC, LPDRAWITEMSTRUCT lpDIS) {
  CRect item(lpDIS->rcItem);
  int cx = item.Width();
  int cy = item.Height();
  CDC memDC;
  CBitmap bitmap;
  BOOL haveDC = memDC.CreateCompatibleDC(pDC);
  // Made from pDC because memDC still holds its initial one-pixel monochrome bitmap, and a bitmap
  // compatible with that would have no colours.
  BOOL haveBitmap = haveDC && bitmap.CreateCompatibleBitmap(pDC, cx, cy);
  if (haveDC && haveBitmap) {
    CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
    SelectPalette(pDC, &memDC);
    CRect content = DrawFrame(&memDC, lpDIS);
    DrawContent(&memDC, lpDIS, content);
    if (lpDIS->itemState & ODS_DISABLED) DrawDisabled(&memDC, cx, cy);
    pDC->BitBlt(0, 0, cx, cy, &memDC, 0, 0, SRCCOPY);
    RestorePalette(pDC, &memDC);
    memDC.SelectObject(oldBitmap);
  } else {
    SelectPalette(pDC, pDC);
    CRect content = DrawFrame(pDC, lpDIS);
    DrawContent(pDC, lpDIS, content);
    RestorePalette(pDC, pDC);
  }
  // Goes straight to the screen after the copy, so a later focus-only request can invert the same
  // pixels away.
  DrawFocus(pDC, lpDIS);
}

CRect QELOwnerDrawButton::DrawFrame(CDC* pDC, LPDRAWITEMSTRUCT lpDIS) {
  const ButtonColours& c = g_colours;
  CRect r(lpDIS->rcItem);
  pDC->FillSolidRect(&r, c.face);
  bool pressed = (lpDIS->itemState & ODS_SELECTED) != 0;
  if (m_bNewLook) {
    if (pressed) {
      pDC->Draw3dRect(&r, c.frame, c.highlight);
      r.DeflateRect(1, 1);
      pDC->Draw3dRect(&r, c.shadow, c.face);
    } else {
      pDC->Draw3dRect(&r, c.highlight, c.frame);
      r.DeflateRect(1, 1);
      pDC->Draw3dRect(&r, c.face, c.shadow);
    }
  } else {
    Border(pDC, r);
    r.DeflateRect(1, 1);
    COLORREF a = pressed ? c.shadow : c.highlight;
    COLORREF b = pressed ? c.highlight : c.shadow;
    pDC->Draw3dRect(&r, a, b);
    r.DeflateRect(1, 1);
    pDC->Draw3dRect(&r, a, b);
  }
  // The content keeps its size and moves one pixel right and down when pressed. A 20 x 10 item in
  // the new look gives (1,1)-(18,8) released and (2,2)-(19,9) pressed, both 17 x 7.
  if (pressed) {
    r.left += 1;
    r.top += 1;
  } else {
    r.right -= 1;
    r.bottom -= 1;
  }
  return r;
}

void QELOwnerDrawButton::DrawFocus(CDC* pDC, LPDRAWITEMSTRUCT lpDIS) {
  if (!(lpDIS->itemState & ODS_FOCUS)) return;
  CRect r(lpDIS->rcItem);
  int inset = m_bNewLook ? 1 : 2;
  r.DeflateRect(inset, inset);
  if (lpDIS->itemState & ODS_SELECTED) {
    r.left += 1;
    r.top += 1;
  } else {
    r.right -= 1;
    r.bottom -= 1;
  }
  pDC->SetBkColor(g_colours.face);
  DrawFocusRect(pDC, &r);
}

// Etches the finished picture: whatever is neither face nor highlight colour is repainted in the
// shadow colour, with a highlight copy one pixel right and down beneath it.
void QELOwnerDrawButton::DrawDisabled(CDC* pDC, int cx, int cy) {
  if (cx < 4 || cy < 4) return;  // nothing inside the frame to etch
  CDC maskDC;
  CBitmap mask;
  if (!maskDC.CreateCompatibleDC(pDC)) return;
  if (!mask.CreateBitmap(cx, cy, 1, 1, nullptr)) return;
  CBitmap* oldMask = maskDC.SelectObject(&mask);
  // Starts all white, meaning leave alone, because the copies below fill only part of the mask.
  maskDC.PatBlt(0, 0, cx, cy, WHITENESS);
  // Face and highlight pixels become white in the mask, everything else black.
  pDC->SetBkColor(g_colours.face);
  maskDC.BitBlt(0, 0, cx - 3, cy - 3, pDC, 1, 1, SRCCOPY);
  pDC->SetBkColor(g_colours.highlight);
  maskDC.BitBlt(0, 0, cx - 3, cy - 3, pDC, 1, 1, SRCPAINT);
  // Copying the mask back maps its white to the background colour and its black to the text
  // colour; pure white and black give the raster operation all-one or all-zero bits.
  pDC->SetBkColor(RGB(255, 255, 255));
  pDC->SetTextColor(RGB(0, 0, 0));
  // Where the mask is black the brush is painted; where it is white the destination stays.
  constexpr DWORD kPaintWhereBlack = 0x00B8074A;
  CBrush highlight(g_colours.highlight);
  CBrush shadow(g_colours.shadow);
  CBrush* oldBrush = pDC->SelectObject(&highlight);
  // The highlight goes first so that the shadow covers it where they overlap. With cx 20 the
  // highlight spans columns 2 to 17 and the shadow 1 to 17, leaving the two right-hand frame
  // columns alone.
  pDC->BitBlt(2, 2, cx - 4, cy - 4, &maskDC, 0, 0, kPaintWhereBlack);
  pDC->SelectObject(&shadow);
  pDC->BitBlt(1, 1, cx - 3, cy - 3, &maskDC, 0, 0, kPaintWhereBlack);
  pDC->SelectObject(oldBrush);
  maskDC.SelectObject(oldMask);
}

void QELOwnerDrawButton::OnSysColorChange() {
  CButton::OnSysColorChange();
  LoadColours();
  Invalidate(TRUE);
}

void QELOwnerDrawButton::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CButton::OnKeyUp(nChar, nRepCnt, nFlags);
  if (nChar == VK_SPACE) OnClicked();
}

void QELOwnerDrawButton::OnLButtonUp(UINT nFlags, CPoint point) {
  CRect client;
  GetClientRect(&client);
  // Tested before the base handler runs, since that releases the capture and clears the pushed
  // state. Releasing outside the button is no click.
  if (client.PtInRect(point) && (GetState() & BST_PUSHED) && ::GetCapture() == m_hWnd) OnClicked();
  CButton::OnLButtonUp(nFlags, point);
}
