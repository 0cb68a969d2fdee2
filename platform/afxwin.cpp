/*
 * Wraps windows, drawing objects and device contexts in C++ objects, tied to their handles by the
 * maps in M(). Attached objects sit in the permanent maps; FromHandle makes temporary, map-owned
 * wrappers for other handles. CreateEx and CreateIndirect park the object in g_creating,
 * HookCreate attaches it and installs AfxWndProc, and messages then run through WindowProc and
 * OnWndMsg to a handler, whose Default() replays g_current to the previous procedure. OnNcDestroy
 * undoes the tie. These globals are neither thread-local nor locked, so windows and wrappers
 * belong on one thread.
 */
#include "platform/afxwin.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/window_internal.h"

// ---- run-time classes -------------------------------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Walks the m_pBaseClass chain starting at this class itself, so a class counts as derived from
// itself. CPen against CObject takes three steps: CPen, CGdiObject, CObject. A null base matches
// nothing and gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
  return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CColorDialog, CDialog)

void CRect::NormalizeRect() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

// ---- maps of handles to objects ---------------------------------------------------------------

namespace {

// The plain-pointer maps do not own their objects: an attached object removes its own entry in
// Detach. The unique_ptr maps own the temporary wrappers, so callers must not delete what
// FromHandle returns.
struct Maps {
  std::map<HWND, CWnd*> windows;                    // attached objects
  std::map<HWND, std::unique_ptr<CWnd>> tempWindows;  // FromHandle of foreign windows
  std::vector<std::unique_ptr<CWnd>> deadTempWindows;
  std::map<HGDIOBJ, CGdiObject*> objects;
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> tempObjects;
  std::map<HDC, CDC*> dcs;
  std::map<HDC, std::unique_ptr<CDC>> tempDcs;
  // AfxRegisterWndClass hands out c_str() of these strings. Set elements do not move on insertion,
  // so the pointers stay good as more classes are added.
  std::set<std::string> classNames;
  int waitDepth = 0;
  HCURSOR savedCursor = 0;
  ColorDialogHandler colorHandler;
  // CColorDialog passes this array by address, so a custom colour written through one dialog is
  // there for the next.
  COLORREF customColours[16];
  Maps() { std::fill(std::begin(customColours), std::end(customColours), RGB(255, 255, 255)); }
};

Maps& M() {
  static Maps* maps = new Maps;  // objects may be destroyed during static destruction
  return *maps;
}

// The message being handled, for Default().
struct CurrentMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
// One slot for all windows, not a stack: AfxWndProc saves the old value in a local and puts it
// back, which is what makes nested messages work.
CurrentMessage g_current;

// The object waiting for its window. HookCreate clears it, so a value still set after the create
// call tells the creator that the hook did not run.
CWnd* g_creating = nullptr;

}  // namespace

struct CWndAccess {
  static void SetSuper(CWnd* w, WNDPROC p) { w->m_pfnSuper = p; }
};

