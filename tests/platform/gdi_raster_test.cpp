// Raster operations, format conversions between colour and monochrome, and the exact pixels of
// the drawing primitives the controls rely on.
#include <vector>

#include "tests/platform/window_testutil.h"

namespace {

using wintest::WindowTest;

// A memory DC with a colour (or monochrome) bitmap selected, freed with the object.
struct MemoryCanvas {
  CDC dc;
  CBitmap bitmap;
  // The bitmap that was in the DC when it was created. It has to go back in before the members are
  // destroyed: they go in reverse order, bitmap before dc, and a bitmap that is still selected
  // cannot be deleted.
  CBitmap* old = nullptr;
  // The depth is spelled out through CreateBitmap because a new memory DC holds a monochrome
  // bitmap, so a bitmap compatible with it would have 1 bit per pixel as well. No initial bits are
  // given, so a test must paint a pixel before relying on its value.
  MemoryCanvas(int w, int h, bool mono) {
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    if (mono)
      EXPECT_TRUE(bitmap.CreateBitmap(w, h, 1, 1, nullptr));
    else
      EXPECT_TRUE(bitmap.CreateBitmap(w, h, 1, 32, nullptr));
    old = dc.SelectObject(&bitmap);
  }
  ~MemoryCanvas() { dc.SelectObject(old); }
  COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
};

using RasterTest = WindowTest;

// The expected values are computed with the same bitwise formulas that define the operations.
// COLORREF uses only the low 24 bits, so wherever ~ would set the top byte the result is masked
// with 0xFFFFFF.
TEST_F(RasterTest, TernaryRasterOperationsCombinePatternSourceAndDestination) {
  // The green bytes 0xCC, 0x0F and 0x55 run through all eight combinations of a pattern, a source
  // and a destination bit, so an operation with one wrong entry in its truth table gives a wrong
  // green value. For the last case green is (0x0F & 0x55) | (0xF0 & 0xCC) = 0x05 | 0xC0 = 0xC5.
  const COLORREF P = RGB(0xF0, 0xCC, 0x0F), S = RGB(0xAA, 0x0F, 0x3C), D = RGB(0x0F, 0x55, 0xF0);
  struct Case {
    const char* name;
    DWORD rop;
    COLORREF expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCAND", SRCAND, S & D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCERASE", SRCERASE, S & (~D & 0xFFFFFF)},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S & 0xFFFFFF},
      {"MERGECOPY", MERGECOPY, P & S},
      {"DSTINVERT", DSTINVERT, ~D & 0xFFFFFF},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"WHITENESS", WHITENESS, 0xFFFFFF},
      {"BLACKNESS", BLACKNESS, 0},
      {"0x00B8074A: source white keeps the destination, black paints the brush", 0x00B8074A,
       (S & D) | (~S & P & 0xFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New canvases for each operation, so that no case sees the result of the one before.
    MemoryCanvas src(2, 1, false), dst(2, 1, false);
    src.dc.SetPixel(0, 0, S);
    // The second source pixel is painted too: a blit that ran one pixel too wide under SRCCOPY
    // would then put S over the neighbour's (1,1,1).
    src.dc.SetPixel(1, 0, S);
    dst.dc.SetPixel(0, 0, D);
    dst.dc.SetPixel(1, 0, RGB(1, 1, 1));
    CBrush brush(P);
    CBrush* oldBrush = dst.dc.SelectObject(&brush);
    // Only the first pixel is combined; its neighbour stays.
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 1, 1, &src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.At(0, 0), c.expected);
    EXPECT_EQ(dst.At(1, 0), RGB(1, 1, 1));
    // The brush is declared after dst and therefore destroyed first, so it must leave the DC here,
    // before the loop body ends.
    dst.dc.SelectObject(oldBrush);
  }
}

