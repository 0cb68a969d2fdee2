// The host's Annotation Palette and its entries. Every annotation aggregates a host PaletteObj,
// so a palette entry's IPaletteObj and the annotation's other faces are one object.
#pragma once

#include "resources/typelib/iidof.h"

// Room a caller gives the entry getters: the name in UTF-16 units (with the NUL) and the icon
// in bytes (64 x 64 pixels of 24 bits).
constexpr ULONG PALETTE_NAME_MAX = 1024;
constexpr ULONG PALETTE_ICON_MAX = 12288;

struct IPaletteObj : IUnknown {
  // *p_ulLen_io: the buffer's room on entry, the size reported on return.
  STDMETHOD(GetName)(ULONG* p_ulLen_io, LPWSTR p_szName_o) PURE;
  STDMETHOD(SetName)(LPCWSTR p_szName_i) PURE;
  // The icon bytes (as IView3DImageSource::GrabImage gave them for VIEW3D_GRAB_ICON); the copy
  // pattern of the annotation's getters: E_FAIL with the size needed when the room is short.
  STDMETHOD(GetIconBitmap)(BYTE* p_Icon_o, ULONG* p_iSize_io) PURE;
  STDMETHOD(SetIconBitmap)(const BYTE* p_Icon_i, ULONG iSize_i) PURE;

 protected:
  ~IPaletteObj() = default;
};

struct IAnnotationPalette : IUnknown {
  // Appends an entry; the palette holds one reference on it.
  STDMETHOD(Add)(IPaletteObj* pEntry) PURE;
  STDMETHOD(Clear)() PURE;
  STDMETHOD(GetCount)(LONG* p_lCount_o) PURE;
  // Entry lIndex (from 0), with a reference for the caller.
  STDMETHOD(GetItem)(LONG lIndex, IPaletteObj** pp_Entry_o) PURE;
  STDMETHOD(HasSelection)(BOOL* p_bSelected_o) PURE;
  // The selected entry, with a reference; E_FAIL when nothing is selected.
  STDMETHOD(GetSelected)(IPaletteObj** pp_Entry_o) PURE;

 protected:
  ~IAnnotationPalette() = default;
};

QEL_DECLARE_IID(IPaletteObj)
QEL_DECLARE_IID(IAnnotationPalette)
