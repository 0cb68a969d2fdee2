#include "platform/registryform.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/byteform.h"

namespace qel::registry {
namespace {

constexpr char kHeader[] = "REGEDIT4";
constexpr char kEndLine[] = "; end of registry";
constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr DWORD kString = 1, kDword = 4, kBinary = 3;
constexpr size_t kHexLineWidth = 77;  // where the editor breaks a long list

bool NameLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Bytes of a string value that read back the same from "text": printable, one closing NUL.
bool IsPlainText(const std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  return std::none_of(data.begin(), data.end() - 1, [](uint8_t b) { return b == 0 || IsControl(b); });
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (IsControl(c)) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + '"';
}

void AppendHexList(std::string& out, size_t lineStart, const std::vector<uint8_t>& data) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    if (out.size() - lineStart + 3 > kHexLineWidth) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
    if (i + 1 < data.size()) out += ',';
  }
}

void AppendValue(std::string& out, const Value& v) {
  const size_t lineStart = out.size();
  out += v.name.empty() ? std::string("@") : Quote(v.name);
  out += '=';
  if (v.type == kString && IsPlainText(v.data)) {
    out += Quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  } else if (v.type == kDword && v.data.size() == 4) {
    char text[16];
    const uint32_t d = qel::LoadLe32(v.data.data());
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(d));
    out += text;
  } else {
    char text[24];
    if (v.type == kBinary)
      std::snprintf(text, sizeof text, "hex:");
    else
      std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(v.type));
    out += text;
    AppendHexList(out, lineStart, v.data);
  }
  out += '\n';
}

// Iteratively, parents first: a deep tree does not cost stack.
void AppendKeys(std::string& out, const std::string& rootName, const Key& root) {
  struct Pending {
    const Key* key;
    std::string path;
  };
  std::vector<Pending> stack{{&root, rootName}};
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (p.key != &root || !p.key->values.empty()) {
      out += '[' + p.path + "]\n";
      for (const Value& v : p.key->values) AppendValue(out, v);
      out += '\n';
    }
    for (auto it = p.key->subkeys.rbegin(); it != p.key->subkeys.rend(); ++it)
      stack.push_back({&*it, p.path + '\\' + it->name});
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string at s[at] (the opening quote); at is left past the closing quote.
std::optional<std::string> Unquote(std::string_view s, size_t& at) {
  if (at >= s.size() || s[at] != '"') return std::nullopt;
  std::string out;
  for (size_t i = at + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      at = i + 1;
      return out;
    }
    if (IsControl(static_cast<unsigned char>(c)) && c != '\t') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> HexList(std::string_view s) {
  std::vector<uint8_t> out;
  if (s.empty()) return out;
  out.reserve(s.size() / 3 + 1);
  size_t i = 0;
  for (;;) {
    if (i + 2 > s.size()) return std::nullopt;
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    if (i == s.size()) return out;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
}

// The data after '=': "text", dword:XXXXXXXX, hex:list or hex(type):list.
bool ParseData(std::string_view s, Value& v) {
  if (!s.empty() && s[0] == '"') {
    size_t at = 0;
    auto text = Unquote(s, at);
    if (!text || at != s.size()) return false;
    v.type = kString;
    v.data.assign(text->begin(), text->end());
    v.data.push_back(0);
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = s.substr(6);
    if (digits.size() != 8) return false;
    uint32_t d = 0;
    for (char c : digits) {
      const int h = HexDigit(c);
      if (h < 0) return false;
      d = d << 4 | static_cast<uint32_t>(h);
    }
    v.type = kDword;
    v.data.assign(4, 0);
    qel::StoreLe32(v.data.data(), d);
    return true;
  }
  if (s.substr(0, 4) == "hex:") {
    v.type = kBinary;
    s.remove_prefix(4);
  } else if (s.substr(0, 4) == "hex(") {
    const size_t close = s.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    uint32_t type = 0;
    for (char c : s.substr(4, close - 4)) {
      const int h = HexDigit(c);
      if (h < 0) return false;
      type = type << 4 | static_cast<uint32_t>(h);
    }
    v.type = type;
    s.remove_prefix(close + 2);
  } else {
    return false;
  }
  auto bytes = HexList(s);
  if (!bytes) return false;
  v.data = std::move(*bytes);
  return true;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

Key* FindSubkey(Key& key, const std::string& name) {
  for (Key& k : key.subkeys)
    if (SameName(k.name, name)) return &k;
  return nullptr;
}

Key& AddSubkey(Key& key, const std::string& name) {
  auto at = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), name,
                             [](const Key& k, const std::string& n) { return NameLess(k.name, n); });
  Key fresh;
  fresh.name = name;
  return *key.subkeys.insert(at, std::move(fresh));
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

bool WritableKeyName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || (IsControl(static_cast<unsigned char>(c)) && c != '\t'); });
}

