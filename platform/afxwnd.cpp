// Window objects: attaching, subclassing, creation and message routing.
#include <algorithm>
#include <cstdio>

#include "platform/afx_internal.h"
#include "platform/window_internal.h"

using namespace qel::afx;

// ---- windows ----------------------------------------------------------------------------------

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  char name[96];
  std::snprintf(name, sizeof name, "Afx:%x:%x:%x:%x", classStyle, cursor, background, icon);
  HandleMaps& m = TheHandleMaps();
  auto it = m.classNames.find(name);
  if (it != m.classNames.end()) return it->c_str();
  WNDCLASSA wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  if (!RegisterClassA(&wc)) {
    WNDCLASSA existing;
    if (!GetClassInfoA(0, name, &existing)) return nullptr;
  }
  return m.classNames.insert(name).first->c_str();
}

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandlePermanent(window);
  if (w == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  CurrentMessage saved = g_current;
  g_current = {window, message, wParam, lParam};
  LRESULT r = w->WindowProc(message, wParam, lParam);  // `w` may be gone after this
  g_current = saved;
  return r;
}

CWnd::~CWnd() {
  if (m_hWnd != 0 && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
  if (m_hWnd != 0) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  auto& m = TheHandleMaps().windows;
  auto it = m.find(window);
  return it == m.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND window) {
  if (window == 0 || !IsWindow(window)) return nullptr;
  if (CWnd* w = FromHandlePermanent(window)) return w;
  EnsureObserver();
  HandleMaps& m = TheHandleMaps();
  auto it = m.tempWindows.find(window);
  if (it != m.tempWindows.end()) return it->second.get();
  auto t = std::make_unique<CWnd>();
  t->m_hWnd = window;
  CWnd* raw = t.get();
  m.tempWindows[window] = std::move(t);
  return raw;
}

BOOL CWnd::Attach(HWND window) {
  if (window == 0 || m_hWnd != 0 || FromHandlePermanent(window) != nullptr) return FALSE;
  EnsureObserver();
  m_hWnd = window;
  TheHandleMaps().windows[window] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h != 0) {
    auto it = TheHandleMaps().windows.find(h);
    if (it != TheHandleMaps().windows.end() && it->second == this) TheHandleMaps().windows.erase(it);
  }
  m_hWnd = 0;
  return h;
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (!IsWindow(window) || !Attach(window)) return FALSE;
  PreSubclassWindow();
  m_pfnSuper =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control != 0 && SubclassWindow(control);
}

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
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : 0, static_cast<HMENU>(id), param);
}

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
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  g_creating = this;
  qel::win::SetCreateHook(&HookCreate);
  HWND h = CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                           cs.cy, cs.hwndParent, cs.hMenu, 0, cs.lpCreateParams);
  bool hooked = g_creating == nullptr;
  g_creating = nullptr;
  qel::win::SetCreateHook(nullptr);
  if (!hooked) PostNcDestroy();  // the window never reached this object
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

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c != 0;) {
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

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetStyle();
  DWORD next = (style & ~remove) | add;
  if (next == style) return FALSE;
  SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
  if (flags != 0)
    ::SetWindowPos(m_hWnd, 0, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CWnd::GetWindowText(CString& text) const {
  int n = GetWindowTextLength();
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
  buffer.resize(static_cast<size_t>(n));
  text = CString(buffer);
}

void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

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

void CWnd::CenterWindow(CWnd* alternate) {
  const bool child = (GetStyle() & WS_CHILD) != 0;
  const HWND parent = child ? ::GetParent(m_hWnd) : 0;
  HWND around = alternate != nullptr ? alternate->m_hWnd : 0;
  if (alternate == nullptr && !child) {
    around = ::GetWindow(m_hWnd, GW_OWNER);
    if (around == 0)
      if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->m_hWnd != m_hWnd) around = main->m_hWnd;
  }
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT area = screen;  // in the coordinates the window is placed in
  if (child && around == 0) {
    ::GetClientRect(parent, &area);
  } else if (around != 0 && IsWindow(around) && (child || ::IsWindowVisible(around))) {
    ::GetWindowRect(around, &area);
    if (child) ::MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&area), 2);
  }
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  if (!child) {
    // On the screen, its top-left corner first when it is larger.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - w));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - h));
  }
  ::SetWindowPos(m_hWnd, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) {
  return ::RedrawWindow(m_hWnd, rect, region != nullptr ? region->m_hObject : 0, flags);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) {
  if (dc == nullptr) return 0;
  HDC h = dc->m_hDC;
  HandleMaps& m = TheHandleMaps();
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
void CWnd::SetFont(CFont* font, BOOL redraw) { SendMessage(WM_SETFONT, font != nullptr ? font->m_hObject : 0, redraw); }

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_CREATE:
      r = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
      break;
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_NCDESTROY:
      OnNcDestroy();
      break;
    case WM_PAINT:
      OnPaint();
      break;
    case WM_ERASEBKGND:
      r = OnEraseBkgnd(CDC::FromHandle(static_cast<HDC>(wParam)));
      break;
    case WM_SETFOCUS:
      OnSetFocus(FromHandle(static_cast<HWND>(wParam)));
      break;
    case WM_KILLFOCUS:
      OnKillFocus(FromHandle(static_cast<HWND>(wParam)));
      break;
    case WM_GETDLGCODE:
      r = OnGetDlgCode();
      break;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_KEYUP:
      OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_CHAR:
      OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_LBUTTONDOWN:
      OnLButtonDown(static_cast<UINT>(wParam), point);
      break;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<UINT>(wParam), point);
      break;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(static_cast<UINT>(wParam), point);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(static_cast<UINT>(wParam), point);
      break;
    case WM_SYSCOLORCHANGE:
      OnSysColorChange();
      break;
    case WM_CAPTURECHANGED:
      OnCaptureChanged(FromHandle(static_cast<HWND>(lParam)));
      break;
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
      if (!OnCommand(wParam, lParam)) return FALSE;
      break;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_MOVE:
      OnMove(point.x, point.y);
      break;
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      break;
    case WM_CLOSE:
      OnClose();
      break;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wParam), FromHandle(static_cast<HWND>(lParam)), HIWORD(wParam));
      break;
    case WM_ENABLE:
      OnEnable(static_cast<BOOL>(wParam));
      break;
    default:
      return FALSE;
  }
  *result = r;
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(g_current.message, g_current.wParam, g_current.lParam); }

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
void CWnd::OnSysColorChange() {
  // The system tells top-level windows only; they pass it on to their controls.
  if (GetAncestor(m_hWnd, GA_PARENT) == 0) SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, TRUE);
  Default();
}
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return static_cast<HBRUSH>(Default()); }

void CWnd::OnDrawItem(int idCtl, LPDRAWITEMSTRUCT dis) {
  if (dis != nullptr) {
    CWnd* child = FromHandlePermanent(dis->hwndItem);
    if (child != nullptr &&
        child->OnChildNotify(WM_DRAWITEM, static_cast<WPARAM>(idCtl), reinterpret_cast<LPARAM>(dis), nullptr))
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
