/*
 * Holds an array of counted metadata-object references and implements their handover, persistence
 * and release. The array is filled either from another annotation object or from a stream, and
 * both paths append, giving each entry exactly one reference that FinalRelease drops. Save writes
 * a header, the count and then each model's own data; Load reads the same sequence. The dirty
 * test, saving and sizing reach each model through its IPersistStreamInit face, so one model
 * without that face makes them fail.
 */
#include "annotation/kgtannobj.h"

#include <algorithm>
#include <utility>

#include "platform/byteform.h"
#include "support/qelcom.h"
#include "support/storagehelper.h"

namespace lorimark {
namespace {

// A model's stream face; a null model or a query that succeeds without a face is
// CO_E_NOT_SUPPORTED.
HRESULT StreamFace(IReconcileMetaData* model, qel::ComPtr<IPersistStreamInit>& face) {
  // Callers get an empty pointer on the early return too, not a face left from before.
  face.Reset();
  if (model == nullptr) return CO_E_NOT_SUPPORTED;
  HRESULT hr = qel::QueryFace(model, &face);
  if (FAILED(hr)) return hr;
  return face ? hr : CO_E_NOT_SUPPORTED;
}

// The header announces the body size; what lies beyond the count is read and dropped a
// chunk at a time, so a size that lies costs no memory.
constexpr ULONG kSkipChunk = 4096;

}  // namespace

void KGTAnnObj::FinalRelease() {
  for (IReconcileMetaData*& model : models_) {
    if (model != nullptr) model->Release();
    // Clearing the slot keeps a released pointer out of the array.
    model = nullptr;
  }
}

HRESULT KGTAnnObj::GetModelCount(INT* p_iModelCount) {
  return Guarded([&] {
    if (p_iModelCount == nullptr) return E_INVALIDARG;
    *p_iModelCount = models_.GetCount();
    return S_OK;
  });
}

HRESULT KGTAnnObj::GetModelData(INT index, IReconcileMetaData** pp_IReconcileDataObject) {
  return Guarded([&] {
    if (pp_IReconcileDataObject == nullptr) return E_POINTER;
    *pp_IReconcileDataObject = nullptr;
    // With three models, 0 to 2 are valid. The output is already null here, so a refused index
    // hands out nothing.
    if (index < 0 || index >= models_.GetCount()) return E_INVALIDARG;
    IReconcileMetaData* model = models_[index];
    // The caller gets a reference of its own to release; the array keeps the one it holds. A null
    // entry is returned as null with S_OK.
    if (model != nullptr) model->AddRef();
    *pp_IReconcileDataObject = model;
    return S_OK;
  });
}

// Models are added one by one, so a failure part way leaves the earlier ones in the array.
HRESULT KGTAnnObj::InitFromAnnObj(IAnnObj* pIAnnObj) {
  return Guarded([&] {
    if (pIAnnObj == nullptr) return E_POINTER;
    INT count = 0;
    HRESULT hr = pIAnnObj->GetModelCount(&count);
    if (FAILED(hr)) return hr;
    for (INT i = 0; i < count; ++i) {
      IReconcileMetaData* model = nullptr;
      hr = pIAnnObj->GetModelData(i, &model);
      if (FAILED(hr)) {
        // A reference delivered together with a failure code is still dropped.
        if (model != nullptr) model->Release();
        return hr;
      }
      qel::ComPtr<IReconcileMetaData> held;
      held.Attach(model);  // released here if the array cannot take it
      // Add comes before Detach: until the array has the pointer, `held` still owns the reference.
      // Detach then gives it up without releasing it.
      models_.Add(held.Get());
      (void)held.Detach();
    }
    return hr;
  });
}

HRESULT KGTAnnObj::GetClassID(CLSID* pClassID) {
  return Guarded([&] {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_KGTAnnObj;
    return S_OK;
  });
}

// S_OK means dirty and S_FALSE unchanged. The first dirty or failing model settles the answer and
// the rest are not asked.
HRESULT KGTAnnObj::IsDirty() {
  return Guarded([&] {
    if (dirty_) return S_OK;
    for (IReconcileMetaData* model : models_) {
      qel::ComPtr<IPersistStreamInit> face;
      HRESULT hr = StreamFace(model, face);
      if (FAILED(hr)) return hr;
      hr = face->IsDirty();
      if (hr == S_OK || FAILED(hr)) return hr;
    }
    return S_FALSE;
  });
}

HRESULT KGTAnnObj::Load(IStream* pStm) {
  return Guarded([&] {
    if (pStm == nullptr) return E_POINTER;
    DWORD version = 0;
    DWORD bodySize = 0;
    CStorageHelper helper;
    HRESULT hr = helper.LoadHeader(pStm, kStreamTag, &version, &bodySize);
    if (FAILED(hr)) return hr;

    BYTE count[4] = {};
    ULONG got = 0;
    // The read is capped at the body size, so a body shorter than 4 bytes does not take bytes that
    // follow it.
    hr = pStm->Read(count, std::min<DWORD>(bodySize, sizeof count), &got);
    if (FAILED(hr)) return hr;
    uint64_t bodyRead = got;
    if (got == std::min<DWORD>(bodySize, sizeof count)) {
      BYTE chunk[kSkipChunk];
      // A body of 4 skips this loop. A body of 10000 has 4 bytes read already, then takes chunks
      // of 4096, 4096 and 1804.
      while (bodyRead < bodySize) {
        ULONG want = static_cast<ULONG>(std::min<uint64_t>(kSkipChunk, bodySize - bodyRead));
        ULONG n = 0;
        hr = pStm->Read(chunk, want, &n);
        if (FAILED(hr)) return hr;
        bodyRead += n;
        if (n < want) break;  // the stream ended inside the body
      }
    }
    // Tested only after the body has been consumed, so the stream then stands behind it even for
    // another version. A longer body of the right version is accepted if all of it was there.
    if (version != kStreamVersion || bodySize < sizeof count || bodyRead < bodySize) return STG_E_OLDFORMAT;

    const DWORD models = qel::LoadLe32(count);
    for (DWORD i = 0; i < models; ++i) {
      qel::ComPtr<IReconcileMetaData> model;
      hr = QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IReconcileMetaData,
                               model.ReleaseAndGetVoidAddress());
      if (FAILED(hr)) return hr;
      IReconcileMetaData* raw = model.Get();
      // The model joins the array before it loads. If a later step fails, it stays there and
      // FinalRelease drops it.
      models_.Add(raw);
      (void)model.Detach();  // the array keeps the creation's reference
      qel::ComPtr<IPersistStreamInit> face;
      hr = qel::QueryFace(raw, &face);
      if (FAILED(hr)) return hr;
      if (!face) return CO_E_NOT_SUPPORTED;
      hr = face->Load(pStm);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT KGTAnnObj::Save(IStream* pStm, BOOL fClearDirty) {
  return Guarded([&] {
    if (pStm == nullptr) return E_POINTER;
    CStorageHelper helper;
    // The body size of 4 covers just the count; the models' data follows outside the body, where
    // Load expects it.
    HRESULT hr = helper.SaveHeader(pStm, kStreamTag, kStreamVersion, 4);
    if (FAILED(hr)) return hr;
    BYTE count[4];
    qel::StoreLe32(count, static_cast<uint32_t>(models_.GetCount()));
    ULONG written = 0;
    hr = pStm->Write(count, sizeof count, &written);
    if (FAILED(hr)) return hr;
    // A stream may report success after a partial write, so the written size is tested as well.
    if (written != sizeof count) return STG_E_MEDIUMFULL;
    for (IReconcileMetaData* model : models_) {
      qel::ComPtr<IPersistStreamInit> face;
      hr = StreamFace(model, face);
      if (FAILED(hr)) return hr;
      hr = face->Save(pStm, fClearDirty);
      if (FAILED(hr)) return hr;
    }
    // Reached only when every model was saved; an earlier failure leaves the flag as it was.
    if (fClearDirty) dirty_ = FALSE;
    return S_OK;
  });
}

HRESULT KGTAnnObj::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  return Guarded([&] {
    if (pcbSize == nullptr) return E_POINTER;
    // Starts with the 4-byte count; the header is added at the end, so an object with no models
    // needs 4 + 12 = 16 bytes.
    uint64_t total = 4;
    for (IReconcileMetaData* model : models_) {
      qel::ComPtr<IPersistStreamInit> face;
      HRESULT hr = StreamFace(model, face);
      if (FAILED(hr)) return hr;
      ULARGE_INTEGER size = MakeULargeInteger(0);
      hr = face->GetSizeMax(&size);
      if (FAILED(hr)) return hr;
      total += size.u.LowPart;
    }
    *pcbSize = MakeULargeInteger(total + CStorageHelper::kHeaderSize);
    return S_OK;
  });
}

HRESULT KGTAnnObj::InitNew() {
  return Guarded([] { return S_OK; });
}

}  // namespace lorimark
