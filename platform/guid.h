// GUID text form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case) and byte form (16 bytes,
// the first three fields little-endian, as GUIDs are persisted).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

// Writes the braced text with its NUL; returns the characters written including the NUL (39),
// or 0 when the buffer holds fewer than 39.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int outChars);
// Parses the braced text; CO_E_CLASSSTRING for anything else (an unbraced form included).
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);
HRESULT IIDFromString(LPCOLESTR text, LPGUID out);
// A new random (version 4, RFC 4122 variant) identifier from the system's random source;
// E_FAIL, with *out untouched, when the source gives no bytes.
HRESULT CoCreateGuid(GUID* out);

namespace qel {
constexpr size_t kGuidBytes = 16;
constexpr size_t kGuidTextLength = 38;  // with braces, without NUL

std::string GuidToString(REFGUID guid);  // braced, upper case
// Accepts the braced and the bare form, either case; nothing for anything else.
std::optional<GUID> GuidFromString(std::string_view text);

void WriteGuidBytes(REFGUID guid, uint8_t out[kGuidBytes]);
GUID ReadGuidBytes(const uint8_t in[kGuidBytes]);
}  // namespace qel