std::string FormatRegistry(const Tree& tree) {
  std::string out = std::string(kHeader) + "\n\n";
  for (int r = 0; r < kRootCount; ++r) AppendKeys(out, kRootNames[r], tree.roots[r]);
  return out + kEndLine + '\n';
}

std::optional<Tree> ParseRegistry(const std::string& text, std::string* why) {
  size_t lineNumber = 0;
  auto fail = [&](const char* reason) -> std::optional<Tree> {
    if (why) *why = "line " + std::to_string(lineNumber) + ": " + reason;
    return std::nullopt;
  };
  Tree tree;
  Key* current = nullptr;
  bool ended = false;
  size_t pos = 0;
  // One logical line: a value's hex list may go on over lines that end in a backslash.
  auto nextLine = [&](std::string& line) {
    line.clear();
    for (;;) {
      const size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) return false;  // a last line without its end: cut short
      std::string_view part = std::string_view(text).substr(pos, nl - pos);
      pos = nl + 1;
      ++lineNumber;
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      if (!line.empty()) part.remove_prefix(std::min(part.find_first_not_of(" \t"), part.size()));
      line += part;
      if (line.empty() || line.back() != '\\' || line.front() == ';' || line.front() == '[') return true;
      line.pop_back();
    }
  };
  std::string line;
  if (!nextLine(line) || line != kHeader) return fail("not a REGEDIT4 file");
  while (pos < text.size()) {
    if (!nextLine(line)) return fail("the file ends inside a line");
    if (ended) {
      if (!line.empty()) return fail("text after the end line");
      continue;
    }
    if (line.empty()) continue;
    if (line == kEndLine) {
      ended = true;
      continue;
    }
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.size() < 3 || line.back() != ']') return fail("a key line without its closing bracket");
      const std::string_view path = std::string_view(line).substr(1, line.size() - 2);
      size_t start = 0, sep = path.find('\\');
      const std::string_view rootName = path.substr(0, sep);
      int root = -1;
      for (int r = 0; r < kRootCount; ++r)
        if (rootName == kRootNames[r]) root = r;
      if (root < 0) return fail("an unknown root key");
      Key* key = &tree.roots[root];
      size_t depth = 0;
      while (sep != std::string_view::npos) {
        start = sep + 1;
        sep = path.find('\\', start);
        const std::string name(
            path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (!WritableKeyName(name)) return fail("a key name that is empty, too long or holds a control character");
        if (++depth > kMaxKeyDepth) return fail("keys nested too deep");
        Key* sub = FindSubkey(*key, name);
        key = sub ? sub : &AddSubkey(*key, name);
      }
      current = key;
      continue;
    }
    if (current == nullptr) return fail("a value before any key");
    Value v;
    size_t at = 0;
    if (line[0] == '@') {
      at = 1;
    } else {
      auto name = Unquote(line, at);
      if (!name || name->empty()) return fail("a value line without a quoted name or @");
      v.name = std::move(*name);
    }
    if (at >= line.size() || line[at] != '=') return fail("a value name without '='");
    if (!ParseData(std::string_view(line).substr(at + 1), v)) return fail("value data that is not text, dword or hex");
    if (FindValue(*current, v.name) != nullptr) return fail("a value named twice in one key");
    current->values.push_back(std::move(v));
  }
  if (!ended) return fail("the end line is missing: the file was cut short");
  return tree;
}

}  // namespace qel::registry
