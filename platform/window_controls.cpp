// The built-in controls: push button, check box, radio button, group box, static text and
// progress bar. They draw plainly in the system colours with the font they were given (WM_SETFONT).
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window_internal.h"

namespace qel::win {
namespace {

// BM_GETSTATE masks this bit out, so callers don't see it. It is kept apart from BST_PUSHED
// because the mouse and BM_SETSTATE press the button too.
constexpr UINT kSpaceHeld = 0x1000;  // private state bit: Space went down on this button

// The kind is a number in the low style bits, not a set of flags, so compare it with ==.
// BS_AUTOCHECKBOX (3) contains the bit of BS_CHECKBOX (2).
UINT Type(const Window* w) { return w->style & BS_TYPEMASK; }

bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE || t == BS_RADIOBUTTON ||
         t == BS_AUTORADIOBUTTON;
}

// Draws a one-pixel edge, tl on the top and left, br on the right and bottom. The first two strips
// stop a pixel short, so the top-right and bottom-left corners belong to br: at width 10 the top
// covers x 0 to 8 and the right edge x 9.
void Draw3d(HDC dc, RECT r, int tl, int br) {
  HBRUSH a = SysColorBrush(tl), b = SysColorBrush(br);
  RECT e;
  e = {r.left, r.top, r.right - 1, r.top + 1};
  FillRect(dc, &e, a);
  e = {r.left, r.top, r.left + 1, r.bottom - 1};
  FillRect(dc, &e, a);
  e = {r.right - 1, r.top, r.right, r.bottom};
  FillRect(dc, &e, b);
  e = {r.left, r.bottom - 1, r.right, r.bottom};
  FillRect(dc, &e, b);
}

UINT DrawState(const Window* w) {
  UINT s = 0;
  if (w->buttonState & BST_PUSHED) s |= ODS_SELECTED;
  if (GetFocus() == w->hwnd) s |= ODS_FOCUS;
  if (w->style & WS_DISABLED) s |= ODS_DISABLED;
  // The low two bits hold one value from 0 to 2. Indeterminate (2) is therefore not reported as
  // checked.
  if ((w->buttonState & 3) == BST_CHECKED) s |= ODS_CHECKED;
  return s;
}

// Lets the parent do the drawing. The structure lives on this stack frame, so the parent may use
// the pointer only while it handles WM_DRAWITEM. Without a parent nothing is drawn.
void OwnerDraw(HWND h, HDC dc, UINT action) {
  Window* w = Find(h);
  if (w == nullptr) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = w->id;
  dis.itemAction = action;
  dis.itemState = DrawState(w);
  dis.hwndItem = h;
  dis.hDC = dc;
  GetClientRect(h, &dis.rcItem);
  HWND parent = GetParent(h);
  if (parent != 0) SendMessageA(parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
}

// Draws at once through its own DC instead of invalidating, so that the parent is told ODA_FOCUS
// and not ODA_DRAWENTIRE.
void FocusDraw(HWND h) {
  HDC dc = GetDC(h);
  if (dc == 0) return;
  OwnerDraw(h, dc, ODA_FOCUS);
  ReleaseDC(h, dc);
}

void SetPushed(HWND h, bool pushed) {
  Window* w = Find(h);
  // Leaving early when nothing changes spares a repaint on each mouse move during a drag.
  if (w == nullptr || ((w->buttonState & BST_PUSHED) != 0) == pushed) return;
  if (pushed)
    w->buttonState |= BST_PUSHED;
  else
    w->buttonState &= ~BST_PUSHED;
  InvalidateRect(h, nullptr, FALSE);
}

void SetCheck(Window* w, WPARAM value) {
  UINT t = Type(w);
  UINT check = BST_UNCHECKED;
  // Kinds without a third state fall through to the next test, so the value 2 simply checks them.
  if (value == BST_INDETERMINATE && (t == BS_3STATE || t == BS_AUTO3STATE))
    check = BST_INDETERMINATE;
  else if (value != 0)
    check = BST_CHECKED;  // any other nonzero value ticks the box
  if ((w->buttonState & 3) != check) {
    // Swaps only the low two bits; the pushed, focus and Space bits live in the same field and
    // must survive.
    w->buttonState = (w->buttonState & ~3u) | check;
    InvalidateRect(w->hwnd, nullptr, TRUE);
  }
}

// Updates the automatic kinds first and tells the parent afterwards, so a BN_CLICKED handler that
// sends BM_GETCHECK reads the new state. The plain check and radio kinds keep their state until
// someone sends BM_SETCHECK.
void Clicked(HWND h) {
  Window* w = Find(h);
  if (w == nullptr) return;
  UINT t = Type(w);
  if (t == BS_AUTOCHECKBOX) {
    SetCheck(w, (w->buttonState & 3) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  } else if (t == BS_AUTO3STATE) {
    // Cycles unchecked, checked, indeterminate: 0 to 1, 1 to 2, and (2 + 1) % 3 back to 0.
    SetCheck(w, ((w->buttonState & 3) + 1) % 3);
  } else if (t == BS_AUTORADIOBUTTON) {
    if (Window* p = Find(w->parent)) {
      // The group runs from the nearest WS_GROUP sibling at or before this one to the next.
      const std::vector<HWND>& kids = p->children;
      // If the button isn't in the list, pos equals kids.size() and both loops below do nothing.
      size_t pos = static_cast<size_t>(std::find(kids.begin(), kids.end(), h) - kids.begin());
      size_t begin = pos;
      while (begin > 0 && begin < kids.size() && !(Find(kids[begin])->style & WS_GROUP)) --begin;
      // With siblings A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks begin from 2 back to
      // 0; this loop then covers A, B and C and stops at D.
      for (size_t i = begin; i < kids.size(); ++i) {
        Window* cw = Find(kids[i]);
        // The start itself may carry WS_GROUP, so only a later one ends the group.
        if (i > begin && (cw->style & WS_GROUP)) break;
        if (kids[i] != h && Type(cw) == BS_AUTORADIOBUTTON) SetCheck(cw, BST_UNCHECKED);
      }
    }
    SetCheck(w, BST_CHECKED);
  }
  HWND parent = GetParent(h);
  // WM_COMMAND carries the control id in the low word of wParam and the notification code in the
  // high word.
  if (parent != 0 && IsWindow(h))
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), static_cast<LPARAM>(h));
}

void PaintButton(HWND h, HDC dc) {
  Window* w = Find(h);
  RECT r;
  GetClientRect(h, &r);
  UINT t = Type(w);
  HWND parent = GetParent(h);
  // These defaults come before WM_CTLCOLORBTN so that the parent can change the DC's colours. The
  // grey for a disabled button is set after it and so wins over the parent's choice.
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  HBRUSH back = parent != 0 ? static_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORBTN, dc, static_cast<LPARAM>(h))) : 0;
  if (back == 0) back = SysColorBrush(COLOR_BTNFACE);
  bool disabled = (w->style & WS_DISABLED) != 0;
  bool focused = GetFocus() == h;
  if (w->font != 0) SelectObject(dc, w->font);
  SetBkMode(dc, TRANSPARENT);
  if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  if (IsCheckType(t)) {
    FillRect(dc, &r, back);
    int box = 13;
    // Centres the box vertically: in a control 20 high, (20 - 13) / 2 puts it at 3 to 16.
    RECT b{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
    Draw3d(dc, b, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    // Two nested edges shrink the 13-pixel box to a 9-pixel interior, and the mark inside it is a
    // 5-pixel square. Check boxes and radio buttons share this look.
    RECT inner = b;
    InflateRect(&inner, -1, -1);
    Draw3d(dc, inner, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    InflateRect(&inner, -1, -1);
    FillRect(dc, &inner, SysColorBrush(disabled ? COLOR_BTNFACE : COLOR_WINDOW));
    UINT check = w->buttonState & 3;
    if (check != BST_UNCHECKED) {
      RECT mark = inner;
      InflateRect(&mark, -2, -2);
      FillRect(dc, &mark, SysColorBrush(check == BST_INDETERMINATE ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT));
    }
    RECT text{box + 4, 0, r.right, r.bottom};
    DrawTextA(dc, w->text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (focused) {
      // DT_CALCRECT measures without drawing and shrinks the rectangle to the text, so the focus
      // frame hugs the label. A label too long for the control has its frame cut at the right
      // edge.
      RECT extent = text;
      DrawTextA(dc, w->text.c_str(), -1, &extent, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
      RECT fr{box + 3, text.top, std::min<LONG>(r.right, extent.right + 1), r.bottom};
      DrawFocusRect(dc, &fr);
    }
    return;
  }
  if (t == BS_GROUPBOX) {
    FillRect(dc, &r, back);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The frame starts at half the text height so that the caption sits across its top line: with
    // a height of 16, the line is at 8.
    RECT f{0, tm.tmHeight / 2, r.right, r.bottom};
    Draw3d(dc, f, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    RECT text{8, 0, r.right, tm.tmHeight};
    // Opaque text paints over the stretch of frame line behind the caption, which would otherwise
    // run through the letters.
    SetBkMode(dc, OPAQUE);
    DrawTextA(dc, w->text.c_str(), -1, &text, DT_LEFT | DT_SINGLELINE);
    return;
  }
  // push buttons
  FillRect(dc, &r, SysColorBrush(COLOR_BTNFACE));
  bool pushed = (w->buttonState & BST_PUSHED) != 0;
  RECT f = r;
  // The default button, or a plain one with the focus, gets an extra outer frame; the other edges
  // then move in by one pixel.
  if (t == BS_DEFPUSHBUTTON || (focused && t == BS_PUSHBUTTON)) {
    FrameRect(dc, &f, SysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&f, -1, -1);
  }
  if (pushed) {
    FrameRect(dc, &f, SysColorBrush(COLOR_BTNSHADOW));
  } else {
    Draw3d(dc, f, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
    InflateRect(&f, -1, -1);
    Draw3d(dc, f, COLOR_3DLIGHT, COLOR_BTNSHADOW);
  }
  RECT text = r;
  // Moving the label by one pixel along with the flat frame makes the button look pressed.
  if (pushed) OffsetRect(&text, 1, 1);
  DrawTextA(dc, w->text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (focused) {
    RECT fr = r;
    InflateRect(&fr, -4, -4);
    DrawFocusRect(dc, &fr);
  }
}

}  // namespace

// A mouse click spans several messages: button down takes focus and capture, moves press or lift
// the button as the pointer enters or leaves, and button up clicks if it is still pressed. Space
// follows a shorter path through WM_KEYDOWN and WM_KEYUP. Both end in Clicked.
LRESULT ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(h);
  if (w == nullptr) return 0;
  UINT t = Type(w);
  switch (message) {
    // Dialog keyboard handling asks this to tell default buttons, radio buttons and mere
    // decoration apart.
    case WM_GETDLGCODE:
      switch (t) {
        case BS_PUSHBUTTON:
          return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
          return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
          return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
          return DLGC_STATIC;
        default:
          return DLGC_BUTTON;
      }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (t == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // SetFocus sends messages whose handlers may destroy this button, so the handle is tested
      // here and w is looked up again after SetCapture before it is used.
      if (!IsWindow(h)) return 0;
      SetCapture(h);
      if ((w = Find(h)) == nullptr) return 0;
      w->tracking = true;
      SetPushed(h, true);
      return 0;
    case WM_MOUSEMOVE:
      // Capture may have gone elsewhere since the press; moves then no longer change the look.
      if (w->tracking && GetCapture() == h) {
        RECT r;
        GetClientRect(h, &r);
        SetPushed(h, PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      // Both flags are copied before they are cleared, since the click test below needs the state
      // as it was at release.
      bool pushed = (w->buttonState & BST_PUSHED) != 0;
      bool tracking = w->tracking;
      w->tracking = false;
      SetPushed(h, false);
      // Only the button's own capture is let go: a handler may have passed it on already.
      if (GetCapture() == h) ReleaseCapture();
      RECT r;
      GetClientRect(h, &r);
      // Clicked comes last because the parent's handler may destroy the button; w must not be used
      // after it.
      if (tracking && pushed && PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) Clicked(h);
      return 0;
    }
    case WM_KEYDOWN:
      // A held key repeats WM_KEYDOWN; the held bit lets only the first one press the button.
      if (wParam == VK_SPACE && t != BS_GROUPBOX && !(w->buttonState & kSpaceHeld)) {
        w->buttonState |= kSpaceHeld;
        SetPushed(h, true);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && (w->buttonState & kSpaceHeld)) {
        // The press is undone before Clicked runs, so the parent's handler finds the button
        // already up.
        w->buttonState &= ~kSpaceHeld;
        SetPushed(h, false);
        Clicked(h);
      }
      return 0;
    case WM_SETFOCUS:
      w->buttonState |= BST_FOCUS;
      if (t == BS_OWNERDRAW)
        FocusDraw(h);
      else
        InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      w->buttonState &= ~BST_FOCUS;
      // Losing the focus cancels a Space press. Otherwise a later key-up could still click.
      if (w->buttonState & kSpaceHeld) {
        w->buttonState &= ~kSpaceHeld;
        SetPushed(h, false);
      }
      if (t == BS_OWNERDRAW)
        FocusDraw(h);
      else
        InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case BM_GETCHECK:
      return w->buttonState & 3;
    case BM_SETCHECK:
      SetCheck(w, wParam);
      return 0;
    case BM_GETSTATE:
      return w->buttonState & (3 | BST_PUSHED | BST_FOCUS);
    case BM_SETSTATE:
      SetPushed(h, wParam != 0);
      return 0;
    case BM_SETSTYLE:
      // Replaces only the low word, where the button kind lives. WS_VISIBLE, WS_DISABLED and the
      // other window styles in the high word stay as they are.
      w->style = (w->style & 0xFFFF0000u) | (static_cast<DWORD>(wParam) & 0xFFFF);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_CLICK: {
      RECT r;
      GetClientRect(h, &r);
      // The simulated click goes through the same two mouse messages as a real one, so it also
      // moves the focus. The centre point makes the hit test at button up succeed.
      LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
      SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, centre);
      SendMessageA(h, WM_LBUTTONUP, 0, centre);
      return 0;
    }
    // Claims the background is done, as painting fills the whole client area anyway; erasing first
    // would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc != 0) {
        if (t == BS_OWNERDRAW)
          OwnerDraw(h, dc, ODA_DRAWENTIRE);
        else
          PaintButton(h, dc);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    default:
      return DefWindowProcA(h, message, wParam, lParam);
  }
}

LRESULT StaticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(h);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCHITTEST:
      // Hit testing passes through to the window underneath, so a label doesn't swallow mouse
      // clicks.
      return HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc != 0) {
        RECT r;
        GetClientRect(h, &r);
        if (w->font != 0) SelectObject(dc, w->font);
        // As with buttons, the parent may override these colours through WM_CTLCOLORSTATIC, but
        // disabled grey is set later and wins.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        HWND parent = GetParent(h);
        HBRUSH back =
            parent != 0 ? static_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC, dc, static_cast<LPARAM>(h))) : 0;
        if (back == 0) back = SysColorBrush(COLOR_BTNFACE);
        FillRect(dc, &r, back);
        if (w->style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        UINT align = w->style & 0x3;
        UINT format = align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // DT_VCENTER works only together with DT_SINGLELINE, so centred text gives up wrapping.
        if (w->style & SS_CENTERIMAGE)
          format |= DT_SINGLELINE | DT_VCENTER;
        else
          format |= DT_WORDBREAK;
        DrawTextA(dc, w->text.c_str(), -1, &r, format);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    default:
      return DefWindowProcA(h, message, wParam, lParam);
  }
}

LRESULT ProgressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(h);
  if (w == nullptr) return 0;
  // The limits may arrive in reverse order, and std::clamp requires low <= high, hence min and
  // max. Taking 64 bits lets callers pass sums that would overflow an int.
  auto clampPos = [w](int64_t p) {
    return static_cast<int>(
        std::clamp<int64_t>(p, std::min(w->rangeLow, w->rangeHigh), std::max(w->rangeLow, w->rangeHigh)));
  };
  // Returns the position from before the change, which is the result the PBM messages owe their
  // sender.
  auto setPos = [&](int64_t p) {
    int old = w->position;
    w->position = clampPos(p);
    if (old != w->position) InvalidateRect(h, nullptr, FALSE);
    return static_cast<LRESULT>(old);
  };
  switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // Packed before the fields are overwritten. Each limit is cut to 16 bits, so a wide range
      // set by PBM_SETRANGE32 doesn't come back whole.
      LRESULT old = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w->rangeLow), static_cast<WORD>(w->rangeHigh)));
      if (message == PBM_SETRANGE) {
        w->rangeLow = LOWORD(static_cast<uintptr_t>(lParam));
        w->rangeHigh = HIWORD(static_cast<uintptr_t>(lParam));
      } else {
        w->rangeLow = static_cast<int>(static_cast<intptr_t>(wParam));
        w->rangeHigh = static_cast<int>(lParam);
      }
      // Keeps the position inside the new range: at 80, a change to 0..50 pulls it to 50.
      w->position = clampPos(w->position);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE:
      return wParam ? w->rangeLow : w->rangeHigh;
    case PBM_SETPOS:
      return setPos(static_cast<int>(static_cast<intptr_t>(wParam)));
    case PBM_DELTAPOS:
      // Widened before adding, so a huge delta stops at the range limit instead of wrapping round.
      return setPos(int64_t{w->position} + static_cast<int>(static_cast<intptr_t>(wParam)));
    case PBM_SETSTEP: {
      int old = w->step;
      w->step = static_cast<int>(static_cast<intptr_t>(wParam));
      return old;
    }
    case PBM_STEPIT: {
      int64_t next = int64_t{w->position} + w->step;
      // Stepping past the top starts again from the low end with the excess: in 0..100 at 95 with
      // step 10, 105 becomes 5. A negative step isn't wrapped; setPos stops it at the lower limit.
      if (next > std::max(w->rangeLow, w->rangeHigh)) next = w->rangeLow + (next - std::max(w->rangeLow, w->rangeHigh));
      return setPos(next);
    }
    case PBM_GETPOS:
      return w->position;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc != 0) {
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, SysColorBrush(COLOR_BTNFACE));
        int64_t span = int64_t{w->rangeHigh} - w->rangeLow;
        // An empty or reversed range draws no bar, which also keeps the division below from
        // dividing by zero.
        if (span > 0) {
          // Multiplies before dividing to keep the fraction: range 50..150, position 75 and width
          // 200 give 25 * 200 / 100 = 50 pixels.
          int64_t filled = (int64_t{w->position} - w->rangeLow) * r.right / span;
          RECT bar{0, 0, static_cast<LONG>(std::clamp<int64_t>(filled, 0, r.right)), r.bottom};
          FillRect(dc, &bar, SysColorBrush(COLOR_HIGHLIGHT));
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(h, message, wParam, lParam);
  }
}

}  // namespace qel::win