namespace {

// Destroy observer: drops the handle from both window maps, so that a later window given the same
// handle value is not mistaken for the old one.
void OnWindowGone(HWND hwnd) {
  Maps& m = M();
  m.windows.erase(hwnd);
  auto it = m.tempWindows.find(hwnd);
  if (it != m.tempWindows.end()) {
    // Kept a while: a handler may still hold the pointer it was given.
    it->second->m_hWnd = 0;
    // Since the handle is already zero, the wrapper's destructor will touch no window when this
    // list finally frees it.
    m.deadTempWindows.push_back(std::move(it->second));
    m.tempWindows.erase(it);
    // The 65th entry sets off the trim: the oldest 32 wrappers are freed and 33 stay.
    if (m.deadTempWindows.size() > 64)
      m.deadTempWindows.erase(m.deadTempWindows.begin(), m.deadTempWindows.begin() + 32);
  }
}

// Attach and FromHandle call this before they add a window to a map, so entries do not exist
// without the observer that removes them.
void EnsureObserver() {
  static bool done = false;
  if (!done) {
    done = true;
    qel::win::AddDestroyObserver(&OnWindowGone);
  }
}

// Runs during window creation and ties the waiting object to the first window reported. Attach
// comes before the procedure is swapped, because AfxWndProc finds the object through the map;
// PreSubclassWindow still sees the window with its class procedure.
void HookCreate(HWND hwnd) {
  CWnd* w = g_creating;
  // Cleared before any other call, so windows made from here on, such as a dialog's controls, find
  // nothing waiting and pass through the hook untouched.
  g_creating = nullptr;
  if (w == nullptr) return;
  w->Attach(hwnd);
  w->PreSubclassWindow();
  WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  CWndAccess::SetSuper(w, old);  // the object's DefWindowProc reaches the class procedure
}

// Sweeps out wrappers whose handle the system no longer knows (type 0). It does nothing below 256
// entries, which keeps the common lookup cheap. Detach must come before erase: it empties the
// wrapper, so the destructor has no stale handle to delete.
template <typename Map>
void PurgeDeadGdi(Map& temps) {
  if (temps.size() < 256) return;
  for (auto it = temps.begin(); it != temps.end();) {
    if (GetObjectType(it->first) == 0) {
      it->second->Detach();
      it = temps.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// ---- wait cursor ------------------------------------------------------------------------------

void CCmdTarget::BeginWaitCursor() {
  Maps& m = M();
  HCURSOR wait = LoadCursorA(0, IDC_WAIT);
  HCURSOR old = SetCursor(wait);
  // Only the outermost call keeps the old cursor; a nested call would save the wait cursor itself.
  // Two Begins and two Ends take the depth through 1, 2, 1, 0, and the saved cursor returns at the
  // last step.
  if (m.waitDepth++ == 0) m.savedCursor = old;
}

void CCmdTarget::EndWaitCursor() {
  Maps& m = M();
  // An End without a Begin is ignored, so the depth cannot go negative.
  if (m.waitDepth == 0) return;
  // The arrow stands in when there was no cursor to save.
  if (--m.waitDepth == 0) SetCursor(m.savedCursor != 0 ? m.savedCursor : LoadCursorA(0, IDC_ARROW));
}

void CCmdTarget::RestoreWaitCursor() {
  if (M().waitDepth > 0) SetCursor(LoadCursorA(0, IDC_WAIT));
}

// The temporary CCmdTarget is just a way to the shared depth in M(), so nested CWaitCursor objects
// count together and each one's destructor undoes its own constructor.
CWaitCursor::CWaitCursor() { CCmdTarget().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { CCmdTarget().EndWaitCursor(); }
void CWaitCursor::Restore() { CCmdTarget().RestoreWaitCursor(); }

int qel::WaitCursorDepth() { return M().waitDepth; }

// ---- drawing objects --------------------------------------------------------------------------

CGdiObject::~CGdiObject() { DeleteObject(); }

// An object holds one handle at a time and takes ownership of it. DeleteObject or Detach must
// empty the object before another handle can be attached; the Create methods below end here and
// follow the same rule.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (object == 0 || m_hObject != 0) return FALSE;
  m_hObject = object;
  M().objects[object] = this;
  return TRUE;
}

// Hands the handle back to the caller, who then owns it. The map entry goes only if it names this
// object, because a temporary wrapper may carry a handle that another object has registered.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h != 0) {
    auto it = M().objects.find(h);
    if (it != M().objects.end() && it->second == this) M().objects.erase(it);
  }
  m_hObject = 0;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == 0) return FALSE;
  HGDIOBJ h = m_hObject;
  // When the system refuses, the object keeps both its handle and its map entry.
  if (!::DeleteObject(h)) return FALSE;
  Detach();
  return TRUE;
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }

// Looks for an attached object first, then for an existing wrapper, and only then makes one, so
// the same handle gives the same pointer while its entry lasts. Null and unknown handle types give
// nullptr. The sweep runs just before an insertion, when a wrapper for a dead handle may be freed.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (object == 0) return nullptr;
  Maps& m = M();
  auto it = m.objects.find(object);
  if (it != m.objects.end()) return it->second;
  auto t = m.tempObjects.find(object);
  if (t != m.tempObjects.end()) return t->second.get();
  PurgeDeadGdi(m.tempObjects);
  std::unique_ptr<CGdiObject> o;
  // The class has to match the real object type, since the CDC::SelectObject overloads cast the
  // result to CPen, CBrush, CBitmap or CFont without a check.
  switch (GetObjectType(object)) {
    case OBJ_PEN: o = std::make_unique<CPen>(); break;
    case OBJ_BRUSH: o = std::make_unique<CBrush>(); break;
    case OBJ_BITMAP: o = std::make_unique<CBitmap>(); break;
    case OBJ_PAL: o = std::make_unique<CPalette>(); break;
    case OBJ_FONT: o = std::make_unique<CFont>(); break;
    case OBJ_REGION: o = std::make_unique<CRgn>(); break;
    default: return nullptr;
  }
  o->m_hObject = object;  // not in the permanent map, never deleted by the wrapper
  CGdiObject* raw = o.get();
  m.tempObjects[object] = std::move(o);
  return raw;
}

