// A software drawing layer in the shape of the original platform's graphics interface.
//
// Every top-level window owns an RGB surface; a device context draws into a window's part of
// its top-level surface (clipped to what the window may paint) or, for a memory DC, into the
// bitmap selected into it. Colours are COLORREF words (0x00BBGGRR); PALETTEINDEX colours are
// resolved through the palette selected into the DC. Colour bitmaps hold RGB pixels, monochrome
// bitmaps one bit per pixel (0 black, 1 white). Handles are tokens, never pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

using HRGN = uint32_t;

// ---- colours and palettes -------------------------------------------------------------------

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
using LPPALETTEENTRY = PALETTEENTRY*;

// A logical palette with its entries following in the same allocation, as on the original
// platform: allocate sizeof(LOGPALETTE) + (n - 1) * sizeof(PALETTEENTRY).
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
using LPLOGPALETTE = LOGPALETTE*;

constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

constexpr COLORREF PALETTEINDEX(WORD index) { return 0x01000000u | index; }
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000u | RGB(r, g, b); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Creates a palette of palNumEntries entries (1 to 65535); 0 on a null or empty palette.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies up to `count` entries from `start`; returns the number copied. With a null `entries`
// returns the palette's entry count.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Returns the number of entries realized (the palette's entry count); GDI_ERROR on a bad DC.
UINT RealizePalette(HDC dc);
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

// ---- objects --------------------------------------------------------------------------------

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int PS_SOLID = 0;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_DC = 3;
constexpr int OBJ_PAL = 5;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;
constexpr int OBJ_REGION = 8;
constexpr int OBJ_MEMDC = 10;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// Stock objects are never counted as live and DeleteObject leaves them alone.
HGDIOBJ GetStockObject(int which);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
// A bitmap of 1 bit per pixel (monochrome) or 24/32 bits per pixel (colour), one plane. `bits`,
// when given, holds rows top first, each padded to 16 bits as on the original platform.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap in the format of the DC's surface: colour for window and screen DCs, the selected
// bitmap's format for a memory DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// FALSE for a bad handle or an object still selected into a DC (it is then kept).
BOOL DeleteObject(HGDIOBJ object);
// Returns the displaced object of the same kind; 0 on failure. For a region, the clip region is
// set from it and the result is the region kind (SIMPLEREGION...).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
// BITMAP for bitmaps, a WORD entry count for palettes; returns the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, void* out);
inline int GetObject(HGDIOBJ object, int size, void* out) { return GetObjectA(object, size, out); }
DWORD GetObjectType(HGDIOBJ object);

// ---- device contexts ------------------------------------------------------------------------

// A memory DC with a 1 x 1 monochrome bitmap selected, compatible with `dc` (or the screen).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// A DC on the window's client area (GetDC) or whole window (GetWindowDC); GetDC(0) draws on
// the screen's background. Free with ReleaseDC.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The paint DC is clipped to the update rectangle; erasing is done here when it was asked for.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HWND WindowFromDC(HDC dc);

COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);

// Device capabilities: BITSPIXEL 24, PLANES 1, RASTERCAPS (RC_PALETTE on a palette display),
// SIZEPALETTE, HORZRES/VERTRES (the screen), LOGPIXELSX/Y 96.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;
int GetDeviceCaps(HDC dc, int index);

// ---- raster operations and drawing ----------------------------------------------------------

// Ternary raster operations: bits 16-23 hold the result for each combination of pattern (brush),
// source and destination bits; any code works, these are the named ones.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Source to destination of the same size. Colour to monochrome: pixels of the source DC's
// background colour become white (1), all others black (0). Monochrome to colour: black becomes
// the destination DC's text colour, white its background colour.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts every other pixel of the rectangle's edge: drawing it twice restores the pixels.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line in the pen's colour from the current position up to, not including, (x, y).
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Filled with the brush by the fill mode, outlined with the pen.
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

// Text is drawn with real glyphs of the DC's font (platform/textrender.h): a font's height is its
// character height when negative, its cell height when positive; the stock fonts have a 13-pixel
// cell. (x, y) is the top of the line; the glyphs are blended in the text colour over the line's
// box in the background colour when the mode is OPAQUE, over what is there when TRANSPARENT.
constexpr int kSystemFontHeight = 13;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_CALCRECT = 0x0400;
// '&' marks a mnemonic unless DT_NOPREFIX: the '&' is not drawn and the character after it is
// underlined; "&&" draws one '&'. Returns the text height.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
// The advance width of the text and the height of a line in the DC's font.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
};
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// ---- clipping -------------------------------------------------------------------------------

constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
// A null region restores the DC's full clip (what the window may paint, or the whole bitmap).
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);
BOOL RectVisible(HDC dc, const RECT* rect);
BOOL PtVisible(HDC dc, int x, int y);

// ---- counters and failure switches, pixel readout (tests and the host) -----------------------

namespace qel {

// Live non-stock drawing objects (pens, brushes, bitmaps, palettes, fonts, regions) and live
// device contexts (memory DCs and DCs not yet released).
size_t LiveGdiObjectCount();
size_t LiveDcCount();

// The next `count` creations of that kind fail (tests of the paths without a bitmap or DC).
enum class GdiFailPoint { Bitmap, MemoryDc };
void FailNextGdiCreations(GdiFailPoint point, int count);

// When FALSE, reading DEFAULT_PALETTE's entries yields nothing (a display whose system palette
// cannot be read). TRUE by default.
void SetDefaultPaletteReadable(BOOL readable);
// A palette display (RASTERCAPS has RC_PALETTE). FALSE by default.
void SetPaletteDisplay(BOOL palette);

// Pixel readout: rows top first, 3 bytes per pixel, no padding.
enum class PixelOrder { RGB, BGR };
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelOrder order = PixelOrder::RGB;
  uint8_t* data = nullptr;  // width * height * 3 bytes, owned by the image
  PixelImage() = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;
  PixelImage(PixelImage&& other) noexcept;
  PixelImage& operator=(PixelImage&& other) noexcept;
  ~PixelImage();
  COLORREF At(int x, int y) const;  // CLR_INVALID outside
};
// The window's whole rectangle as it shows on its top-level surface (children included), or the
// screen: the background with every visible top-level window on it in z-order. FALSE for a bad
// window or a size that cannot be allocated.
BOOL ReadWindowPixels(HWND window, PixelOrder order, PixelImage* out);
BOOL ReadScreenPixels(PixelOrder order, PixelImage* out);
// A bitmap's pixels (a monochrome bitmap reads black and white). FALSE for a bad handle.
BOOL ReadBitmapPixels(HBITMAP bitmap, PixelOrder order, PixelImage* out);
// One pixel of the screen as composed by ReadScreenPixels (CLR_INVALID outside).
COLORREF GetScreenPixel(int x, int y);

}  // namespace qel
