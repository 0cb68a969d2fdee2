// The host's per-model metadata object (file names, version, vehicle program, object id, CAD id,
// modify date, sub-items). The module never reads those properties: it only holds one reference
// per model, hands the object on, and persists it through the object's own persistence faces
// (IPersistMetaDataMemory, IPersistStreamInit), so no slot is declared beyond IUnknown's.
#pragma once

#include "platform/unknwn.h"
#include "resources/typelib/identifiers.h"

struct IReconcileMetaData : IUnknown {
 protected:
  ~IReconcileMetaData() = default;
};