CPen::CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
BOOL CPen::CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }

CBrush::CBrush(COLORREF colour) { CreateSolidBrush(colour); }
BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
BOOL CBrush::CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : 0, width, height));
}
int CBitmap::GetBitmap(BITMAP* bitmap) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bitmap); }

BOOL CPalette::CreatePalette(const LOGPALETTE* palette) { return Attach(::CreatePalette(palette)); }
// With a null buffer and a count of 0, GetPaletteEntries copies nothing and returns the size of
// the palette.
int CPalette::GetEntryCount() const { return static_cast<int>(::GetPaletteEntries(m_hObject, 0, 0, nullptr)); }
UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
  return ::GetPaletteEntries(m_hObject, start, count, entries);
}
UINT CPalette::SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries) {
  return ::SetPaletteEntries(m_hObject, start, count, entries);
}
UINT CPalette::GetNearestPaletteIndex(COLORREF colour) const { return ::GetNearestPaletteIndex(m_hObject, colour); }

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
  return Attach(::CreateRectRgn(left, top, right, bottom));
}

// ---- device contexts --------------------------------------------------------------------------

CDC::~CDC() {
  // Deletes memory contexts only. A context taken from a window has to go back through ReleaseDC
  // or EndPaint, which the derived classes do in their own destructors; those have already emptied
  // the object by the time this runs.
  if (m_hDC != 0) {
    HDC h = Detach();
    if (GetObjectType(h) == OBJ_MEMDC) ::DeleteDC(h);
  }
}

BOOL CDC::Attach(HDC dc) {
  if (dc == 0 || m_hDC != 0) return FALSE;
  m_hDC = dc;
  M().dcs[dc] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h != 0) {
    auto it = M().dcs.find(h);
    if (it != M().dcs.end() && it->second == this) M().dcs.erase(it);
  }
  m_hDC = 0;
  return h;
}

// Follows the same order as CGdiObject::FromHandle: attached object, existing wrapper, new
// wrapper. No type check is needed because there is just one class to make.
CDC* CDC::FromHandle(HDC dc) {
  if (dc == 0) return nullptr;
  Maps& m = M();
  auto it = m.dcs.find(dc);
  if (it != m.dcs.end()) return it->second;
  auto t = m.tempDcs.find(dc);
  if (t != m.tempDcs.end()) return t->second.get();
  PurgeDeadGdi(m.tempDcs);
  auto o = std::make_unique<CDC>();
  o->m_hDC = dc;
  CDC* raw = o.get();
  m.tempDcs[dc] = std::move(o);
  return raw;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : 0)); }

BOOL CDC::DeleteDC() {
  if (m_hDC == 0) return FALSE;
  HDC h = Detach();
  return ::DeleteDC(h);
}

// Returns the pen selected before, as its attached object or a temporary wrapper, for the caller
// to select again later. The overloads for brush, bitmap, font and general object work alike; a
// null argument is passed on as handle 0.
CPen* CDC::SelectObject(CPen* pen) {
  return static_cast<CPen*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pen != nullptr ? pen->m_hObject : 0)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return static_cast<CBrush*>(CGdiObject::FromHandle(::SelectObject(m_hDC, brush != nullptr ? brush->m_hObject : 0)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return static_cast<CBitmap*>(
      CGdiObject::FromHandle(::SelectObject(m_hDC, bitmap != nullptr ? bitmap->m_hObject : 0)));
}
CFont* CDC::SelectObject(CFont* font) {
  return static_cast<CFont*>(CGdiObject::FromHandle(::SelectObject(m_hDC, font != nullptr ? font->m_hObject : 0)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object != nullptr ? object->m_hObject : 0));
}
// Unlike the other overloads this sets the clip region and returns the region's complexity code,
// not the previous object. A null region removes the clipping.
int CDC::SelectObject(CRgn* region) { return ::SelectClipRgn(m_hDC, region != nullptr ? region->m_hObject : 0); }
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index)));
}
CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  return CPalette::FromHandle(::SelectPalette(m_hDC, palette != nullptr ? palette->m_hObject : 0, forceBackground));
}
UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }

