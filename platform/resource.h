// Resources as data tables, and their lookup by resource handle.
//
// A module's menus, toolbars, strings, registry scripts and dialog templates are C++ tables
// gathered in one ResourceTable. A module (or a data-only resource library) makes its table
// known under its instance handle with RegisterResourceTable; everyone else, the host
// included, then finds the resources through the handle the module hands out, as with
// LoadString/LoadMenu on the original platform. The tables are never copied: what a lookup
// returns points into the registering module and lives until that module revokes its table.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

struct DialogTemplate;  // the window layer's data form of a dialog (platform/dialogtemplate.h)

// Item flags of a menu resource, with the values of the original platform.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// One item of a menu: a command, a separator or a popup with items of its own.
struct MenuItemResource {
  const char* text;               // null for a separator
  UINT id;                        // command identifier; 0 for separators and popups
  UINT flags;                     // MF_* bits
  const MenuItemResource* items;  // a popup's items
  size_t itemCount;
};

// A menu bar fragment: its top-level items (popups, as the host merges them).
struct MenuResource {
  UINT id;
  const MenuItemResource* items;
  size_t itemCount;
};

// A device-independent bitmap: rows bottom row first, each row padded to four bytes,
// 1, 4 or 8 bits per pixel through the palette (0x00RRGGBB entries).
struct BitmapResource {
  UINT id;
  LONG width;
  LONG height;
  WORD bitCount;
  const DWORD* palette;
  size_t paletteCount;
  const BYTE* bits;
  size_t bitsSize;
};

// A toolbar: button size and the command of each button, in the order of the button images
// in the bitmap of the same identifier (0 would be a separator).
struct ToolbarResource {
  UINT id;
  WORD buttonWidth;
  WORD buttonHeight;
  const UINT* items;
  size_t itemCount;
};

struct StringResource {
  UINT id;
  const char* text;  // UTF-8
};

// A script resource (type "REGISTRY"): registry-script text for the registrar.
struct ScriptResource {
  UINT id;
  const char* type;
  const char* text;
};

struct DialogResource {
  UINT id;
  const DialogTemplate* dialog;
};

// The whole resource set of one module. A resource library hands its table out through one
// exported C function; the magic and version let the loader refuse a library built for another
// layout.
struct ResourceTable {
  DWORD magic;
  DWORD version;
  const StringResource* strings;
  size_t stringCount;
  const MenuResource* menus;
  size_t menuCount;
  const ToolbarResource* toolbars;
  size_t toolbarCount;
  const BitmapResource* bitmaps;
  size_t bitmapCount;
  const ScriptResource* scripts;
  size_t scriptCount;
  const DialogResource* dialogs;
  size_t dialogCount;
};

constexpr DWORD kResourceTableMagic = 0x5245534Cu;  // the bytes "LSER" little-endian
constexpr DWORD kResourceTableVersion = 1;

// The C symbol a resource library exports: const ResourceTable* <symbol>(void).
constexpr const char kResourceTableSymbol[] = "QELGetResourceTable";
using ResourceTableFunction = const ResourceTable* (*)();

// True when the table carries the magic and version this build understands.
bool IsValidResourceTable(const ResourceTable* table);

// Makes the table the resources of the handle (replacing an earlier one). Fails (FALSE) for a
// null handle or a table that does not check out.
BOOL RegisterResourceTable(HINSTANCE instance, const ResourceTable* table);
// Forgets the handle's table; FALSE when none was registered.
BOOL RevokeResourceTable(HINSTANCE instance);
// The table registered for the handle, or null.
const ResourceTable* FindResourceTable(HINSTANCE instance);

// Copies string `id` of the handle's table into buffer (at most bufferMax - 1 bytes, always
// NUL-terminated, never cutting a UTF-8 sequence) and returns the bytes copied; 0 when the
// string is missing or no buffer is given.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
inline int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  return LoadStringA(instance, id, buffer, bufferMax);
}
// The whole text of string `id`, or null when it is missing.
const char* FindResourceString(HINSTANCE instance, UINT id);

const MenuResource* FindMenuResource(HINSTANCE instance, UINT id);
const ToolbarResource* FindToolbarResource(HINSTANCE instance, UINT id);
const BitmapResource* FindBitmapResource(HINSTANCE instance, UINT id);
// A script of the given type ("REGISTRY"; compared ignoring case).
const ScriptResource* FindScriptResource(HINSTANCE instance, UINT id, const char* type);
const DialogTemplate* FindDialogResource(HINSTANCE instance, UINT id);
