/*
 * Runs registry scripts that create or remove keys and values. The text has its %name% parts
 * replaced, is split into tokens and parsed into a tree of nodes, and the tree is then walked
 * against the registry. Parsing finishes before the first registry call, so a malformed script
 * changes nothing. Registering stops at the first error and keeps what was already written;
 * unregistering carries on and reports the first error. String and resource scripts both go
 * through Run, which reads the replacements added beforehand.
 */
#include "platform/registrar.h"

#include <strings.h>

#include <new>

#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resource.h"

namespace {

// --- reading the script ------------------------------------------------------------------

struct Token {
  std::string text;
  // Tells a quoted '{' or 'val', which is plain text, from the bare brace or keyword.
  bool quoted = false;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Bare words end at white space or a quote, so braces and '=' count as punctuation only when they
// stand apart: a=b is one token, a = b is three. Inside quotes a doubled quote stands for one, so
// 'it''s' gives it's. An empty quoted text still yields a token.
bool Tokenize(const std::string& text, std::vector<Token>& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (IsSpace(text[i])) {
      ++i;
      continue;
    }
    Token t;
    if (text[i] == '\'') {
      t.quoted = true;
      ++i;
      for (;;) {
        if (i >= text.size()) return false;  // unterminated text
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += text[i++];
      }
    } else {
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '\'') t.text += text[i++];
    }
    out.push_back(std::move(t));
  }
  return true;
}

enum class ValueType { None, String, Dword };
enum class KeyFlag { Normal, NoRemove, ForceRemove };

// One entry of a block. For a key, type None means the script gives no default value; text is
// meaningful only with String and number only with Dword.
struct Node {
  bool isValue = false;  // a "val" entry; otherwise a key
  KeyFlag flag = KeyFlag::Normal;
  std::string name;
  ValueType type = ValueType::None;  // the key's default value or the named value
  std::string text;
  DWORD number = 0;
  std::vector<Node> children;
};

struct Root {
  // A predefined root key; it is used as it is and not closed here.
  HKEY key;
  std::vector<Node> children;
};

// Recursive descent over the tokens, with pos_ at the next unread one. A failed parse leaves pos_
// where it stopped, so a parser serves for one script.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool ParseScript(std::vector<Root>& roots) {
    while (pos_ < tokens_.size()) {
      const Token& t = tokens_[pos_++];
      Root root{};
      if (t.quoted || !RootKey(t.text, root.key)) return false;
      if (!Expect("{") || !ParseBlock(root.children, 1)) return false;
      roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  static bool RootKey(const std::string& name, HKEY& key) {
    if (strcasecmp(name.c_str(), "HKCR") == 0 || strcasecmp(name.c_str(), "HKEY_CLASSES_ROOT") == 0) {
      key = HKEY_CLASSES_ROOT;
      return true;
    }
    if (strcasecmp(name.c_str(), "HKCU") == 0 || strcasecmp(name.c_str(), "HKEY_CURRENT_USER") == 0) {
      key = HKEY_CURRENT_USER;
      return true;
    }
    return false;
  }

  // Looks without consuming, ignoring case; false at the end of the tokens, so callers need no
  // bounds check of their own.
  bool IsBare(const char* word) const {
    return pos_ < tokens_.size() && !tokens_[pos_].quoted && strcasecmp(tokens_[pos_].text.c_str(), word) == 0;
  }
  bool Expect(const char* word) {
    if (!IsBare(word)) return false;
    ++pos_;
    return true;
  }
  bool IsPunctuation(const Token& t) const { return !t.quoted && (t.text == "{" || t.text == "}" || t.text == "="); }
  // A quoted brace is a valid name, a bare one is not; an empty name is refused, quoted or not.
  bool Name(std::string& out) {
    if (pos_ >= tokens_.size() || IsPunctuation(tokens_[pos_]) || tokens_[pos_].text.empty()) return false;
    out = tokens_[pos_++].text;
    return true;
  }

  // Decimal, or hexadecimal after 0x: "0x1F" goes 1, then 1 * 16 + 15 = 31. Signs are not
  // accepted.
  static bool ParseNumber(const std::string& s, DWORD& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    size_t i = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      i = 2;
    }
    for (; i < s.size(); ++i) {
      int d = qel::detail::HexDigit(s[i]);
      if (d < 0 || d >= base) return false;
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      // Checked after each digit, so the 64-bit sum cannot wrap before a value above 32 bits is
      // refused.
      if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<DWORD>(v);
    return true;
  }

  // "= s 'text'" or "= d number", after the '=' was taken.
  bool TypedValue(Node& node) {
    // Both the type and the value token must be there. Text has to be quoted; a number may be
    // quoted or bare.
    if (pos_ + 1 >= tokens_.size() || tokens_[pos_].quoted) return false;
    const std::string& type = tokens_[pos_].text;
    const Token& value = tokens_[pos_ + 1];
    if (strcasecmp(type.c_str(), "s") == 0) {
      if (!value.quoted) return false;
      node.type = ValueType::String;
      node.text = value.text;
    } else if (strcasecmp(type.c_str(), "d") == 0) {
      if (!ParseNumber(value.text, node.number)) return false;
      node.type = ValueType::Dword;
    } else {
      return false;
    }
    pos_ += 2;
    return true;
  }

  // Starts after the opening brace and consumes the closing one. The outermost block has depth 1,
  // so 64 nested blocks are accepted and a 65th is refused.
  bool ParseBlock(std::vector<Node>& out, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
      if (pos_ >= tokens_.size()) return false;  // block never closed
      if (Expect("}")) return true;
      Node node;
      // Keywords count only when bare, so a key called val or NoRemove must have its name quoted.
      if (IsBare("val")) {
        ++pos_;
        node.isValue = true;
        if (!Name(node.name) || !Expect("=") || !TypedValue(node)) return false;
        out.push_back(std::move(node));
        continue;
      }
      if (IsBare("NoRemove")) {
        ++pos_;
        node.flag = KeyFlag::NoRemove;
      } else if (IsBare("ForceRemove")) {
        ++pos_;
        node.flag = KeyFlag::ForceRemove;
      }
      if (!Name(node.name)) return false;
      // The default value, if given, comes before the child block: Name = s 'text' { ... }. Both
      // parts are optional.
      if (Expect("=") && !TypedValue(node)) return false;
      if (Expect("{") && !ParseBlock(node.children, depth + 1)) return false;
      out.push_back(std::move(node));
    }
  }

  static constexpr int kMaxDepth = 64;  // registry paths are far shallower; bounds the recursion
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// --- running it --------------------------------------------------------------------------

