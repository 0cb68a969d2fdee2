// libFuzzer target: arbitrary bytes as the registry file. A text that parses formats to a text
// that parses to the same tree; through the registry calls, a file that loads takes a change
// and reads it back, and a file that does not is refused without being touched.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzfiles.h"
#include "platform/registry.h"
#include "platform/registryform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto tree = qel::registry::ParseRegistry(text)) {
    const std::string formatted = qel::registry::FormatRegistry(*tree);
    auto again = qel::registry::ParseRegistry(formatted);
    if (!again || qel::registry::FormatRegistry(*again) != formatted) std::abort();
  }

  static const std::string path = fuzzkit::PrivatePath("registry");
  if (!fuzzkit::WriteBytes(path, data, size)) return 0;
  qel::SetRegistryFile(path);
  qel::ReloadRegistry();
  HKEY key = 0;
  const LONG opened = RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Fuzz", &key);
  if (opened == ERROR_SUCCESS) {
    const DWORD value = 0x1234;
    if (RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS) std::abort();
    RegCloseKey(key);
    qel::ReloadRegistry();
    DWORD back = 0, type = 0, bytes = 4;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, KEY_READ, &key) != ERROR_SUCCESS) std::abort();
    if (RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(&back), &bytes) != ERROR_SUCCESS ||
        back != value)
      std::abort();
    RegCloseKey(key);
  } else if (opened != ERROR_BADDB) {
    std::abort();
  }
  if (qel::OpenRegistryKeyCount() != 0) std::abort();
  return 0;
}
