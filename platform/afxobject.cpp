// Run-time classes, the handle maps and the wait cursor.
#include <algorithm>

#include "platform/afx_internal.h"
#include "platform/window_internal.h"

// ---- run-time classes -------------------------------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Compares the addresses of the class records up the chain, so a class counts as derived from
// itself. CPen, for example, is checked as CPen, CGdiObject and then CObject. A null base gives
// FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
  return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

// Each line defines a class's record and its GetRuntimeClass override. The base is stored by
// address, so the order of the lines does not matter.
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
  // Each axis is swapped on its own: (10, 2, 4, 8) becomes (4, 2, 10, 8).
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

// ---- maps of handles to objects ---------------------------------------------------------------

namespace qel::afx {

HandleMaps& TheHandleMaps() {
  static HandleMaps* maps = new HandleMaps;  // objects may be destroyed during static destruction
  return *maps;
}

CurrentMessage g_current;
CWnd* g_creating = nullptr;

namespace {

// An attached object only loses its map entry here; a temporary wrapper is also emptied and
// parked.
void OnWindowGone(HWND hwnd) {
  HandleMaps& m = TheHandleMaps();
  m.windows.erase(hwnd);
  auto it = m.tempWindows.find(hwnd);
  if (it != m.tempWindows.end()) {
    // Kept a while: a handler may still hold the pointer it was given.
    it->second->m_hWnd = 0;
    // The wrapper must be moved out before the erase, which would otherwise destroy it.
    m.deadTempWindows.push_back(std::move(it->second));
    m.tempWindows.erase(it);
    // The 65th parked wrapper pushes out the oldest 32, leaving the newest 33.
    if (m.deadTempWindows.size() > 64)
      m.deadTempWindows.erase(m.deadTempWindows.begin(), m.deadTempWindows.begin() + 32);
  }
}

}  // namespace

void EnsureObserver() {
  static bool done = false;
  if (!done) {
    done = true;
    qel::win::AddDestroyObserver(&OnWindowGone);
  }
}

void HookCreate(HWND hwnd) {
  CWnd* w = g_creating;
  // Cleared before anything else runs, so a window created from within PreSubclassWindow is not
  // bound to the same object.
  g_creating = nullptr;
  if (w == nullptr) return;
  // Attaching precedes PreSubclassWindow so that an override already has its window.
  w->Attach(hwnd);
  w->PreSubclassWindow();
  WNDPROC old =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  CWndAccess::SetSuper(w, old);  // the object's DefWindowProc reaches the class procedure
}

}  // namespace qel::afx

using namespace qel::afx;

// ---- wait cursor ------------------------------------------------------------------------------

void CCmdTarget::BeginWaitCursor() {
  HandleMaps& m = TheHandleMaps();
  HCURSOR wait = LoadCursorA(0, IDC_WAIT);
  HCURSOR old = SetCursor(wait);
  // Only the outermost call saves the cursor; a nested one would save the wait cursor itself.
  if (m.waitDepth++ == 0) m.savedCursor = old;
}

void CCmdTarget::EndWaitCursor() {
  HandleMaps& m = TheHandleMaps();
  // An End without a Begin is ignored, so the depth never drops below zero.
  if (m.waitDepth == 0) return;
  if (--m.waitDepth == 0) SetCursor(m.savedCursor != 0 ? m.savedCursor : LoadCursorA(0, IDC_ARROW));
}

void CCmdTarget::RestoreWaitCursor() {
  if (TheHandleMaps().waitDepth > 0) SetCursor(LoadCursorA(0, IDC_WAIT));
}

// A throwaway target is enough, because the depth and saved cursor live in the shared handle maps;
// these calls therefore nest with direct BeginWaitCursor calls.
CWaitCursor::CWaitCursor() { CCmdTarget().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { CCmdTarget().EndWaitCursor(); }
void CWaitCursor::Restore() { CCmdTarget().RestoreWaitCursor(); }

int qel::WaitCursorDepth() { return TheHandleMaps().waitDepth; }

// ---- the main window --------------------------------------------------------------------------

void qel::SetMainWindow(HWND window) { TheHandleMaps().mainWindow = window; }

CWnd* AfxGetMainWnd() {
  HWND h = TheHandleMaps().mainWindow;
  // The stored handle may outlive its window, hence the IsWindow test.
  return h != 0 && IsWindow(h) ? CWnd::FromHandle(h) : nullptr;
}
