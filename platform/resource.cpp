/*
 * Keeps a process-wide map from instance handle to resource table and answers lookups by
 * identifier through it. Registration checks a table and stores only its pointer; the finders
 * first resolve the handle through FindResourceTable, then scan the matching array, and an unknown
 * handle or identifier gives null. The reader-writer lock is held only for the map access, so the
 * scan itself runs unlocked and needs the table to stay registered meanwhile.
 */
#include "platform/resource.h"

#include <strings.h>

#include <map>
#include <mutex>
#include <shared_mutex>

namespace {

// Built on first use, like the map below, so a module can register from its own static
// initialisers whatever order those run in.
std::shared_mutex& TableLock() {
  static std::shared_mutex lock;
  return lock;
}

std::map<HINSTANCE, const ResourceTable*>& Tables() {
  static std::map<HINSTANCE, const ResourceTable*> tables;
  return tables;
}

// The first match wins when an identifier occurs twice. A null array counts as empty whatever its
// count says.
template <typename T>
const T* FindById(const T* items, size_t count, UINT id) {
  if (items == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i)
    if (items[i].id == id) return &items[i];
  return nullptr;
}

}  // namespace

bool IsValidResourceTable(const ResourceTable* table) {
  return table != nullptr && table->magic == kResourceTableMagic && table->version == kResourceTableVersion;
}

BOOL RegisterResourceTable(HINSTANCE instance, const ResourceTable* table) {
  if (instance == 0 || !IsValidResourceTable(table)) return FALSE;
  std::unique_lock guard(TableLock());
  Tables()[instance] = table;
  return TRUE;
}

BOOL RevokeResourceTable(HINSTANCE instance) {
  std::unique_lock guard(TableLock());
  return Tables().erase(instance) != 0 ? TRUE : FALSE;
}

const ResourceTable* FindResourceTable(HINSTANCE instance) {
  std::shared_lock guard(TableLock());
  auto it = Tables().find(instance);
  return it == Tables().end() ? nullptr : it->second;
}

const char* FindResourceString(HINSTANCE instance, UINT id) {
  const ResourceTable* t = FindResourceTable(instance);
  if (t == nullptr) return nullptr;
  const StringResource* s = FindById(t->strings, t->stringCount, id);
  return s == nullptr ? nullptr : s->text;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) return 0;
  const char* text = FindResourceString(instance, id);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  size_t length = std::strlen(text);
  size_t room = static_cast<size_t>(bufferMax) - 1;
  if (length > room) {
    // With "aé" and bufferMax 3, room is 2 and text[2] is the second byte of é, so length drops to
    // 1 and only "a" is copied.
    length = room;
    // Back off to the start of a UTF-8 sequence so that a cut text stays valid.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

const MenuResource* FindMenuResource(HINSTANCE instance, UINT id) {
  const ResourceTable* t = FindResourceTable(instance);
  return t == nullptr ? nullptr : FindById(t->menus, t->menuCount, id);
}

const ToolbarResource* FindToolbarResource(HINSTANCE instance, UINT id) {
  const ResourceTable* t = FindResourceTable(instance);
  return t == nullptr ? nullptr : FindById(t->toolbars, t->toolbarCount, id);
}

const BitmapResource* FindBitmapResource(HINSTANCE instance, UINT id) {
  const ResourceTable* t = FindResourceTable(instance);
  return t == nullptr ? nullptr : FindById(t->bitmaps, t->bitmapCount, id);
}

const ScriptResource* FindScriptResource(HINSTANCE instance, UINT id, const char* type) {
  const ResourceTable* t = FindResourceTable(instance);
  if (t == nullptr || t->scripts == nullptr || type == nullptr) return nullptr;
  for (size_t i = 0; i < t->scriptCount; ++i) {
    const ScriptResource& s = t->scripts[i];
    // One identifier may occur under several types, so both must match. An entry without a type is
    // skipped first, since strcasecmp needs two real strings.
    if (s.id == id && s.type != nullptr && strcasecmp(s.type, type) == 0) return &s;
  }
  return nullptr;
}

const DialogTemplate* FindDialogResource(HINSTANCE instance, UINT id) {
  const ResourceTable* t = FindResourceTable(instance);
  if (t == nullptr) return nullptr;
  const DialogResource* d = FindById(t->dialogs, t->dialogCount, id);
  return d == nullptr ? nullptr : d->dialog;
}
