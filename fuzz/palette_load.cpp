// libFuzzer target: arbitrary bytes as the palette's form in the host's session data, loaded by
// the built module bound to the stand-in host (session load, code 23), as a session file a user
// hands over would bring it. Whatever the palette took is cleared for the next input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzfiles.h"
#include "host/hostfixture.h"
#include "resources/typelib/identifiers.h"

namespace {

vhost::HostFixture* fixture = nullptr;

void TakeDown() {
  delete fixture;  // unbinds, unloads the module and removes the fixture's folder
  fixture = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fixture) {
    fixture = new vhost::HostFixture();
    // Registered, so that the annotations in the form can be created from the registry.
    if (fixture->Start() != S_OK || fixture->Host().RegisterModule() != S_OK) std::abort();
    std::atexit(TakeDown);
  }
  vhost::HostContext& context = fixture->Context();
  context.sessionStreams[vhost::SessionKey{CLSID_LorimarkModuleManager, 0, 0}] = std::vector<BYTE>(data, data + size);
  fixture->Host().LoadSession();
  fixture->Host().Palette()->Clear();
  context.sessionStreams.clear();
  context.statusTexts.clear();
  fixture->Diagnostics().ClearCalls();
  return 0;
}
