// The annotation's memory form: a fixed header, the session data, five length-prefixed blocks,
// the models (UTF-16 name, then the metadata object's own form) and the CGM block last. All
// integers little-endian, written and read byte by byte; every step bounded by the block size.
#include <cstring>
#include <utility>

#include "annotation/annobj.h"
#include "platform/byteform.h"
#include "platform/guid.h"
#include "platform/kernel.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

// The 60 header bytes before the session data and the eight 4-byte lengths.
constexpr uint64_t kFixedFormBytes = 92;

// Writes within [0, size) only; a write that would pass the end is refused whole.
class FormWriter {
 public:
  FormWriter(BYTE* memory, uint32_t size) : out_(memory, size) {}

  bool Long(uint32_t value) { return out_.U32(value); }
  bool Guid(const GUID& id) {
    BYTE* at = nullptr;
    if (!out_.Reserve(qel::kGuidBytes, &at)) return false;
    qel::WriteGuidBytes(id, at);
    return true;
  }
  bool Bytes(const void* bytes, uint32_t n) { return out_.Bytes(bytes, n); }
  bool Block(const ByteBuffer& buffer) { return Long(buffer.GetCount()) && Bytes(buffer.GetData(), buffer.GetCount()); }
  bool Name(const std::u16string& name) {
    for (char16_t unit : name) {
      if (!out_.U16(unit)) return false;
    }
    return out_.U16(0);
  }

 private:
  qel::ByteWriter out_;
};

// Reads within [0, size) only; every length is checked against the bytes left.
class FormReader {
 public:
  FormReader(const BYTE* memory, uint32_t size) : in_(memory, size) {}

  uint32_t Left() const { return static_cast<uint32_t>(in_.Left()); }

  bool Long(uint32_t& out) { return in_.U32(&out); }
  bool Long(int32_t& out) {
    uint32_t value = 0;
    if (!Long(value)) return false;
    out = static_cast<int32_t>(value);
    return true;
  }
  bool Guid(GUID& out) {
    const BYTE* at = nullptr;
    if (!in_.Bytes(qel::kGuidBytes, &at)) return false;
    out = qel::ReadGuidBytes(at);
    return true;
  }
  // n bytes at the cursor, then past them; null when fewer are left.
  const BYTE* Take(uint32_t n) {
    const BYTE* at = nullptr;
    return in_.Bytes(n, &at) ? at : nullptr;
  }
  // A length and its bytes; the field changes only when both are there.
  bool Block(ByteBuffer& field) {
    uint32_t length = 0;
    if (!Long(length) || length > Left()) return false;
    ByteBuffer fresh(length);
    if (length > 0) std::memcpy(fresh.GetData(), Take(length), length);
    field.Swap(fresh);
    return true;
  }
  // UTF-16 code units up to a 16-bit NUL among the first 1024 units and within the form; false,
  // with nothing read, for a name without one (too long, or cut off by the end of the form).
  bool Name(std::u16string& out) {
    constexpr uint32_t kMaxNameUnits = 1023;
    qel::ByteCursor probe = in_;
    std::u16string name;
    for (uint32_t units = 0;; ++units) {
      UI2 unit = 0;
      if (units > kMaxNameUnits || !probe.U16(&unit)) return false;
      if (unit == 0) break;
      name.push_back(static_cast<char16_t>(unit));
    }
    in_ = probe;
    out = std::move(name);
    return true;
  }

 private:
  qel::ByteCursor in_;
};

HRESULT PersistFaceOf(IReconcileMetaData* metaData, qel::ComPtr<IPersistMetaDataMemory>& face) {
  HRESULT hr = metaData->QueryInterface(IID_IPersistMetaDataMemory, face.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return face ? S_OK : CO_E_NOT_SUPPORTED;
}

}  // namespace

// The size of the form by the size rule, each model's name converted and its metadata size
// asked once. A model without a metadata object counts a metadata form of 0 bytes, so that an
// annotation captured without a reconcile manager still saves.
HRESULT AnnObj::MeasureForm(std::vector<ModelForm>* models, uint64_t* total) {
  uint64_t sum = kFixedFormBytes + uint64_t{session_.GetCount()} + image_.GetCount() + outlineVecs_.GetCount() +
                 outlineMargs_.GetCount() + outlineAttr_.GetCount() + atAnnos_.GetCount() + cgm_.GetCount();
  std::vector<ModelForm> forms;
  forms.reserve(static_cast<size_t>(models_.GetCount()));
  for (const ModelEntry& entry : models_) {
    ModelForm form;
    form.name = qel::Utf8ToUtf16(entry.name.str());
    ULONG metaSize = 0;
    if (entry.metaData) {
      qel::ComPtr<IPersistMetaDataMemory> persist;
      HRESULT hr = PersistFaceOf(entry.metaData, persist);
      if (FAILED(hr)) return hr;
      hr = persist->GetSizeMax(&metaSize);
      if (FAILED(hr)) return hr;
    }
    form.metaSize = metaSize;
    sum += 2 * uint64_t{form.name.size()} + 2 + 4 + metaSize;
    if (sum > UINT32_MAX) return E_FAIL;  // no 32-bit block can hold it
    forms.push_back(std::move(form));
  }
  if (sum > UINT32_MAX) return E_FAIL;
  if (models) *models = std::move(forms);
  *total = sum;
  return S_OK;
}

HRESULT AnnObj::GetSizeMax(ULONG* size) {
  return Guarded([&]() -> HRESULT {
    if (!size) return E_POINTER;
    uint64_t total = 0;
    HRESULT hr = MeasureForm(nullptr, &total);
    if (FAILED(hr)) return hr;
    *size = static_cast<ULONG>(total);
    return S_OK;
  });
}