// Fills without creating a brush: an opaque text call with no characters paints just the
// background. The context keeps the new background colour afterwards, which later opaque text will
// show.
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  ::SetBkColor(m_hDC, colour);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

// A negative extent means the rectangle lies to the left of x or above y, so the edges are
// swapped: x 10 with cx -1 fills column 9. Draw3dRect depends on this.
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  RECT r{x, y, x + cx, y + cy};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  FillSolidRect(&r, colour);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : 0); }
void CDC::FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : 0); }

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

// Draws a frame one pixel thick. For a 10 by 5 rectangle at 0,0 the top row covers x 0 to 8 and
// the left column y 0 to 3; then the right column fills x 9 and the bottom row y 4 at full length.
// The top right and bottom left corners therefore take the bottomRight colour.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : 0, sx, sy, rop);
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text, count, &s);
  return CSize(s);
}

// The window must not be null here, as it is read directly. BeginPaint also validates the update
// region, so this belongs in paint handling.
CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  // Emptying the object first keeps the base destructor away from a context that EndPaint is about
  // to end.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

// A null window gives handle 0, for which GetDC returns the context of the whole screen.
CClientDC::CClientDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : 0) { Attach(::GetDC(m_hWnd)); }
// Detach is evaluated as an argument, so the object is already empty when the context is released
// and the base destructor finds nothing to do.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : 0) {
  Attach(::GetWindowDC(m_hWnd));
}
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

// ---- windows ----------------------------------------------------------------------------------

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  char name[96];
  // The name is made from the arguments, so equal arguments share one class: style 3 with the rest
  // 0 gives "Afx:3:0:0:0", and a second call returns the stored name without registering again.
  std::snprintf(name, sizeof name, "Afx:%x:%x:%x:%x", classStyle, cursor, background, icon);
  Maps& m = M();
  auto it = m.classNames.find(name);
  if (it != m.classNames.end()) return it->c_str();
  WNDCLASSA wc{};
  wc.style = classStyle;
  // The class itself gets the default procedure. HookCreate puts AfxWndProc on each window made
  // for an object, and this one becomes the object's m_pfnSuper.
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  // A failed registration is acceptable if the class turns out to exist already; otherwise the
  // caller gets nullptr.
  if (!RegisterClassA(&wc)) {
    WNDCLASSA existing;
    if (!GetClassInfoA(0, name, &existing)) return nullptr;
  }
  return m.classNames.insert(name).first->c_str();
}

// Entry point for the windows that have an object. A window that lost its object through a bare
// Detach may still arrive here and gets the default handling.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandlePermanent(window);
  if (w == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  // A handler that sends a message re-enters this function. Without the save and restore, a
  // Default() call after that send would replay the inner message in place of the outer one.
  CurrentMessage saved = g_current;
  g_current = {window, message, wParam, lParam};
  LRESULT r = w->WindowProc(message, wParam, lParam);  // `w` may be gone after this
  g_current = saved;
  return r;
}

CWnd::~CWnd() {
  // The test against the permanent map is what separates an owner from a temporary wrapper: a
  // wrapper goes away without destroying the window. Overrides in derived classes are no longer
  // reached from here, so a class that needs them during destruction must destroy its window
  // earlier.
  if (m_hWnd != 0 && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  // OnNcDestroy normally clears the handle during the call above; this covers wrappers and windows
  // that were already gone.
  if (m_hWnd != 0) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  auto& m = M().windows;
  auto it = m.find(window);
  return it == m.end() ? nullptr : it->second;
}

// Gives nullptr for a null or dead handle. An attached object wins over a wrapper, so a wrapper
// made before the window was attached is passed over from then on. A wrapper's pointer should not
// be kept, because it is retired with the window.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == 0 || !IsWindow(window)) return nullptr;
  if (CWnd* w = FromHandlePermanent(window)) return w;
  EnsureObserver();
  Maps& m = M();
  auto it = m.tempWindows.find(window);
  if (it != m.tempWindows.end()) return it->second.get();
  auto t = std::make_unique<CWnd>();
  t->m_hWnd = window;
  CWnd* raw = t.get();
  m.tempWindows[window] = std::move(t);
  return raw;
}

