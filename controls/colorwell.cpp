/*
 * Draws a grid of colour cells in one window, lets the user pick one by mouse or keyboard, and
 * sends the pick to the parent. Create fixes the grid and pixel layout, builds a GDI palette with
 * one entry per cell plus a custom one, then makes the window and, on request, an "&Other..."
 * button. Painting, hit testing and key moves all work from the selected column and row and the
 * same cell geometry. Clicks, drags and arrow keys go through SelectCell, which moves the
 * selection and then notifies; SelectColor moves it silently. The system colours are shared by all
 * wells.
 */
#include "controls/colorwell.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "controls/popupcolorwell.h"

IMPLEMENT_DYNAMIC(QELColorWell, CWnd)

namespace {

// Shared by every well, reloaded by each constructor and on every system colour change.
struct WellColours {
  COLORREF highlight = 0;
  COLORREF shadow = 0;
  COLORREF face = 0;
  COLORREF darkShadow = 0;
  COLORREF light = 0;
  COLORREF background = 0;
  COLORREF frame = 0;
};
WellColours g_colours;

void LoadColours() {
  g_colours.highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  g_colours.shadow = GetSysColor(COLOR_BTNSHADOW);
  g_colours.face = GetSysColor(COLOR_BTNFACE);
  g_colours.darkShadow = GetSysColor(COLOR_3DDKSHADOW);
  g_colours.light = GetSysColor(COLOR_3DLIGHT);
  g_colours.background = GetSysColor(COLOR_BTNFACE);
  g_colours.frame = GetSysColor(COLOR_WINDOWFRAME);
}

// The 20 static colours of the default palette, for a display whose palette cannot be read.
constexpr PALETTEENTRY kStandardColours[20] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0}, {0x00, 0x00, 0x80, 0},
    {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0}, {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0},
    {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0}, {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0},
    {0xFF, 0xFF, 0x00, 0}, {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// The entry's flags are dropped, so colours compare equal on red, green and blue alone.
COLORREF EntryColour(const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); }

// A palette holds at most 65535 entries: the grid and the custom entry must fit.
constexpr int64_t kMaxCells = 65534;

// The high bit of the key state means the key is down; the low bit is the toggle state and is
// masked off.
bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

// ---- construction ------------------------------------------------------------------------------

QELColorWell::QELColorWell() {
  // The colours must be loaded before the brush below, which is made from them.
  LoadColours();
  m_brBackground.CreateSolidBrush(g_colours.background);
  QELColorWell::Reset();
}

QELColorWell::~QELColorWell() {
  // The window goes first, while the object can still answer its messages.
  if (m_hWnd != 0) DestroyWindow();
  // The button's own window went with the well's, so just the C++ object is left to delete.
  delete m_pOtherButton;
  m_pOtherButton = nullptr;
}

// Puts the state back to that of a well not yet created, with the selection at column 1, row 1,
// and frees the button object and the palette. It leaves the well's window alone.
void QELColorWell::Reset() {
  m_nSelCol = 1;
  m_nSelRow = 1;
  m_cxMargin = m_cyMargin = 2;
  m_bTrackMouse = FALSE;
  m_bPaletteMode = FALSE;
  m_bOther = FALSE;
  m_bHasFocus = FALSE;
  m_bCustomUsed = FALSE;
  delete m_pOtherButton;
  m_pOtherButton = nullptr;
  if (m_palette.m_hObject != 0) m_palette.DeleteObject();
}

// Create calls this before it checks the counts, so the grid size is decided here: 5 rows of 4
// make 20 cells.
void QELColorWell::SetDefaultGridSize() {
  m_nRows = 5;
  m_nCols = 4;
}

// Leaves the colours as CreatePalette set them. The arguments are the entries, the number of cells
// and how many of those already hold a colour.
void QELColorWell::FillPalette(PALETTEENTRY*, int, int) {}
// CC_RGBINIT makes the dialog open on the colour passed to it; OnOther adds these flags to the
// dialog's own.
DWORD QELColorWell::GetColorDialogFlags() { return CC_RGBINIT | CC_FULLOPEN; }
UINT QELColorWell::GetClassStyle() { return 0; }
// TRUE costs a pixel on each side: Create widens the margins by it and DrawWell insets by it, so
// the two must get the same answer.
BOOL QELColorWell::HasFocusFrame() { return TRUE; }

