// QELOwnerDrawButton: an abstract owner-drawn push button. A full drawing runs off screen through
// a fixed sequence of hooks (palette, frame, content, disabled look) and is copied to the screen
// in one piece; the focus indication is drawn on top. A completed click or a Space release calls
// OnClicked.
#pragma once

#include "platform/afxwin.h"

class QELOwnerDrawButton : public CButton {
  DECLARE_DYNAMIC(QELOwnerDrawButton)

 public:
  QELOwnerDrawButton();
  ~QELOwnerDrawButton() override;

  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  using CWnd::Attach;
  // Subclasses control nID of pParent.
  virtual BOOL Attach(UINT nID, CWnd* pParent);
  // CButton::Create with BS_OWNERDRAW added.
  virtual BOOL Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID);
  virtual void OnClicked();
  // Around every drawing: pDC is the item DC, pMemDC the DC drawn into (the same one when the
  // off-screen bitmap could not be made).
  virtual void SelectPalette(CDC* pDC, CDC* pMemDC);
  virtual void RestorePalette(CDC* pDC, CDC* pMemDC);
  virtual void DrawDisabled(CDC* pDC, int cx, int cy);
  virtual void DrawFocusRect(CDC* pDC, LPRECT lpRect) = 0;
  virtual void DrawFocus(CDC* pDC, LPDRAWITEMSTRUCT lpDIS);
  // Fills and frames the button; returns the content rectangle.
  virtual CRect DrawFrame(CDC* pDC, LPDRAWITEMSTRUCT lpDIS);
  virtual void DrawContent(CDC* pDC, LPDRAWITEMSTRUCT lpDIS, const CRect& rcContent) = 0;

  BOOL IsNewLook() const { return m_bNewLook; }

 protected:
  void OnSysColorChange() override;
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;

  BOOL m_bNewLook;  // Windows 4 or later: the two-ring 3D frame

 private:
  void DrawWhole(CDC* pDC, LPDRAWITEMSTRUCT lpDIS);
};
