// The host's reconcile module manager (the running ReconcileModuleMgr) and its per-model
// metadata objects (class ReconcileMetaData, also created in process for QELCoCreateInstance
// when an annotation loads its models).
//
// A metadata object keeps one model's record. Its memory form (IPersistMetaDataMemory) and its
// stream form (IPersistStreamInit) are the same bytes, little-endian:
//   "QRMD", u32 version 1, six texts (file name, version, vehicle program, object id, CAD id,
//   modify date), u32 part-data flag, u32 sub-item count, that many texts;
//   a text is a u32 byte count and that many UTF-8 bytes.
// GetSizeMax gives exactly the bytes Save writes and Load reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

struct ModelMetaRecord {
  std::string fileName;
  std::string version;
  std::string vehicleProgram;
  std::string objectId;
  std::string cadId;
  std::string modifyDate;
  bool partData = false;  // sub-items hold part-level version information
  std::vector<std::string> subItems;
  bool operator==(const ModelMetaRecord&) const = default;
};

// Limits of a record read back.
constexpr size_t kMetaMaxText = 64u * 1024u;
constexpr size_t kMetaMaxSubItems = 4096;

// The record's bytes; Parse fails (false, record untouched) on anything malformed, truncated or
// over the limits, and reports how many bytes the form took.
std::vector<BYTE> SerializeMetaRecord(const ModelMetaRecord& record);
bool ParseMetaRecord(const BYTE* data, size_t size, ModelMetaRecord* record, size_t* used);

class ReconcileMetaData : public HostObject,
                          public IReconcileMetaData,
                          public IPersistMetaDataMemory,
                          public IPersistStreamInit {
 public:
  QEL_BEGIN_COM_MAP(ReconcileMetaData)
    QEL_COM_INTERFACE_ENTRY(IReconcileMetaData)
    QEL_COM_INTERFACE_ENTRY(IPersistMetaDataMemory)
    QEL_COM_INTERFACE_ENTRY(IPersistStreamInit)
    QEL_COM_INTERFACE_ENTRY2(IPersist, IPersistMetaDataMemory)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // IPersist, and the members both persistence faces share
  STDMETHOD(GetClassID)(CLSID* pClassID) override;
  STDMETHOD(IsDirty)() override;
  STDMETHOD(InitNew)() override;
  // IPersistMetaDataMemory
  STDMETHOD(Load)(const BYTE* pMem, ULONG cbSize) override;
  STDMETHOD(Save)(BYTE* pMem, BOOL fClearDirty, ULONG cbSize) override;
  STDMETHOD(GetSizeMax)(ULONG* pcbSize) override;
  // IPersistStreamInit
  STDMETHOD(Load)(IStream* stream) override;
  STDMETHOD(Save)(IStream* stream, BOOL fClearDirty) override;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override;

  const ModelMetaRecord& Record() const { return record_; }
  void SetRecord(ModelMetaRecord record) {
    record_ = std::move(record);
    dirty_ = true;
  }

 protected:
  ReconcileMetaData() = default;
  ~ReconcileMetaData() = default;

 private:
  ModelMetaRecord record_;
  bool dirty_ = false;
};

// The reconcile module manager: it knows the models it has handed out metadata for and makes
// each caller a metadata object of its own.
class ReconcileModuleMgr : public HostObject, public INQReconcileModuleMgr, public IReconcileModuleMgrEx {
 public:
  QEL_BEGIN_COM_MAP(ReconcileModuleMgr)
    QEL_COM_INTERFACE_ENTRY(INQReconcileModuleMgr)
    QEL_COM_INTERFACE_ENTRY(IReconcileModuleMgrEx)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // S_OK with a new metadata object; S_FALSE (nothing handed out) for an empty name.
  STDMETHOD(GetModelMetaData)(LPCWSTR szModelName, BOOL bGetPartData, LONG lFlags,
                              IReconcileMetaData** pp_MetaData_o) override;

  // The record the manager keeps for a model name (made on first use).
  ModelMetaRecord RecordFor(const std::string& model, bool partData);

 protected:
  ReconcileModuleMgr() = default;
  ~ReconcileModuleMgr() = default;

 private:
  std::map<std::string, ModelMetaRecord> known_;
};

}  // namespace vhost
