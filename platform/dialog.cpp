#include <strings.h>

#include <algorithm>
#include <vector>

#include "platform/afxstate.h"
#include "platform/dialogtemplate.h"
#include "platform/gdi.h"
#include "platform/message.h"
#include "platform/msgbox.h"
#include "platform/resource.h"
#include "platform/textrender.h"
#include "platform/window_internal.h"

namespace {

using qel::win::Find;
using qel::win::Window;

// Null in either hook selects the built-in route: FindDialogResource for templates,
// AfxGetResourceHandle for the handle.
DialogTemplateLookup g_lookup = nullptr;
ResourceHandleSource g_handleSource = nullptr;

// Tests the window's own style bits, not those of its parents; a stale handle is refused. Tab
// moves ask for WS_TABSTOP, while arrow moves and focus restoring do not.
bool Focusable(HWND h, bool needTabStop) {
  Window* w = Find(h);
  if (w == nullptr || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
  return !needTabStop || (w->style & WS_TABSTOP);
}

// Climbs the parent links from h, so a focused grandchild counts as the direct child that contains
// it. The result is 0 for the dialog itself and for windows outside it.
HWND DirectChild(HWND dialog, HWND h) {
  for (Window* w = Find(h); w != nullptr; w = Find(w->parent))
    if (w->parent == dialog) return w->hwnd;
  return 0;
}

}  // namespace

DialogTemplateLookup SetDialogTemplateLookup(DialogTemplateLookup lookup) {
  DialogTemplateLookup old = g_lookup;
  g_lookup = lookup;
  return old;
}

ResourceHandleSource SetResourceHandleSource(ResourceHandleSource source) {
  ResourceHandleSource old = g_handleSource;
  g_handleSource = source;
  return old;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id) {
  return g_lookup != nullptr ? g_lookup(instance, id) : FindDialogResource(instance, id);
}

HINSTANCE CurrentResourceHandle() { return g_handleSource != nullptr ? g_handleSource() : AfxGetResourceHandle(); }

// The low word is the horizontal unit, the high word the vertical one.
LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(8, 16)); }

// Horizontal dialog units are quarters of the base width and vertical ones eighths of the base
// height. Each edge is scaled by itself, so controls that share an edge in dialog units share it
// in pixels too.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsWindow(dialog) || rect == nullptr) return FALSE;
  rect->left = MulDiv(rect->left, kDialogBaseUnitX, 4);
  rect->right = MulDiv(rect->right, kDialogBaseUnitX, 4);
  rect->top = MulDiv(rect->top, kDialogBaseUnitY, 8);
  rect->bottom = MulDiv(rect->bottom, kDialogBaseUnitY, 8);
  return TRUE;
}

// The search begins after the control and wraps, trying the control itself last: from index 2 of 4
// the order is 3, 0, 1, 2. A control of 0, or one outside the dialog, starts at the first child,
// or at the last when going backwards.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  Window* d = Find(dialog);
  if (d == nullptr) return 0;
  // A copy, because reversing the list in place would change the dialog's own child order.
  std::vector<HWND> kids = d->children;
  if (kids.empty()) return 0;
  if (previous) std::reverse(kids.begin(), kids.end());
  HWND start = DirectChild(dialog, control);
  auto it = std::find(kids.begin(), kids.end(), start);
  size_t n = kids.size();
  size_t first = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin()) + 1;
  for (size_t k = 0; k < n; ++k) {
    HWND c = kids[(first + k) % n];
    if (Focusable(c, true)) return c;
  }
  return start != 0 ? start : 0;
}

