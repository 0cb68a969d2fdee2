// libFuzzer target: arbitrary bytes as a 3D view's session data (what the module keeps to
// reopen the view). A state that parses writes data that parses to the same state's data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/view3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vhost::View3DState state;
  if (!vhost::ParseViewSession(data, size, &state)) return 0;
  const std::vector<BYTE> written = vhost::SerializeViewSession(state);
  vhost::View3DState again;
  if (!vhost::ParseViewSession(written.data(), written.size(), &again) || vhost::SerializeViewSession(again) != written)
    std::abort();
  return 0;
}
