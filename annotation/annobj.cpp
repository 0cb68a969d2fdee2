/*
 * Implements the annotation object's COM methods other than its load and save, together with the
 * small helpers they share. Callers' bytes are copied into private buffers, and reads copy them
 * out again, so no caller ever holds a pointer into the object's storage. Setters build the new
 * value first, then swap it in and raise dirty_, which IsDirty reports. The outline has two
 * independent sources, the three blobs and the CGM drawing, and storing either one raises the same
 * presence flag. Construction aggregates the palette object, and destruction releases the models
 * before it.
 */
#include "annotation/annobj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/kernel.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

// A copy of n bytes, made before the field lets go of its old bytes, so that a failed
// allocation leaves the old value in place.
void Fill(ByteBuffer& fresh, const BYTE* bytes, uint32_t n) {
  // With n of 0 the source or the new buffer may have no address at all, and memcpy requires valid
  // pointers even for zero bytes, hence the test.
  fresh.Allocate(n);
  if (n > 0) std::memcpy(fresh.GetData(), bytes, n);
}

// The copy is complete before the swap, so bytes may even point into the field being replaced.
void ReplaceWithCopy(ByteBuffer& field, const BYTE* bytes, uint32_t n) {
  ByteBuffer fresh;
  Fill(fresh, bytes, n);
  field.Swap(fresh);  // the old bytes go with `fresh`
}

// The getters' copy-out rule: no data gives size 0; too little room gives the size needed and
// E_FAIL with nothing copied.
HRESULT CopyOut(const ByteBuffer& data, BYTE* out, uint64_t capacity, uint64_t* length) {
  *length = data.GetCount();
  // Empty data succeeds whatever the capacity, and the return also keeps memcpy away from a buffer
  // that may have no address.
  if (data.GetCount() == 0) return S_OK;
  // With 16 bytes stored and a capacity of 10, length is already 16 when E_FAIL is returned, so
  // the caller can allocate 16 and call again.
  if (capacity < data.GetCount()) return E_FAIL;
  std::memcpy(out, data.GetData(), data.GetCount());
  return S_OK;
}

INT AsInt(uint32_t length) { return static_cast<INT>(length); }

// The data object's empty list of formats.
class EmptyFormatEnum : public qel::ComObjectRoot, public IEnumFORMATETC {
 public:
  QEL_BEGIN_COM_MAP(EmptyFormatEnum)
    QEL_COM_INTERFACE_ENTRY(IEnumFORMATETC)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()
  // Counted with the module's objects: the module must stay loaded while one is out.
  static qel::ComModule& ObjectModule() { return Module(); }

  // S_FALSE is the COM answer for fewer items than asked for, which ends a caller's enumeration
  // loop on its first pass. The items array is left untouched, so the fetched count is what tells
  // the caller that nothing in it is valid.
  STDMETHOD(Next)(ULONG celt, FORMATETC* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    return S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override { return E_NOTIMPL; }
  STDMETHOD(Reset)() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumFORMATETC** out) override { return E_NOTIMPL; }

 protected:
  // Protected, so that instances come only through a derived class, here the qel::ComObject
  // wrapper that EnumFormatEtc creates.
  EmptyFormatEnum() = default;
  ~EmptyFormatEnum() = default;

 private:
  ULONG position_ = 0;
};

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  // Takes ownership of fd. A negative value from a failed open may be held too; the destructor
  // then closes nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit a number the
  // process has since reused for another file.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// --- construction ---------------------------------------------------------------------------

HRESULT AnnObj::FinalConstruct() {
  // Passing the controlling unknown makes the palette object an aggregated part of this one. COM
  // requires IID_IUnknown to be requested in that case, and what comes back is the inner unknown,
  // which the COM map then asks for the palette interface.
  HRESULT hr = QELCoCreateInstance(CLSID_PaletteObj, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&palette_));
  version_ = 1;
  // A success code without an object is turned into a failure, so an annotation that finished
  // construction has a palette object to forward to.
  if (SUCCEEDED(hr) && palette_ == nullptr) hr = CO_E_NOT_SUPPORTED;
  return hr;
}

