// The data form of a dialog template, and how the window layer finds one.
//
// A module's dialogs are constant tables of these records (coordinates in dialog units, styles
// with the WS_*, BS_*, SS_*, DS_* values of platform/window.h). The window layer never knows
// where the tables live: the resource code installs a lookup function, and the layer asks it
// with the current resource handle, as LoadResource would on the original platform.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

// Class names of the built-in controls a template may name (compared ignoring case).
constexpr const char kButtonClass[] = "Button";
constexpr const char kStaticClass[] = "Static";
constexpr const char kProgressClass[] = "msctls_progress32";

// One control of a dialog, in tab order.
struct DialogItemTemplate {
  const char* className;  // kButtonClass, kStaticClass, kProgressClass or a registered class
  const char* text;       // UTF-8; null or "" for none
  INT id;                 // control identifier; -1 for none
  SHORT x, y, cx, cy;     // dialog units, relative to the dialog's client area
  DWORD style;            // WS_CHILD is implied
  DWORD exStyle;
};

struct DialogTemplate {
  const char* caption;
  DWORD style;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME ...
  DWORD exStyle;
  SHORT x, y, cx, cy;  // dialog units; cx, cy is the client size
  const char* fontName;
  WORD pointSize;
  const DialogItemTemplate* items;
  size_t itemCount;
};

// Finds dialog `id` among the resources of `instance`; null when there is none.
using DialogTemplateLookup = const DialogTemplate* (*)(HINSTANCE instance, UINT id);
// The resource handle dialogs are loaded from (the current module state's).
using ResourceHandleSource = HINSTANCE (*)();

// Install the hooks; each returns the previous one. Both default to null: without a lookup no
// template is ever found, without a handle source the handle is 0.
DialogTemplateLookup SetDialogTemplateLookup(DialogTemplateLookup lookup);
ResourceHandleSource SetResourceHandleSource(ResourceHandleSource source);

// Through the installed hooks.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id);
HINSTANCE CurrentResourceHandle();