class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  // Closes the key on every way out of the scope, early error returns included; 0 means nothing
  // was opened.
  ~KeyHandle() {
    if (key_ != 0) RegCloseKey(key_);
  }
  // For a handle that is still empty: opening into it twice would lose the first key without
  // closing it.
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = 0;
};

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

// A null name writes the key's default value. Anything but String is written as a DWORD, so
// callers rule out None first.
LONG SetValue(HKEY key, const char* name, const Node& node) {
  // The size includes the terminating NUL: 'abc' is stored as 4 bytes.
  if (node.type == ValueType::String)
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(node.text.c_str()),
                          static_cast<DWORD>(node.text.size() + 1));
  return qel::RegSetDword(key, name, node.number);
}

// Works in script order, each key before its children, which are created through its open handle.
// NoRemove has no effect here.
HRESULT RegisterNodes(HKEY parent, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    if (node.isValue) {
      LONG e = SetValue(parent, node.name.c_str(), node);
      if (e != ERROR_SUCCESS) return FromWin32(e);
      continue;
    }
    // Clears the old subtree so nothing stale survives under the new key. On a first registration
    // there is none, hence a missing key is no error.
    if (node.flag == KeyFlag::ForceRemove) {
      LONG e = RegDeleteTreeA(parent, node.name.c_str());
      if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return FromWin32(e);
    }
    KeyHandle key;
    LONG e = RegCreateKeyExA(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             key.Out(), nullptr);
    if (e != ERROR_SUCCESS) return FromWin32(e);
    if (node.type != ValueType::None) {
      e = SetValue(key.Get(), nullptr, node);
      if (e != ERROR_SUCCESS) return FromWin32(e);
    }
    HRESULT hr = RegisterNodes(key.Get(), node.children);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Asks for the subkey at index 0 alone. Values do not count, so a key that holds only values is
// still removed.
bool HasSubkeys(HKEY key) {
  char name[256];
  DWORD size = sizeof(name);
  LONG e = RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
  return e != ERROR_NO_MORE_ITEMS;  // errors count as "has subkeys": keep rather than lose
}

// parentKept: the parent key stays (NoRemove), so its named values stay too.
HRESULT UnregisterNodes(HKEY parent, const std::vector<Node>& nodes, bool parentKept) {
  // Keeps the first failure while the walk goes on. An entry that is already gone is not a
  // failure, so unregistering twice succeeds.
  HRESULT result = S_OK;
  auto note = [&result](LONG e) {
    if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) result = FromWin32(e);
  };
  for (const Node& node : nodes) {
    if (node.isValue) {
      // Deleted one by one because the key itself may survive when it has subkeys the script does
      // not name.
      if (!parentKept) note(RegDeleteValueA(parent, node.name.c_str()));
      continue;
    }
    // The whole subtree goes, including entries the script does not mention.
    if (node.flag == KeyFlag::ForceRemove) {
      note(RegDeleteTreeA(parent, node.name.c_str()));
      continue;
    }
    // Carries the verdict out of the inner scope, which closes the key before it is deleted below.
    bool empty = false;
    {
      KeyHandle key;
      LONG e = RegOpenKeyExA(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, key.Out());
      if (e != ERROR_SUCCESS) {
        note(e);
        continue;
      }
      bool kept = node.flag == KeyFlag::NoRemove;
      // Children go first, so emptiness is judged on what is left. With A { B }, B is deleted and
      // then A; if A also holds a foreign subkey C, A stays. A NoRemove child keeps its parent in
      // the same way.
      HRESULT hr = UnregisterNodes(key.Get(), node.children, kept);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      empty = !kept && !HasSubkeys(key.Get());
    }
    if (empty) note(RegDeleteKeyA(parent, node.name.c_str()));
  }
  return result;
}

}  // namespace