// Lets go of the byte buffers only. The models and the palette object wait for the destructor,
// where their order of release matters.
void AnnObj::FinalRelease() {
  session_.Deallocate();
  image_.Deallocate();
  outlineVecs_.Deallocate();
  outlineMargs_.Deallocate();
  outlineAttr_.Deallocate();
  atAnnos_.Deallocate();
  cgm_.Deallocate();
}

AnnObj::~AnnObj() {
  outlineForm_ = CQELString();
  {
    // Swapping into a local empties models_ before any entry is released, so code that runs during
    // those releases finds an empty list instead of half-destroyed entries. The inner scope forces
    // the releases to happen before the line that drops the palette object.
    SimpleArray<ModelEntry> models;
    models.Swap(models_);  // the entries release their metadata objects here...
  }
  // The member is cleared before Release is called, so nothing reached from that call can use or
  // release the pointer a second time.
  if (IUnknown* inner = std::exchange(palette_, nullptr)) inner->Release();  // ...then the palette object goes
}

// --- IAnnObj --------------------------------------------------------------------------------

HRESULT AnnObj::GetSessionData(BYTE* p_SessionData_o, ULONG* p_iSize_io) {
  return Guarded([&]() -> HRESULT {
    // A capacity of 0 is refused, so the size cannot be asked for this way; GetSessionDataLen
    // serves that purpose.
    if (!p_SessionData_o || !p_iSize_io || *p_iSize_io == 0) return E_INVALIDARG;
    uint64_t length = 0;
    HRESULT hr = CopyOut(session_, p_SessionData_o, *p_iSize_io, &length);
    *p_iSize_io = static_cast<ULONG>(length);
    return hr;
  });
}

HRESULT AnnObj::SetSessionData(const BYTE* p_SessionData_i, ULONG iSize_i) {
  return Guarded([&]() -> HRESULT {
    // Empty input is refused, so this method can replace the session data but not clear it.
    if (!p_SessionData_i || iSize_i == 0) return E_INVALIDARG;
    ReplaceWithCopy(session_, p_SessionData_i, iSize_i);
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetSessionDataLen(ULONG* p_iSize_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_iSize_o) return E_INVALIDARG;
    *p_iSize_o = session_.GetCount();
    return S_OK;
  });
}

HRESULT AnnObj::GetModelCount(INT* p_iModelCount) {
  return Guarded([&]() -> HRESULT {
    if (!p_iModelCount) return E_INVALIDARG;
    *p_iModelCount = models_.GetCount();
    return S_OK;
  });
}

HRESULT AnnObj::GetModelData(INT index, IReconcileMetaData** pp_IReconcileDataObject) {
  return Guarded([&]() -> HRESULT {
    if (!pp_IReconcileDataObject) return E_INVALIDARG;
    *pp_IReconcileDataObject = nullptr;
    // A negative index means the first model: -3 becomes 0. With no models the next test still
    // fails, because 0 >= 0.
    if (index < 0) index = 0;
    if (index >= models_.GetCount()) return E_INVALIDARG;
    IReconcileMetaData* metaData = models_[index].metaData;
    // The reference added here belongs to the caller. A model stored without metadata gives a null
    // pointer together with S_OK, so callers have to check both.
    if (metaData) metaData->AddRef();
    *pp_IReconcileDataObject = metaData;
    return S_OK;
  });
}

