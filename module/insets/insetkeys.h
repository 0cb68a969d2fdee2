// The "GRepMetaDataAttr" keys of an annotation inset: one table of every key with its width,
// type and writing rule, the values a paste writes, and the reading rules every reader of an
// inset follows. Writers and readers of the set go through here, so the order and the widths
// cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "resources/typelib/all.h"
#include "resources/typelib/insetkeys.h"

namespace lorimark {

enum class InsetKeyType { Guid, U32, Bytes, Utf16Text, AnsiText };

// When a paste writes a key.
enum class InsetKeyGroup {
  Always,      // every paste
  CgmOutline,  // outline present and data-form version 1 or more
  OldOutline,  // outline present and data-form version below 1
  ReadOnly,    // read from older insets, never written
};

struct InsetKeyDefinition {
  const char* key;
  InsetKeyType type;
  ULONG fixedSize;  // 16 or 4 for fixed-width values; 0 when the value carries its own length
  InsetKeyGroup group;
  bool writeEndsPaste;  // a failed write ends the paste (the others' results are ignored)
};

// Every key in the order a paste writes it ("KGT_ModelData", read only, last).
const std::vector<InsetKeyDefinition>& InsetKeyTable();
const InsetKeyDefinition* FindInsetKey(const char* key);

// Which outline keys a paste writes.
enum class InsetOutlineForm { None, Cgm, Old };

// What a paste writes into a new inset's set.
struct InsetKeyValues {
  GUID annotationId = {};
  std::vector<BYTE> sessionData;
  std::u16string baseModelName;  // without its terminating zero
  UI4 modelCount = 0;
  INT imageWidth = 0;
  INT imageHeight = 0;
  UI4 outlinePresent = 0;
  UI4 outlineDisplay = 0;
  COLORREF backgroundColor = 0;  // red in bits 0-7, green 8-15, blue 16-23
  InsetOutlineForm outlineForm = InsetOutlineForm::None;
  std::vector<BYTE> outlineCGM;
  std::vector<BYTE> outlineVecs, outlineMargs, outlineAttr, outlineAnnos;
  UI4 outlineColors = 0;
  UI4 outlineThickness = 0;
  std::vector<BYTE> restoreData;
};

struct InsetKeyBytes {
  const InsetKeyDefinition* definition;
  std::vector<BYTE> bytes;
};

// The keys and their value bytes in writing order.
std::vector<InsetKeyBytes> BuildInsetKeyList(const InsetKeyValues& values);

// Writes the list with IGRepAttribute::AddValue on the entity, one call per key. A failed write
// of a key that ends the paste is returned at once; the other keys' failures are passed over.
HRESULT WriteInsetKeys(IGRepAttribute* attribute, ULONG entity, const std::vector<InsetKeyBytes>& keys);

// --- reading ---------------------------------------------------------------------------------------

// The key in UTF-16, as the reading calls take it.
std::u16string InsetKeyName(const char* key);

// Rule 1: the byte count first, then the value into a buffer of exactly that count. A value
// that grows between the two calls is refused (E_FAIL), never cut.
HRESULT ReadInsetValue(IGRepAttribute* attribute, ULONG attrSet, const char* key, std::vector<BYTE>* value);

// Rule 3: a 4-byte key. *used is false (and *value the fallback) when the host holds it with a
// count other than 4; a failure of the read call itself is returned.
HRESULT ReadInsetU32(IGRepAttribute* attribute, ULONG attrSet, const char* key, UI4 fallback, UI4* value,
                     bool* used = nullptr);

// Rule 2: "KGT_ModelData_Unicode" when it holds bytes (up to its zero), else "KGT_ModelData" as
// 8-bit text; the result in the narrow code page.
HRESULT ReadInsetModelName(IGRepAttribute* attribute, ULONG attrSet, std::string* name);

// Rule 4: the CGM form when "KGT_OutlineCGMData" holds bytes, else the old form.
HRESULT ChooseInsetOutlineForm(IGRepAttribute* attribute, ULONG attrSet, InsetOutlineForm* form);

// A 16-byte GUID key; E_FAIL when the value is not 16 bytes.
HRESULT ReadInsetGuid(IGRepAttribute* attribute, ULONG attrSet, const char* key, GUID* value);

}  // namespace lorimark