// A cell is 10 by 10 dialog units. A dialog parent converts them with its own font; otherwise the
// system base units serve, where 8 by 16 gives 8 * 10 / 4 = 20 by 16 * 10 / 8 = 20 pixels.
CSize QELColorWell::CellSizeFor(CWnd* pParent) {
  if (pParent != nullptr && pParent->m_hWnd != 0 && pParent->IsKindOf(RUNTIME_CLASS(CDialog))) {
    CRect r(0, 0, 10, 10);
    static_cast<CDialog*>(pParent)->MapDialogRect(&r);
    return CSize(r.Width(), r.Height());
  }
  LONG units = GetDialogBaseUnits();
  int bx = LOWORD(static_cast<DWORD>(units));
  int by = HIWORD(static_cast<DWORD>(units));
  return CSize(bx * 10 / 4, by * 10 / 8);
}

BOOL QELColorWell::Create(DWORD dwStyle, int x, int y, CWnd* pParent, UINT nID, BOOL bDialogUnits, BOOL bOther,
                          LPVOID lpParam) {
  // A well that already has a window refuses a second Create and keeps its state.
  if (m_hWnd != 0) return FALSE;
  SetDefaultGridSize();
  if (m_nRows < 1 || m_nCols < 1 || int64_t{m_nRows} * m_nCols > kMaxCells) return FALSE;
  // The custom cell lies one row below the grid in its last column, and its colour follows the
  // grid's in the palette. With 5 rows of 4 it is column 3, row 5, entry 20.
  m_nCustomCol = m_nCols - 1;
  m_nCustomRow = m_nRows;
  m_nCustomIndex = m_nRows * m_nCols;
  m_bOther = bOther;
  // A raised edge needs two more pixels than a flat one; with the focus frame the margins come to
  // 5 or 3.
  m_cxMargin = m_cyMargin = (dwStyle & CWS_RAISED) ? 4 : 2;
  if (HasFocusFrame()) {
    ++m_cxMargin;
    ++m_cyMargin;
  }

  // Layout.
  CSize cell = CellSizeFor(pParent);
  m_cxCell = cell.cx;
  m_cyCell = cell.cy;
  if (bDialogUnits) {
    if (pParent != nullptr && pParent->m_hWnd != 0 && pParent->IsKindOf(RUNTIME_CLASS(CDialog))) {
      // MapDialogRect converts rectangles, so the position travels as an empty one with the point
      // in both corners.
      CRect at(x, y, x, y);
      static_cast<CDialog*>(pParent)->MapDialogRect(&at);
      x = at.left;
      y = at.top;
    } else {
      LONG units = GetDialogBaseUnits();
      x = x * LOWORD(static_cast<DWORD>(units)) / 4;
      y = y * HIWORD(static_cast<DWORD>(units)) / 8;
    }
  }
  // Cells are two pixels apart, with no gap after the last, hence the -2. With margins of 3 and
  // cells of 20, four columns give 6 + 4 * 22 - 2 = 92. The sums are 64-bit so that a huge grid
  // reaches the range check below without overflowing.
  int64_t width = 2 * int64_t{m_cxMargin} + int64_t{m_nCols} * (m_cxCell + 2) - 2;
  int64_t height = 2 * int64_t{m_cyMargin} + int64_t{m_nRows} * (m_cyCell + 2) - 2;
  m_cyOther = m_cyCell + 2;
  // The extra row holds the etched line, some space and the button: 28 pixels for a cell of 20, of
  // which the button takes 22.
  if (m_bOther) height += m_cyCell + 8;
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return FALSE;

  // The palette is ready before the window exists, so messages sent during creation can already
  // read colours. Each failure after this point has to delete it again.
  if (!CreatePalette()) return FALSE;

  // A pop-up style makes a top-level window owned by the parent.
  DWORD style = dwStyle | WS_CLIPCHILDREN | ((dwStyle & WS_POPUP) ? 0 : WS_CHILD);
  LPCSTR windowClass = AfxRegisterWndClass(GetClassStyle());
  HWND parentWindow = pParent != nullptr ? pParent->m_hWnd : 0;
  if (!CreateEx(0, windowClass, nullptr, style, x, y, static_cast<int>(width), static_cast<int>(height), parentWindow,
                static_cast<HMENU>(nID), lpParam)) {
    m_palette.DeleteObject();
    return FALSE;
  }

  if (m_bOther) {
    m_pOtherButton = new ColorWellOtherButton;
    CRect r;
    r.left = m_cxMargin;
    r.right = static_cast<int>(width) - m_cxMargin;
    r.bottom = static_cast<int>(height) - m_cyMargin;
    r.top = r.bottom - m_cyOther;
    if (!m_pOtherButton->Create("&Other...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, r, this, ID_COLORWELL_OTHER)) {
      // The pointer is cleared before DestroyWindow, so handlers that run while the window goes
      // find no button.
      delete m_pOtherButton;
      m_pOtherButton = nullptr;
      m_palette.DeleteObject();
      DestroyWindow();
      return FALSE;
    }
    if (parentWindow != 0) {
      // A control made in code does not get the dialog's font by itself, so the button asks the
      // parent for it.
      HFONT font = static_cast<HFONT>(::SendMessageA(parentWindow, WM_GETFONT, 0, 0));
      m_pOtherButton->SendMessage(WM_SETFONT, font, TRUE);
    }
  }
  return TRUE;
}

// Replaces any palette the well has. Colours come from the system's default palette, or the table
// above if that cannot be read; then FillPalette may change them, and the custom entry is added
// last.
BOOL QELColorWell::CreatePalette() {
  if (m_palette.m_hObject != 0) m_palette.DeleteObject();
  int64_t cells64 = int64_t{m_nRows} * m_nCols;
  if (m_nRows < 1 || m_nCols < 1 || cells64 > kMaxCells) return FALSE;
  int cells = static_cast<int>(cells64);
  // The extra entry is the custom colour: 20 cells make 21 entries. LOGPALETTE already contains
  // the first, so the storage adds count - 1.
  size_t count = static_cast<size_t>(cells) + 1;
  // LOGPALETTE carries its entries in the same allocation.
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + (count - 1) * sizeof(PALETTEENTRY), 0);
  auto* log = reinterpret_cast<LOGPALETTE*>(storage.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(count);
  PALETTEENTRY* entries = log->palPalEntry;
  // Every entry starts black, so a default palette shorter than the grid leaves no cell unset.
  std::vector<PALETTEENTRY> read(static_cast<size_t>(cells));
  UINT got = GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, static_cast<UINT>(cells),
                               read.data());
  int filled = 0;
  if (got > 0 && got != GDI_ERROR) {
    filled = std::min<int>(cells, static_cast<int>(got));
    for (int i = 0; i < filled; ++i) entries[i] = read[static_cast<size_t>(i)];
  } else {
    filled = std::min(cells, 20);
    for (int i = 0; i < filled; ++i) entries[i] = kStandardColours[i];
  }
  // Flags are cleared before FillPalette runs, so flags set there are kept.
  for (int i = 0; i < cells; ++i) entries[i].peFlags = 0;
  FillPalette(entries, cells, filled);
  // Written after FillPalette, so the custom entry starts black whatever that call did. With the
  // flag below cleared, the cell is not drawn until SelectColor puts a colour in it.
  entries[cells] = PALETTEENTRY{0, 0, 0, 0};
  m_bCustomUsed = FALSE;
  return m_palette.CreatePalette(log);
}

