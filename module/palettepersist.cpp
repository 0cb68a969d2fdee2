// The module manager's IPersistMemory face over the palette's byte block, and the palette's save
// into and load from the host's session data.
#include "module/palettepersist.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/byteform.h"
#include "support/qelcom.h"

namespace lorimark {
namespace {

// The room the annotation's icon takes in the size bound: its size field and the largest icon.
constexpr uint64_t kIconAllowance = 4 + kPaletteIconMax;

// The name and its zero unit; refused whole when the block cannot hold both.
bool PutName(qel::ByteWriter& out, const std::u16string& name) {
  if (!out.Fits(2 * (static_cast<uint64_t>(name.size()) + 1))) return false;
  for (char16_t unit : name) out.U16(unit);
  return out.U16(0);
}

// The name up to its zero unit, at most kPaletteNameRoom - 1 units before it.
bool TakeName(qel::ByteCursor& in, std::u16string* name) {
  name->clear();
  for (ULONG units = 0; units < kPaletteNameRoom; ++units) {
    UI2 unit = 0;
    if (!in.U16(&unit)) return false;
    if (unit == 0) return true;
    name->push_back(static_cast<char16_t>(unit));
  }
  return false;
}

// The entry's name as the palette hands it out into the 1024-unit room: the size it reported and
// the text, cut at the room's last unit when the entry left it unterminated.
HRESULT EntryName(IPaletteObj* entry, ULONG* reported, std::u16string* name) {
  char16_t room[kPaletteNameRoom] = {};
  ULONG size = kPaletteNameRoom;
  HRESULT hr = entry->GetName(&size, room);
  if (FAILED(hr)) return hr;
  room[kPaletteNameRoom - 1] = 0;
  *reported = size;
  name->assign(room);
  return S_OK;
}

// The annotation behind a palette entry, by its memory face.
HRESULT EntryMemory(IPaletteObj* entry, qel::ComPtr<IPersistMemory>& ref) {
  // Two queries are needed: the entry is asked for IAnnObj, and that object for IPersistMemory. A
  // query that succeeds but yields null becomes an error, so callers may use the pointer after any
  // success.
  qel::ComPtr<IPersistMemory>* memory = std::addressof(ref);
  qel::ComPtr<IAnnObj> annotation;
  HRESULT hr = qel::QueryFace(entry, &annotation);
  if (FAILED(hr)) return hr;
  if (!annotation) return CO_E_NOT_SUPPORTED;
  hr = qel::QueryFace(annotation.Get(), memory);
  if (SUCCEEDED(hr) && !*memory) return CO_E_NOT_SUPPORTED;
  return hr;
}

HRESULT PaletteEntry(IAnnotationPalette* palette, LONG index, qel::ComPtr<IPaletteObj>& ref) {
  qel::ComPtr<IPaletteObj>* entry = std::addressof(ref);
  HRESULT hr = palette->GetItem(index, entry->GetAddressOf());
  // A success without an object becomes a failure, since the callers dereference the entry at
  // once.
  if (SUCCEEDED(hr) && !*entry) return E_FAIL;
  return hr;
}

HRESULT PaletteCount(IAnnotationPalette* palette, LONG* count) {
  HRESULT hr = palette->GetCount(count);
  // Save stores the count as unsigned, so a count of -1 would be written as 4294967295 entries.
  if (SUCCEEDED(hr) && *count < 0) return E_FAIL;
  return hr;
}

// A buffer of a size the host names; null when the memory cannot be had.
std::unique_ptr<BYTE[]> NewBlock(ULONG size, bool zeroed) {
  BYTE* block = zeroed ? new (std::nothrow) BYTE[size]() : new (std::nothrow) BYTE[size];
  return std::unique_ptr<BYTE[]>(block);
}

}  // namespace

// --- IPersistMemory -------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::GetSizeMax(ULONG* pcbSize) {
  if (pcbSize == nullptr) return E_POINTER;
  return Guarded([&] {
    if (!palette_) return S_OK;
    LONG count = 0;
    HRESULT hr = PaletteCount(palette_.Get(), &count);
    if (FAILED(hr)) return hr;
    uint64_t total = 4;
    for (LONG i = 0; i < count; ++i) {
      qel::ComPtr<IPaletteObj> entry;
      hr = PaletteEntry(palette_.Get(), i, entry);
      if (FAILED(hr)) return hr;
      ULONG reported = 0;
      std::u16string name;
      hr = EntryName(entry.Get(), &reported, &name);
      if (FAILED(hr)) return hr;
      qel::ComPtr<IPersistMemory> memory;
      hr = EntryMemory(entry.Get(), memory);
      if (FAILED(hr)) return hr;
      ULONG objectSize = 0;
      hr = memory->GetSizeMax(&objectSize);
      if (FAILED(hr)) return hr;
      // The name as Save writes it, whatever unit the entry reported its size in.
      total += 8 + 2 * (static_cast<uint64_t>(name.size()) + 1) + kIconAllowance + objectSize;
      if (total > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
    }
    *pcbSize = static_cast<ULONG>(total);
    return S_OK;
  });
}

HRESULT LorimarkModuleManager::Save(LPVOID pMem, BOOL fClearDirty, ULONG cbSize) {
  if (pMem == nullptr) return E_POINTER;
  return Guarded([&] {
    if (!palette_) {
      if (fClearDirty) paletteDirty_ = FALSE;
      return S_OK;
    }
    qel::ByteWriter out(static_cast<BYTE*>(pMem), cbSize);
    LONG count = 0;
    HRESULT hr = PaletteCount(palette_.Get(), &count);
    if (FAILED(hr)) return hr;
    if (!out.U32(static_cast<uint32_t>(count))) return STG_E_INSUFFICIENTMEMORY;
    for (LONG i = 0; i < count; ++i) {
      qel::ComPtr<IPaletteObj> entry;
      hr = PaletteEntry(palette_.Get(), i, entry);
      if (FAILED(hr)) return hr;
      ULONG reported = 0;
      std::u16string name;
      hr = EntryName(entry.Get(), &reported, &name);
      if (FAILED(hr)) return hr;
      if (!out.U32(reported) || !PutName(out, name)) return STG_E_INSUFFICIENTMEMORY;

      BYTE icon[kPaletteIconMax];
      ULONG iconSize = kPaletteIconMax;
      hr = entry->GetIconBitmap(icon, &iconSize);
      if (FAILED(hr)) return hr;
      // A size past the room is a claim about bytes that were never handed over.
      if (iconSize > kPaletteIconMax) return E_FAIL;
      if (!out.U32(iconSize) || !out.Bytes(icon, iconSize)) return STG_E_INSUFFICIENTMEMORY;

      qel::ComPtr<IPersistMemory> memory;
      hr = EntryMemory(entry.Get(), memory);
      if (FAILED(hr)) return hr;
      ULONG objectSize = 0;
      hr = memory->GetSizeMax(&objectSize);
      if (FAILED(hr)) return hr;
      BYTE* object = nullptr;
      if (!out.U32(objectSize) || !out.Reserve(objectSize, &object)) return STG_E_INSUFFICIENTMEMORY;
      hr = memory->Save(object, FALSE, objectSize);
      if (FAILED(hr)) return hr;
    }
    out.ZeroRest();
    if (fClearDirty) paletteDirty_ = FALSE;
    return S_OK;
  });
}

HRESULT LorimarkModuleManager::Load(LPVOID pMem, ULONG cbSize) {
  if (pMem == nullptr) return E_POINTER;
  return Guarded([&] {
    if (!palette_) return S_OK;
    HRESULT hr = palette_->Clear();
    if (FAILED(hr)) return hr;
    qel::ByteCursor in(static_cast<const BYTE*>(pMem), cbSize);
    uint32_t count = 0;
    if (!in.U32(&count)) return STG_E_INSUFFICIENTMEMORY;
    for (uint32_t i = 0; i < count; ++i) {
      qel::ComPtr<IAnnObj> annotation;
      hr = QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IAnnObj,
                               annotation.ReleaseAndGetVoidAddress());
      if (FAILED(hr)) return hr;
      if (!annotation) return CO_E_NOT_SUPPORTED;
      qel::ComPtr<IPersistMemory> memory;
      hr = qel::QueryFace(annotation.Get(), &memory);
      if (FAILED(hr)) return hr;
      if (!memory) return CO_E_NOT_SUPPORTED;

      uint32_t nameSize = 0, iconSize = 0, objectSize = 0;
      std::u16string name;
      const BYTE* icon = nullptr;
      const BYTE* object = nullptr;
      if (!in.U32(&nameSize) || !TakeName(in, &name) || !in.U32(&iconSize)) return STG_E_INSUFFICIENTMEMORY;
      if (iconSize > kPaletteIconMax) return STG_E_DOCFILECORRUPT;
      if (!in.Bytes(iconSize, &icon) || !in.U32(&objectSize) || !in.Bytes(objectSize, &object))
        return STG_E_INSUFFICIENTMEMORY;

      hr = memory->Load(const_cast<BYTE*>(object), objectSize);
      if (FAILED(hr)) return hr;
      qel::ComPtr<IPaletteObj> entry;
      hr = qel::QueryFace(annotation.Get(), &entry);
      if (FAILED(hr)) return hr;
      if (!entry) return CO_E_NOT_SUPPORTED;
      hr = entry->SetName(name.c_str());
      if (FAILED(hr)) return hr;
      hr = entry->SetIconBitmap(icon, iconSize);
      if (FAILED(hr)) return hr;
      hr = palette_->Add(entry.Get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

// --- the session store ------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::SavePalette() {
  // Sizes, fills and stores the block through this object's own IPersistMemory face. The stream
  // gets the full upper bound, zero tail included. An empty palette still has size 4 and is stored
  // as a zero count, whereas a missing palette stores nothing.
  return qel::CatchToHResult([&] {
    qel::ComPtr<IPersistMemory> self;
    HRESULT hr = qel::QueryFace(static_cast<ILorimarkModuleManager*>(this), &self);
    if (FAILED(hr)) return hr;
    if (!self) return E_NOINTERFACE;
    ULONG size = 0;
    hr = self->GetSizeMax(&size);
    if (FAILED(hr)) return hr;
    if (size == 0) return S_OK;
    std::unique_ptr<BYTE[]> block = NewBlock(size, true);
    if (!block) return E_OUTOFMEMORY;
    hr = self->Save(block.get(), FALSE, size);
    if (FAILED(hr)) return hr;
    IHostApplication* host = Shared().hostApplication;
    if (host == nullptr) return E_FAIL;
    return host->WriteSessionStream(CLSID_LorimarkModuleManager, 0, 0, size, block.get());
  });
}

HRESULT LorimarkModuleManager::LoadPalette() {
  return qel::CatchToHResult([&] {
    IHostApplication* host = Shared().hostApplication;
    if (host == nullptr) return E_FAIL;
    ULONG size = 0;
    HRESULT hr = host->GetSessionStreamSize(CLSID_LorimarkModuleManager, 0, 0, &size);
    if (FAILED(hr)) return hr;
    // With no stored stream, Load is not called and the current palette stays; a stored zero count
    // would clear it.
    if (size == 0) return S_OK;
    // The host fills every byte, so the block is not cleared first.
    std::unique_ptr<BYTE[]> block = NewBlock(size, false);
    if (!block) return E_OUTOFMEMORY;
    hr = host->ReadSessionStream(CLSID_LorimarkModuleManager, 0, 0, size, block.get());
    if (FAILED(hr)) return hr;
    qel::ComPtr<IPersistMemory> self;
    hr = qel::QueryFace(static_cast<ILorimarkModuleManager*>(this), &self);
    if (FAILED(hr)) return hr;
    if (!self) return E_NOINTERFACE;
    return self->Load(block.get(), size);
  });
}

}  // namespace lorimark
