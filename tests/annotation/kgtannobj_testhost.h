// What a KGTAnnObj talks to in the tests: a per-model metadata object with a stream form
// (u32 byte count, then the bytes), registered where QELCoCreateInstance finds it, and a stream
// over a byte vector that can refuse or cut short its reads and writes. Header-only so that the
// fuzz target can use it too.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byteform.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"

namespace kgttest {

// Tests set the fields directly, while the object under test uses the interfaces. Content "abc"
// saves as 3, 0, 0, 0 and then the three letters, and GetSizeMax gives 7.
class StreamMetaData : public qel::ComObjectRoot, public IReconcileMetaData, public IPersistStreamInit {
 public:
  QEL_BEGIN_COM_MAP(StreamMetaData)
    QEL_COM_INTERFACE_ENTRY(IReconcileMetaData)
    QEL_COM_INTERFACE_ENTRY(IPersistStreamInit)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  std::string content;
  // Load leaves this flag as it is; a successful Save with clearDirty resets it.
  BOOL dirty = FALSE;
  HRESULT saveResult = S_OK;  // a failure Save returns before writing anything
  // One limit for all instances, so a changed value stays in force until it is set back. A length
  // equal to the limit is accepted.
  static inline ULONG maxContent = 1u << 20;

  STDMETHOD(GetClassID)(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_ReconcileMetaData;
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return dirty ? S_OK : S_FALSE; }
  STDMETHOD(Load)(IStream* stream) override {
    if (!stream) return E_POINTER;
    BYTE count[4];
    ULONG got = 0;
    HRESULT hr = stream->Read(count, 4, &got);
    if (FAILED(hr)) return hr;
    // A stream that runs out still answers S_OK, so the byte count has to be checked as well as
    // the result.
    if (got != 4) return STG_E_READFAULT;
    const ULONG n = qel::LoadLe32(count);
    // Checked before the string is allocated, so a false length costs no memory.
    if (n > maxContent) return STG_E_DOCFILECORRUPT;
    // Read into a local string, so a failed load keeps the previous content.
    std::string text(n, '\0');
    hr = stream->Read(text.data(), n, &got);
    if (FAILED(hr)) return hr;
    if (got != n) return STG_E_READFAULT;
    content = std::move(text);
    return S_OK;
  }
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    if (FAILED(saveResult)) return saveResult;
    std::vector<BYTE> form;
    qel::PutU32(form, static_cast<UI4>(content.size()));
    qel::PutBytes(form, content.data(), content.size());
    // The length and the bytes go out in a single write, so each model counts as one call for
    // TestStream::failWriteAt.
    ULONG written = 0;
    HRESULT hr = stream->Write(form.data(), static_cast<ULONG>(form.size()), &written);
    if (FAILED(hr)) return hr;
    if (written != form.size()) return STG_E_MEDIUMFULL;
    // Cleared after the whole form is written; a failed or short write leaves the object dirty.
    if (clearDirty) dirty = FALSE;
    return S_OK;
  }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    *size = MakeULargeInteger(4 + content.size());
    return S_OK;
  }
  STDMETHOD(InitNew)() override { return S_OK; }

  // Gives an empty pointer if creation fails. Attach takes over the reference that
  // CreateWithReference made.
  static qel::ComPtr<IReconcileMetaData> Make(const std::string& text, BOOL dirty = FALSE) {
    qel::ComObject<StreamMetaData>* p = nullptr;
    qel::ComPtr<IReconcileMetaData> out;
    if (SUCCEEDED(qel::ComObject<StreamMetaData>::CreateWithReference(&p))) {
      p->content = text;
      p->dirty = dirty;
      out.Attach(p);
    }
    return out;
  }

 protected:
  StreamMetaData() = default;
  ~StreamMetaData() = default;
};

// An unchecked cast: the object must really be a StreamMetaData. Null stays null.
inline StreamMetaData* AsMeta(IReconcileMetaData* model) { return static_cast<StreamMetaData*>(model); }

// Puts StreamMetaData where QELCoCreateInstance finds ReconcileMetaData, for the object's life.
class ScopedMetaClass {
 public:
  ScopedMetaClass() {
    qel::RegisterInProcessClass(CLSID_ReconcileMetaData, [](IUnknown* outer, REFIID riid, void** ppv) {
      return qel::CreateInstance<StreamMetaData>(outer, riid, ppv);
    });
  }
  ~ScopedMetaClass() { qel::RevokeInProcessClass(CLSID_ReconcileMetaData); }
  // A copy would revoke the class a second time, and while the other object still relied on it.
  ScopedMetaClass(const ScopedMetaClass&) = delete;
  ScopedMetaClass& operator=(const ScopedMetaClass&) = delete;
};

// A stream over `bytes`. Writes past `writeRoom` bytes in all are cut short; the read or write
// call numbered `failReadAt` / `failWriteAt` (1-based, 0: none) answers `failure`.
class TestStream : public qel::ComObjectRoot, public IStream {
 public:
  QEL_BEGIN_COM_MAP(TestStream)
    QEL_COM_INTERFACE_ENTRY(IStream)
    QEL_COM_INTERFACE_ENTRY2(ISequentialStream, IStream)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  std::vector<BYTE> bytes;
  // Reads start here, and a write moves it to the end of the data.
  size_t position = 0;
  // Limits the total size of `bytes`, including any content the stream was made with.
  size_t writeRoom = SIZE_MAX;
  int failReadAt = 0;
  int failWriteAt = 0;
  HRESULT failure = STG_E_ACCESSDENIED;
  int reads = 0;
  int writes = 0;
  size_t largestRead = 0;

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    // The counter goes up before the comparison, so the first call is 1 and a setting of 0 matches
    // no call. A refused read is not counted in largestRead.
    if (++reads == failReadAt) return failure;
    largestRead = std::max<size_t>(largestRead, cb);
    // At the end of the data a read gives 0 bytes and S_OK. With 10 bytes, position 8 and a
    // request for 4, it gives 2.
    size_t n = position >= bytes.size() ? 0 : std::min<size_t>(cb, bytes.size() - position);
    if (n) std::memcpy(pv, bytes.data() + position, n);
    position += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (++writes == failWriteAt) return failure;
    // The comparison keeps the unsigned subtraction from wrapping when the content already exceeds
    // the room. With room for 14 and 12 bytes held, a write of 4 stores 2.
    size_t room = writeRoom > bytes.size() ? writeRoom - bytes.size() : 0;
    size_t n = std::min<size_t>(cb, room);
    const BYTE* p = static_cast<const BYTE*>(pv);
    // Data is appended wherever `position` stands.
    bytes.insert(bytes.end(), p, p + n);
    position = bytes.size();
    if (pcbWritten) *pcbWritten = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  // Returns the concrete type so that tests can reach the bytes, the counters and the failure
  // settings.
  static qel::ComPtr<qel::ComObject<TestStream>> Make(std::vector<BYTE> content = {}) {
    qel::ComObject<TestStream>* p = nullptr;
    qel::ComPtr<qel::ComObject<TestStream>> out;
    if (SUCCEEDED(qel::ComObject<TestStream>::CreateWithReference(&p))) {
      p->bytes = std::move(content);
      out.Attach(p);
    }
    return out;
  }

 protected:
  TestStream() = default;
  ~TestStream() = default;
};

}  // namespace kgttest