// ---- geometry ----------------------------------------------------------------------------------

CRect QELColorWell::GetGridRect() const {
  CRect r;
  if (m_hWnd != 0) GetClientRect(&r);
  // With an "&Other..." row this rectangle is taller than the cells. Its top-left corner is the
  // origin that GetCellRect expects.
  r.DeflateRect(m_cxMargin, m_cyMargin);
  return r;
}

CRect QELColorWell::GetCellRect(const POINT& origin, int col, int row) const {
  CRect r;
  // The step is the cell plus its two-pixel gap: from an origin of 3 with cells of 20, column 2
  // spans 3 + 2 * 22 = 47 up to 67.
  r.left = origin.x + col * (m_cxCell + 2);
  r.top = origin.y + row * (m_cyCell + 2);
  r.right = r.left + m_cxCell;
  r.bottom = r.top + m_cyCell;
  // The custom cell sits centred in the "&Other..." row.
  if (m_bOther && col == m_nCustomCol && row == m_nCustomRow) r.OffsetRect(0, 5);
  return r;
}

void QELColorWell::InvalidateCell(int col, int row) {
  if (m_hWnd == 0) return;
  CRect r = GetCellRect(GetGridRect().TopLeft(), col, row);
  // The selected cell is drawn one pixel beyond its rectangle, so the repaint has to cover that
  // ring or traces of it would stay behind.
  r.InflateRect(1, 1);
  InvalidateRect(&r, FALSE);
}