// A group runs from a child with WS_GROUP up to, but not including, the next such child. Moves
// wrap inside that run and ignore WS_TABSTOP.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  Window* d = Find(dialog);
  HWND start = DirectChild(dialog, control);
  if (d == nullptr || start == 0) return 0;
  const std::vector<HWND>& kids = d->children;
  size_t pos = static_cast<size_t>(std::find(kids.begin(), kids.end(), start) - kids.begin());
  size_t begin = pos;
  while (begin > 0 && !(Find(kids[begin])->style & WS_GROUP)) --begin;
  size_t end = pos + 1;
  while (end < kids.size() && !(Find(kids[end])->style & WS_GROUP)) ++end;
  size_t n = end - begin;
  for (size_t k = 1; k <= n; ++k) {
    // With begin 2, pos 4 and n 3, a forward step gives 2 + (2 + 1) % 3 = 2, the start of the
    // group. Going backwards, n is added before k is taken off so that the unsigned value cannot
    // drop below zero.
    size_t i = previous ? begin + (pos - begin + n - k) % n : begin + (pos - begin + k) % n;
    if (Focusable(kids[i], false)) return kids[i];
  }
  return start;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (c == 0) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
  if (dialog == nullptr || (dialog->itemCount > 0 && dialog->items == nullptr)) return 0;
  DWORD style = dialog->style;
  DWORD exStyle = dialog->exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  RECT r{dialog->x, dialog->y, dialog->x + dialog->cx, dialog->y + dialog->cy};
  r.left = MulDiv(r.left, kDialogBaseUnitX, 4);
  r.right = MulDiv(r.right, kDialogBaseUnitX, 4);
  r.top = MulDiv(r.top, kDialogBaseUnitY, 8);
  r.bottom = MulDiv(r.bottom, kDialogBaseUnitY, 8);
  RECT in = qel::win::NonClientInsetsFor(style, exStyle);
  int width = (r.right - r.left) + in.left + in.right;
  int height = (r.bottom - r.top) + in.top + in.bottom;
  int x = r.left, y = r.top;
  if (style & WS_CHILD) {
    // child dialogs sit in the parent's client area as given
  } else if (style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (parent != 0) {
    POINT o{0, 0};
    ClientToScreen(GetAncestor(parent, GA_ROOT), &o);
    x += o.x;
    y += o.y;
  }
  HWND h = CreateWindowExA(exStyle, kDialogClass, dialog->caption, style & ~WS_VISIBLE, x, y, width, height, parent, 0,
                           instance, reinterpret_cast<LPVOID>(initParam));
  if (h == 0) return 0;
  Window* w = Find(h);
  w->isDialog = true;
  w->dlgProc = proc;
  // The layout's base units are those of the template's font at 8 points; the stand-in face is
  // sized to have the same base units, so that text fitted to the template fits here too.
  int points = dialog->pointSize != 0 ? dialog->pointSize : 8;
  int em = MulDiv(qel::text::EmForBaseUnits(kDialogBaseUnitX, kDialogBaseUnitY), points, 8);
  w->dialogFont = CreateFontA(-em, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0,
                              dialog->fontName != nullptr ? dialog->fontName : "MS Sans Serif");
  SendMessageA(h, WM_SETFONT, static_cast<WPARAM>(w->dialogFont), FALSE);
  for (size_t i = 0; i < dialog->itemCount; ++i) {
    const DialogItemTemplate& item = dialog->items[i];
    RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(h, &ir);
    UINT id = item.id == -1 ? 0xFFFFu : static_cast<UINT>(item.id);
    HWND c = CreateWindowExA(item.exStyle, item.className, item.text, item.style | WS_CHILD, ir.left, ir.top,
                             ir.right - ir.left, ir.bottom - ir.top, h, static_cast<HMENU>(id), instance, nullptr);
    if (c == 0 || !Find(h)) {
      DestroyWindow(h);
      return 0;
    }
    if (Window* dw = Find(h)) {
      SendMessageA(c, WM_SETFONT, static_cast<WPARAM>(dw->dialogFont), FALSE);
      if (item.className != nullptr && strcasecmp(item.className, kButtonClass) == 0 &&
          (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        dw->defaultId = id;
    }
  }
  HWND first = GetNextDlgTabItem(h, 0, FALSE);
  LRESULT setFocus = SendMessageA(h, WM_INITDIALOG, static_cast<WPARAM>(first), initParam);
  if (!Find(h)) return 0;
  if (setFocus && first != 0 && IsWindow(first)) SetFocus(first);
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return IsWindow(h) ? h : 0;
}

// Returns -1 when the dialog cannot be created, otherwise the result of the modal loop. The owner
// is the root of parent, so passing a child window still blocks its whole top-level window.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
  HWND owner = parent != 0 ? GetAncestor(parent, GA_ROOT) : 0;
  HWND h = CreateDialogIndirectParamA(instance, dialog, parent, proc, initParam);
  if (h == 0) return -1;
  // EnableWindow returns nonzero for a window that was already disabled. The flag is therefore set
  // only when this call did the disabling, and an owner disabled by someone else stays that way.
  bool disabled = owner != 0 && IsWindowEnabled(owner) && !EnableWindow(owner, FALSE);
  if (Window* w = Find(h)) w->modal = true;
  if (!IsWindowVisible(h)) ShowWindow(h, SW_SHOW);
  INT_PTR result = qel::RunModalLoop(h);
  // The owner is enabled before the dialog goes, so that activation has an enabled window to
  // return to.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(h)) DestroyWindow(h);
  if (owner != 0 && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

// Only records the outcome; a modal dialog is destroyed by DialogBoxIndirectParamA after its loop.
// A modeless one is hidden and stays alive until it is destroyed elsewhere.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = Find(dialog);
  if (w == nullptr || !w->isDialog) return FALSE;
  w->dialogEnded = true;
  w->dialogResult = result;
  if (!w->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (msg == nullptr || !IsWindow(dialog) || msg->hwnd == 0) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    UINT vk = static_cast<UINT>(msg->wParam);
    LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS))) {
      switch (vk) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          if (HWND next = GetNextDlgGroupItem(dialog, GetFocus(), vk == VK_LEFT || vk == VK_UP)) SetFocus(next);
          return TRUE;
        case VK_RETURN: {
          UINT id = IDOK;
          LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
          if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID) id = LOWORD(static_cast<uintptr_t>(def));
          HWND focus = GetFocus();
          if (focus != 0 && (code & DLGC_DEFPUSHBUTTON || code & DLGC_UNDEFPUSHBUTTON)) id = GetDlgCtrlID(focus);
          HWND ctl = GetDlgItem(dialog, static_cast<int>(id));
          if (ctl == 0 || IsWindowEnabled(ctl))
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(ctl));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND ctl = GetDlgItem(dialog, IDCANCEL);
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(ctl));
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(dialog);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_ERASEBKGND: {
      HBRUSH b = static_cast<HBRUSH>(SendMessageA(dialog, WM_CTLCOLORDLG, wParam, static_cast<LPARAM>(dialog)));
      if (b == 0) b = GetSysColorBrush(COLOR_BTNFACE);
      RECT r;
      GetClientRect(dialog, &r);
      FillRect(static_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel == 0 || IsWindowEnabled(cancel))
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !qel::win::ActivatingForFocus()) {
        HWND focus = GetFocus();
        if (focus == 0 || !IsChild(dialog, focus)) {
          HWND target = w->lastFocus != 0 && IsChild(dialog, w->lastFocus) && Focusable(w->lastFocus, false)
                            ? w->lastFocus
                            : GetNextDlgTabItem(dialog, 0, FALSE);
          SetFocus(target != 0 ? target : dialog);
        }
      }
      return 0;
    case WM_SETFOCUS: {
      HWND target = w->lastFocus != 0 && IsChild(dialog, w->lastFocus) && Focusable(w->lastFocus, false)
                        ? w->lastFocus
                        : GetNextDlgTabItem(dialog, 0, FALSE);
      if (target != 0) SetFocus(target);
      return 0;
    }
    case WM_GETFONT:
      return static_cast<LRESULT>(w->dialogFont);
    case DM_GETDEFID:
      return w->defaultId != 0 ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w->defaultId), DC_HASDEFID)) : 0;
    case DM_SETDEFID:
      w->defaultId = static_cast<UINT>(wParam);
      return TRUE;
    case WM_NCDESTROY:
      if (w->dialogFont != 0) {
        DeleteObject(w->dialogFont);
        w->dialogFont = 0;
      }
      return 0;
    default:
      return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

LRESULT qel::win::DialogClassProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(h);
  if (w != nullptr && w->dlgProc != nullptr) {
    INT_PTR handled = w->dlgProc(h, message, wParam, lParam);
    if (handled) {
      switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
          return handled;
        default:
          w = Find(h);
          return w != nullptr ? w->msgResult : 0;
      }
    }
  }
  return DefDlgProcA(h, message, wParam, lParam);
}
