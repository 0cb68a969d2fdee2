// Pixel readout of windows and the composed screen.
#include <new>

#include "platform/gdi_internal.h"

using namespace qel::win::gdi;

namespace qel {

// The source gives up its buffer, since two images holding the same pointer would both delete it.
// It is left empty, and At then answers CLR_INVALID.
PixelImage::PixelImage(PixelImage&& other) noexcept
    : width(other.width), height(other.height), order(other.order), data(other.data) {
  other.data = nullptr;
  other.width = other.height = 0;
}

// The self test matters because the old buffer is freed before the new one is taken over: without
// it, an image assigned to itself would lose its pixels.
PixelImage& PixelImage::operator=(PixelImage&& other) noexcept {
  if (this != &other) {
    delete[] data;
    width = other.width;
    height = other.height;
    order = other.order;
    data = other.data;
    other.data = nullptr;
    other.width = other.height = 0;
  }
  return *this;
}

PixelImage::~PixelImage() { delete[] data; }

// Pixels are three bytes each with no padding between rows: in an image 10 wide, (2, 1) starts at
// byte (1 * 10 + 2) * 3 = 36. The result is a COLORREF whichever byte order the image has, and
// CLR_INVALID for an empty image or a point outside it.
COLORREF PixelImage::At(int x, int y) const {
  if (data == nullptr || x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const uint8_t* p = data + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return order == PixelOrder::RGB ? RGB(p[0], p[1], p[2]) : RGB(p[2], p[1], p[0]);
}

namespace {
// Copies the rectangle of `source` at (sx, sy) into an image of `dest` size at (dx, dy).
void Blit(std::vector<COLORREF>& dest, int dw, int dh, const win::Surface& source, RECT from, int dx, int dy) {
  // Only the part of `from` inside the source is read, but target positions count from its
  // unclipped corner: with from.left = -5 and dx = 0, source column 0 lands in column 5.
  // Destination pixels without a source keep their value.
  RECT bounds{0, 0, source.width, source.height};
  RECT r;
  if (!IntersectRect(&r, &from, &bounds)) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    LONG ty = y - from.top + dy;
    if (ty < 0 || ty >= dh) continue;
    for (LONG x = r.left; x < r.right; ++x) {
      LONG tx = x - from.left + dx;
      if (tx < 0 || tx >= dw) continue;
      dest[static_cast<size_t>(ty) * static_cast<size_t>(dw) + static_cast<size_t>(tx)] =
          source.pixels[static_cast<size_t>(y) * static_cast<size_t>(source.width) + static_cast<size_t>(x)];
    }
  }
}

// px must hold at least w * h entries. On success *out drops its former buffer and owns the new
// one; on FALSE it is untouched.
BOOL ToImage(const std::vector<COLORREF>& px, int w, int h, PixelOrder order, PixelImage* out) {
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The extra byte keeps the request above zero for an image without pixels.
  uint8_t* data = new (std::nothrow) uint8_t[n * 3 + 1];
  if (data == nullptr) return FALSE;
  for (size_t i = 0; i < n; ++i) {
    COLORREF c = px[i];
    uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    data[i * 3 + 0] = order == PixelOrder::RGB ? r : b;
    data[i * 3 + 1] = g;
    data[i * 3 + 2] = order == PixelOrder::RGB ? b : r;
  }
  PixelImage img;
  img.width = w;
  img.height = h;
  img.order = order;
  img.data = data;
  *out = std::move(img);
  return TRUE;
}

// The list is walked from its last entry to its first, so the first entry is painted last and ends
// up on top. The painting goes into a copy, which leaves the desktop's own pixels as they were.
std::vector<COLORREF> ComposeScreen(int& w, int& h) {
  auto desk = Desktop();
  w = desk->width;
  h = desk->height;
  std::vector<COLORREF> px = desk->pixels;
  const std::vector<HWND>& z = win::ZOrder();
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    win::Window* top = win::Find(*it);
    if (top == nullptr || !(top->style & WS_VISIBLE) || !top->surface) continue;
    RECT sr = win::ScreenRect(top);
    Blit(px, w, h, *top->surface, RECT{0, 0, top->surface->width, top->surface->height}, sr.left, sr.top);
  }
  return px;
}
}  // namespace

// Pixels come from the root window's surface, cut to the rectangle that WindowInSurface gives for
// this window. Any part of that rectangle outside the surface stays 0.
BOOL ReadWindowPixels(HWND window, PixelOrder order, PixelImage* out) {
  win::Window* w = win::Find(window);
  if (w == nullptr || out == nullptr) return FALSE;
  win::Window* root = win::Root(w);
  if (!root->surface) return FALSE;
  RECT r = win::WindowInSurface(w);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (!win::SizeFits(width, height)) return FALSE;
  std::vector<COLORREF> px(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  Blit(px, width, height, *root->surface, r, 0, 0);
  return ToImage(px, width, height, order, out);
}

BOOL ReadScreenPixels(PixelOrder order, PixelImage* out) {
  if (out == nullptr) return FALSE;
  int w, h;
  std::vector<COLORREF> px = ComposeScreen(w, h);
  return ToImage(px, w, h, order, out);
}

BOOL ReadBitmapPixels(HBITMAP bitmap, PixelOrder order, PixelImage* out) {
  GdiObject* o = Obj(bitmap, ObjKind::Bitmap);
  if (o == nullptr || out == nullptr || !o->surface) return FALSE;
  return ToImage(o->surface->pixels, o->surface->width, o->surface->height, order, out);
}

// Walks the z-order forwards and stops at the first visible window whose surface covers the point,
// which is the one ComposeScreen paints last there. No composed copy is needed, and the desktop
// answers only when no window does.
COLORREF GetScreenPixel(int x, int y) {
  const std::vector<HWND>& z = win::ZOrder();
  for (HWND hwnd : z) {
    win::Window* top = win::Find(hwnd);
    if (top == nullptr || !(top->style & WS_VISIBLE) || !top->surface) continue;
    RECT sr = win::ScreenRect(top);
    LONG lx = x - sr.left, ly = y - sr.top;
    if (lx >= 0 && ly >= 0 && lx < top->surface->width && ly < top->surface->height)
      return top->surface
          ->pixels[static_cast<size_t>(ly) * static_cast<size_t>(top->surface->width) + static_cast<size_t>(lx)];
  }
  auto desk = Desktop();
  if (x < 0 || y < 0 || x >= desk->width || y >= desk->height) return CLR_INVALID;
  return desk->pixels[static_cast<size_t>(y) * static_cast<size_t>(desk->width) + static_cast<size_t>(x)];
}

}  // namespace qel
