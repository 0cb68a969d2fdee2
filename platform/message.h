// Scripted input and the modal loop.
//
// Nobody sits at this screen: a test or the stand-in host hands the layer a script of input
// steps. A modal loop (dialogs, GetMessage) takes the next step whenever its queue is empty, and
// ends with -1 once the script has run out, so a dialog never waits for a person.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/window.h"

namespace qel {

enum class InputKind {
  MouseDown,  // left button down at a screen point
  MouseUp,    // left button up at a screen point
  Click,      // MouseDown then MouseUp at the same point
  MouseMove,  // the mouse moves to a screen point
  KeyDown,    // a key goes down (to the focus window)
  KeyUp,      // a key comes up
  Key,        // KeyDown then KeyUp
  Check,      // runs the step's action (a test looks at the state mid-dialog)
  Render,     // paints everything pending, then runs the step's action (it may read pixels)
};

struct InputStep {
  InputKind kind = InputKind::Check;
  POINT point{0, 0};
  UINT key = 0;
  std::function<void()> action;
};

InputStep MouseDownAt(POINT screen);
InputStep MouseUpAt(POINT screen);
InputStep ClickAt(POINT screen);
InputStep MouseMoveTo(POINT screen);
InputStep KeyDown(UINT virtualKey);
InputStep KeyUp(UINT virtualKey);
InputStep KeyPress(UINT virtualKey);
InputStep CheckStep(std::function<void()> action);
InputStep RenderStep(std::function<void()> action = {});

// Replaces the script / adds steps at its end / drops what is left.
void SetInputScript(std::vector<InputStep> steps);
void AppendInput(InputStep step);
void ClearInputScript();
size_t PendingInputSteps();

// Runs the next step now: mouse steps post their messages to the capture window or the window
// under the point (in its client coordinates), key steps to the focus window (else the active
// window). FALSE when the script is empty.
BOOL RunNextInputStep();

// Posts what a step produces without touching the script (the host's own input).
void PostMouse(UINT message, POINT screen);
void PostKey(UINT message, UINT virtualKey);

// Dispatches every queued message and paints everything pending; does not touch the script.
void PumpPending();
// Sends WM_PAINT to every visible window with a pending update, parents before children.
void FlushPaint();

// Runs the modal loop for a dialog window until EndDialog, WM_QUIT (posted again, result -1),
// the window's destruction (-1) or the end of the script (-1). Messages for the dialog and its
// controls go through IsDialogMessage; the others are translated and dispatched.
INT_PTR RunModalLoop(HWND dialog);

// Drops every queued message, the quit request and the script (between tests).
void ResetMessageQueue();
size_t QueuedMessageCount();

}  // namespace qel
