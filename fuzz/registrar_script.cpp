// libFuzzer target: arbitrary bytes as a registry script, registered and unregistered against a
// registry of the process's own (a fresh file for every input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzfiles.h"
#include "platform/registrar.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzkit::PrivatePath("registry");
  if (path.empty()) return 0;
  std::remove(path.c_str());
  qel::SetRegistryFile(path);
  qel::ReloadRegistry();
  const std::string script(reinterpret_cast<const char*>(data), size);
  CRegObject registrar;
  registrar.AddReplacement("MODULE", "/opt/q'el/Lorimark.so");
  registrar.AddReplacement("PRODUCT", "CLSID");
  registrar.StringRegister(script.c_str());
  registrar.StringUnregister(script.c_str());
  if (qel::OpenRegistryKeyCount() != 0) std::abort();
  return 0;
}