HRESULT CRegObject::AddReplacement(const char* key, const char* item) {
  if (key == nullptr || item == nullptr || *key == '\0') return E_INVALIDARG;
  try {
    for (auto& r : replacements_) {
      // A name is held once whatever its case; adding it again changes its text. Run therefore
      // finds at most one match.
      if (EqualNoCase(r.first, key)) {
        r.second = item;
        return S_OK;
      }
    }
    replacements_.emplace_back(key, item);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
  if (key == nullptr || item == nullptr) return E_INVALIDARG;
  try {
    return AddReplacement(qel::Utf16ToUtf8(key).c_str(), qel::Utf16ToUtf8(item).c_str());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRegObject::ClearReplacements() {
  replacements_.clear();
  return S_OK;
}

HRESULT CRegObject::Run(const char* script, bool reg) {
  if (script == nullptr) return E_INVALIDARG;
  try {
    // Replacements first, on the raw text, as the script's quoting of them expects.
    std::string text;
    // %% gives a single percent sign and %name% the text added for it; an unknown name or an
    // unpaired % fails the run. Inserted text is not searched for % again, but it is tokenized
    // with the rest, so a quote in it acts as a script quote.
    for (const char* p = script; *p != '\0'; ++p) {
      if (*p != '%') {
        text += *p;
        continue;
      }
      const char* end = std::strchr(p + 1, '%');
      if (end == nullptr) return E_FAIL;
      if (end == p + 1) {
        text += '%';
      } else {
        std::string name(p + 1, end);
        const std::string* value = nullptr;
        for (const auto& r : replacements_)
          if (EqualNoCase(r.first, name)) value = &r.second;
        if (value == nullptr) return E_FAIL;
        text += *value;
      }
      // Stops on the closing %, which the loop's increment then steps over.
      p = end;
    }
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens)) return E_FAIL;
    std::vector<Root> roots;
    if (!Parser(std::move(tokens)).ParseScript(roots)) return E_FAIL;

    HRESULT result = S_OK;
    for (const Root& root : roots) {
      // The roots count as kept, so unregistering leaves values placed directly under them.
      HRESULT hr = reg ? RegisterNodes(root.key, root.children) : UnregisterNodes(root.key, root.children, true);
      if (FAILED(hr)) {
        // Registering gives up here; unregistering still cleans the remaining roots.
        if (reg) return hr;
        if (SUCCEEDED(result)) result = hr;
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRegObject::StringRegister(const char* script) { return Run(script, true); }
HRESULT CRegObject::StringUnregister(const char* script) { return Run(script, false); }

HRESULT CRegObject::StringRegister(LPCOLESTR script) {
  if (script == nullptr) return E_INVALIDARG;
  // The conversion allocates before Run enters its own try block, so bad_alloc has to be caught
  // here too.
  try {
    return Run(qel::Utf16ToUtf8(script).c_str(), true);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRegObject::StringUnregister(LPCOLESTR script) {
  if (script == nullptr) return E_INVALIDARG;
  try {
    return Run(qel::Utf16ToUtf8(script).c_str(), false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// An id that is not found gives E_FAIL with the registry untouched. Otherwise the text is handled
// like a string script, replacements included.
HRESULT CRegObject::ResourceRegister(HINSTANCE resources, UINT id, const char* type) {
  const ScriptResource* s = FindScriptResource(resources, id, type);
  return s == nullptr ? E_FAIL : Run(s->text, true);
}

HRESULT CRegObject::ResourceUnregister(HINSTANCE resources, UINT id, const char* type) {
  const ScriptResource* s = FindScriptResource(resources, id, type);
  return s == nullptr ? E_FAIL : Run(s->text, false);
}