BOOL QELColorWell::HitTest(POINT point, int* pCol, int* pRow) const {
  CPoint origin = GetGridRect().TopLeft();
  auto hit = [&](int col, int row) {
    CRect r = GetCellRect(origin, col, row);
    // Growing each cell by a pixel shares out the gaps, so no strip between cells is dead. Cells
    // at 3 to 23 and 25 to 45 become 2 to 24 and 24 to 46; the right edge is exclusive, so pixel
    // 24 belongs to the second.
    r.InflateRect(1, 1);
    if (!r.PtInRect(point)) return false;
    // Either pointer may be null, and both targets keep their values when nothing is hit.
    if (pCol) *pCol = col;
    if (pRow) *pRow = row;
    return true;
  };
  for (int col = 0; col < m_nCols; ++col)
    for (int row = 0; row < m_nRows; ++row)
      if (hit(col, row)) return TRUE;
  if (CustomAvailable() && hit(m_nCustomCol, m_nCustomRow)) return TRUE;
  return FALSE;
}

// Both the old and the new cell are repainted. Nothing is sent to the parent here; SelectCell adds
// that.
void QELColorWell::MoveSelection(int col, int row) {
  InvalidateCell(m_nSelCol, m_nSelRow);
  m_nSelCol = col;
  m_nSelRow = row;
  InvalidateCell(m_nSelCol, m_nSelRow);
}

int QELColorWell::GetPaletteIndex(int col, int row) const {
  // The grid formula would give the custom cell 3 + 5 * 4 = 23 in a grid of 5 rows of 4, past the
  // last entry, 20.
  if (col == m_nCustomCol && row == m_nCustomRow) return m_nCustomIndex;
  return col + row * m_nCols;
}

// Black is also the answer when there is no palette or the entry cannot be read, so 0 does not
// prove that the cell is black.
COLORREF QELColorWell::GetCellColor(int col, int row) const {
  PALETTEENTRY e{0, 0, 0, 0};
  if (m_palette.m_hObject == 0) return 0;
  if (m_palette.GetPaletteEntries(static_cast<UINT>(GetPaletteIndex(col, row)), 1, &e) != 1) return 0;
  return EntryColour(e);
}

// ---- selection ---------------------------------------------------------------------------------

void QELColorWell::SelectColor(COLORREF clr) {
  if (m_palette.m_hObject == 0) return;  // not created: no colours to choose from
  int cells = m_nRows * m_nCols;
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(cells));
  if (m_palette.GetPaletteEntries(0, static_cast<UINT>(cells), entries.data()) != static_cast<UINT>(cells)) return;
  // The search goes down each column in turn, so of two equal colours the one further left wins,
  // even if it is in a lower row. The match is exact; there is no nearest colour.
  for (int col = 0; col < m_nCols; ++col) {
    for (int row = 0; row < m_nRows; ++row) {
      if (EntryColour(entries[static_cast<size_t>(col + row * m_nCols)]) == clr) {
        MoveSelection(col, row);
        return;
      }
    }
  }
  // Without the "&Other..." row there is nowhere to put an unknown colour, and the selection stays
  // as it was.
  if (!m_bOther) return;
  PALETTEENTRY custom{GetRValue(clr), GetGValue(clr), GetBValue(clr), 0};
  m_palette.SetPaletteEntries(static_cast<UINT>(m_nCustomIndex), 1, &custom);
  // The button gives up its space once, on the first custom colour. Without this test it would
  // shrink by another cell with each new one.
  if (!m_bCustomUsed) {
    m_bCustomUsed = TRUE;
    // The custom cell takes the last column of the "&Other..." row.
    if (OtherButtonExists()) {
      CRect r;
      m_pOtherButton->GetWindowRect(&r);
      ScreenToClient(&r);
      r.right -= m_cxCell + 2;
      m_pOtherButton->MoveWindow(&r, TRUE);
    }
  }
  // When the custom cell is selected already, this still invalidates it, which is what shows its
  // new colour.
  MoveSelection(m_nCustomCol, m_nCustomRow);
}

