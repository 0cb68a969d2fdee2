// Shared internals of the window layer (window, message, dialog and drawing code). Not for use
// outside platform/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"

namespace qel::win {

// Pixels in COLORREF form (0x00BBGGRR), rows top first.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<COLORREF> pixels;
  // Allocates width x height filled with `fill`; false when the size is negative or too large.
  bool Resize(int32_t w, int32_t h, COLORREF fill);
};

// Largest window or bitmap side and area the layer allocates.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{1} << 26;
bool SizeFits(int64_t w, int64_t h);

struct Window {
  HWND hwnd = 0;
  std::string className;
  WNDPROC proc = nullptr;
  WNDPROC classProc = nullptr;
  UINT classStyle = 0;
  HBRUSH classBrush = 0;
  HINSTANCE instance = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT id = 0;
  HWND parent = 0;             // WS_CHILD windows
  HWND owner = 0;              // top-level windows
  std::vector<HWND> children;  // creation order
  RECT rect{0, 0, 0, 0};       // relative to the parent's client area, else screen
  std::string text;
  HFONT font = 0;
  LONG_PTR userData = 0;
  LONG_PTR msgResult = 0;

  std::shared_ptr<Surface> surface;  // top-level windows
  bool hasUpdate = false;
  RECT update{0, 0, 0, 0};  // client coordinates
  bool erase = false;
  bool destroying = false;
  bool created = false;
  bool ncDirty = false;  // the frame and caption need painting
  HWND lastFocus = 0;    // top-level windows

  // dialogs
  bool isDialog = false;
  bool dialogEnded = false;
  bool modal = false;
  INT_PTR dialogResult = 0;
  DLGPROC dlgProc = nullptr;
  HFONT dialogFont = 0;
  UINT defaultId = 0;

  // built-in controls
  UINT buttonState = 0;
  bool tracking = false;
  int rangeLow = 0;
  int rangeHigh = 100;
  int position = 0;
  int step = 10;
};

Window* Find(HWND hwnd);
// The top-level window at the root of the parent chain (the window itself when top-level).
Window* Root(Window* w);
// Frame thickness and caption height of a window's non-client area.
RECT NonClientInsets(const Window* w);
// The window's rectangle in screen coordinates and its client origin in screen coordinates.
RECT ScreenRect(const Window* w);
POINT ClientOrigin(const Window* w);
// The client area in coordinates of the top-level surface.
RECT ClientInSurface(const Window* w);
RECT WindowInSurface(const Window* w);
// Rectangles (surface coordinates) the window may paint: its area clipped by all ancestors'
// client areas, less its children when it has WS_CLIPCHILDREN and less earlier siblings when
// it has WS_CLIPSIBLINGS.
std::vector<RECT> VisibleRects(const Window* w, bool client);
// Top-level windows, topmost first.
const std::vector<HWND>& ZOrder();
// All live windows' handles, for walks.
std::vector<HWND> AllWindows();

// Subtracts `cut` from every rectangle of `rects`.
void SubtractRect(std::vector<RECT>& rects, const RECT& cut);
void IntersectRects(std::vector<RECT>& rects, const RECT& with);

// Drawing helpers shared with the controls.
void FillSurfaceRect(HDC dc, const RECT& r, COLORREF colour);
// The stock brush of a system colour; it follows the colour table.
HBRUSH SysColorBrush(int index);
void PaintNonClient(Window* w);

// Built-in window procedures.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogClassProc(HWND, UINT, WPARAM, LPARAM);
void RegisterBuiltinClasses();

// Input state kept by the script runner.
void SetKeyDown(UINT vk, bool down);
POINT& CursorPos();

// Called by DestroyWindow for every window as it goes (after WM_NCDESTROY).
using DestroyObserver = void (*)(HWND);
void AddDestroyObserver(DestroyObserver observer);

// Called once for the next window CreateWindowExA makes, before its first message (the
// framework attaches its window object there).
using CreateHook = void (*)(HWND);
void SetCreateHook(CreateHook hook);

// Set while SetFocus activates a window, so that activation does not move the focus itself.
bool ActivatingForFocus();
// The deepest window under a screen point; disabled windows too when `skipDisabled` is false.
HWND HitWindow(POINT screen, bool skipDisabled);
RECT NonClientInsetsFor(DWORD style, DWORD exStyle);

// The window a GDI window DC draws on is gone: its DCs stop drawing.
void ForgetWindowDcs(HWND hwnd);

}  // namespace qel::win
