// QELColorWell: a grid of colour cells (5 rows of 4 columns of the default palette's colours),
// optionally followed by an "&Other..." button and a custom cell for a colour outside the grid.
// One cell is always selected; the mouse and the arrow keys move the selection and every
// selection is reported to the parent with WM_COLORWELL_SELECT.
#pragma once

#include "controls/colorwellmsgs.h"
#include "platform/afxwin.h"

class ColorWellOtherButton;

class QELColorWell : public CWnd {
  DECLARE_DYNAMIC(QELColorWell)

 public:
  QELColorWell();
  ~QELColorWell() override;

  virtual BOOL Create(DWORD dwStyle, int x, int y, CWnd* pParent, UINT nID, BOOL bDialogUnits, BOOL bOther,
                      LPVOID lpParam);
  virtual void DrawCell(CDC* pDC, CDC* pPaintDC, const POINT& origin, int col, int row);
  virtual void DrawSelectedCell(CDC* pDC, CDC* pPaintDC, const POINT& origin, int col, int row);
  virtual void Notify();
  // how: 0 keyboard, 1 mouse tracking, 2 a click or a key that chooses.
  virtual void SelectCell(int col, int row, int how);
  virtual BOOL CreatePalette();
  virtual void SetDefaultGridSize();
  // Called after the default colours are in place; nFilled of nCells were copied.
  virtual void FillPalette(PALETTEENTRY* pEntries, int nCells, int nFilled);
  virtual DWORD GetColorDialogFlags();
  virtual UINT GetClassStyle();
  virtual void Reset();
  virtual BOOL HasFocusFrame();

  void SelectColor(COLORREF clr);
  COLORREF GetSelectedColor() const;
  void SetTrackMouse(BOOL track) { m_bTrackMouse = track; }
  BOOL GetTrackMouse() const { return m_bTrackMouse; }
  void SetPaletteMode(BOOL mode) { m_bPaletteMode = mode; }
  BOOL GetPaletteMode() const { return m_bPaletteMode; }

  // Geometry shared by drawing and input.
  CRect GetGridRect() const;
  CRect GetCellRect(const POINT& origin, int col, int row) const;
  void InvalidateCell(int col, int row);
  BOOL HitTest(POINT point, int* pCol, int* pRow) const;
  void MoveSelection(int col, int row);
  int GetPaletteIndex(int col, int row) const;
  COLORREF GetCellColor(int col, int row) const;

  // Read-outs for the owner and for tests.
  int GetSelectedColumn() const { return m_nSelCol; }
  int GetSelectedRow() const { return m_nSelRow; }
  int GetCustomColumn() const { return m_nCustomCol; }
  int GetCustomRow() const { return m_nCustomRow; }
  BOOL IsCustomUsed() const { return m_bCustomUsed; }
  BOOL HasOther() const { return m_bOther; }
  CSize GetCellSize() const { return CSize(m_cxCell, m_cyCell); }
  CSize GetMargins() const { return CSize(m_cxMargin, m_cyMargin); }
  int GetRows() const { return m_nRows; }
  int GetColumns() const { return m_nCols; }
  ColorWellOtherButton* GetOtherButton() const { return m_pOtherButton; }

  // The cell size a well takes in this parent: 10 x 10 dialog units of a dialog parent, else
  // from the system's dialog base units.
  static CSize CellSizeFor(CWnd* pParent);

 protected:
  void OnPaint() override;
  void OnSetFocus(CWnd* pOldWnd) override;
  void OnKillFocus(CWnd* pNewWnd) override;
  UINT OnGetDlgCode() override;
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnSysColorChange() override;
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The "&Other..." button was clicked.
  virtual void OnOther();

  void DrawWell(CDC* pDC, CDC* pPaintDC);
  void DrawFocusFrame();
  BOOL CustomAvailable() const { return m_bOther && m_bCustomUsed; }
  BOOL OtherButtonExists() const;

  CPalette m_palette;
  int m_nRows = 5;
  int m_nCols = 4;
  int m_nCustomCol = 3;
  int m_nCustomRow = 5;
  int m_cyCell = 0;
  int m_cxCell = 0;
  int m_cxMargin = 2;
  int m_cyMargin = 2;
  int m_cyOther = 0;
  int m_nSelRow = 1;
  int m_nSelCol = 1;
  int m_nCustomIndex = 20;
  BOOL m_bHasFocus = FALSE;
  BOOL m_bTrackMouse = FALSE;
  BOOL m_bOther = FALSE;
  BOOL m_bCustomUsed = FALSE;
  BOOL m_bPaletteMode = FALSE;
  CBrush m_brBackground;
  ColorWellOtherButton* m_pOtherButton = nullptr;
};

// The "&Other..." button: keeps Tab and the arrow keys inside the well or its popup, and closes
// the popup when the focus leaves for another window.
class ColorWellOtherButton : public CButton {
 protected:
  UINT OnGetDlgCode() override;
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  void OnKillFocus(CWnd* pNewWnd) override;
};

// Dialog data exchange of the selected colour.
void DDX_ColorWell(CDataExchange* pDX, QELColorWell& well, COLORREF& value);
