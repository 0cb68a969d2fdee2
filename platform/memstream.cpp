// The in-memory stream of CreateStreamOnHGlobal: a position over a memory block, growing as it
// is written past its end.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/com.h"
#include "platform/kernel.h"

namespace {

// The size a stream may reach: what a 32-bit read or write count can address from offset 0,
// so that every position stays a valid index into the block.
constexpr ULONGLONG kMaxStreamSize = 0x7FFFFFFFu;

class MemoryStream : public qel::ComObjectRoot, public IStream {
 public:
  QEL_BEGIN_COM_MAP(MemoryStream)
    QEL_COM_INTERFACE_ENTRY(IStream)
    QEL_COM_INTERFACE_ENTRY2(ISequentialStream, IStream)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  void Init(HGLOBAL block, std::shared_ptr<qel::detail::GlobalBytes> bytes, bool deleteOnRelease) {
    block_ = block;
    bytes_ = std::move(bytes);
    deleteOnRelease_ = deleteOnRelease;
  }
  HGLOBAL Block() const { return block_; }

  void FinalRelease() {
    bytes_.reset();
    if (deleteOnRelease_) GlobalFree(block_);
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    size_t size = bytes_->size();
    size_t n = position_ >= size ? 0 : std::min<size_t>(cb, size - position_);
    if (n > 0) std::memcpy(pv, bytes_->data() + position_, n);
    position_ += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    return S_OK;  // a short read is not an error; the count tells
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (cb == 0) return S_OK;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    ULONGLONG end = static_cast<ULONGLONG>(position_) + cb;
    if (end > kMaxStreamSize) return STG_E_MEDIUMFULL;
    return qel::CatchToHResult([&] {
      if (end > bytes_->size()) bytes_->resize(static_cast<size_t>(end));
      std::memcpy(bytes_->data() + position_, pv, cb);
      position_ = static_cast<size_t>(end);
      if (pcbWritten) *pcbWritten = cb;
      return S_OK;
    });
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(bytes_->size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    // A position beyond the end is allowed (a later write fills the gap with zeros), but not
    // beyond what the stream can ever hold.
    if (static_cast<ULONGLONG>(target) > kMaxStreamSize) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<size_t>(target);
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(target);
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    if (newSize.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
    return qel::CatchToHResult([&] {
      bytes_->resize(static_cast<size_t>(newSize.QuadPart));
      return S_OK;
    });
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    size_t size = bytes_->size();
    size_t available = position_ >= size ? 0 : size - position_;
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(cb.QuadPart, available));
    // Copy out first: the target may be this very stream.
    std::vector<uint8_t> chunk;
    HRESULT hr = qel::CatchToHResult([&] {
      chunk.assign(bytes_->begin() + static_cast<ptrdiff_t>(position_),
                   bytes_->begin() + static_cast<ptrdiff_t>(position_ + n));
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    position_ += n;
    ULONG written = 0;
    hr = target->Write(chunk.data(), static_cast<ULONG>(n), &written);
    if (pcbRead) pcbRead->QuadPart = n;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_->size();
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  MemoryStream() = default;
  ~MemoryStream() = default;

 private:
  HGLOBAL block_ = 0;
  std::shared_ptr<qel::detail::GlobalBytes> bytes_;
  bool deleteOnRelease_ = false;
  size_t position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  bool made = false;
  if (block == 0) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (block == 0) return E_OUTOFMEMORY;
    made = true;
  }
  auto bytes = qel::detail::GlobalBlockBytes(block);
  if (!bytes) return E_INVALIDARG;
  qel::ComObject<MemoryStream>* stream = nullptr;
  HRESULT hr = qel::ComObject<MemoryStream>::Create(&stream);
  if (FAILED(hr)) {
    if (made) GlobalFree(block);
    return hr;
  }
  stream->Init(block, std::move(bytes), deleteOnRelease != FALSE);
  *out = stream;  // the creation's reference goes to the caller
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (block == nullptr) return E_INVALIDARG;
  *block = 0;
  if (stream == nullptr) return E_INVALIDARG;
  // Only our own streams have a block; identify them by their vtable through a dynamic cast.
  auto* own = dynamic_cast<qel::ComObject<MemoryStream>*>(stream);
  if (own == nullptr) return E_INVALIDARG;
  *block = own->Block();
  return S_OK;
}