// Keeps the pairing one to one: it refuses a null handle, an object that already has a window, and
// a window that already has an object. It does not change the window procedure, so no messages
// arrive through this alone.
BOOL CWnd::Attach(HWND window) {
  if (window == 0 || m_hWnd != 0 || FromHandlePermanent(window) != nullptr) return FALSE;
  EnsureObserver();
  m_hWnd = window;
  M().windows[window] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h != 0) {
    auto it = M().windows.find(h);
    if (it != M().windows.end() && it->second == this) M().windows.erase(it);
  }
  m_hWnd = 0;
  return h;
}

// Takes over an existing window. It must be attached before the procedure changes, or AfxWndProc
// would not find the object; the old procedure is kept in m_pfnSuper so that unhandled messages
// still reach the control.
BOOL CWnd::SubclassWindow(HWND window) {
  if (!IsWindow(window) || !Attach(window)) return FALSE;
  PreSubclassWindow();
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != 0 && SubclassWindow(control);
}

// Puts the old procedure back before detaching, so messages skip AfxWndProc from then on. The
// window lives on and its handle is returned to the caller.
HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == 0) return 0;
  if (m_pfnSuper != nullptr) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID param) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  // The rectangle becomes a position and a size, and the id travels in the menu argument, which
  // the system reads as the control id for child windows.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : 0, static_cast<HMENU>(id), param);
}

// Creates the window and ties it to this object. Every failure after the first check leads to
// PostNcDestroy exactly once, here or through OnNcDestroy, so an override that deletes the object
// works on failure too. A caller using such an override must not touch the object after FALSE.
BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd != 0) return FALSE;
  CREATESTRUCT cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className != nullptr ? className : AfxRegisterWndClass(0);
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.lpCreateParams = param;
  // The override may edit cs, which is why the create call below reads its fields and not the
  // parameters. Returning FALSE cancels the creation.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  g_creating = this;
  qel::win::SetCreateHook(&HookCreate);
  HWND h = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                           cs.cy, cs.hwndParent, cs.hMenu, 0, cs.lpCreateParams);
  // Must be read before the reset on the next line. If the hook did run, the object has seen its
  // messages and OnNcDestroy calls PostNcDestroy.
  bool hooked = g_creating == nullptr;
  g_creating = nullptr;
  qel::win::SetCreateHook(nullptr);
  if (!hooked) PostNcDestroy();  // the window never reached this object
  // Reads just the local handle, since the object may have deleted itself by now.
  return h != 0;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == 0) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

