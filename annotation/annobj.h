// AnnObj: one captured 3D annotation (image, session data, models with their metadata, outline
// as CGM bytes or as the older outline blobs, background colour, launch class). Its palette face
// is the host's PaletteObj, aggregated; it persists itself through IPersistMemory and is what a
// drag from the palette carries as an IDataObject.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "annotation/membuffer.h"
#include "annotation/modelentry.h"
#include "annotation/simplearray.h"
#include "frame/moduleframe.h"
#include "platform/com.h"
#include "platform/ole.h"
#include "resources/typelib/all.h"
#include "support/qelstring.h"

namespace lorimark {

using ByteBuffer = CMemBuffer<unsigned char>;

// Plain state behind several interfaces, all sharing one reference count and one dirty flag. An
// instance is filled either through the setters or by Load, and Save writes the fields back in the
// order LoadForm reads them, so a new persistent field has to be added to MeasureForm, Save and
// LoadForm together.
class AnnObj : public qel::ComObjectRoot,
               public IAnnObj,
               public IAnnObjOutline,
               public ILaunchObj,
               public IPersistMemory,
               public IDataObject {
 public:
  // A query for IID_IPaletteObj is passed on to palette_; the other entries are interfaces this
  // class implements itself.
  QEL_BEGIN_COM_MAP(AnnObj)
    QEL_COM_INTERFACE_ENTRY(IAnnObj)
    QEL_COM_INTERFACE_ENTRY(IAnnObjOutline)
    QEL_COM_INTERFACE_ENTRY(ILaunchObj)
    QEL_COM_INTERFACE_ENTRY_AGGREGATE(IID_IPaletteObj, palette_)
    QEL_COM_INTERFACE_ENTRY(IPersistMemory)
    QEL_COM_INTERFACE_ENTRY(IDataObject)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()
  static qel::ComModule& ObjectModule() { return Module(); }

  HRESULT FinalConstruct();
  void FinalRelease();

  // --- IAnnObj ---
  STDMETHOD(GetSessionData)(BYTE* p_SessionData_o, ULONG* p_iSize_io) override;
  STDMETHOD(SetSessionData)(const BYTE* p_SessionData_i, ULONG iSize_i) override;
  STDMETHOD(GetSessionDataLen)(ULONG* p_iSize_o) override;
  STDMETHOD(GetModelCount)(INT* p_iModelCount) override;
  // The caller releases the returned object, which may be null even on success.
  STDMETHOD(GetModelData)(INT index, IReconcileMetaData** pp_IReconcileDataObject) override;
  STDMETHOD(AddModelData)(BOOL bGetPartData, LPCWSTR lpszModelName_i,
                          INQReconcileModuleMgr* pINQReconcileModuleMgr) override;
  STDMETHOD(GetBitmap)(BYTE* p_Bitmap_o, ULONG* p_iSize_io, INT* p_iXSize_o, INT* p_iYSize_o) override;
  STDMETHOD(SetBitmap)(const BYTE* p_Bitmap_i, ULONG iSize_i, INT iXSize_i, INT iYSize_i) override;
  STDMETHOD(GetBitmapLen)(ULONG* p_iSize_o) override;
  STDMETHOD(GetOutlineDataInit)(BOOL* p_bOutline, INT* p_iSizeV_o, INT* p_iSizeM_o, INT* p_iSizeA_o,
                                INT* p_iSizeATAnno_o) override;
  STDMETHOD(GetOutlineData)(BYTE* p_OutlineVecs_o, INT* p_iSizeV_io, BYTE* p_OutlineMargs_o, INT* p_iSizeM_io,
                            BYTE* p_OutlineAttr_o, INT* p_iSizeA_io) override;
  STDMETHOD(SetOutlineData)(const BYTE* p_OutlineVecs_i, INT iSizeV_i, const BYTE* p_OutlineMargs_i, INT iSizeM_i,
                            const BYTE* p_OutlineAttr_i, INT iSizeA_i, LPCWSTR lpszOutlineForm_i) override;
  STDMETHOD(GetOutlinePrefs)(BOOL* p_bPreserveColors, INT* p_iLineThickness) override;
  STDMETHOD(SetOutlinePrefs)(BOOL bPreserveColors, INT iLineThickness) override;
  STDMETHOD(GetSWVersion)(INT* p_iSWVersion) override;
  STDMETHOD(SetAnnID)(GUID AnnID) override;
  STDMETHOD(GetAnnID)(GUID* p_AnnID_o) override;
  STDMETHOD(GetBaseModelName)(ULONG* p_ulLen_io, LPWSTR p_szModelName_o) override;
  STDMETHOD(GetOutlineAnnoData)(BYTE* p_ATAnnos_o, INT* p_iSizeATA_io) override;
  STDMETHOD(SetOutlineAnnoData)(const BYTE* p_ATAnnos_i, INT iSizeATA_i) override;
  STDMETHOD(SetBGColor)(BYTE ucRed, BYTE ucGreen, BYTE ucBlue) override;
  STDMETHOD(GetBGColor)(BYTE* p_ucRed_o, BYTE* p_ucGreen_o, BYTE* p_ucBlue_o) override;

  // --- IAnnObjOutline ---
  STDMETHOD(SetOutlineCGMFile)(LPCSTR path) override;
  STDMETHOD(GetOutlineCGMData)(ULONG* size_io, BYTE* out) override;

  // --- ILaunchObj ---
  STDMETHOD(GetLaunchClass)(CLSID* p_oLaunchClass) override;
  STDMETHOD(SetLaunchClass)(CLSID oLaunchClass) override;

  // --- IPersistMemory ---
  STDMETHOD(GetClassID)(CLSID* classId) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Load)(LPVOID memory, ULONG size) override;
  // Needs at least the size GetSizeMax reports for the current content; a smaller block is refused
  // before anything is written to it. clearDirty is also passed on to each metadata object.
  STDMETHOD(Save)(LPVOID memory, BOOL clearDirty, ULONG size) override;
  STDMETHOD(GetSizeMax)(ULONG* size) override;
  STDMETHOD(InitNew)() override;

