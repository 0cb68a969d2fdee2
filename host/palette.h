// The Annotation Palette (entries and selection) and the palette entry object every
// annotation aggregates for its IPaletteObj face.
#pragma once

#include <string>
#include <vector>

#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

class PaletteObj : public HostObject, public IPaletteObj {
 public:
  QEL_BEGIN_COM_MAP(PaletteObj)
    QEL_COM_INTERFACE_ENTRY(IPaletteObj)
  QEL_END_COM_MAP()
  QEL_DECLARE_AGGREGATABLE()

  STDMETHOD(GetName)(ULONG* p_ulLen_io, LPWSTR p_szName_o) override;
  STDMETHOD(SetName)(LPCWSTR p_szName_i) override;
  STDMETHOD(GetIconBitmap)(BYTE* p_Icon_o, ULONG* p_iSize_io) override;
  STDMETHOD(SetIconBitmap)(const BYTE* p_Icon_i, ULONG iSize_i) override;

 protected:
  PaletteObj() = default;
  ~PaletteObj() = default;

 private:
  std::u16string name_;
  std::vector<BYTE> icon_;
};

class AnnotationPalette : public HostObject, public IAnnotationPalette {
 public:
  QEL_BEGIN_COM_MAP(AnnotationPalette)
    QEL_COM_INTERFACE_ENTRY(IAnnotationPalette)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(Add)(IPaletteObj* pEntry) override;
  STDMETHOD(Clear)() override;
  STDMETHOD(GetCount)(LONG* p_lCount_o) override;
  STDMETHOD(GetItem)(LONG lIndex, IPaletteObj** pp_Entry_o) override;
  STDMETHOD(HasSelection)(BOOL* p_bSelected_o) override;
  STDMETHOD(GetSelected)(IPaletteObj** pp_Entry_o) override;

  // --- host side: what the user picks ---
  // Selects entry index (from 0); false when there is no such entry. -1 clears the selection.
  bool Select(LONG index);
  LONG Selected() const { return selected_; }
  size_t Count() const { return entries_.size(); }
  IPaletteObj* Entry(size_t index) const { return entries_[index].Get(); }
  void Close();

 protected:
  AnnotationPalette() = default;
  ~AnnotationPalette() = default;

 private:
  std::vector<qel::ComPtr<IPaletteObj>> entries_;
  LONG selected_ = -1;
  unsigned named_ = 0;  // numbers given to entries that arrived without a name
};

}  // namespace vhost
