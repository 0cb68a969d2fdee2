// One model of an annotation: its narrow file name and the host's metadata object for it.
#pragma once

#include "resources/typelib/ireconcilemetadata.h"
#include "support/qelstring.h"

struct ModelEntry {
  CQELString name;
  IReconcileMetaData* metaData = nullptr;  // one reference owned by the entry, or null

  ModelEntry() = default;
  // Takes over the caller's one reference to metaData (the reference a manager handed out).
  ModelEntry(const CQELString& modelName, IReconcileMetaData* adoptedMetaData);
  // A copy takes a further reference.
  ModelEntry(const ModelEntry& other);
  ModelEntry(ModelEntry&& other) noexcept;
  ModelEntry& operator=(const ModelEntry& other);
  ModelEntry& operator=(ModelEntry&& other) noexcept;
  ~ModelEntry();
};