  // --- IDataObject ---
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHOD(QueryGetData)(FORMATETC* format) override;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* formatIn, FORMATETC* formatOut) override;
  STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** out) override;
  STDMETHOD(DAdvise)(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
  STDMETHOD(DUnadvise)(DWORD connection) override;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** out) override;

 protected:
  AnnObj() = default;
  ~AnnObj();

 private:
  // One model's share of the memory form, measured before anything is written.
  struct ModelForm {
    std::u16string name;
    // Save allocates metaData from this number, so the bytes written match the total that was
    // measured.
    ULONG metaSize = 0;          // what the metadata object measured; 0 without one
    std::vector<BYTE> metaData;  // metaSize bytes, zero-filled beyond what its Save wrote
  };
  // An empty annotation measures 92 bytes. A model with a two-letter name and no metadata adds 4
  // for the letters, 2 for the terminator and 4 for the length, giving 102. models may be null
  // when only the total is wanted; both outputs are left alone on failure.
  HRESULT MeasureForm(std::vector<ModelForm>* models, uint64_t* total);
  // Expects memory to be non-null, which Load checks first.
  HRESULT LoadForm(const BYTE* memory, ULONG size);

  // Owned: one reference, taken in FinalConstruct and released in the destructor.
  IUnknown* palette_ = nullptr;  // inner unknown of the aggregated PaletteObj
  // Starts TRUE, so a new annotation counts as unsaved. Only a successful Save with clearDirty
  // lowers it; loading leaves it as it is.
  BOOL dirty_ = TRUE;
  std::string dropText_;  // handed out by GetData; nothing sets it
  ByteBuffer session_;
  ByteBuffer image_;
  ByteBuffer cgm_;
  // Width and height describe image_ and are replaced together with it.
  INT width_ = 0;
  INT height_ = 0;
  GUID annId_ = {};
  INT version_ = 1;
  // Order matters: the first entry supplies the base model name, and saving keeps the sequence.
  SimpleArray<ModelEntry> models_;  // the model count is its count
  ByteBuffer outlineVecs_;
  ByteBuffer outlineMargs_;
  ByteBuffer outlineAttr_;
  // UTF-8, converted from the wide string given to SetOutlineData.
  CQELString outlineForm_;
  // Raised by either outline source; loading replaces it with the stored value.
  BOOL outlinePresent_ = FALSE;
  BOOL preserveColors_ = FALSE;
  INT lineThickness_ = 1;
  // Storing these bytes does not raise outlinePresent_, and GetOutlineDataInit reports their size
  // only while that flag is set.
  ByteBuffer atAnnos_;
  CLSID launchClass_ = {};
  // White, laid out as 0x00bbggrr.
  COLORREF bgColor_ = 0x00FFFFFF;
};

}  // namespace lorimark
