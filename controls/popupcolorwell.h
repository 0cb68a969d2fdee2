// QELPopupColorWell: the drop-down form of the colour well that a QELWellButton shows. It opens
// below (or above, or right-aligned with) the button, holds the focus and the mouse capture,
// follows the mouse, and closes on a choice, on Escape or on a click anywhere else. A choice goes
// to the owner button with WM_COLORWELL_SELECT; "&Other..." posts WM_COLORWELL_OTHER to it.
#pragma once

#include "controls/colorwell.h"

class QELWellButton;

class QELPopupColorWell : public QELColorWell {
  DECLARE_DYNAMIC(QELPopupColorWell)

 public:
  QELPopupColorWell();
  ~QELPopupColorWell() override;

  void Notify() override;
  void SelectCell(int col, int row, int how) override;
  UINT GetClassStyle() override;
  void Reset() override;
  BOOL HasFocusFrame() override;
  void PostNcDestroy() override;

  // Places the popup next to pButtonRect (screen coordinates) and creates it; TRUE on success.
  virtual BOOL Show(DWORD dwStyle, const RECT* pButtonRect, CWnd* pParent, BOOL bOther, LPVOID lpParam);

  BOOL IsShown() const { return m_bShown; }
  void SetOwnerButton(QELWellButton* pButton) { m_pOwnerButton = pButton; }
  QELWellButton* GetOwnerButton() const { return m_pOwnerButton; }

  // The popup's window size in this parent, as Show will create it.
  static CSize PopupSizeFor(CWnd* pParent, BOOL bOther);

 protected:
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnOther() override;

  // Lets go of the capture and the window.
  void Close();

  QELWellButton* m_pOwnerButton = nullptr;  // not owned
  BOOL m_bShown = FALSE;
};