HRESULT AnnObj::AddModelData(BOOL bGetPartData, LPCWSTR lpszModelName_i,
                             INQReconcileModuleMgr* pINQReconcileModuleMgr) {
  return Guarded([&]() -> HRESULT {
    if (!lpszModelName_i) return E_INVALIDARG;
    qel::ComPtr<IReconcileMetaData> metaData;
    // Without a manager the model is recorded by name alone, and its metadata pointer stays null.
    if (pINQReconcileModuleMgr) {
      qel::ComPtr<IReconcileModuleMgrEx> manager;
      HRESULT hr =
          pINQReconcileModuleMgr->QueryInterface(IID_IReconcileModuleMgrEx, manager.ReleaseAndGetVoidAddress());
      if (FAILED(hr)) return hr;
      if (!manager) return CO_E_NOT_SUPPORTED;
      IReconcileMetaData* handedOut = nullptr;
      hr = manager->GetModelMetaData(lpszModelName_i, bGetPartData, 1, &handedOut);
      metaData.Attach(handedOut);  // released below unless an entry takes it
      manager.Reset();
      // No entry is added unless the manager answers exactly S_OK. S_FALSE is reported to the
      // caller as S_OK, so a successful call does not prove that the model count grew. The object
      // is marked dirty on this path as well.
      if (hr != S_OK) {
        dirty_ = TRUE;
        return hr == S_FALSE ? S_OK : hr;
      }
    }
    ModelEntry entry;
    entry.name = CQELString(qel::Utf16ToUtf8(lpszModelName_i).c_str());
    // Detach hands the reference over to the entry. If the smart pointer kept it, it would release
    // the metadata object on return while the list still pointed to it.
    entry.metaData = metaData.Detach();
    models_.Add(entry);
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetBitmap(BYTE* p_Bitmap_o, ULONG* p_iSize_io, INT* p_iXSize_o, INT* p_iYSize_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_Bitmap_o || !p_iSize_io || !p_iXSize_o || !p_iYSize_o || *p_iSize_io == 0) return E_INVALIDARG;
    uint64_t length = 0;
    HRESULT hr = CopyOut(image_, p_Bitmap_o, *p_iSize_io, &length);
    *p_iSize_io = static_cast<ULONG>(length);
    // The dimensions are written only along with pixels. After E_FAIL, or when there is no image,
    // the caller's two variables keep their previous values and must not be read as a size.
    if (hr == S_OK && length > 0) {
      *p_iXSize_o = width_;
      *p_iYSize_o = height_;
    }
    return hr;
  });
}

HRESULT AnnObj::SetBitmap(const BYTE* p_Bitmap_i, ULONG iSize_i, INT iXSize_i, INT iYSize_i) {
  return Guarded([&]() -> HRESULT {
    if (!p_Bitmap_i || iSize_i == 0) return E_INVALIDARG;
    ReplaceWithCopy(image_, p_Bitmap_i, iSize_i);
    // Set after the copy, so that a failed allocation leaves the old image with its own
    // dimensions. The dimensions are stored as given and are not compared with the byte count.
    width_ = iXSize_i;
    height_ = iYSize_i;
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetBitmapLen(ULONG* p_iSize_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_iSize_o) return E_INVALIDARG;
    *p_iSize_o = image_.GetCount();
    return S_OK;
  });
}

HRESULT AnnObj::GetOutlineDataInit(BOOL* p_bOutline, INT* p_iSizeV_o, INT* p_iSizeM_o, INT* p_iSizeA_o,
                                   INT* p_iSizeATAnno_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_bOutline || !p_iSizeV_o || !p_iSizeM_o || !p_iSizeA_o || !p_iSizeATAnno_o) return E_INVALIDARG;
    *p_bOutline = outlinePresent_;
    // Without an outline only the flag is written and the four sizes stay as the caller had them.
    // The flag can also be set by a CGM drawing alone, in which case the blob sizes come out as 0.
    if (outlinePresent_) {
      *p_iSizeV_o = AsInt(outlineVecs_.GetCount());
      *p_iSizeM_o = AsInt(outlineMargs_.GetCount());
      *p_iSizeA_o = AsInt(outlineAttr_.GetCount());
      *p_iSizeATAnno_o = AsInt(atAnnos_.GetCount());
    }
    return S_OK;
  });
}

