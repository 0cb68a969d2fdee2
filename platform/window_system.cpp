// System colours, metrics and cursors.
#include <vector>

#include "platform/handles.h"
#include "platform/window_state.h"

using qel::win::Find;
using qel::win::TheWindowState;
using qel::win::Window;
using qel::win::WindowState;

// ---- system colours, metrics, cursors -----------------------------------------------------------

DWORD GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  return TheWindowState().colours[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  return qel::win::SysColorBrush(index);
}

BOOL SetSysColors(int count, const INT* indices, const COLORREF* colours) {
  // A count of zero is accepted with null arrays, and the windows are still notified and redrawn.
  if (count < 0 || (count > 0 && (indices == nullptr || colours == nullptr))) return FALSE;
  for (int i = 0; i < count; ++i)
    if (indices[i] >= 0 && indices[i] < kSysColorCount) TheWindowState().colours[indices[i]] = colours[i] & 0x00FFFFFF;
  // The handlers can create, destroy or reorder windows, so the messages go out over a copy of the
  // list and each handle is checked first.
  std::vector<HWND> tops = TheWindowState().zorder;
  for (HWND h : tops)
    if (Find(h)) SendMessageA(h, WM_SYSCOLORCHANGE, 0, 0);
  // RedrawWindow only marks areas here and sends no message, so the live list can be walked.
  for (HWND h : TheWindowState().zorder) RedrawWindow(h, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index < 0 || index >= kSystemMetricCount) return 0;
  return TheWindowState().metrics[index];
}

HCURSOR LoadCursorA(HINSTANCE instance, UINT id) {
  // Only the stock cursors, asked for with instance 0, can be loaded.
  if (instance != 0) return 0;
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_APPSTARTING:
      break;
    default:
      return 0;
  }
  WindowState& s = TheWindowState();
  // Repeated loads of one id return the same handle.
  auto it = s.cursors.find(id);
  if (it != s.cursors.end()) return it->second;
  HCURSOR h = qel::AllocHandle(qel::HandleKind::Cursor, std::make_shared<UINT>(id));
  // A failed allocation is not recorded, so the next call tries again.
  if (h == 0) return 0;
  s.cursors[id] = h;
  s.cursorIds[h] = id;
  return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
  WindowState& s = TheWindowState();
  HCURSOR old = s.cursor;
  s.cursor = cursor;
  // Counts calls, not changes: setting the same cursor twice adds two. A null or unknown cursor is
  // counted under id 0.
  ++s.cursorSets[qel::CursorId(cursor)];
  return old;
}

HCURSOR GetCursor() { return TheWindowState().cursor; }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  *point = TheWindowState().cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  TheWindowState().cursorPos = {x, y};
  return TRUE;
}

namespace qel {

void SetSystemMetric(int index, int value) {
  if (index >= 0 && index < kSystemMetricCount) TheWindowState().metrics[index] = value;
}

// Restores colours and metrics alone; windows, cursors and input state stay as they are.
void ResetSystemSettings() { TheWindowState().Reset(); }

// Negative counts are stored as zero.
void FailNextWindowCreations(int count) { TheWindowState().failCreations = count < 0 ? 0 : count; }

size_t LiveWindowCount() { return TheWindowState().windows.size(); }

UINT CursorId(HCURSOR cursor) {
  auto& ids = TheWindowState().cursorIds;
  auto it = ids.find(cursor);
  return it == ids.end() ? 0 : it->second;
}

size_t CursorSetCount(UINT cursorId) {
  auto& sets = TheWindowState().cursorSets;
  // Looks up with find because operator[] would add an entry for every id asked about.
  auto it = sets.find(cursorId);
  return it == sets.end() ? 0 : it->second;
}

void ResetCursorRecord() {
  // The loaded cursors stay in their tables, so handles from LoadCursorA remain usable.
  TheWindowState().cursorSets.clear();
  TheWindowState().cursor = 0;
}

}  // namespace qel
