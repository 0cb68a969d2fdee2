// libFuzzer target: arbitrary bytes as the stand-in host's session file. A session that parses
// writes a form that parses and writes the same again; the host opens the file's views and
// closes them again, and a file it refuses changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzzfiles.h"
#include "host/viewerhost.h"
#include "host/viewingsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vhost::HostSession session;
  if (vhost::ParseHostSession(data, size, &session)) {
    const std::vector<BYTE> written = vhost::SerializeHostSession(session);
    vhost::HostSession again;
    if (!vhost::ParseHostSession(written.data(), written.size(), &again) ||
        vhost::SerializeHostSession(again) != written)
      std::abort();
  }

  static vhost::ViewerHost* host = new vhost::ViewerHost();
  static const std::string path = fuzzkit::PrivatePath("session.qhs");
  if (!fuzzkit::WriteBytes(path, data, size)) return 0;
  const size_t before = host->Context().Handles().size();
  std::vector<ULONG> views;
  host->LoadSessionFile(path, &views);
  for (ULONG view : views) host->Close(view);
  host->Context().sessionStreams.clear();
  if (host->Context().Handles().size() != before) std::abort();
  host->Diagnostics().ClearCalls();
  return 0;
}