COLORREF QELColorWell::GetSelectedColor() const { return GetCellColor(m_nSelCol, m_nSelRow); }

// The last argument is ignored here; callers pass 0 for keys, 1 for a drag and 2 for a click. The
// move comes first because Notify reads the colour from the selection.
void QELColorWell::SelectCell(int col, int row, int) {
  MoveSelection(col, row);
  Notify();
}

void QELColorWell::Notify() {
  if (m_hWnd == 0) return;
  HWND parent = ::GetParent(m_hWnd);
  // The message carries the control's ID and the colour. It is sent, not posted, so the parent's
  // handler has finished before the caller goes on.
  if (parent != 0)
    ::SendMessageA(parent, WM_COLORWELL_SELECT, static_cast<WPARAM>(GetDlgCtrlID()),
                   static_cast<LPARAM>(GetSelectedColor()));
}

// The button object can outlive its window, so the pointer alone does not show that there is a
// button to move or focus.
BOOL QELColorWell::OtherButtonExists() const {
  return m_pOtherButton != nullptr && m_pOtherButton->m_hWnd != 0 && IsWindow(m_pOtherButton->m_hWnd);
}

// ---- painting ----------------------------------------------------------------------------------

void QELColorWell::OnPaint() {
  CPaintDC paintDC(this);
  CPalette* oldPaintPalette = nullptr;
  if (m_bPaletteMode && m_palette.m_hObject != 0) {
    oldPaintPalette = paintDC.SelectPalette(&m_palette, TRUE);
    paintDC.RealizePalette();
  }
  CRect client;
  GetClientRect(&client);
  CDC memDC;
  CBitmap bitmap;
  if (memDC.CreateCompatibleDC(&paintDC) && bitmap.CreateCompatibleBitmap(&paintDC, client.Width(), client.Height())) {
    // PALETTEINDEX fills are looked up in the palette selected into the target, so the memory DC
    // needs the well's palette too.
    CPalette* oldMemPalette = m_palette.m_hObject != 0 ? memDC.SelectPalette(&m_palette, FALSE) : nullptr;
    CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
    // Drawing goes to the bitmap, but visibility is asked of the paint DC, since the memory DC
    // knows nothing of the window's update region.
    DrawWell(&memDC, &paintDC);
    CRect clip;
    paintDC.GetClipBox(&clip);
    paintDC.BitBlt(clip.left, clip.top, clip.Width(), clip.Height(), &memDC, clip.left, clip.top, SRCCOPY);
    // The bitmap is destroyed before its DC, and GDI cannot delete a bitmap that is still
    // selected, so the old one goes back first.
    memDC.SelectObject(oldBitmap);
    if (oldMemPalette != nullptr) memDC.SelectPalette(oldMemPalette, FALSE);
  } else {
    // If there is no memory for the bitmap the well is drawn straight to the screen, with some
    // flicker.
    DrawWell(&paintDC, &paintDC);
  }
  if (oldPaintPalette != nullptr) paintDC.SelectPalette(oldPaintPalette, TRUE);
}