// Sends to each child in sibling order and, with deep set, goes down through a child's own
// children before moving to the next sibling.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c != 0;) {
    // The next sibling is fetched before sending, because the handler may destroy the child; the
    // IsWindow test below guards the descent for the same reason.
    HWND next = ::GetWindow(c, GW_HWNDNEXT);
    ::SendMessageA(c, message, wParam, lParam);
    if (deep && IsWindow(c))
      if (CWnd* w = FromHandle(c)) w->SendMessageToDescendants(message, wParam, lParam, TRUE);
    c = next;
  }
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(GetAncestor(m_hWnd, GA_ROOT)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  return FromHandle(::GetNextDlgTabItem(m_hWnd, control != nullptr ? control->m_hWnd : 0, previous));
}
BOOL CWnd::IsChild(const CWnd* window) const { return window != nullptr && ::IsChild(m_hWnd, window->m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }

// Bits to add win over bits to remove: style 5, remove 4, add 2 gives 3. FALSE means that the
// style was already as asked and nothing was called.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetStyle();
  DWORD next = (style & ~remove) | add;
  if (next == style) return FALSE;
  SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
  // The fixed flags keep size, place, order and activation, so the call applies only what the
  // caller asked for, such as a frame change.
  if (flags != 0) ::SetWindowPos(m_hWnd, 0, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CWnd::GetWindowText(CString& text) const {
  int n = GetWindowTextLength();
  // One extra character holds the terminator, and the resize drops it again: for "OK", n is 2 and
  // the buffer starts with 3.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
  buffer.resize(static_cast<size_t>(n));
  text = CString(buffer);
}

// Treats the rectangle as two points, left/top and right/bottom, which relies on the order of the
// fields in RECT. MapWindowPoints for a rectangle does the same with a count of 2.
void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

// A null target means screen coordinates.
void CWnd::MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const {
  ::MapWindowPoints(m_hWnd, to != nullptr ? to->m_hWnd : 0, points, count);
}

void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const {
  ::MapWindowPoints(m_hWnd, to != nullptr ? to->m_hWnd : 0, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : 0, x, y, width, height, flags);
}

// Centres over the alternate window, else over the parent, else on the screen. With an area from 0
// to 800 and a width of 200, x is 300; a window wider than the area gets a start left of it, as
// there is no clamping.
void CWnd::CenterWindow(CWnd* alternate) {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HWND around = alternate != nullptr ? alternate->m_hWnd : ::GetParent(m_hWnd);
  if (around != 0 && IsWindow(around)) ::GetWindowRect(around, &area);
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  // So far x and y are screen coordinates, but a child window is positioned in its parent's client
  // area.
  if (GetAncestor(m_hWnd, GA_PARENT) != 0) {
    POINT p{x, y};
    ::ScreenToClient(GetAncestor(m_hWnd, GA_PARENT), &p);
    x = p.x;
    y = p.y;
  }
  ::SetWindowPos(m_hWnd, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) {
  return ::RedrawWindow(m_hWnd, rect, region != nullptr ? region->m_hObject : 0, flags);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
// Completes GetDC and GetWindowDC. The handle is copied first because a temporary wrapper is freed
// here, after which dc must not be used; its handle is zeroed so that the destructor does nothing.
// An attached object is merely emptied and survives.
int CWnd::ReleaseDC(CDC* dc) {
  if (dc == nullptr) return 0;
  HDC h = dc->m_hDC;
  Maps& m = M();
  auto t = m.tempDcs.find(h);
  if (t != m.tempDcs.end()) {
    t->second->m_hDC = 0;
    m.tempDcs.erase(t);
  } else {
    dc->Detach();
  }
  return ::ReleaseDC(m_hWnd, h);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
CFont* CWnd::GetFont() const { return CFont::FromHandle(static_cast<HFONT>(SendMessage(WM_GETFONT))); }
void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, font != nullptr ? font->m_hObject : 0, redraw);
}

// TRUE moves control contents into members, FALSE moves members into controls. DoDataExchange
// returns nothing, so failure is reported through m_bFailed.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// A FALSE from OnWndMsg means "not handled" and sends the message to the previous procedure.
// Handlers that were reached must call Default() themselves if they want that.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// Unpacks each message into a typed handler call. Handlers without a return value leave the result
// at 0.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  // The macros keep the sign, which matters for a captured mouse left of or above the window. For
  // other messages the point has no meaning and is not used.
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    // The handler's result goes back to the system, where -1 stops the creation.
    case WM_CREATE: r = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); break;
    case WM_DESTROY: OnDestroy(); break;
    case WM_NCDESTROY: OnNcDestroy(); break;
    case WM_PAINT: OnPaint(); break;
    case WM_ERASEBKGND: r = OnEraseBkgnd(CDC::FromHandle(static_cast<HDC>(wParam))); break;
    case WM_SETFOCUS: OnSetFocus(FromHandle(static_cast<HWND>(wParam))); break;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(static_cast<HWND>(wParam))); break;
    case WM_GETDLGCODE: r = OnGetDlgCode(); break;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); break;
    case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); break;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); break;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), point); break;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), point); break;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), point); break;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), point); break;
    case WM_SYSCOLORCHANGE: OnSysColorChange(); break;
    case WM_CAPTURECHANGED: OnCaptureChanged(FromHandle(static_cast<HWND>(lParam))); break;
    // Three messages share one handler, told apart by kind; the brush it returns becomes the
    // message result.
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      UINT kind = message == WM_CTLCOLORBTN ? CTLCOLOR_BTN : message == WM_CTLCOLORDLG ? CTLCOLOR_DLG : CTLCOLOR_STATIC;
      r = static_cast<LRESULT>(
          OnCtlColor(CDC::FromHandle(static_cast<HDC>(wParam)), FromHandle(static_cast<HWND>(lParam)), kind));
      break;
    }
    case WM_DRAWITEM:
      OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      r = TRUE;
      break;
    case WM_COMMAND:
      // An unclaimed command is reported as not handled, so it still reaches the previous
      // procedure.
      if (!OnCommand(wParam, lParam)) return FALSE;
      break;
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); break;
    case WM_MOVE: OnMove(point.x, point.y); break;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); break;
    case WM_CLOSE: OnClose(); break;
    case WM_ACTIVATE: OnActivate(LOWORD(wParam), FromHandle(static_cast<HWND>(lParam)), HIWORD(wParam)); break;
    case WM_ENABLE: OnEnable(static_cast<BOOL>(wParam)); break;
    default: return FALSE;
  }
  *result = r;
  return TRUE;
}

