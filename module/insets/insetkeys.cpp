#include "module/insets/insetkeys.h"

#include <cstring>
#include <new>

#include "platform/byteform.h"
#include "platform/guid.h"
#include "platform/kernel.h"

namespace lorimark {

const std::vector<InsetKeyDefinition>& InsetKeyTable() {
  using T = InsetKeyType;
  using G = InsetKeyGroup;
  static const std::vector<InsetKeyDefinition> table = {
      {INSETKEY_CLASS_ID, T::Guid, 16, G::Always, true},
      {INSETKEY_MDKEYS_VERSION, T::U32, 4, G::Always, true},
      {INSETKEY_SESSION_DATA, T::Bytes, 0, G::Always, true},
      {INSETKEY_ANN_ID, T::Guid, 16, G::Always, true},
      {INSETKEY_MODEL_DATA_UNICODE, T::Utf16Text, 0, G::Always, true},
      {INSETKEY_NUM_MODELS, T::U32, 4, G::Always, false},
      {INSETKEY_RESTORE_X_SIZE, T::U32, 4, G::Always, false},
      {INSETKEY_RESTORE_Y_SIZE, T::U32, 4, G::Always, false},
      {INSETKEY_OUTLINE_PRESENT, T::U32, 4, G::Always, false},
      {INSETKEY_OUTLINE_DISPLAY, T::U32, 4, G::Always, false},
      {INSETKEY_BG_COLOR, T::U32, 4, G::Always, true},
      {INSETKEY_OUTLINE_CGM_DATA, T::Bytes, 0, G::CgmOutline, true},
      {INSETKEY_OUTLINE_VECS, T::Bytes, 0, G::OldOutline, true},
      {INSETKEY_OUTLINE_MARGS, T::Bytes, 0, G::OldOutline, true},
      {INSETKEY_OUTLINE_ATTR, T::Bytes, 0, G::OldOutline, true},
      {INSETKEY_OUTLINE_ATANNOS, T::Bytes, 0, G::OldOutline, true},
      {INSETKEY_OUTLINE_COLORS, T::U32, 4, G::OldOutline, true},
      {INSETKEY_OUTLINE_THICKNESS, T::U32, 4, G::OldOutline, true},
      {INSETKEY_RESTORE_DATA, T::Bytes, 0, G::Always, true},
      {INSETKEY_MODEL_DATA, T::AnsiText, 0, G::ReadOnly, false},
  };
  return table;
}

const InsetKeyDefinition* FindInsetKey(const char* key) {
  if (key == nullptr) return nullptr;
  for (const InsetKeyDefinition& d : InsetKeyTable())
    if (std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

namespace {

std::vector<BYTE> U32Bytes(UI4 v) {
  std::vector<BYTE> out;
  qel::PutU32(out, v);
  return out;
}

std::vector<BYTE> GuidValue(REFGUID g) {
  std::vector<BYTE> out(qel::kGuidBytes);
  qel::WriteGuidBytes(g, out.data());
  return out;
}

std::vector<BYTE> Utf16Value(const std::u16string& text) {
  std::vector<BYTE> out;
  out.reserve(2 * (text.size() + 1));
  for (char16_t c : text) qel::PutU16(out, static_cast<UI2>(c));
  qel::PutU16(out, 0);
  return out;
}

std::vector<BYTE> ValueOf(const InsetKeyDefinition& d, const InsetKeyValues& v) {
  const std::string key = d.key;
  if (key == INSETKEY_CLASS_ID) return GuidValue(CLSID_InsetImageAct);
  if (key == INSETKEY_MDKEYS_VERSION) return U32Bytes(INSET_MDKEYS_VERSION);
  if (key == INSETKEY_SESSION_DATA) return v.sessionData;
  if (key == INSETKEY_ANN_ID) return GuidValue(v.annotationId);
  if (key == INSETKEY_MODEL_DATA_UNICODE) return Utf16Value(v.baseModelName);
  if (key == INSETKEY_NUM_MODELS) return U32Bytes(v.modelCount);
  if (key == INSETKEY_RESTORE_X_SIZE) return U32Bytes(static_cast<UI4>(v.imageWidth));
  if (key == INSETKEY_RESTORE_Y_SIZE) return U32Bytes(static_cast<UI4>(v.imageHeight));
  if (key == INSETKEY_OUTLINE_PRESENT) return U32Bytes(v.outlinePresent);
  if (key == INSETKEY_OUTLINE_DISPLAY) return U32Bytes(v.outlineDisplay);
  if (key == INSETKEY_BG_COLOR) return U32Bytes(v.backgroundColor & 0x00FFFFFFu);
  if (key == INSETKEY_OUTLINE_CGM_DATA) return v.outlineCGM;
  if (key == INSETKEY_OUTLINE_VECS) return v.outlineVecs;
  if (key == INSETKEY_OUTLINE_MARGS) return v.outlineMargs;
  if (key == INSETKEY_OUTLINE_ATTR) return v.outlineAttr;
  if (key == INSETKEY_OUTLINE_ATANNOS) return v.outlineAnnos;
  if (key == INSETKEY_OUTLINE_COLORS) return U32Bytes(v.outlineColors);
  if (key == INSETKEY_OUTLINE_THICKNESS) return U32Bytes(v.outlineThickness);
  if (key == INSETKEY_RESTORE_DATA) return v.restoreData;
  return {};
}

bool Written(InsetKeyGroup group, InsetOutlineForm form) {
  switch (group) {
    case InsetKeyGroup::Always:
      return true;
    case InsetKeyGroup::CgmOutline:
      return form == InsetOutlineForm::Cgm;
    case InsetKeyGroup::OldOutline:
      return form == InsetOutlineForm::Old;
    case InsetKeyGroup::ReadOnly:
      return false;
  }
  return false;
}

}  // namespace

std::vector<InsetKeyBytes> BuildInsetKeyList(const InsetKeyValues& values) {
  std::vector<InsetKeyBytes> keys;
  for (const InsetKeyDefinition& d : InsetKeyTable())
    if (Written(d.group, values.outlineForm)) keys.push_back({&d, ValueOf(d, values)});
  return keys;
}

HRESULT WriteInsetKeys(IGRepAttribute* attribute, ULONG entity, const std::vector<InsetKeyBytes>& keys) {
  if (attribute == nullptr) return E_POINTER;
  for (const InsetKeyBytes& k : keys) {
    if (k.bytes.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    // A zero byte count is a key of its own, written with no value bytes.
    const BYTE* data = k.bytes.empty() ? nullptr : k.bytes.data();
    HRESULT hr = attribute->AddValue(entity, k.definition->key, data, static_cast<ULONG>(k.bytes.size()));
    if (FAILED(hr) && k.definition->writeEndsPaste) return hr;
  }
  return S_OK;
}

// --- reading ---------------------------------------------------------------------------------------

std::u16string InsetKeyName(const char* key) { return qel::Utf8ToUtf16(key ? key : ""); }

HRESULT ReadInsetValue(IGRepAttribute* attribute, ULONG attrSet, const char* key, std::vector<BYTE>* value) {
  if (attribute == nullptr || key == nullptr || value == nullptr) return E_POINTER;
  value->clear();
  const std::u16string name = InsetKeyName(key);
  ULONG size = 0;
  HRESULT hr = attribute->GetValueSize(attrSet, name.c_str(), &size);
  if (FAILED(hr)) return hr;
  if (size == 0) return hr;
  try {
    value->resize(size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG got = size;
  hr = attribute->GetValue(attrSet, name.c_str(), value->data(), &got);
  if (FAILED(hr)) {
    value->clear();
    return hr;
  }
  if (got > size) {
    value->clear();
    return E_FAIL;
  }
  value->resize(got);
  return hr;
}

HRESULT ReadInsetU32(IGRepAttribute* attribute, ULONG attrSet, const char* key, UI4 fallback, UI4* value, bool* used) {
  if (attribute == nullptr || key == nullptr || value == nullptr) return E_POINTER;
  *value = fallback;
  if (used) *used = false;
  const std::u16string name = InsetKeyName(key);
  BYTE bytes[4] = {};
  ULONG got = sizeof bytes;
  HRESULT hr = attribute->GetValue(attrSet, name.c_str(), bytes, &got);
  if (FAILED(hr)) return hr;
  if (got != 4) return hr;
  *value = qel::LoadLe32(bytes);
  if (used) *used = true;
  return hr;
}

HRESULT ReadInsetModelName(IGRepAttribute* attribute, ULONG attrSet, std::string* name) {
  if (attribute == nullptr || name == nullptr) return E_POINTER;
  name->clear();
  const std::u16string wideKey = InsetKeyName(INSETKEY_MODEL_DATA_UNICODE);
  ULONG size = 0;
  HRESULT hr = attribute->GetValueSize(attrSet, wideKey.c_str(), &size);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> bytes;
  if (size > 0) {
    hr = ReadInsetValue(attribute, attrSet, INSETKEY_MODEL_DATA_UNICODE, &bytes);
    if (FAILED(hr)) return hr;
    std::u16string text;
    // Up to the zero; an odd last byte is no character.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      char16_t c = static_cast<char16_t>(qel::LoadLe16(bytes.data() + i));
      if (c == 0) break;
      text.push_back(c);
    }
    *name = qel::Utf16ToUtf8(text);
    return hr;
  }
  hr = ReadInsetValue(attribute, attrSet, INSETKEY_MODEL_DATA, &bytes);
  if (FAILED(hr)) return hr;
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  name->assign(reinterpret_cast<const char*>(bytes.data()), n);
  return hr;
}

HRESULT ChooseInsetOutlineForm(IGRepAttribute* attribute, ULONG attrSet, InsetOutlineForm* form) {
  if (attribute == nullptr || form == nullptr) return E_POINTER;
  *form = InsetOutlineForm::Old;
  const std::u16string name = InsetKeyName(INSETKEY_OUTLINE_CGM_DATA);
  ULONG size = 0;
  HRESULT hr = attribute->GetValueSize(attrSet, name.c_str(), &size);
  if (FAILED(hr)) return hr;
  if (size > 0) *form = InsetOutlineForm::Cgm;
  return hr;
}

HRESULT ReadInsetGuid(IGRepAttribute* attribute, ULONG attrSet, const char* key, GUID* value) {
  if (value == nullptr) return E_POINTER;
  *value = GUID_NULL;
  std::vector<BYTE> bytes;
  HRESULT hr = ReadInsetValue(attribute, attrSet, key, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes.size() != qel::kGuidBytes) return E_FAIL;
  *value = qel::ReadGuidBytes(bytes.data());
  return hr;
}

}  // namespace lorimark