void QELColorWell::DrawWell(CDC* pDC, CDC* pPaintDC) {
  const WellColours& c = g_colours;
  CRect r;
  GetClientRect(&r);
  pDC->FillSolidRect(&r, c.face);
  if (HasFocusFrame()) {
    if (m_bHasFocus) {
      CBrush frame(c.frame);
      pDC->FrameRect(&r, &frame);
    }
    r.DeflateRect(1, 1);
  }
  if (GetStyle() & CWS_RAISED) {
    pDC->Draw3dRect(&r, c.light, c.darkShadow);
    r.DeflateRect(1, 1);
    pDC->Draw3dRect(&r, c.highlight, c.shadow);
  }
  CRect grid = GetGridRect();
  CPoint origin = grid.TopLeft();
  for (int col = 0; col < m_nCols; ++col) {
    for (int row = 0; row < m_nRows; ++row) {
      if (col == m_nSelCol && row == m_nSelRow)
        DrawSelectedCell(pDC, pPaintDC, origin, col, row);
      else
        DrawCell(pDC, pPaintDC, origin, col, row);
    }
  }
  if (m_bOther) {
    // The line starts where a further row would: 3 + 5 * 22 = 113 for five rows of 20-pixel cells.
    // The button starts at 117.
    int t = grid.top + m_nRows * (m_cyCell + 2);
    CRect etch(grid.left, t, grid.right, t + 2);
    pDC->Draw3dRect(&etch, c.shadow, RGB(255, 255, 255));
    // Until a custom colour is used the button covers this place, so there is no cell to draw.
    if (m_bCustomUsed) {
      if (m_nSelCol == m_nCustomCol && m_nSelRow == m_nCustomRow)
        DrawSelectedCell(pDC, pPaintDC, origin, m_nCustomCol, m_nCustomRow);
      else
        DrawCell(pDC, pPaintDC, origin, m_nCustomCol, m_nCustomRow);
    }
  }
}

void QELColorWell::DrawCell(CDC* pDC, CDC* pPaintDC, const POINT& origin, int col, int row) {
  CRect r = GetCellRect(origin, col, row);
  if (!pPaintDC->RectVisible(&r)) return;
  const WellColours& c = g_colours;
  pDC->Draw3dRect(&r, c.shadow, c.highlight);
  r.DeflateRect(1, 1);
  pDC->Draw3dRect(&r, c.darkShadow, c.light);
  r.DeflateRect(1, 1);
  // In palette mode the brush names the entry itself and follows the realized palette; otherwise
  // it takes the entry's RGB value.
  COLORREF fill = m_bPaletteMode ? PALETTEINDEX(static_cast<WORD>(GetPaletteIndex(col, row))) : GetCellColor(col, row);
  CBrush brush(fill);
  pDC->FillRect(&r, &brush);
}

void QELColorWell::DrawSelectedCell(CDC* pDC, CDC* pPaintDC, const POINT& origin, int col, int row) {
  CRect r = GetCellRect(origin, col, row);
  // The ring grows into the gap, one of its two pixels, so it does not touch the neighbours. After
  // three frames a cell of 20 has 22 - 6 = 16 pixels of colour, the same as an unselected one.
  r.InflateRect(1, 1);
  if (!pPaintDC->RectVisible(&r)) return;
  CBrush* black = CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  CBrush* white = CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  pDC->FrameRect(&r, black);
  r.DeflateRect(1, 1);
  pDC->FrameRect(&r, white);
  r.DeflateRect(1, 1);
  pDC->FrameRect(&r, black);
  r.DeflateRect(1, 1);
  COLORREF fill = m_bPaletteMode ? PALETTEINDEX(static_cast<WORD>(GetPaletteIndex(col, row))) : GetCellColor(col, row);
  CBrush brush(fill);
  pDC->FillRect(&r, &brush);
}

void QELColorWell::DrawFocusFrame() {
  if (m_hWnd == 0) return;
  CWindowDC dc(this);
  CRect r;
  GetClientRect(&r);
  // Losing the focus paints the frame in the face colour, which is what DrawWell leaves there, so
  // the frame vanishes without a full repaint.
  CBrush brush(m_bHasFocus ? g_colours.frame : g_colours.face);
  dc.FrameRect(&r, &brush);
}

// ---- focus, keys, mouse ------------------------------------------------------------------------

