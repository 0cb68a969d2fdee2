// libFuzzer target: arbitrary bytes as the "GRepMetaDataAttr" set of an inset read back from a
// document. The bytes are records of a key number (one byte, taken modulo the key table), a
// 16-bit little-endian length and that many value bytes. Every reading rule runs over the set;
// a 4-byte key is used only when it holds exactly 4 bytes, and no read returns more bytes than
// the set holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/insets/insetkeys.h"
#include "platform/byteform.h"
#include "tests/insets/memoryattribute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& table = lorimark::InsetKeyTable();
  insettest::MemoryAttribute set;
  qel::ByteCursor cursor(data, size);
  BYTE which = 0;
  UI2 length = 0;
  while (cursor.U8(&which) && cursor.U16(&length)) {
    const BYTE* value = nullptr;
    if (!cursor.Bytes(length, &value)) break;
    set.values[table[which % table.size()].key] = std::vector<BYTE>(value, value + length);
  }

  std::string name;
  lorimark::ReadInsetModelName(&set, 1, &name);
  lorimark::InsetOutlineForm form;
  if (lorimark::ChooseInsetOutlineForm(&set, 1, &form) != S_OK) std::abort();
  for (const lorimark::InsetKeyDefinition& key : table) {
    std::vector<BYTE> bytes;
    if (lorimark::ReadInsetValue(&set, 1, key.key, &bytes) != S_OK) std::abort();
    auto held = set.values.find(key.key);
    if (bytes.size() != (held == set.values.end() ? 0 : held->second.size())) std::abort();
    if (key.type == lorimark::InsetKeyType::U32) {
      UI4 v = 0;
      bool used = false;
      if (lorimark::ReadInsetU32(&set, 1, key.key, 7, &v, &used) != S_OK) std::abort();
      if (used != (bytes.size() == 4) || (!used && v != 7)) std::abort();
    }
    if (key.type == lorimark::InsetKeyType::Guid) {
      GUID g;
      HRESULT hr = lorimark::ReadInsetGuid(&set, 1, key.key, &g);
      if ((hr == S_OK) != (bytes.size() == 16)) std::abort();
    }
  }
  return 0;
}
