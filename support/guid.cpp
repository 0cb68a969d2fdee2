#include "support/guid.h"

#include <string>

#include "platform/guid.h"

namespace {

CQELString StandardForm(REFGUID g) { return CQELString(qel::GuidToString(g).c_str()); }

CQELString Base32Form(REFGUID g) {
  uint8_t bytes[qel::kGuidBytes];
  qel::WriteGuidBytes(g, bytes);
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