void QELColorWell::OnSetFocus(CWnd* pOldWnd) {
  // Shift+Tab into the well lands on its last part, the "&Other..." button.
  if (m_bOther && ShiftDown() && OtherButtonExists() &&
      (pOldWnd == nullptr || pOldWnd->m_hWnd != m_pOtherButton->m_hWnd)) {
    // Shift+Tab out of the button also arrives here with Shift down. The test on the old window
    // lets that one stay in the well; otherwise the focus would bounce straight back.
    m_pOtherButton->SetFocus();
    return;
  }
  Default();
  if (HasFocusFrame()) {
    m_bHasFocus = TRUE;
    DrawFocusFrame();
  }
}

void QELColorWell::OnKillFocus(CWnd* pNewWnd) {
  Default();
  if (HasFocusFrame()) {
    // The flag changes before the drawing, which picks its colour from it.
    m_bHasFocus = FALSE;
    DrawFocusFrame();
  }
}

UINT QELColorWell::OnGetDlgCode() {
  UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // Tab is claimed just for wells with the extra row, to step between grid and button; elsewhere
  // the dialog handles it.
  if (m_bOther) code |= DLGC_WANTTAB;
  return code;
}

// Arrow keys work out a new column and row from the current ones and end in a single SelectCell,
// so each of them notifies the parent. Tab moves the focus and leaves the selection alone.
void QELColorWell::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  const int C = m_nCols, R = m_nRows;
  const int c = m_nSelCol, r = m_nSelRow;
  const bool onCustom = c == m_nCustomCol && r == m_nCustomRow;
  const bool custom = CustomAvailable() != 0;
  int nc = c, nr = r;
  switch (nChar) {
    case VK_TAB:
      if (!OtherButtonExists()) {
        Default();
        return;
      }
      if (ShiftDown()) {
        CWnd* parent = GetParent();
        if (parent != nullptr)
          if (HWND prev = ::GetNextDlgTabItem(parent->m_hWnd, m_hWnd, TRUE)) ::SetFocus(prev);
      } else {
        m_pOtherButton->SetFocus();
      }
      return;
    // Left and Right walk the cells in reading order as a ring, with the custom cell, when
    // available, between the last cell and the first. In 5 rows of 4, Left from column 0, row 2
    // goes to column 3, row 1.
    case VK_LEFT:
      if (onCustom)
        nc = C - 1, nr = R - 1;
      else if (c > 0)
        nc = c - 1;
      else if (r > 0)
        nc = C - 1, nr = r - 1;
      else if (custom)
        nc = m_nCustomCol, nr = m_nCustomRow;
      else
        nc = C - 1, nr = R - 1;
      break;
    case VK_UP:
      // This also covers the custom cell: its row is one past the grid, so Up lands on the last
      // cell of the last column.
      if (r > 0)
        nr = r - 1;
      else if (custom && c == C - 1)
        nc = m_nCustomCol, nr = m_nCustomRow;
      else
        nr = R - 1;
      break;
    case VK_RIGHT:
      if (onCustom)
        nc = 0, nr = 0;
      else if (c < C - 1)
        nc = c + 1;
      else if (r == R - 1) {
        if (custom)
          nc = m_nCustomCol, nr = m_nCustomRow;
        else
          nc = 0, nr = 0;
      } else {
        nc = 0, nr = r + 1;
      }
      break;
    // Down wraps within its column. In the last column the custom cell comes after the bottom row,
    // and from there the last branch returns to the top.
    case VK_DOWN:
      if (!onCustom && r < R - 1)
        nr = r + 1;
      else if (!onCustom && c == C - 1 && r == R - 1 && custom)
        nc = m_nCustomCol, nr = m_nCustomRow;
      else
        nr = 0;
      break;
    default:
      Default();
      return;
  }
  SelectCell(nc, nr, 0);
}

void QELColorWell::OnLButtonDown(UINT nFlags, CPoint point) {
  SetFocus();
  if (m_hWnd == 0) return;  // a focus handler took the window away
  int col = 0, row = 0;
  if (HitTest(point, &col, &row))
    SelectCell(col, row, 2);
  else
    Default();
}

