// libFuzzer target: arbitrary bytes as an annotation's memory form. A form that loads must save,
// load and save again to the same bytes, and the annotation must go with every object it made.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "annotation/annobj.h"
#include "tests/annotation/annobj_testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static annobjtest::ScopedHostClasses* hostClasses = new annobjtest::ScopedHostClasses();
  (void)hostClasses;
  if (size > UINT32_MAX) return 0;
  // A block of exactly the bytes given, so that any read past it is caught.
  std::vector<BYTE> block(data, data + size);
  block.reserve(1);
  {
    qel::ComPtr<IPersistMemory> persist;
    if (FAILED(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IPersistMemory, persist.ReleaseAndGetVoidAddress())))
      std::abort();
    if (persist->Load(block.data(), static_cast<ULONG>(size)) == S_OK) {
      ULONG needed = 0;
      if (persist->GetSizeMax(&needed) != S_OK) std::abort();
      std::vector<BYTE> form(needed);
      form.reserve(1);
      if (persist->Save(form.data(), FALSE, needed) != S_OK) std::abort();
      // What was saved loads again and saves to the same bytes.
      qel::ComPtr<IPersistMemory> again;
      if (FAILED(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IPersistMemory, again.ReleaseAndGetVoidAddress())))
        std::abort();
      if (again->Load(form.data(), needed) != S_OK) std::abort();
      std::vector<BYTE> second(needed);
      second.reserve(1);
      if (again->Save(second.data(), FALSE, needed) != S_OK || second != form) std::abort();
    }
  }
  if (qel::LiveObjectCount<lorimark::AnnObj>() != 0 || qel::LiveObjectCount<vhost::ReconcileMetaData>() != 0)
    std::abort();
  return 0;
}
