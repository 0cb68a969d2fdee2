// KGTAnnObj: the model metadata of one pasted annotation, handed to a 2D document's reconcile
// target, which keeps it in its own storage through IPersistStreamInit.
//
// Stream form: the 12-byte CStorageHelper header (tag 0x02BE9656, version 1, body size 4), the
// model count as a little-endian u32, then each model's metadata object as it saves itself.
#pragma once

#include "annotation/simplearray.h"
#include "frame/moduleframe.h"
#include "platform/com.h"
#include "platform/ole.h"
#include "resources/typelib/all.h"

namespace lorimark {

class KGTAnnObj : public qel::ComObjectRoot, public IKGTAnnObj, public IPersistStreamInit {
 public:
  QEL_BEGIN_COM_MAP(KGTAnnObj)
    QEL_COM_INTERFACE_ENTRY(IKGTAnnObj)
    QEL_COM_INTERFACE_ENTRY(IPersistStreamInit)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()
  static qel::ComModule& ObjectModule() { return Module(); }

  static constexpr DWORD kStreamTag = 0x02BE9656;
  static constexpr DWORD kStreamVersion = 1;

  void FinalRelease();

  // --- IKGTAnnObj ---
  STDMETHOD(GetModelCount)(INT* p_iModelCount) override;
  STDMETHOD(GetModelData)(INT index, IReconcileMetaData** pp_IReconcileDataObject) override;
  STDMETHOD(InitFromAnnObj)(IAnnObj* pIAnnObj) override;

  // --- IPersistStreamInit ---
  STDMETHOD(GetClassID)(CLSID* pClassID) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(Load)(IStream* pStm) override;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) override;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override;
  STDMETHOD(InitNew)() override;

 protected:
  KGTAnnObj() = default;
  ~KGTAnnObj() = default;

 private:
  BOOL dirty_ = FALSE;
  SimpleArray<IReconcileMetaData*> models_;  // one reference per entry
};

}  // namespace lorimark
