/*
 * Runs a message queue, scripted input and painting for the simulated windows. Retrieval serves
 * posted messages first, then a pending quit, then paint work found by walking the window tree;
 * when nothing is left, GetMessageA and RunModalLoop play the next script step, which may post
 * more. Handlers can destroy windows, so code that needs a window after calling one looks its
 * handle up again. The queue is shared by the whole process and takes no lock, so calls must not
 * overlap between threads.
 */
#include "platform/message.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/gdi.h"
#include "platform/window_internal.h"

namespace {

using qel::win::Find;
using qel::win::Window;

// The quit request is kept apart from the messages so that it comes out after those already
// posted. The time is a counter raised by each post, not a clock.
struct MessageQueue {
  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
  std::deque<qel::InputStep> script;
  DWORD time = 0;
};

// Allocated once and never deleted, so it stays usable while static objects are being destroyed.
MessageQueue& TheMessageQueue() {
  static MessageQueue* q = new MessageQueue;
  return *q;
}

// A window filter also admits that window's children. The range is inclusive, and 0 to 0 means no
// range at all.
bool Matches(const MSG& m, HWND window, UINT min, UINT max) {
  if (window != 0 && m.hwnd != window && !IsChild(window, m.hwnd)) return false;
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

// Pre-order: parents before children; bottom top-level windows first.
Window* FirstNeedingPaint(HWND filter, bool includeNonClient) {
  // The list is reversed twice because the stack pops its last entry first. With A above B in the
  // Z order, tops is B, A, the stack is A, B, and B comes out first.
  std::vector<HWND> tops(qel::win::ZOrder().rbegin(), qel::win::ZOrder().rend());
  std::vector<HWND> stack;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    HWND h = stack.back();
    stack.pop_back();
    Window* w = Find(h);
    // A hidden window hides its whole subtree, as its children are never pushed.
    if (w == nullptr || !(w->style & WS_VISIBLE)) continue;
    // A window outside the filter is still expanded below, since the filter window may be one of
    // its descendants.
    bool inFilter = filter == 0 || h == filter || IsChild(filter, h);
    if (inFilter && (w->hasUpdate || (includeNonClient && w->ncDirty))) return w;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

UINT KeyFlags(bool buttonDown) {
  UINT f = buttonDown ? MK_LBUTTON : 0;
  if (GetKeyState(VK_SHIFT) < 0) f |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) f |= MK_CONTROL;
  return f;
}

// A window counts as disabled when it or any ancestor is; the walk ends when a parent isn't found.
bool Disabled(HWND h) {
  for (Window* w = Find(h); w != nullptr;) {
    if (w->style & WS_DISABLED) return true;
    w = Find(w->parent);
  }
  return false;
}

}  // namespace

// Calls the procedure directly, so the message overtakes everything queued.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr || w->proc == nullptr) return 0;
  return w->proc(window, message, wParam, lParam);
}

// Window 0 is accepted, but DispatchMessageA drops such a message, so the loop that retrieves it
// must handle it. The cursor position is recorded now, not at retrieval.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != 0 && !Find(window)) return FALSE;
  MessageQueue& q = TheMessageQueue();
  MSG m{window, message, wParam, lParam, ++q.time, qel::win::CursorPos()};
  q.messages.push_back(m);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  TheMessageQueue().quit = true;
  TheMessageQueue().quitCode = exitCode;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT remove) {
  if (msg == nullptr) return FALSE;
  MessageQueue& q = TheMessageQueue();
  // Takes the oldest match; messages that don't match keep their place.
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!Matches(*it, window, min, max)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q.messages.erase(it);
    return TRUE;
  }
  // A quit ignores the message range but is held back while a window filter is set.
  if (q.quit && window == 0) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, q.time, qel::win::CursorPos()};
    if (remove & PM_REMOVE) q.quit = false;
    return TRUE;
  }
  if ((min == 0 && max == 0) || (min <= WM_PAINT && max >= WM_PAINT)) {
    // Frames are painted here directly; client areas by WM_PAINT to their windows.
    while (Window* w = FirstNeedingPaint(window, true)) {
      // The loop relies on PaintNonClient clearing ncDirty; otherwise the same window would be
      // found again without end.
      if (w->ncDirty) qel::win::PaintNonClient(w);
      if (w->hasUpdate) {
        *msg = MSG{w->hwnd, WM_PAINT, 0, 0, q.time, qel::win::CursorPos()};
        // The update flag stays set even with PM_REMOVE. It is cleared when the message is
        // dispatched, so a caller that drops WM_PAINT gets it again.
        return TRUE;
      }
    }
  }
  return FALSE;
}