HRESULT AnnObj::GetOutlineData(BYTE* p_OutlineVecs_o, INT* p_iSizeV_io, BYTE* p_OutlineMargs_o, INT* p_iSizeM_io,
                               BYTE* p_OutlineAttr_o, INT* p_iSizeA_io) {
  return Guarded([&]() -> HRESULT {
    if (!p_OutlineVecs_o || !p_iSizeV_io || !p_OutlineMargs_o || !p_iSizeM_io || !p_OutlineAttr_o || !p_iSizeA_io)
      return E_INVALIDARG;
    if (*p_iSizeV_io <= 0 || *p_iSizeM_io <= 0 || *p_iSizeA_io <= 0) return E_INVALIDARG;
    // The three blobs are useful only as a set, so if one is empty all three sizes become 0 and
    // the call succeeds without copying.
    if (outlineVecs_.GetCount() == 0 || outlineMargs_.GetCount() == 0 || outlineAttr_.GetCount() == 0) {
      *p_iSizeV_io = *p_iSizeM_io = *p_iSizeA_io = 0;
      return S_OK;
    }
    // One short buffer fails the call before any blob is copied.
    bool roomForAll = uint64_t(*p_iSizeV_io) >= outlineVecs_.GetCount() &&
                      uint64_t(*p_iSizeM_io) >= outlineMargs_.GetCount() &&
                      uint64_t(*p_iSizeA_io) >= outlineAttr_.GetCount();
    // With 100, 20 and 8 bytes stored and room for 100, 20 and 4, nothing is copied, yet the sizes
    // still come back as 100, 20 and 8 with E_FAIL, so one retry is enough.
    if (roomForAll) {
      std::memcpy(p_OutlineVecs_o, outlineVecs_.GetData(), outlineVecs_.GetCount());
      std::memcpy(p_OutlineMargs_o, outlineMargs_.GetData(), outlineMargs_.GetCount());
      std::memcpy(p_OutlineAttr_o, outlineAttr_.GetData(), outlineAttr_.GetCount());
    }
    *p_iSizeV_io = AsInt(outlineVecs_.GetCount());
    *p_iSizeM_io = AsInt(outlineMargs_.GetCount());
    *p_iSizeA_io = AsInt(outlineAttr_.GetCount());
    return roomForAll ? S_OK : E_FAIL;
  });
}