// The class or control procedure comes first if one was replaced; DefWindowProcA serves objects
// without one.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Replays the message as it arrived, so changes a handler makes to its own arguments have no
// effect here. It is meaningful only while a message is being handled.
LRESULT CWnd::Default() { return DefWindowProc(g_current.message, g_current.wParam, g_current.lParam); }

// Offers a control's notification to the control's own object first. Menu commands have lParam 0
// and skip this. The permanent map is enough, since a temporary wrapper is a plain CWnd and would
// not claim anything.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (lParam != 0) {
    CWnd* child = FromHandlePermanent(static_cast<HWND>(lParam));
    if (child != nullptr && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  }
  return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }

// Last message of the window, where order matters: the old procedure must see it while m_pfnSuper
// is still set, then the tie is undone, and PostNcDestroy comes at the very end because an
// override may delete the object.
void CWnd::OnNcDestroy() {
  Default();
  HWND h = m_hWnd;
  if (m_pfnSuper != nullptr && IsWindow(h)) SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  PostNcDestroy();
}

void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
// A child has a parent and so fails the test, which stops it from sending the message again to
// windows the deep walk reaches by itself.
void CWnd::OnSysColorChange() {
  // The system tells top-level windows only; they pass it on to their controls.
  if (GetAncestor(m_hWnd, GA_PARENT) == 0) SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, TRUE);
  Default();
}
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return static_cast<HBRUSH>(Default()); }

// The parent receives the draw request but passes it to the control's object; Default() runs only
// if the control did not claim it.
void CWnd::OnDrawItem(int idCtl, LPDRAWITEMSTRUCT dis) {
  if (dis != nullptr) {
    CWnd* child = FromHandlePermanent(dis->hwndItem);
    if (child != nullptr && child->OnChildNotify(WM_DRAWITEM, static_cast<WPARAM>(idCtl), reinterpret_cast<LPARAM>(dis), nullptr))
      return;
  }
  Default();
}

void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }

// ---- controls ---------------------------------------------------------------------------------

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kButtonClass, caption, style, rect, parent, id);
}

// An owner-drawn button shows nothing until a derived class overrides this.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kStaticClass, text, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(kProgressClass, nullptr, style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& low, int& high) const {
  // The flag picks the limit that is returned: TRUE the low one, FALSE the high one.
  low = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE));
  high = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE));
}

// ---- dialogs ----------------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  // A missing control marks the whole exchange as failed, and the 0 result tells the DDX functions
  // to stop.
  HWND h = m_pDlgWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : 0;
  if (h == 0) Fail();
  return h;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (h == 0) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
  else ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(static_cast<UINT>(value)), 0);
}

