// libFuzzer target: arbitrary bytes as a model-metadata object's stream form. A stream that
// loads must save to what GetSizeMax promised and load again to the same bytes; every object
// made goes with the object.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "annotation/kgtannobj.h"
#include "tests/annotation/kgtannobj_testhost.h"

namespace {

std::vector<BYTE> SaveOf(IPersistStreamInit* persist) {
  auto stream = kgttest::TestStream::Make();
  if (persist->Save(stream.Get(), FALSE) != S_OK) std::abort();
  ULARGE_INTEGER size = MakeULargeInteger(0);
  if (persist->GetSizeMax(&size) != S_OK || size.QuadPart != stream->bytes.size()) std::abort();
  return stream->bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kgttest::ScopedMetaClass* metaClass = new kgttest::ScopedMetaClass();
  (void)metaClass;
  kgttest::StreamMetaData::maxContent = 1u << 16;
  {
    qel::ComPtr<IPersistStreamInit> persist;
    if (FAILED(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IPersistStreamInit,
                                                        persist.ReleaseAndGetVoidAddress())))
      std::abort();
    auto stream = kgttest::TestStream::Make(std::vector<BYTE>(data, data + size));
    if (persist->Load(stream.Get()) == S_OK) {
      std::vector<BYTE> form = SaveOf(persist.Get());
      qel::ComPtr<IPersistStreamInit> again;
      if (FAILED(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IPersistStreamInit,
                                                          again.ReleaseAndGetVoidAddress())))
        std::abort();
      auto second = kgttest::TestStream::Make(form);
      if (again->Load(second.Get()) != S_OK || SaveOf(again.Get()) != form) std::abort();
    }
  }
  if (qel::LiveObjectCount<lorimark::KGTAnnObj>() != 0 || qel::LiveObjectCount<kgttest::StreamMetaData>() != 0)
    std::abort();
  return 0;
}
