#include "module/classtable.h"

#include "annotation/annobj.h"
#include "annotation/kgtannobj.h"
#include "module/insets/insetimageact.h"
#include "module/modulemanager.h"
#include "resources/resourceids.h"
#include "resources/typelib/identifiers.h"
#include "support/qelcom.h"

namespace lorimark {

ClassTable::ClassTable(const ClassEntry* entries, size_t count)
    : entries_(entries), count_(count), cache_(count, nullptr) {
  InitializeCriticalSection(&lock_);
}

ClassTable::~ClassTable() {
  ReleaseClassObjects();
  DeleteCriticalSection(&lock_);
}

HRESULT ClassTable::GetClassObject(REFCLSID classId, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  CLSID reference = classId;
  const CLSID& wanted = SUCCEEDED(QELGetReferenceGUID(classId, &reference)) ? reference : classId;
  for (size_t i = 0; i < count_; ++i) {
    const ClassEntry& entry = entries_[i];
    if (*entry.classId != wanted || entry.createClassObject == nullptr) continue;
    IClassFactory* factory = nullptr;
    EnterCriticalSection(&lock_);
    if (cache_[i] == nullptr) cache_[i] = entry.createClassObject().Detach();
    factory = cache_[i];
    // The reference for the caller is taken inside the section so that a concurrent
    // ReleaseClassObjects cannot free the object in between.
    HRESULT hr = factory == nullptr ? CLASS_E_CLASSNOTAVAILABLE : factory->QueryInterface(riid, ppv);
    LeaveCriticalSection(&lock_);
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ClassTable::ReleaseClassObjects() {
  EnterCriticalSection(&lock_);
  for (IClassFactory*& factory : cache_) {
    if (factory != nullptr) factory->Release();
    factory = nullptr;
  }
  LeaveCriticalSection(&lock_);
}

namespace {

// A class that is not built yet has a null creator; when it lands, its entry names
// &qel::ClassFactory<Class>::Make.
const ClassEntry kLorimarkClasses[] = {
    {&CLSID_LorimarkModuleManager, IDR_LORIMARKMODULEMANAGER, &qel::ClassFactory<LorimarkModuleManager>::Make},
    {&CLSID_AnnObj, IDR_ANNOBJ, &qel::ClassFactory<AnnObj>::Make},
    {&CLSID_KGTAnnObj, IDR_KGTANNOBJ, &qel::ClassFactory<KGTAnnObj>::Make},
    {&CLSID_InsetImageAct, IDR_INSETIMAGEACT, &qel::ClassFactory<InsetImageAct>::Make},
};

}  // namespace

ClassTable& LorimarkClassTable() {
  static ClassTable table(kLorimarkClasses, sizeof(kLorimarkClasses) / sizeof(kLorimarkClasses[0]));
  return table;
}

}  // namespace lorimark
