// The registry stand-in's tree and its file form: the registry editor's export text, so that a
// person can read and edit it.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Lorimark]
//   @="default value"
//   "Name"="text"
//   "Count"=dword:0000000a
//   "Blob"=hex:00,01,ff
//   "Path"=hex(2):25,00
//
//   ; end of registry
//
// One section per key, parents before children (a section whose parents have none creates
// them); the roots are HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. A string
// is written as "text" when its bytes are exactly printable text and one closing NUL, else as
// hex(1); a DWORD of 4 bytes as dword:, binary as hex:, every other type as hex(type). In quoted
// names and texts \\ is a backslash and \" a quote; a name's control characters are written
// \t, \n, \r or \xHH. Long hex lists continue on the next line after ",\". Lines starting with
// ';' are comments; "\r\n" line ends are read too. The last line is "; end of registry", so a
// file cut short is told from a whole one. Anything else makes the whole file malformed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace qel::registry {

constexpr int kRootCount = 3;         // HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE
constexpr size_t kMaxKeyDepth = 512;  // levels below a root, as the platform allows

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::string name;
  std::vector<Key> subkeys;   // sorted ignoring case
  std::vector<Value> values;  // in the order first set
};

struct Tree {
  std::array<Key, kRootCount> roots;
};

bool SameName(const std::string& a, const std::string& b);
Key* FindSubkey(Key& key, const std::string& name);
// Inserts a subkey in its sorted place; the name must not be there yet.
Key& AddSubkey(Key& key, const std::string& name);
Value* FindValue(Key& key, const std::string& name);
// Whether a key name can be written to the file: not empty, at most 255 bytes, without a
// backslash, a line break or another control character but the tab.
bool WritableKeyName(const std::string& name);

std::string FormatRegistry(const Tree& tree);
// The tree the text holds; nullopt with the reason (and its line) for any doubt.
std::optional<Tree> ParseRegistry(const std::string& text, std::string* why = nullptr);

}  // namespace qel::registry