HRESULT AnnObj::SetOutlineData(const BYTE* p_OutlineVecs_i, INT iSizeV_i, const BYTE* p_OutlineMargs_i, INT iSizeM_i,
                               const BYTE* p_OutlineAttr_i, INT iSizeA_i, LPCWSTR lpszOutlineForm_i) {
  return Guarded([&]() -> HRESULT {
    if (!p_OutlineVecs_i || !p_OutlineMargs_i || !p_OutlineAttr_i || !lpszOutlineForm_i) return E_INVALIDARG;
    if (iSizeV_i <= 0 || iSizeM_i <= 0 || iSizeA_i <= 0) return E_INVALIDARG;
    // Everything is had first so that the three blobs and the form change together or not at all.
    ByteBuffer vecs, margs, attr;
    Fill(vecs, p_OutlineVecs_i, static_cast<uint32_t>(iSizeV_i));
    Fill(margs, p_OutlineMargs_i, static_cast<uint32_t>(iSizeM_i));
    Fill(attr, p_OutlineAttr_i, static_cast<uint32_t>(iSizeA_i));
    CQELString form(qel::Utf16ToUtf8(lpszOutlineForm_i).c_str());
    // From here on there are only moves and swaps, no further allocation of blobs. The old bytes
    // end up in the locals and are freed with them. The CGM drawing is not touched.
    outlineForm_ = std::move(form);
    outlineVecs_.Swap(vecs);
    outlineMargs_.Swap(margs);
    outlineAttr_.Swap(attr);
    outlinePresent_ = TRUE;
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetOutlinePrefs(BOOL* p_bPreserveColors, INT* p_iLineThickness) {
  return Guarded([&]() -> HRESULT {
    if (!p_bPreserveColors || !p_iLineThickness) return E_INVALIDARG;
    *p_bPreserveColors = preserveColors_;
    *p_iLineThickness = lineThickness_;
    return S_OK;
  });
}

HRESULT AnnObj::SetOutlinePrefs(BOOL bPreserveColors, INT iLineThickness) {
  return Guarded([&]() -> HRESULT {
    preserveColors_ = bPreserveColors;
    lineThickness_ = iLineThickness;
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetSWVersion(INT* p_iSWVersion) {
  return Guarded([&]() -> HRESULT {
    if (!p_iSWVersion) return E_INVALIDARG;
    *p_iSWVersion = version_;
    return S_OK;
  });
}

HRESULT AnnObj::SetAnnID(GUID AnnID) {
  return Guarded([&]() -> HRESULT {
    annId_ = AnnID;
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetAnnID(GUID* p_AnnID_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_AnnID_o) return E_INVALIDARG;
    *p_AnnID_o = annId_;
    return S_OK;
  });
}

HRESULT AnnObj::GetBaseModelName(ULONG* p_ulLen_io, LPWSTR p_szModelName_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_ulLen_io || !p_szModelName_o) return E_INVALIDARG;
    // The first model added is the base model; with an empty list the name is the empty string.
    std::u16string name = models_.GetCount() > 0 ? qel::Utf8ToUtf16(models_[0].name.str()) : std::u16string();
    // The incoming length counts UTF-16 units including the terminator, while the outgoing one
    // leaves it out: a two-letter name needs 3 and reports 2. On failure the length is unchanged,
    // so it does not tell the caller how much room is needed. The sum is done in 64 bits so that
    // it cannot wrap.
    if (uint64_t{*p_ulLen_io} < uint64_t{name.size()} + 1) return E_INVALIDARG;
    std::memcpy(p_szModelName_o, name.data(), name.size() * sizeof(char16_t));
    p_szModelName_o[name.size()] = u'\0';
    *p_ulLen_io = static_cast<ULONG>(name.size());
    return S_OK;
  });
}

HRESULT AnnObj::GetOutlineAnnoData(BYTE* p_ATAnnos_o, INT* p_iSizeATA_io) {
  return Guarded([&]() -> HRESULT {
    if (!p_ATAnnos_o || !p_iSizeATA_io || *p_iSizeATA_io <= 0) return E_INVALIDARG;
    uint64_t length = 0;
    HRESULT hr = CopyOut(atAnnos_, p_ATAnnos_o, static_cast<uint64_t>(*p_iSizeATA_io), &length);
    *p_iSizeATA_io = static_cast<INT>(length);
    return hr;
  });
}

HRESULT AnnObj::SetOutlineAnnoData(const BYTE* p_ATAnnos_i, INT iSizeATA_i) {
  return Guarded([&]() -> HRESULT {
    if (!p_ATAnnos_i || iSizeATA_i <= 0) return E_INVALIDARG;
    ReplaceWithCopy(atAnnos_, p_ATAnnos_i, static_cast<uint32_t>(iSizeATA_i));
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::SetBGColor(BYTE ucRed, BYTE ucGreen, BYTE ucBlue) {
  return Guarded([&]() -> HRESULT {
    // RGB puts red in the lowest byte: 0x10, 0x20, 0x30 are stored as 0x00302010. GetBGColor takes
    // them apart with the matching macros.
    bgColor_ = RGB(ucRed, ucGreen, ucBlue);
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetBGColor(BYTE* p_ucRed_o, BYTE* p_ucGreen_o, BYTE* p_ucBlue_o) {
  return Guarded([&]() -> HRESULT {
    if (!p_ucRed_o || !p_ucGreen_o || !p_ucBlue_o) return E_INVALIDARG;
    *p_ucRed_o = GetRValue(bgColor_);
    *p_ucGreen_o = GetGValue(bgColor_);
    *p_ucBlue_o = GetBValue(bgColor_);
    return S_OK;
  });
}

// --- IAnnObjOutline -------------------------------------------------------------------------

HRESULT AnnObj::SetOutlineCGMFile(LPCSTR path) {
  return Guarded([&]() -> HRESULT {
    cgm_.Deallocate();  // whatever happens below, the old drawing is gone
    if (!path) return E_FAIL;
    // Non-blocking, so that a FIFO in place of the file cannot stall the host's thread; only a
    // regular file has a size to trust.
    FileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return E_FAIL;
    struct stat info;
    // The size is taken from the open descriptor, not from the path, so it describes the very file
    // that is read below even if the path is replaced meanwhile.
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return E_FAIL;
    // Buffer counts and the length prefix in the saved form are 32-bit, so a larger file cannot be
    // represented.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) return E_FAIL;
    const uint32_t size = static_cast<uint32_t>(info.st_size);
    ByteBuffer fresh(size);
    uint32_t done = 0;
    // A read may deliver less than asked: for 10 bytes it can return 6 and then 4, and done
    // carries the offset between rounds. An interrupted read is simply repeated. An empty file
    // skips the loop and is stored as a drawing of 0 bytes.
    while (done < size) {
      ssize_t n = read(file.get(), fresh.GetData() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return E_FAIL;  // a file that shrank under us is not half stored
      done += static_cast<uint32_t>(n);
    }
    cgm_.Swap(fresh);
    outlinePresent_ = TRUE;
    dirty_ = TRUE;
    return S_OK;
  });
}

HRESULT AnnObj::GetOutlineCGMData(ULONG* size_io, BYTE* out) {
  return Guarded([&]() -> HRESULT {
    if (!size_io) return E_POINTER;
    // Kept before the next line overwrites it, since the same variable carries the capacity in and
    // the stored size out.
    const ULONG capacity = *size_io;
    *size_io = cgm_.GetCount();
    // A null buffer is a size query, so the usual sequence is one call for the size and a second
    // one for the bytes.
    if (!out) return S_OK;
    if (capacity < cgm_.GetCount()) return E_FAIL;
    if (cgm_.GetCount() > 0) std::memcpy(out, cgm_.GetData(), cgm_.GetCount());
    return S_OK;
  });
}

// --- ILaunchObj -----------------------------------------------------------------------------

HRESULT AnnObj::GetLaunchClass(CLSID* p_oLaunchClass) {
  return Guarded([&]() -> HRESULT {
    if (!p_oLaunchClass) return E_POINTER;
    *p_oLaunchClass = launchClass_;
    return S_OK;
  });
}

HRESULT AnnObj::SetLaunchClass(CLSID oLaunchClass) {
  return Guarded([&]() -> HRESULT {
    launchClass_ = oLaunchClass;
    dirty_ = TRUE;
    return S_OK;
  });
}

// --- IPersistMemory (Load, Save and GetSizeMax are in annobj_persist.cpp) ------------------

HRESULT AnnObj::GetClassID(CLSID* classId) {
  return Guarded([&]() -> HRESULT {
    if (!classId) return E_POINTER;
    *classId = CLSID_AnnObj;
    return S_OK;
  });
}

HRESULT AnnObj::IsDirty() {
  // S_FALSE means unchanged and is still a success code, so callers must compare with S_OK and not
  // use SUCCEEDED.
  return Guarded([&]() -> HRESULT { return dirty_ ? S_OK : S_FALSE; });
}

HRESULT AnnObj::InitNew() {
  return Guarded([&]() -> HRESULT { return S_OK; });
}

// --- IDataObject ----------------------------------------------------------------------------

HRESULT AnnObj::GetData(FORMATETC* format, STGMEDIUM* medium) {
  return Guarded([&]() -> HRESULT {
    if (!format || !medium) return DV_E_FORMATETC;
    // Aspect and medium are bit masks, so a request that lists several media passes as long as the
    // global memory bit is among them.
    if (format->cfFormat != CF_HDROP || !(format->dwAspect & DVASPECT_CONTENT) || !(format->tymed & TYMED_HGLOBAL))
      return DV_E_FORMATETC;
    HGLOBAL block = 0;
    // With no text the call still succeeds but hands out a null handle, which receivers have to
    // expect.
    if (!dropText_.empty()) {
      // The extra byte carries the terminating NUL that c_str supplies.
      const size_t size = dropText_.size() + 1;
      block = GlobalAlloc(GPTR, size);
      if (block == 0) return E_OUTOFMEMORY;
      std::memcpy(GlobalLock(block), dropText_.c_str(), size);
      GlobalUnlock(block);
    }
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // A null pUnkForRelease means, by the OLE rules, that the receiver owns the block and frees it
    // through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  });
}

HRESULT AnnObj::GetDataHere(FORMATETC*, STGMEDIUM*) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT AnnObj::QueryGetData(FORMATETC*) {
  return Guarded([]() -> HRESULT { return DV_E_FORMATETC; });
}

HRESULT AnnObj::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT AnnObj::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT AnnObj::EnumFormatEtc(DWORD, IEnumFORMATETC** out) {
  return Guarded([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The result is nulled before this point, so a failed creation leaves the caller with null and
    // not with an old pointer.
    qel::ComObject<EmptyFormatEnum>* list = nullptr;
    HRESULT hr = qel::ComObject<EmptyFormatEnum>::CreateWithReference(&list);
    if (FAILED(hr)) return hr;
    *out = list;  // the creation's one reference is the caller's
    return S_OK;
  });
}

HRESULT AnnObj::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT AnnObj::DUnadvise(DWORD) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

HRESULT AnnObj::EnumDAdvise(IEnumSTATDATA**) {
  return Guarded([]() -> HRESULT { return E_NOTIMPL; });
}

}  // namespace lorimark
