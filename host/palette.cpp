/*
 * Holds named palette entries with icons, and the list that orders them and tracks one selection.
 * Names and icons are read in two steps: a first call learns the size, a second fetches the data
 * into a large enough buffer. The list uses the same size query on entries it is given, to find
 * those without a name. The selection is an index into the list, with -1 for none, and is reset
 * whenever the list is emptied.
 */
#include "host/palette.h"

#include <cstring>

#include "host/hostcontext.h"
#include "platform/kernel.h"

namespace vhost {
namespace {
constexpr ULONG kMaxIconBytes = 16u * 1024u * 1024u;
constexpr size_t kMaxNameUnits = 64u * 1024u;
}  // namespace

// Lengths are in UTF-16 units and include the terminating zero. For the name "Pump" a room of 4
// fails with E_FAIL and sets the length to 5; a second call with 5 succeeds.
HRESULT PaletteObj::GetName(ULONG* p_ulLen_io, LPWSTR p_szName_o) {
  if (HRESULT hr = Enter("IPaletteObj::GetName"); FAILED(hr)) return hr;
  if (!p_ulLen_io) return E_POINTER;
  // The caller's room is read before the same variable is overwritten with the needed length.
  const ULONG room = *p_ulLen_io;
  const ULONG needed = static_cast<ULONG>(name_.size() + 1);
  *p_ulLen_io = needed;
  if (!p_szName_o || room < needed) return E_FAIL;
  std::memcpy(p_szName_o, name_.c_str(), needed * sizeof(char16_t));
  return S_OK;
}

HRESULT PaletteObj::SetName(LPCWSTR p_szName_i) {
  if (HRESULT hr = Enter("IPaletteObj::SetName"); FAILED(hr)) return hr;
  if (!p_szName_i) return E_POINTER;
  const size_t n = qel::Utf16Length(p_szName_i);
  // The limit of 65536 units does not count the terminating zero.
  if (n > kMaxNameUnits) return E_INVALIDARG;
  name_.assign(p_szName_i, n);
  return S_OK;
}

HRESULT PaletteObj::GetIconBitmap(BYTE* p_Icon_o, ULONG* p_iSize_io) {
  if (HRESULT hr = Enter("IPaletteObj::GetIconBitmap"); FAILED(hr)) return hr;
  if (!p_iSize_io) return E_POINTER;
  const ULONG room = *p_iSize_io;
  const ULONG size = static_cast<ULONG>(icon_.size());
  *p_iSize_io = size;
  // An entry without an icon succeeds even with a null buffer, whereas a size query on a real icon
  // returns E_FAIL with the size set.
  if (size == 0) return S_OK;
  if (!p_Icon_o || room < size) return E_FAIL;
  std::memcpy(p_Icon_o, icon_.data(), size);
  return S_OK;
}

HRESULT PaletteObj::SetIconBitmap(const BYTE* p_Icon_i, ULONG iSize_i) {
  if (HRESULT hr = Enter("IPaletteObj::SetIconBitmap", std::to_string(iSize_i)); FAILED(hr)) return hr;
  if (iSize_i > 0 && !p_Icon_i) return E_POINTER;
  if (iSize_i > kMaxIconBytes) return E_INVALIDARG;
  // A size of 0 clears the icon, and the pointer may then be null.
  icon_.assign(p_Icon_i, p_Icon_i + iSize_i);
  return S_OK;
}

HRESULT AnnotationPalette::Add(IPaletteObj* pEntry) {
  if (HRESULT hr = Enter("IAnnotationPalette::Add"); FAILED(hr)) return hr;
  if (!pEntry) return E_POINTER;
  // Like the real palette, an entry that arrives without a name gets a numbered one, so that
  // the user (and Save Palette View's proposed file names) can tell entries apart.
  ULONG size = 0;  // a size query: the answer counts the terminating zero
  // The result is ignored because a size query on a PaletteObj returns E_FAIL even when it works.
  // If the call sets no size, it stays 0 and the entry counts as unnamed.
  pEntry->GetName(&size, nullptr);
  if (size <= 1) {
    // Clear does not reset the counter, so a number is not used again after the palette is
    // emptied.
    const std::u16string name = qel::Utf8ToUtf16("3D Annotation " + std::to_string(++named_));
    if (HRESULT hr = pEntry->SetName(name.c_str()); FAILED(hr)) return hr;
  }
  // There is no check for duplicates: an entry added twice is listed twice.
  entries_.emplace_back(pEntry);
  return S_OK;
}

HRESULT AnnotationPalette::Clear() {
  if (HRESULT hr = Enter("IAnnotationPalette::Clear"); FAILED(hr)) return hr;
  auto gone = std::move(entries_);  // released after the palette is consistent again
  // A moved-from vector has no guaranteed content, so it is emptied explicitly. Releasing an entry
  // may run code that calls back into the palette, which then finds it empty and without a
  // selection.
  entries_.clear();
  selected_ = -1;
  gone.clear();
  return S_OK;
}

HRESULT AnnotationPalette::GetCount(LONG* p_lCount_o) {
  if (HRESULT hr = Enter("IAnnotationPalette::GetCount"); FAILED(hr)) return hr;
  if (!p_lCount_o) return E_POINTER;
  *p_lCount_o = static_cast<LONG>(entries_.size());
  return S_OK;
}

HRESULT AnnotationPalette::GetItem(LONG lIndex, IPaletteObj** pp_Entry_o) {
  if (HRESULT hr = Enter("IAnnotationPalette::GetItem", std::to_string(lIndex)); FAILED(hr)) return hr;
  if (!pp_Entry_o) return E_POINTER;
  *pp_Entry_o = nullptr;
  // The negative test comes first, since the cast would turn -1 into a huge index.
  if (lIndex < 0 || static_cast<size_t>(lIndex) >= entries_.size()) return E_INVALIDARG;
  return entries_[static_cast<size_t>(lIndex)].CopyTo(pp_Entry_o);
}

HRESULT AnnotationPalette::HasSelection(BOOL* p_bSelected_o) {
  if (HRESULT hr = Enter("IAnnotationPalette::HasSelection"); FAILED(hr)) return hr;
  if (!p_bSelected_o) return E_POINTER;
  *p_bSelected_o = selected_ >= 0 ? TRUE : FALSE;
  return S_OK;
}

HRESULT AnnotationPalette::GetSelected(IPaletteObj** pp_Entry_o) {
  if (HRESULT hr = Enter("IAnnotationPalette::GetSelected"); FAILED(hr)) return hr;
  if (!pp_Entry_o) return E_POINTER;
  *pp_Entry_o = nullptr;
  if (selected_ < 0) return E_FAIL;
  // The index needs no range check here: Select admits only valid ones, Add only appends, and
  // Clear and Close reset it.
  return entries_[static_cast<size_t>(selected_)].CopyTo(pp_Entry_o);
}

// -1 drops the selection. Any other index out of range returns false and keeps the current one.
bool AnnotationPalette::Select(LONG index) {
  if (index == -1) {
    selected_ = -1;
    return true;
  }
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
  selected_ = index;
  return true;
}

// Empties the palette as Clear does but without Enter, so a planned failure cannot stop it. The
// entries are released when gone leaves scope, after the selection is reset.
void AnnotationPalette::Close() {
  auto gone = std::move(entries_);
  entries_.clear();
  selected_ = -1;
}

}  // namespace vhost