// Instead of blocking, this returns -1 once the script has run out. As -1 is nonzero, a loop must
// test for a result above 0 to end there.
BOOL GetMessageA(MSG* msg, HWND window, UINT min, UINT max) {
  if (msg == nullptr) return -1;
  for (;;) {
    if (PeekMessageA(msg, window, min, max, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
    if (!qel::RunNextInputStep()) return -1;
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  char ch = 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  // Letter key codes are the capitals: 'A' is 65, and without Shift 65 - 65 + 97 gives 'a'. Digits
  // ignore Shift.
  if (vk >= 'A' && vk <= 'Z')
    ch = static_cast<char>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9')
    ch = static_cast<char>(vk);
  else if (vk == VK_SPACE || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK)
    ch = static_cast<char>(vk);
  if (ch == 0) return FALSE;
  MSG c = *msg;
  c.message = WM_CHAR;
  c.wParam = static_cast<unsigned char>(ch);
  // Put at the front so that the character follows its own key-down, ahead of keys already queued.
  TheMessageQueue().messages.push_front(c);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == 0) return 0;
  Window* w = Find(msg->hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A handler that never validates must not be asked to paint forever.
    if (Window* after = Find(msg->hwnd)) {
      // An invalidation made while the handler ran is dropped here as well.
      after->hasUpdate = false;
      after->erase = false;
    }
  }
  return r;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_ERASEBKGND: {
      HBRUSH b = w->classBrush;
      // Small values are a system colour index plus one, which keeps 0 free for "no brush": 16
      // stands for colour 15.
      if (b != 0 && b <= static_cast<HBRUSH>(kSysColorCount)) b = GetSysColorBrush(static_cast<int>(b) - 1);
      if (b == 0) return 0;
      RECT r;
      GetClientRect(window, &r);
      FillRect(static_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_PAINT: {
      // Nothing is drawn; the pair only validates the window.
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETTEXT:
      w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      w->ncDirty = true;
      return TRUE;
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      // Leaves room for the NUL: "Hello" with wParam 4 copies "Hel" and returns 3.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
      w->font = static_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return static_cast<LRESULT>(w->font);
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetBkColor(static_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      SetTextColor(static_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !qel::win::ActivatingForFocus()) {
        HWND focus = GetFocus();
        // Focus already inside the window is left alone. Otherwise it goes back to the remembered
        // window if that is still a child, else to the window itself.
        if (focus == 0 || (focus != window && !IsChild(window, focus))) {
          HWND target = w->lastFocus != 0 && IsChild(window, w->lastFocus) ? w->lastFocus : window;
          SetFocus(target);
        }
      }
      return 0;
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_SYSCOMMAND:
      // The low four bits are reserved for the system and masked off: 0xF063 becomes 0xF060,
      // SC_CLOSE. Going through WM_CLOSE lets the window's own procedure refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

namespace qel {

InputStep MouseDownAt(POINT p) { return InputStep{InputKind::MouseDown, p, 0, {}}; }
InputStep MouseUpAt(POINT p) { return InputStep{InputKind::MouseUp, p, 0, {}}; }
InputStep ClickAt(POINT p) { return InputStep{InputKind::Click, p, 0, {}}; }
InputStep MouseMoveTo(POINT p) { return InputStep{InputKind::MouseMove, p, 0, {}}; }
InputStep KeyDown(UINT vk) { return InputStep{InputKind::KeyDown, {0, 0}, vk, {}}; }
InputStep KeyUp(UINT vk) { return InputStep{InputKind::KeyUp, {0, 0}, vk, {}}; }
InputStep KeyPress(UINT vk) { return InputStep{InputKind::Key, {0, 0}, vk, {}}; }
InputStep CheckStep(std::function<void()> action) { return InputStep{InputKind::Check, {0, 0}, 0, std::move(action)}; }
InputStep RenderStep(std::function<void()> action) {
  return InputStep{InputKind::Render, {0, 0}, 0, std::move(action)};
}

// Replaces any steps still waiting; AppendInput adds to them.
void SetInputScript(std::vector<InputStep> steps) {
  TheMessageQueue().script.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}
void AppendInput(InputStep step) { TheMessageQueue().script.push_back(std::move(step)); }
void ClearInputScript() { TheMessageQueue().script.clear(); }
size_t PendingInputSteps() { return TheMessageQueue().script.size(); }

void PostMouse(UINT message, POINT screen) {
  // Set before posting, because PostMessageA stamps this position into the message. It and the
  // button state change even when no window receives the event.
  win::CursorPos() = screen;
  bool down = message == WM_LBUTTONDOWN;
  if (message == WM_LBUTTONDOWN) win::SetKeyDown(VK_LBUTTON, true);
  if (message == WM_LBUTTONUP) win::SetKeyDown(VK_LBUTTON, false);
  // A capturing window gets the event wherever the cursor is, with no hit test, disabled check or
  // activation.
  HWND target = GetCapture();
  if (target == 0) {
    target = win::HitWindow(screen, false);
    if (target == 0 || Disabled(target)) return;
    if (down) {
      HWND root = GetAncestor(target, GA_ROOT);
      if (root != GetActiveWindow()) SetActiveWindow(root);
    }
  }
  POINT p = screen;
  ScreenToClient(target, &p);
  bool held = GetKeyState(VK_LBUTTON) < 0;
  // Client coordinates go 16 bits each, x low: (10, 20) packs to 0x0014000A. On a button-up the
  // key state is already cleared, so MK_LBUTTON is absent.
  PostMessageA(target, message, KeyFlags(held || down), MAKELPARAM(p.x, p.y));
}

void PostKey(UINT message, UINT vk) {
  win::SetKeyDown(vk, message == WM_KEYDOWN);
  HWND target = GetFocus();
  if (target == 0) target = GetActiveWindow();
  if (target == 0) return;
  // The low 1 is the repeat count; the top two bits of a key-up say that the key was down and is
  // now being released.
  LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1;
  PostMessageA(target, message, vk, flags);
}

BOOL RunNextInputStep() {
  MessageQueue& q = TheMessageQueue();
  if (q.script.empty()) return FALSE;
  // Removed before it runs, since an action may itself add to or clear the script.
  InputStep step = std::move(q.script.front());
  q.script.pop_front();
  switch (step.kind) {
    case InputKind::MouseDown:
      PostMouse(WM_LBUTTONDOWN, step.point);
      break;
    case InputKind::MouseUp:
      PostMouse(WM_LBUTTONUP, step.point);
      break;
    case InputKind::Click:
      // The button-up finds its window after the button-down has been handled.
      PostMouse(WM_LBUTTONDOWN, step.point);
      q.script.push_front(MouseUpAt(step.point));
      break;
    case InputKind::MouseMove:
      PostMouse(WM_MOUSEMOVE, step.point);
      break;
    case InputKind::KeyDown:
      PostKey(WM_KEYDOWN, step.key);
      break;
    case InputKind::KeyUp:
      PostKey(WM_KEYUP, step.key);
      break;
    case InputKind::Key:
      PostKey(WM_KEYDOWN, step.key);
      // The release becomes the very next step, so the caller's loop can handle the key-down first
      // and no other step comes between.
      q.script.push_front(KeyUp(step.key));
      break;
    case InputKind::Check:
      if (step.action) step.action();
      break;
    case InputKind::Render:
      // Painting first lets the action see finished windows; a Check step runs with paint possibly
      // still pending.
      FlushPaint();
      if (step.action) step.action();
      break;
  }
  return TRUE;
}

void FlushPaint() {
  // Bounded so that a window that keeps invalidating itself cannot hang the caller.
  for (int guard = 0; guard < 100000; ++guard) {
    // Each round searches afresh, because painting may have destroyed or invalidated any window.
    win::Window* w = FirstNeedingPaint(0, true);
    if (w == nullptr) return;
    if (w->ncDirty) win::PaintNonClient(w);
    if (w->hasUpdate) {
      // The handle is saved because w may dangle once the handler has run.
      HWND h = w->hwnd;
      SendMessageA(h, WM_PAINT, 0, 0);
      if (win::Window* after = Find(h)) {
        after->hasUpdate = false;
        after->erase = false;
      }
    }
  }
}

// Handles what is already queued and then paints, without playing any script steps.
void PumpPending() {
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++guard) {
    if (m.message == WM_QUIT) {
      // The quit was removed by the peek, so it is posted again for the outer loop to see.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  FlushPaint();
}

// Gives the dialog's result once it has ended, or -1 if the window disappears, a quit arrives or
// the script runs out first.
INT_PTR RunModalLoop(HWND dialog) {
  win::Window* w = Find(dialog);
  if (w == nullptr) return -1;
  w->modal = true;  // an EndDialog from WM_INITDIALOG already counts
  for (;;) {
    MSG m;
    for (;;) {
      w = Find(dialog);
      if (w == nullptr) return -1;
      // Checked before the next peek, so messages still queued when the dialog ends are left for
      // the caller's loop.
      if (w->dialogEnded) return w->dialogResult;
      if (!PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) break;
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return -1;
      }
      // The dialog gets each message first; only those it doesn't handle are translated and
      // dispatched.
      if (!IsDialogMessageA(dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
    // Input waits until messages and painting are drained, so one step takes full effect before
    // the next.
    if (!RunNextInputStep()) return -1;
  }
}

void ResetMessageQueue() {
  MessageQueue& q = TheMessageQueue();
  q.messages.clear();
  q.quit = false;
  q.quitCode = 0;
  q.script.clear();
  // Keys left down would otherwise carry over into later input. The time counter isn't reset.
  for (UINT vk = 0; vk < 256; ++vk) win::SetKeyDown(vk, false);
}

// Counts posted messages only, not a pending quit or paint.
size_t QueuedMessageCount() { return TheMessageQueue().messages.size(); }

}  // namespace qel