HRESULT AnnObj::Save(LPVOID memory, BOOL clearDirty, ULONG size) {
  return Guarded([&]() -> HRESULT {
    if (!memory) return E_POINTER;
    std::vector<ModelForm> models;
    uint64_t total = 0;
    HRESULT hr = MeasureForm(&models, &total);
    if (FAILED(hr)) return hr;
    if (total > size) return STG_E_INSUFFICIENTMEMORY;

    // The metadata forms are had before the caller's block is touched, each into exactly the
    // bytes its object measured (zero where its Save wrote less).
    for (int i = 0; i < models_.GetCount(); ++i) {
      IReconcileMetaData* metaData = models_[i].metaData;
      if (!metaData) continue;
      std::vector<BYTE>& form = models[static_cast<size_t>(i)].metaData;
      form.assign(models[static_cast<size_t>(i)].metaSize, 0);
      qel::ComPtr<IPersistMetaDataMemory> persist;
      hr = PersistFaceOf(metaData, persist);
      if (FAILED(hr)) return hr;
      BYTE scratch = 0;  // a 0-byte form still gets a valid address
      hr = persist->Save(form.empty() ? &scratch : form.data(), clearDirty, static_cast<ULONG>(form.size()));
      if (FAILED(hr)) return hr;
    }

    FormWriter out(static_cast<BYTE*>(memory), size);
    bool ok = out.Long(static_cast<uint32_t>(version_)) && out.Guid(annId_) &&
              out.Long(static_cast<uint32_t>(width_)) && out.Long(static_cast<uint32_t>(height_)) &&
              out.Long(bgColor_) && out.Long(static_cast<uint32_t>(outlinePresent_)) &&
              out.Long(static_cast<uint32_t>(preserveColors_)) && out.Long(static_cast<uint32_t>(lineThickness_)) &&
              out.Guid(launchClass_) && out.Block(session_) && out.Block(image_) && out.Block(outlineVecs_) &&
              out.Block(outlineMargs_) && out.Block(outlineAttr_) && out.Block(atAnnos_) &&
              out.Long(static_cast<uint32_t>(models_.GetCount()));
    for (const ModelForm& model : models) {
      ok = ok && out.Name(model.name) && out.Long(static_cast<uint32_t>(model.metaData.size())) &&
           out.Bytes(model.metaData.data(), static_cast<uint32_t>(model.metaData.size()));
    }
    ok = ok && out.Block(cgm_);
    if (!ok) return STG_E_INSUFFICIENTMEMORY;  // not reached: the block was measured to fit
    if (clearDirty) dirty_ = FALSE;
    return S_OK;
  });
}

HRESULT AnnObj::Load(LPVOID memory, ULONG size) {
  return Guarded([&]() -> HRESULT {
    if (!memory) return E_POINTER;
    return LoadForm(static_cast<const BYTE*>(memory), size);
  });
}

// Fields are taken over as they are read: a form cut short leaves what came before it. A load
// replaces what the annotation held (the models included); a version-0 form has no CGM block,
// so the CGM bytes are left as they are.
HRESULT AnnObj::LoadForm(const BYTE* memory, ULONG size) {
  constexpr HRESULT kShort = STG_E_INSUFFICIENTMEMORY;
  FormReader in(memory, size);
  INT version = 0;
  if (!in.Long(version)) return kShort;
  version_ = version;
  if (version > 1) return E_FAIL;

  if (!in.Guid(annId_) || !in.Long(width_) || !in.Long(height_)) return kShort;
  if (!in.Long(bgColor_) || !in.Long(outlinePresent_) || !in.Long(preserveColors_)) return kShort;
  if (!in.Long(lineThickness_) || !in.Guid(launchClass_)) return kShort;
  if (!in.Block(session_) || !in.Block(image_) || !in.Block(outlineVecs_) || !in.Block(outlineMargs_) ||
      !in.Block(outlineAttr_) || !in.Block(atAnnos_))
    return kShort;

  INT count = 0;
  if (!in.Long(count)) return kShort;
  if (count < 0) return E_FAIL;
  {
    SimpleArray<ModelEntry> previous;
    previous.Swap(models_);
  }
  for (INT i = 0; i < count; ++i) {
    std::u16string name;
    uint32_t metaSize = 0;
    if (!in.Name(name)) return E_FAIL;
    if (!in.Long(metaSize) || metaSize > in.Left()) return kShort;
    const BYTE* metaForm = in.Take(metaSize);
    ModelEntry entry;
    entry.name = CQELString(qel::Utf16ToUtf8(name).c_str());
    models_.Add(entry);
    if (metaSize == 0) continue;  // saved without a metadata object: it stays without one

    ModelEntry& added = models_[models_.GetCount() - 1];
    HRESULT hr = QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IReconcileMetaData,
                                     reinterpret_cast<void**>(&added.metaData));
    if (FAILED(hr)) return hr;
    if (!added.metaData) return CO_E_NOT_SUPPORTED;
    qel::ComPtr<IPersistMetaDataMemory> persist;
    hr = PersistFaceOf(added.metaData, persist);
    if (FAILED(hr)) return hr;
    hr = persist->Load(metaForm, metaSize);
    if (FAILED(hr)) return hr;
  }

  if (version == 1) {
    if (!in.Block(cgm_)) return kShort;
  }
  return S_OK;
}

}  // namespace lorimark
