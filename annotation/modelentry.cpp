/*
 * Keeps each entry's reference to its metadata object balanced: copies add one, moves transfer it
 * and leave the source null, and destruction or replacement gives it back.
 */
#include "annotation/modelentry.h"

#include <utility>

ModelEntry::ModelEntry(const CQELString& modelName, IReconcileMetaData* adoptedMetaData)
    : name(modelName), metaData(adoptedMetaData) {}

ModelEntry::ModelEntry(const ModelEntry& other) : name(other.name), metaData(other.metaData) {
  if (metaData) metaData->AddRef();
}

ModelEntry::ModelEntry(ModelEntry&& other) noexcept
    : name(std::move(other.name)), metaData(std::exchange(other.metaData, nullptr)) {}

ModelEntry& ModelEntry::operator=(const ModelEntry& other) {
  if (this != &other) {
    CQELString newName(other.name);  // the only step that can fail comes first
    // AddRef comes before the Release below: when both entries hold the same object, releasing
    // first could drop its last reference.
    if (other.metaData) other.metaData->AddRef();
    IReconcileMetaData* old = std::exchange(metaData, other.metaData);
    name = std::move(newName);
    if (old) old->Release();
  }
  return *this;
}

ModelEntry& ModelEntry::operator=(ModelEntry&& other) noexcept {
  if (this != &other) {
    // The inner exchange empties the source, so its destructor releases nothing; the old reference
    // goes last, once this entry is complete.
    IReconcileMetaData* old = std::exchange(metaData, std::exchange(other.metaData, nullptr));
    name = std::move(other.name);
    if (old) old->Release();
  }
  return *this;
}

ModelEntry::~ModelEntry() {
  if (metaData) metaData->Release();
}
