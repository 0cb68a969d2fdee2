// The component-creation library. QELCoCreateInstance finds a class, in order: among the class
// objects registered in process (RegisterInProcessClass), then in the registry, where the
// default value of HKEY_CLASSES_ROOT\<product key>\{CLSID}\InprocServer32 (then of
// HKEY_CLASSES_ROOT\CLSID\{CLSID}\InprocServer32) names the module to load; the module's
// DllGetClassObject is asked for the class object. Modules loaded this way stay loaded until
// FreeUnusedLibraries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ole.h"
#include "platform/wintypes.h"

HRESULT QELCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
// Results are recorded (qel::ClassRegistrations) and otherwise not used.
HRESULT QELRegisterClass(REFCLSID classId, HINSTANCE module);
HRESULT QELUnregisterClass(REFCLSID classId, HINSTANCE module);
// S_OK and the class to serve instead when the remap table maps the requested class; else
// REGDB_E_CLASSNOTREG and *out set to the requested class.
HRESULT QELGetReferenceGUID(REFCLSID requested, CLSID* out);

// The platform's name for the same creation.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// The exports a module's class objects come from.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();

namespace qel {

// An in-process class: either a class object (a reference is held until revoked) or a creator
// called as IClassFactory::CreateInstance would be.
using ClassCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;
HRESULT RegisterInProcessClass(REFCLSID classId, IClassFactory* factory);
HRESULT RegisterInProcessClass(REFCLSID classId, ClassCreator creator);
// S_FALSE when the class was not registered.
HRESULT RevokeInProcessClass(REFCLSID classId);
void RevokeAllInProcessClasses();

// The registry key below HKEY_CLASSES_ROOT under which classes are looked up (default "CLSID").
void SetProductKey(const std::string& key);
std::string ProductKey();

// What QELRegisterClass and QELUnregisterClass were told, in call order.
struct ClassRegistration {
  CLSID classId;
  HINSTANCE module;
  bool registered;  // true: QELRegisterClass; false: QELUnregisterClass
};
std::vector<ClassRegistration> ClassRegistrations();
void ClearClassRegistrations();

// The remap table of QELGetReferenceGUID.
void SetReferenceGUID(REFCLSID requested, REFCLSID served);
void ClearReferenceGUIDs();

// Asks every module loaded for a class object whether it can go (DllCanUnloadNow) and frees
// those that answer S_OK; returns how many were freed.
int FreeUnusedLibraries();

}  // namespace qel
