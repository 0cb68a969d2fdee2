#include "support/guid.h"

#include <cstdio>
#include <string>

namespace {

CQELString StandardForm(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return CQELString(buf);
}

CQELString Base32Form(REFGUID g) {
  uint8_t bytes[16] = {
      static_cast<uint8_t>(g.Data1), static_cast<uint8_t>(g.Data1 >> 8), static_cast<uint8_t>(g.Data1 >> 16),
      static_cast<uint8_t>(g.Data1 >> 24), static_cast<uint8_t>(g.Data2), static_cast<uint8_t>(g.Data2 >> 8),
      static_cast<uint8_t>(g.Data3), static_cast<uint8_t>(g.Data3 >> 8)};
  for (int i = 0; i < 8; ++i) bytes[8 + i] = g.Data4[i];
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 0x1F];
      bits -= 5;
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 0x1F];  // 128 bits: 25 full, 3 left
  return CQELString(out.c_str());
}

}  // namespace

CGuid::CGuid() : CGuid(GUID_NULL) {}

CGuid::CGuid(REFGUID guid) : m_guid(guid), m_string(StandardForm(guid)), m_base32(Base32Form(guid)) {}

CGuid::~CGuid() = default;

