/*
 * Turns a model's metadata record into a flat byte form and back, and serves it through COM
 * objects that a manager makes for each request. The memory and stream faces share two routines:
 * SerializeMetaRecord produces the form, and ParseForm reads it through a FormReader that hides
 * whether the bytes come from a block or an IStream. GetModelMetaData takes a record from
 * RecordFor, puts it into a new ReconcileMetaData and hands that out. A load replaces record_ only
 * after a complete parse, and a save clears dirty_ only after its copy or write has succeeded.
 */
#include "host/reconcile.h"

#include <cstring>

#include "host/hostcontext.h"
#include "platform/byteform.h"
#include "platform/kernel.h"

namespace vhost {
namespace {

constexpr BYTE kMagic[4] = {'Q', 'R', 'M', 'D'};
constexpr UI4 kVersion = 1;

// The length counts UTF-8 bytes, not characters, and no terminator follows: "AB" takes six bytes,
// an empty text four.
void PutText(std::vector<BYTE>& out, const std::string& text) {
  qel::PutU32(out, static_cast<UI4>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// A bounded cursor over the form, in memory or pulled from a stream.
class FormReader {
 public:
  virtual ~FormReader() = default;
  // Gives exactly n bytes or fails. After a failure out must not be used, since a short stream
  // read may have filled part of it.
  virtual bool Take(size_t n, BYTE* out) = 0;
  // Whether n more bytes can be there at all (a memory block knows; a stream does not).
  virtual bool MayHave(size_t n) const = 0;

  bool U32(UI4* v) {
    BYTE b[4];
    if (!Take(4, b)) return false;
    *v = qel::LoadLe32(b);
    return true;
  }
  bool Text(std::string* text) {
    UI4 n = 0;
    // The length is checked before the string is allocated, so a corrupt count cannot ask for
    // gigabytes. For a stream MayHave tells nothing, and kMetaMaxText alone bounds the allocation.
    if (!U32(&n) || n > kMetaMaxText || !MayHave(n)) return false;
    std::string t(n, '\0');
    if (n > 0 && !Take(n, reinterpret_cast<BYTE*>(t.data()))) return false;
    *text = std::move(t);
    return true;
  }
};

class MemoryReader : public FormReader {
 public:
  MemoryReader(const BYTE* data, size_t size) : in_(data, size) {}
  bool Take(size_t n, BYTE* out) override { return in_.Copy(out, n); }
  bool MayHave(size_t n) const override { return in_.Left() >= n; }
  size_t Used() const { return in_.Position(); }

 private:
  qel::ByteCursor in_;
};

class StreamReader : public FormReader {
 public:
  explicit StreamReader(IStream* stream) : stream_(stream) {}
  bool Take(size_t n, BYTE* out) override {
    ULONG got = 0;
    // A failed Read is kept in result_ so that Load can return the stream's own error. When the
    // stream merely ends early, Take fails while result_ stays a success code, and Load reports a
    // corrupt form instead.
    if (FAILED(result_ = stream_->Read(out, static_cast<ULONG>(n), &got))) return false;
    return got == n;
  }
  bool MayHave(size_t) const override { return true; }
  HRESULT Result() const { return result_; }

 private:
  // Held without AddRef: the reader lives only inside Load, while the caller still holds the
  // stream.
  IStream* stream_;
  HRESULT result_ = S_OK;
};

bool ParseForm(FormReader& in, ModelMetaRecord* record) {
  BYTE magic[4];
  UI4 version = 0;
  if (!in.Take(4, magic) || std::memcmp(magic, kMagic, 4) != 0 || !in.U32(&version) || version != kVersion)
    return false;
  ModelMetaRecord r;
  for (std::string* t : {&r.fileName, &r.version, &r.vehicleProgram, &r.objectId, &r.cadId, &r.modifyDate})
    if (!in.Text(t)) return false;
  UI4 partData = 0, count = 0;
  // Every sub-item takes at least its four length bytes, so a count of 3 needs 12 more bytes. In
  // memory this refuses an inflated count before the loop starts.
  if (!in.U32(&partData) || partData > 1 || !in.U32(&count) || count > kMetaMaxSubItems ||
      !in.MayHave(static_cast<size_t>(count) * 4))
    return false;
  r.partData = partData != 0;
  for (UI4 i = 0; i < count; ++i) {
    std::string item;
    if (!in.Text(&item)) return false;
    r.subItems.push_back(std::move(item));
  }
  *record = std::move(r);
  return true;
}

// Needs a non-null text; GetModelMetaData tests for null before it calls.
std::string Narrow(LPCWSTR text) { return qel::Utf16ToUtf8(std::u16string_view(text, qel::Utf16Length(text))); }

// FNV-1a over the bytes; the unsigned product wraps by definition. Reading through unsigned char
// keeps UTF-8 bytes above 127 from being sign-extended, which would make the hash depend on the
// platform's char.
uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

std::vector<BYTE> SerializeMetaRecord(const ModelMetaRecord& r) {
  std::vector<BYTE> out(kMagic, kMagic + 4);
  qel::PutU32(out, kVersion);
  // The form carries no field names, so this order and the one in ParseForm must change together.
  // An empty record takes 40 bytes: 8 for magic and version, 24 for six empty texts, 8 for flag
  // and count.
  for (const std::string* t : {&r.fileName, &r.version, &r.vehicleProgram, &r.objectId, &r.cadId, &r.modifyDate})
    PutText(out, *t);
  qel::PutU32(out, r.partData ? 1 : 0);
  qel::PutU32(out, static_cast<UI4>(r.subItems.size()));
  for (const std::string& s : r.subItems) PutText(out, s);
  return out;
}

bool ParseMetaRecord(const BYTE* data, size_t size, ModelMetaRecord* record, size_t* used) {
  if (data == nullptr && size > 0) return false;
  MemoryReader in(data, size);
  ModelMetaRecord r;
  if (!ParseForm(in, &r)) return false;
  *record = std::move(r);
  // Bytes after the form are no error; the count tells a caller where the following data begins.
  if (used) *used = in.Used();
  return true;
}

// --- ReconcileMetaData ---------------------------------------------------------------------------------

HRESULT ReconcileMetaData::GetClassID(CLSID* pClassID) {
  if (HRESULT hr = Enter("ReconcileMetaData::GetClassID"); FAILED(hr)) return hr;
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_ReconcileMetaData;
  return S_OK;
}

HRESULT ReconcileMetaData::IsDirty() {
  if (HRESULT hr = Enter("ReconcileMetaData::IsDirty"); FAILED(hr)) return hr;
  // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED is true for an
  // unchanged object too.
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT ReconcileMetaData::InitNew() {
  if (HRESULT hr = Enter("ReconcileMetaData::InitNew"); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT ReconcileMetaData::Load(const BYTE* pMem, ULONG cbSize) {
  if (HRESULT hr = Enter("IPersistMetaDataMemory::Load", std::to_string(cbSize)); FAILED(hr)) return hr;
  if (!pMem) return E_POINTER;
  return qel::CatchToHResult([&] {
    ModelMetaRecord r;
    if (!ParseMetaRecord(pMem, cbSize, &r, nullptr)) return STG_E_DOCFILECORRUPT;
    record_ = std::move(r);
    return S_OK;
  });
}

HRESULT ReconcileMetaData::Save(BYTE* pMem, BOOL fClearDirty, ULONG cbSize) {
  if (HRESULT hr = Enter("IPersistMetaDataMemory::Save", std::to_string(cbSize)); FAILED(hr)) return hr;
  if (!pMem) return E_POINTER;
  return qel::CatchToHResult([&] {
    const std::vector<BYTE> form = SerializeMetaRecord(record_);
    // Tested before the copy, so a block that is too small stays unchanged and the record stays
    // dirty.
    if (cbSize < form.size()) return STG_E_INSUFFICIENTMEMORY;
    // A misbehaving object for the callers' tests: the last four bytes (the sub-item count)
    // are left as the block held them.
    const size_t n = FaultPlanned("IPersistMetaDataMemory::Save:short") ? form.size() - 4 : form.size();
    std::memcpy(pMem, form.data(), n);
    if (fClearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT ReconcileMetaData::GetSizeMax(ULONG* pcbSize) {
  if (HRESULT hr = Enter("IPersistMetaDataMemory::GetSizeMax"); FAILED(hr)) return hr;
  if (!pcbSize) return E_POINTER;
  // The size comes from serializing the record as it is now, so it holds only until the record
  // changes.
  return qel::CatchToHResult([&] {
    *pcbSize = static_cast<ULONG>(SerializeMetaRecord(record_).size());
    // A misbehaving object for the callers' tests: a size far beyond its form.
    if (FaultPlanned("IPersistMetaDataMemory::GetSizeMax:oversize")) *pcbSize = 0x80000000u;
    return S_OK;
  });
}

HRESULT ReconcileMetaData::Load(IStream* stream) {
  if (HRESULT hr = Enter("IPersistStreamInit::Load"); FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  return qel::CatchToHResult([&] {
    StreamReader in(stream);
    ModelMetaRecord r;
    if (!ParseForm(in, &r)) return FAILED(in.Result()) ? in.Result() : STG_E_DOCFILECORRUPT;
    record_ = std::move(r);
    return S_OK;
  });
}

HRESULT ReconcileMetaData::Save(IStream* stream, BOOL fClearDirty) {
  if (HRESULT hr = Enter("IPersistStreamInit::Save"); FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  return qel::CatchToHResult([&] {
    const std::vector<BYTE> form = SerializeMetaRecord(record_);
    ULONG written = 0;
    HRESULT hr = stream->Write(form.data(), static_cast<ULONG>(form.size()), &written);
    if (FAILED(hr)) return hr;
    // A stream may report success and still take fewer bytes. Without this test a cut-off form
    // would count as saved and dirty_ would be cleared.
    if (written != form.size()) return STG_E_MEDIUMFULL;
    if (fClearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT ReconcileMetaData::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (HRESULT hr = Enter("IPersistStreamInit::GetSizeMax"); FAILED(hr)) return hr;
  if (!pcbSize) return E_POINTER;
  return qel::CatchToHResult([&] {
    pcbSize->QuadPart = SerializeMetaRecord(record_).size();
    return S_OK;
  });
}

// --- ReconcileModuleMgr ----------------------------------------------------------------------------------

ModelMetaRecord ReconcileModuleMgr::RecordFor(const std::string& model, bool partData) {
  auto it = known_.find(model);
  if (it == known_.end()) {
    // A stable, plausible record made from the name, so that the same model always reads alike.
    const uint32_t h = Hash(model);
    ModelMetaRecord r;
    r.fileName = model;
    // The shifts let the fields draw on different bits of the hash. A hash of 100000 gives "A.2",
    // "VP950", "OBJ-100000", "CAD-390", month 7 and day 11; the month stays within 1 to 9 and the
    // day within 10 to 19, so the date is valid.
    r.version = "A." + std::to_string(1 + h % 9);
    r.vehicleProgram = "VP" + std::to_string(100 + (h >> 4) % 900);
    r.objectId = "OBJ-" + std::to_string(h % 1000000);
    r.cadId = "CAD-" + std::to_string((h >> 8) % 100000);
    r.modifyDate = "2001-0" + std::to_string(1 + (h >> 12) % 9) + "-1" + std::to_string((h >> 16) % 10);
    it = known_.emplace(model, std::move(r)).first;
  }
  // A copy, so that the part-data flag and sub-items of this request do not enter the kept record
  // and show up in a later request without part data.
  ModelMetaRecord r = it->second;
  r.partData = partData;
  if (partData) r.subItems = {model + "/part-1 " + r.version, model + "/part-2 " + r.version};
  return r;
}

HRESULT ReconcileModuleMgr::GetModelMetaData(LPCWSTR szModelName, BOOL bGetPartData, LONG lFlags,
                                             IReconcileMetaData** pp_MetaData_o) {
  // Converted ahead of Enter so that the name can go into the call's detail text. A null name
  // becomes empty here and is told apart from an empty one below.
  const std::string name = szModelName ? Narrow(szModelName) : std::string();
  if (HRESULT hr = Enter("IReconcileModuleMgrEx::GetModelMetaData",
                         name + " " + std::to_string(bGetPartData) + " " + std::to_string(lFlags));
      FAILED(hr))
    return hr;
  if (!pp_MetaData_o) return E_POINTER;
  *pp_MetaData_o = nullptr;
  if (!szModelName) return E_INVALIDARG;
  if (name.empty()) return S_FALSE;
  return qel::CatchToHResult([&] {
    auto object = MakeHostObject<ReconcileMetaData>(context_, "ReconcileMetaData");
    if (!object) return E_OUTOFMEMORY;
    // SetRecord also marks the object dirty, so a fresh one answers S_OK to IsDirty until a save
    // clears it.
    object->SetRecord(RecordFor(name, bGetPartData != FALSE));
    return object->QueryInterface(IID_IReconcileMetaData, reinterpret_cast<void**>(pp_MetaData_o));
  });
}

}  // namespace vhost
