/*
 * Answers message boxes without showing a window: MessageBoxA passes the request to the installed
 * handler, or prints it and returns the default button for its type. One lock guards the shared
 * handler while it is swapped or copied.
 */
#include "platform/msgbox.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_lock;
MessageBoxHandler g_handler;
}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> hold(g_lock);
  return std::exchange(g_handler, std::move(handler));
}

int DefaultMessageBoxButton(UINT type) {
  // Rows follow the MB_ type values 0 to 5, columns the default button; a column past the box's
  // last button repeats the first.
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDOK}, {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDYES},   {IDRETRY, IDCANCEL, IDRETRY},
  };
  // MB_YESNO | MB_DEFBUTTON2 is 0x104: kind 4, def 1, so IDNO.
  UINT kind = type & MB_TYPEMASK;
  UINT def = (type & MB_DEFMASK) >> 8;
  if (kind > 5) kind = 0;
  if (def > 2) def = 0;
  return kButtons[kind][def];
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  // Called through a copy after the lock is released, so a handler may itself call MessageBoxA or
  // SetMessageBoxHandler; std::mutex is not recursive.
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    handler = g_handler;
  }
  if (handler) return handler(MessageBoxRequest{owner, text ? text : "", caption ? caption : "", type});
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  return DefaultMessageBoxButton(type);
}
