// QELWellButton: an owner-drawn button showing a colour swatch and a drop-down arrow. A click
// (or a Space release) drops down a QELPopupColorWell next to it; the colour chosen there, or in
// the colour dialog behind "&Other...", becomes the button's colour and is reported to the parent
// with WM_COLORWELL_SELECT and the button's control identifier.
#pragma once

#include "controls/colorwellmsgs.h"
#include "controls/ownerdrawbutton.h"

class QELPopupColorWell;

class QELWellButton : public QELOwnerDrawButton {
  DECLARE_DYNAMIC(QELWellButton)

 public:
  QELWellButton();
  ~QELWellButton() override;

  // Keeps red, green and blue; the top byte is dropped.
  void SetColor(COLORREF clr);
  COLORREF GetColor() const;
  void SetPaletteMode(BOOL mode) { m_bPaletteMode = mode; }
  BOOL GetPaletteMode() const { return m_bPaletteMode; }
  void EnableOther(BOOL enable) { m_bOther = enable; }
  BOOL IsOtherEnabled() const { return m_bOther; }
  // Takes ownership; the current popup (and its window, if dropped down) goes.
  void SetPopup(QELPopupColorWell* pPopup);
  QELPopupColorWell* GetPopup() const { return m_pPopup; }

  virtual void DropDown();
  virtual BOOL CreatePalette();
  virtual DWORD GetColorDialogFlags();

  LRESULT OnSelectColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnOtherColor(WPARAM wParam, LPARAM lParam);

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  void OnClicked() override;
  void SelectPalette(CDC* pDC, CDC* pMemDC) override;
  void RestorePalette(CDC* pDC, CDC* pMemDC) override;
  void DrawFocusRect(CDC* pDC, LPRECT lpRect) override;
  void DrawContent(CDC* pDC, LPDRAWITEMSTRUCT lpDIS, const CRect& rcContent) override;

 protected:
  QELPopupColorWell* m_pPopup = nullptr;  // owned
  CPalette m_palette;                     // one entry: the colour
  CPalette* m_pOldPalette = nullptr;
  CPalette* m_pOldMemPalette = nullptr;
  BOOL m_bPaletteMode = FALSE;
  BOOL m_bOther = TRUE;

 private:
  void DeletePopup();
};

// Dialog data exchange of the button's colour.
void DDX_WellButton(CDataExchange* pDX, QELWellButton& button, COLORREF& value);