// Going to monochrome, a pixel equal to the background colour of the source DC becomes 1 (white)
// and any other becomes 0 (black). Going back, 1 takes the background colour and 0 the text colour
// of the destination DC.
TEST_F(RasterTest, ColourToMonochromeUsesTheSourceBackgroundAndBackUsesTextAndBackground) {
  const COLORREF face = RGB(192, 192, 192), highlight = RGB(255, 255, 255), ink = RGB(0, 0, 128);
  MemoryCanvas colour(3, 1, false), mask(3, 1, true);
  colour.dc.SetPixel(0, 0, face);
  colour.dc.SetPixel(1, 0, highlight);
  colour.dc.SetPixel(2, 0, ink);
  mask.dc.PatBlt(0, 0, 3, 1, WHITENESS);
  // The background colour is set on the colour DC, the source of the blit; setting it on the mask
  // would not steer the comparison.
  colour.dc.SetBkColor(face);
  mask.dc.BitBlt(0, 0, 3, 1, &colour.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(mask.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(mask.At(1, 0), 0u);
  EXPECT_EQ(mask.At(2, 0), 0u);
  colour.dc.SetBkColor(highlight);
  // SRCPAINT ORs a second comparison into the mask. Pixel 0 does not match highlight but keeps its
  // 1 from the first pass, pixel 1 now matches, and ink matched neither time, so the mask ends as
  // 1, 1, 0.
  mask.dc.BitBlt(0, 0, 3, 1, &colour.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(mask.At(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(mask.At(2, 0), 0u);

  MemoryCanvas out(3, 1, false);
  out.dc.SetTextColor(RGB(10, 20, 30));
  out.dc.SetBkColor(RGB(200, 100, 50));
  out.dc.BitBlt(0, 0, 3, 1, &mask.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(out.At(0, 0), RGB(200, 100, 50));
  EXPECT_EQ(out.At(2, 0), RGB(10, 20, 30));
  // A compatible bitmap of a memory DC with its monochrome stock bitmap is monochrome.
  CDC fresh;
  fresh.CreateCompatibleDC(nullptr);
  CBitmap bm;
  ASSERT_TRUE(bm.CreateCompatibleBitmap(&fresh, 4, 4));
  BITMAP info;
  // GetBitmap returns the number of bytes it stored, so a full BITMAP means success.
  ASSERT_EQ(bm.GetBitmap(&info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmBitsPixel, 1);
}

// The etched look of a disabled button, step by step as its drawing code does it: whatever is
// neither face nor highlight becomes shadow with a highlight copy one pixel to the lower right.
TEST_F(RasterTest, EtchingThroughAMaskPaintsShadowAndHighlight) {
  const COLORREF face = RGB(192, 192, 192), highlight = RGB(255, 255, 255), shadow = RGB(128, 128, 128);
  const int cx = 8, cy = 8;
  MemoryCanvas button(cx, cy, false);
  button.dc.FillSolidRect(CRect(0, 0, cx, cy), face);
  button.dc.SetPixel(3, 3, RGB(0, 0, 0));  // one dot of content
  button.dc.SetPixel(5, 2, highlight);     // highlight stays as it is

  CDC memDC;
  ASSERT_TRUE(memDC.CreateCompatibleDC(&button.dc));
  CBitmap mask;
  ASSERT_TRUE(mask.CreateBitmap(cx, cy, 1, 1, nullptr));
  CBitmap* oldMask = memDC.SelectObject(&mask);
  // The two blits below fill only 5 by 5 of the 8 by 8 mask. The rest must be white, which in the
  // final operation means that the button is left alone.
  memDC.PatBlt(0, 0, cx, cy, WHITENESS);
  button.dc.SetBkColor(face);
  // Mask pixel (x, y) stands for button pixel (x + 1, y + 1). The dot at (3,3) becomes a black bit
  // at (2,2), while the face around it turns white.
  memDC.BitBlt(0, 0, cx - 3, cy - 3, &button.dc, 1, 1, SRCCOPY);
  button.dc.SetBkColor(highlight);
  // The second pass adds the highlight pixels to the white part: button (5,2) is mask (4,1), black
  // after the first pass and white after this one. Only the dot is left black.
  memDC.BitBlt(0, 0, cx - 3, cy - 3, &button.dc, 1, 1, SRCPAINT);
  // With white as background and 0 as text colour, the mask expands to pixels of all ones or all
  // zeros. The operation then makes a clean choice: destination where the mask is white, brush
  // where it is black. Any other pair of colours would mix the two bit by bit.
  button.dc.SetBkColor(RGB(255, 255, 255));
  button.dc.SetTextColor(0);
  CBrush light(highlight), dark(shadow);
  CBrush* oldBrush = button.dc.SelectObject(&light);
  // Mask (2,2) lands on button (4,4) at this offset. The highlight copy comes first so that the
  // shadow, drawn next at offset (1,1), wins wherever the two overlap.
  button.dc.BitBlt(2, 2, cx - 4, cy - 4, &memDC, 0, 0, 0x00B8074A);
  button.dc.SelectObject(&dark);
  button.dc.BitBlt(1, 1, cx - 3, cy - 3, &memDC, 0, 0, 0x00B8074A);
  // oldBrush came from the first SelectObject; the second one returned the light brush. Putting
  // the original back releases both local brushes before they are destroyed.
  button.dc.SelectObject(oldBrush);
  memDC.SelectObject(oldMask);

  EXPECT_EQ(button.At(3, 3), shadow);     // the dot, in shadow
  EXPECT_EQ(button.At(4, 4), highlight);  // and its highlight copy
  EXPECT_EQ(button.At(5, 2), highlight);
  EXPECT_EQ(button.At(1, 1), face);
  // Both blits end at column and row 5, so (6,6) lies outside them.
  EXPECT_EQ(button.At(6, 6), face);
}

// The focus rectangle is drawn by XOR, so drawing the same rectangle again removes it. Controls
// depend on this to move or hide the focus without repainting.
TEST_F(RasterTest, DrawFocusRectTwiceRestoresEveryPixel) {
  MemoryCanvas c(12, 9, false);
  // Neighbouring pixels get different colours, at most RGB(220, 200, 77), so a pixel restored from
  // the wrong place would be noticed.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) c.dc.SetPixel(x, y, RGB(x * 20, y * 25, 77));
  std::vector<COLORREF> before;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) before.push_back(c.At(x, y));
  // Right and bottom are exclusive, so the second rectangle is one column wide and the third one
  // row high. There opposite edges fall on the same pixels, and inverting them twice would cancel
  // out and leave nothing changed.
  for (RECT r : {RECT{1, 1, 11, 8}, RECT{2, 2, 3, 7}, RECT{0, 4, 12, 5}}) {
    c.dc.DrawFocusRect(&r);
    int changed = 0;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) changed += c.At(x, y) != before[static_cast<size_t>(y * 12 + x)];
    EXPECT_GT(changed, 0);
    // Only the edge is touched.
    EXPECT_EQ(c.At(5, 5) == before[5 * 12 + 5] || r.top == 4, true);
    c.dc.DrawFocusRect(&r);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(c.At(x, y), before[static_cast<size_t>(y * 12 + x)]) << x << "," << y;
  }
}

TEST_F(RasterTest, Draw3dRectAndFrameRectPaintExactEdges) {
  const COLORREF A = RGB(1, 1, 1), B = RGB(2, 2, 2), F = RGB(9, 9, 9);
  MemoryCanvas c(6, 5, false);
  c.dc.FillSolidRect(CRect(0, 0, 6, 5), F);
  EXPECT_EQ(c.dc.GetBkColor(), F);  // filling sets the background colour
  c.dc.Draw3dRect(CRect(0, 0, 6, 5), A, B);
  // The first colour takes the top and left edges, the second the right and bottom ones. The top
  // right and bottom left corners belong to the second colour, so the top row has five A and the
  // bottom row six B.
  const char* expected[] = {"AAAAAB", "AFFFFB", "AFFFFB", "AFFFFB", "BBBBBB"};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      COLORREF want = expected[y][x] == 'A' ? A : expected[y][x] == 'B' ? B : F;
      EXPECT_EQ(c.At(x, y), want) << x << "," << y;
    }
  CBrush frame(RGB(3, 3, 3));
  // The rectangle excludes column 5 and row 4, so its one-pixel frame has corners at (1,1) and
  // (4,3), just inside the 3D edge.
  c.dc.FrameRect(CRect(1, 1, 5, 4), &frame);
  EXPECT_EQ(c.At(1, 1), RGB(3, 3, 3));
  EXPECT_EQ(c.At(4, 3), RGB(3, 3, 3));
  EXPECT_EQ(c.At(2, 2), F);
}

TEST_F(RasterTest, FilledTriangleAndLinesCoverTheirPixels) {
  MemoryCanvas c(12, 8, false);
  c.dc.FillSolidRect(CRect(0, 0, 12, 8), RGB(255, 255, 255));
  CGdiObject* oldPen = c.dc.SelectStockObject(BLACK_PEN);
  CGdiObject* oldBrush = c.dc.SelectStockObject(BLACK_BRUSH);
  c.dc.SetPolyFillMode(WINDING);
  // A drop-down arrow: 5 pixels wide, 3 high, pointing down.
  int x = 3, y = 2;
  // The corners are (3,2), (7,2) and (5,4), and Polygon closes the figure itself. The black pen
  // draws the outline over the fill, which gives rows of 5, 3 and 1 pixels.
  POINT pts[3] = {{x, y}, {x + 4, y}, {x + 2, y + 2}};
  c.dc.Polygon(pts, 3);
  const char* expected[] = {"............", "............", "...XXXXX....", "....XXX.....",
                            ".....X......", "............", "............", "............"};
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(c.At(i, j), expected[j][i] == 'X' ? 0u : RGB(255, 255, 255)) << i << "," << j;
  // A vertical line stops short of its end point.
  c.dc.MoveTo(10, 1);
  c.dc.LineTo(10, 6);
  EXPECT_EQ(c.At(10, 1), 0u);
  EXPECT_EQ(c.At(10, 5), 0u);
  EXPECT_EQ(c.At(10, 6), RGB(255, 255, 255));
  c.dc.SelectObject(oldPen);
  c.dc.SelectObject(oldBrush);
}

TEST_F(RasterTest, PaletteIndicesResolveThroughTheSelectedPalette) {
  // LOGPALETTE already contains one entry, so three colours need room for two more.
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {10, 20, 30, 0};
  lp->palPalEntry[1] = {40, 50, 60, 0};
  lp->palPalEntry[2] = {70, 80, 90, 0};
  CPalette palette;
  ASSERT_TRUE(palette.CreatePalette(lp));
  EXPECT_EQ(palette.GetEntryCount(), 3);
  PALETTEENTRY e[4];
  // Four entries are asked for from index 1, but the palette ends after two, and the return value
  // is the number copied. e[0] is therefore palette entry 1, and e[2] and e[3] are never filled.
  EXPECT_EQ(palette.GetPaletteEntries(1, 4, e), 2u);
  EXPECT_EQ(e[0].peGreen, 50);

  MemoryCanvas c(3, 1, false);
  CPalette* old = c.dc.SelectPalette(&palette, FALSE);
  EXPECT_EQ(c.dc.RealizePalette(), 3u);
  c.dc.FillSolidRect(CRect(0, 0, 1, 1), PALETTEINDEX(2));
  // The same lookup through a brush instead of a direct fill, as indexed colours must resolve on
  // both paths.
  CBrush indexed(PALETTEINDEX(1));
  c.dc.FillRect(CRect(1, 0, 2, 1), &indexed);
  c.dc.FillSolidRect(CRect(2, 0, 3, 1), PALETTEINDEX(9));  // beyond the palette: entry 0
  EXPECT_EQ(c.At(0, 0), RGB(70, 80, 90));
  EXPECT_EQ(c.At(1, 0), RGB(40, 50, 60));
  EXPECT_EQ(c.At(2, 0), RGB(10, 20, 30));
  // A palette in use cannot be deleted; once deselected it can.
  EXPECT_FALSE(DeleteObject(palette.m_hObject));
  c.dc.SelectPalette(old, FALSE);
  EXPECT_TRUE(palette.DeleteObject());

  // The default palette holds the 20 static colours, unless the display will not say.
  HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  PALETTEENTRY stock[20];
  EXPECT_EQ(GetPaletteEntries(def, 0, 20, stock), 20u);
  EXPECT_EQ(stock[9].peRed, 0xA6);
  qel::SetDefaultPaletteReadable(FALSE);
  EXPECT_EQ(GetPaletteEntries(def, 0, 20, stock), 0u);
  // Switched back on so that later reads of the default palette succeed again.
  qel::SetDefaultPaletteReadable(TRUE);
  EXPECT_EQ(CreatePalette(nullptr), 0u);
}

TEST_F(RasterTest, LiveDrawingObjectsReturnToZero) {
  // Counts are compared with this starting point, not with zero, because other live objects may
  // exist when the test begins.
  size_t objects = qel::LiveGdiObjectCount();
  size_t dcs = qel::LiveDcCount();
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(0);
  // Three for the brush, the pen and the bitmap; the memory DC is counted separately.
  EXPECT_EQ(qel::LiveGdiObjectCount(), objects + 3);
  EXPECT_EQ(qel::LiveDcCount(), dcs + 1);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  SelectObject(dc, oldBitmap);
  SelectObject(dc, oldBrush);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(pen));
  // A second delete must fail without lowering the count again, or the totals checked below would
  // come out one short.
  EXPECT_FALSE(DeleteObject(pen));  // gone
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_NE(GetObjectType(GetStockObject(BLACK_BRUSH)), 0u);
  EXPECT_EQ(qel::LiveGdiObjectCount(), objects);
  EXPECT_EQ(qel::LiveDcCount(), dcs);
  {
    // The same balance for the wrapper classes, whose destructors free the handles at the end of
    // the block. The pen is deselected first because it is destroyed before the DC.
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CPen framed(PS_SOLID, 1, RGB(4, 5, 6));
    CBrush solid(RGB(7, 8, 9));
    CPen* p = memory.SelectObject(&framed);
    memory.SelectObject(p);
  }
  EXPECT_EQ(qel::LiveGdiObjectCount(), objects);
  EXPECT_EQ(qel::LiveDcCount(), dcs);
}

TEST_F(RasterTest, BadSizesAndFailuresGiveNoObject) {
  EXPECT_EQ(CreateBitmap(-1, 4, 1, 32, nullptr), 0u);
  // 2^20 by 2^20 pixels of 4 bytes are 2^42 bytes. A size computed in 32 bits would wrap to 0 and
  // look harmless, so the check needs wider arithmetic.
  EXPECT_EQ(CreateBitmap(1 << 20, 1 << 20, 1, 32, nullptr), 0u);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), 0u);  // only 1, 24 and 32 bits per pixel
  EXPECT_EQ(CreateCompatibleBitmap(0, 70000, 70000), 0u);
  // Makes exactly one bitmap creation fail. The success right after it shows that the failure was
  // used up and does not leak into later calls.
  qel::FailNextGdiCreations(qel::GdiFailPoint::Bitmap, 1);
  EXPECT_EQ(CreateCompatibleBitmap(0, 4, 4), 0u);
  HBITMAP ok = CreateCompatibleBitmap(0, 4, 4);
  EXPECT_NE(ok, 0u);
  DeleteObject(ok);
  qel::FailNextGdiCreations(qel::GdiFailPoint::MemoryDc, 1);
  EXPECT_EQ(CreateCompatibleDC(0), 0u);
  // Reading outside a source or drawing off the bitmap does nothing harmful.
  MemoryCanvas a(4, 4, false), b(4, 4, false);
  EXPECT_TRUE(a.dc.BitBlt(-10, -10, 30, 30, &b.dc, -100, 5000, SRCCOPY));
  EXPECT_FALSE(a.dc.BitBlt(0, 0, -5, 3, &b.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(a.dc.GetPixel(9, 9), CLR_INVALID);
  RECT r{0, 0, 4, 4};
  EXPECT_EQ(DrawTextA(a.dc.m_hDC, "", 0, &r, DT_LEFT), 0);
  // 1-bit rows are padded to 16 bits, top row first, high bit first.
  const uint8_t bits[] = {0x80, 0x00, 0x40, 0x00};
  CBitmap mono;
  ASSERT_TRUE(mono.CreateBitmap(2, 2, 1, 1, bits));
  CDC m;
  m.CreateCompatibleDC(nullptr);
  CBitmap* old = m.SelectObject(&mono);
  EXPECT_EQ(m.GetPixel(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(m.GetPixel(1, 0), 0u);
  EXPECT_EQ(m.GetPixel(1, 1), RGB(255, 255, 255));
  m.SelectObject(old);
}

}  // namespace