void QELColorWell::OnMouseMove(UINT nFlags, CPoint point) {
  // A drag selects just when it enters a different cell, so moving about inside one does not send
  // the parent a stream of messages.
  int col = 0, row = 0;
  if (m_bTrackMouse && HitTest(point, &col, &row) && (col != m_nSelCol || row != m_nSelRow))
    SelectCell(col, row, 1);
  else
    Default();
}

void QELColorWell::OnSysColorChange() {
  CWnd::OnSysColorChange();
  LoadColours();
  // A brush keeps the colour it was made with, so it is rebuilt after the colours are reloaded,
  // and the old handle has to go before the object can take a new one.
  m_brBackground.DeleteObject();
  m_brBackground.CreateSolidBrush(g_colours.background);
  Invalidate(TRUE);
}

HBRUSH QELColorWell::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (nCtlColor == CTLCOLOR_BTN) {
    if (pDC != nullptr) pDC->SetBkColor(g_colours.background);
    // The brush still belongs to the well; it must stay alive as long as the button may paint with
    // it.
    return static_cast<HBRUSH>(m_brBackground.m_hObject);
  }
  return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL QELColorWell::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == ID_COLORWELL_OTHER && HIWORD(wParam) == BN_CLICKED) {
    OnOther();
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void QELColorWell::OnOther() {
  CColorDialog dlg(GetSelectedColor(), 0);
  dlg.m_cc.Flags |= GetColorDialogFlags();
  // Cancelling changes nothing. A colour the grid already has selects that cell; any other goes
  // into the custom entry.
  if (dlg.DoModal() == IDOK) SelectColor(dlg.GetColor());
}

// ---- the "&Other..." button --------------------------------------------------------------------

namespace {
bool ParentIsPopup(const CWnd* button, CWnd** parentOut) {
  HWND parent = ::GetParent(button->m_hWnd);
  // The permanent lookup finds just windows that have a lasting C++ object, so the result may be
  // null, and parentOut then receives null as well.
  CWnd* p = CWnd::FromHandlePermanent(parent);
  if (parentOut) *parentOut = p;
  return p != nullptr && p->IsKindOf(RUNTIME_CLASS(QELPopupColorWell));
}
}  // namespace

// Tab is claimed so that it reaches OnKeyDown: the dialog's own tab order does not know the step
// from the button back to the grid.
UINT ColorWellOtherButton::OnGetDlgCode() { return DLGC_BUTTON | DLGC_WANTTAB; }

void ColorWellOtherButton::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  CWnd* parent = nullptr;
  if (ParentIsPopup(this, &parent)) {
    if (nChar == VK_TAB || nChar == VK_LEFT || nChar == VK_UP || nChar == VK_RIGHT || nChar == VK_DOWN) {
      parent->SetFocus();
      // The focus change can run handlers that destroy this window, and Default needs one.
      if (m_hWnd == 0) return;
    }
    Default();
    return;
  }
  if (nChar == VK_TAB) {
    HWND well = ::GetParent(m_hWnd);
    if (ShiftDown()) {
      if (well != 0) ::SetFocus(well);
    } else if (well != 0) {
      // The button is the well's child, not the dialog's, so the search for the next control
      // starts from the well.
      HWND dialog = ::GetParent(well);
      if (dialog != 0)
        if (HWND next = ::GetNextDlgTabItem(dialog, well, FALSE)) ::SetFocus(next);
    }
    return;
  }
  Default();
}

void ColorWellOtherButton::OnKillFocus(CWnd* pNewWnd) {
  Default();
  CWnd* parent = nullptr;
  if (!ParentIsPopup(this, &parent)) return;
  // A popup closes once the focus goes anywhere but back to the popup itself, including to no
  // window at all. Destroying it takes this button's window along, so nothing may follow.
  if (pNewWnd == nullptr || pNewWnd->m_hWnd != parent->m_hWnd) parent->DestroyWindow();
}

// Loading needs a well that has been created, since SelectColor does nothing without a palette,
// and it does not notify the parent. If the value is not in the grid and there is no "&Other..."
// row, saving returns the colour of the cell that stayed selected.
void DDX_ColorWell(CDataExchange* pDX, QELColorWell& well, COLORREF& value) {
  if (pDX->m_bSaveAndValidate)
    value = well.GetSelectedColor();
  else
    well.SelectColor(value);
}