// Subclasses the control on the first exchange. Later ones, such as the one in OnOK, find the
// handle set and return without counting it as a failure.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd != 0) return;
  HWND h = dx->PrepareCtrl(id);
  if (h == 0) return;
  if (!control.SubclassWindow(h)) dx->Fail();
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // Destroying here, while the object is still a CDialog, lets the dialog's own message handling
  // run; in the CWnd destructor it would be a plain CWnd.
  if (m_hWnd != 0 && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

// Follows the same hook steps as CreateEx. The dialog window claims the object, and no dialog
// procedure is passed because AfxWndProc handles its messages. A null parent leaves the one from
// the constructor in place.
BOOL CDialog::CreateIndirect(const DialogTemplate* dialog, CWnd* parent) {
  if (dialog == nullptr || m_hWnd != 0) return FALSE;
  if (parent != nullptr) m_pParentWnd = parent;
  g_creating = this;
  qel::win::SetCreateHook(&HookCreate);
  HWND h = CreateDialogIndirectParamA(CurrentResourceHandle(), dialog, parent != nullptr ? parent->m_hWnd : 0,
                                      nullptr, 0);
  bool hooked = g_creating == nullptr;
  g_creating = nullptr;
  qel::win::SetCreateHook(nullptr);
  if (!hooked) PostNcDestroy();
  return h != 0;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  const DialogTemplate* t = FindDialogTemplate(CurrentResourceHandle(), templateId);
  return CreateIndirect(t, parent != nullptr ? parent : m_pParentWnd);
}

// Disables the owner, creates the dialog, runs the loop until it ends, then restores the owner and
// destroys the window. Returns -1 if the template is missing or creation fails.
INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = FindDialogTemplate(CurrentResourceHandle(), m_nIDTemplate);
  if (t == nullptr) return -1;
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : 0;
  HWND owner = parent != 0 ? GetAncestor(parent, GA_ROOT) : 0;
  // Only an owner that was enabled is enabled again, so a window already disabled by an outer
  // dialog stays that way.
  bool reenable = owner != 0 && ::IsWindowEnabled(owner);
  if (reenable) ::EnableWindow(owner, FALSE);
  m_nModalResult = -1;
  if (CreateIndirect(t, m_pParentWnd)) {
    HWND self = m_hWnd;
    if (IsWindow(self) && !::IsWindowVisible(self)) ::ShowWindow(self, SW_SHOW);
    m_nModalResult = qel::RunModalLoop(self);
  }
  // Enabled before the dialog goes away, because a disabled window cannot be activated and the
  // system would pick some other window.
  if (reenable && IsWindow(owner)) ::EnableWindow(owner, TRUE);
  // The handle is 0 if the window was already destroyed, as OnNcDestroy clears it.
  if (m_hWnd != 0) {
    ::SetWindowPos(m_hWnd, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DestroyWindow();
  }
  if (owner != 0 && IsWindow(owner)) ::SetActiveWindow(owner);
  return m_nModalResult;
}

// Records the result and ends the modal loop; DoModal destroys the window afterwards.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
  // This first exchange fills the controls from the members and is also where DDX_Control attaches
  // its objects.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A failed exchange keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::NextDlgCtrl() const {
  if (HWND next = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE)) ::SetFocus(next);
}

void CDialog::PrevDlgCtrl() const {
  if (HWND prev = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE)) ::SetFocus(prev);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) ::SetFocus(control->m_hWnd);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_INITDIALOG) {
    *result = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// OK and Cancel are taken before the base class, so those two buttons' objects are not offered the
// click. An override of OnOK or OnCancel is the place to change them.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

// TRUE means that the message served as dialog navigation, such as Tab, and must not be dispatched
// again.
BOOL CDialog::PreTranslateMessage(MSG* msg) { return m_hWnd != 0 && ::IsDialogMessageA(m_hWnd, msg); }

// ---- the colour dialog ------------------------------------------------------------------------

ColorDialogHandler qel::SetColorDialogHandler(ColorDialogHandler handler) {
  // Returns the previous handler so that the caller can put it back.
  ColorDialogHandler old = std::move(M().colorHandler);
  M().colorHandler = std::move(handler);
  return old;
}

BOOL ChooseColorA(CHOOSECOLORA* cc) {
  if (cc == nullptr) return FALSE;
  ColorDialogHandler handler = M().colorHandler;  // a copy: the handler may replace itself
  if (!handler) return FALSE;
  // The handler works on a copy, so cancelling leaves the caller's structure as it was, and on
  // success just the colour is copied back. The custom colour array is shared through its pointer,
  // so changes there remain either way.
  CHOOSECOLORA copy = *cc;
  if (!handler(copy)) return FALSE;
  // Clears the top byte: 0x02112233 becomes 0x00112233, a plain RGB value.
  cc->rgbResult = copy.rgbResult & 0x00FFFFFF;
  return TRUE;
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CDialog(0, parent) {
  m_cc.lStructSize = static_cast<DWORD>(sizeof(CHOOSECOLORA));
  m_cc.Flags = flags;
  m_cc.rgbResult = initial;
  // Black is 0 and does not set the flag, so it is treated like no initial colour unless the
  // caller passes CC_RGBINIT.
  if (initial != 0) m_cc.Flags |= CC_RGBINIT;
  m_cc.lpCustColors = GetSavedCustomColors();
}

// Uses no template and no window of its own: ChooseColorA does the work, and without a handler the
// result is IDCANCEL.
INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : 0;
  return ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}

COLORREF* CColorDialog::GetSavedCustomColors() { return M().customColours; }
