// The module's class table: the classes it serves, in table order, with their registry scripts
// and class-object creators, and the cache of class objects handed out by DllGetClassObject.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/comptr.h"
#include "platform/kernel.h"
#include "platform/ole.h"
#include "platform/wintypes.h"

namespace lorimark {

// Makes a class object holding one reference (the cache's), e.g. &qel::ClassFactory<AnnObj>::Make.
using ClassObjectCreator = qel::ComPtr<IClassFactory> (*)();

struct ClassEntry {
  const CLSID* classId;
  UINT registryScript;                   // "REGISTRY" resource run by UpdateRegistry
  ClassObjectCreator createClassObject;  // null while the class is not built: not available
};

class ClassTable {
 public:
  ClassTable(const ClassEntry* entries, size_t count);
  ~ClassTable();
  ClassTable(const ClassTable&) = delete;
  ClassTable& operator=(const ClassTable&) = delete;

  size_t Size() const { return count_; }
  const ClassEntry& Entry(size_t index) const { return entries_[index]; }

  // DllGetClassObject: E_POINTER for a null out pointer; the class the component-creation
  // library maps the identifier to (QELGetReferenceGUID) is served in its place; the first
  // entry that matches and has a creator gets its class object made once and cached;
  // CLASS_E_CLASSNOTAVAILABLE when none does or the creator yields nothing.
  HRESULT GetClassObject(REFCLSID classId, REFIID riid, void** ppv);

  // Drops the cached class objects (module shut-down).
  void ReleaseClassObjects();

 private:
  const ClassEntry* entries_;
  size_t count_;
  std::vector<IClassFactory*> cache_;
  CRITICAL_SECTION lock_;
};

// The module's four classes: LorimarkModuleManager, AnnObj, KGTAnnObj, InsetImageAct.
ClassTable& LorimarkClassTable();

}  // namespace lorimark
