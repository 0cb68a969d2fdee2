#include "support/qelcom.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/com.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

struct InProcessClass {
  // Creation prefers the factory when it is set, so each RegisterInProcessClass overload fills one
  // member and leaves the other empty.
  qel::ComPtr<IClassFactory> factory;  // one of the two
  qel::ClassCreator creator;
};

struct State {
  // Recursive because LoadLibraryA and DllCanUnloadNow run while it is held: module code that
  // calls back in on the same thread enters again instead of deadlocking.
  std::recursive_mutex lock;
  std::map<CLSID, InProcessClass> classes;
  std::string productKey = "CLSID";
  // A log, not a set: unregistering appends an entry and removes none.
  std::vector<qel::ClassRegistration> registrations;
  std::map<CLSID, CLSID> remap;
  std::map<std::string, HMODULE> loaded;  // modules loaded for their classes, by path
};

State& TheState() {
  static auto* state = new State;  // outlives the modules that may call in at exit
  return *state;
}

// The InprocServer32 default value of the class below HKEY_CLASSES_ROOT\<root>; empty if none.
// unreadable is set when the registry itself cannot be read.
std::string InprocServerPath(const std::string& root, REFCLSID classId, bool& unreadable) {
  std::string keyName = root + "\\" + qel::GuidToString(classId) + "\\InprocServer32";
  HKEY key = 0;
  LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_BADDB || rc == ERROR_CANTREAD) unreadable = true;
  if (rc != ERROR_SUCCESS) return {};
  std::string path;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    path.resize(size);
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path.data()), &size) != ERROR_SUCCESS) {
      path.clear();
    }
    path.resize(std::min<size_t>(size, path.size()));
    while (!path.empty() && path.back() == '\0') path.pop_back();
  }
  RegCloseKey(key);
  return path;
}

HRESULT CreateFromModule(const std::string& path, REFCLSID classId, IUnknown* outer, REFIID riid, void** ppv) {
  HMODULE module = 0;
  {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = s.loaded.find(path);
    if (it != s.loaded.end()) {
      module = it->second;
    } else {
      module = LoadLibraryA(path.c_str());
      if (module == 0) return CO_E_DLLNOTFOUND;
      s.loaded.emplace(path, module);
    }
  }
  auto getClassObject = GetProcAddressAs<DllGetClassObjectFunction>(module, "DllGetClassObject");
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  qel::ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(classId, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->CreateInstance(outer, riid, ppv);
}

}  // namespace

HRESULT QELCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // COM lets an outer object ask only for the inner object's own IUnknown, so another interface is
  // refused before any lookup.
  if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;

  // Classes the host registered in process come first.
  InProcessClass found;
  bool inProcess = false;
  std::string productKey;
  {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    auto it = s.classes.find(classId);
    if (it != s.classes.end()) {
      // The copy holds its own reference, so a revoke on another thread cannot destroy the factory
      // during the call below.
      found = it->second;
      inProcess = true;
    }
    productKey = s.productKey;
  }
  if (inProcess) {
    // The result is final: when a registered class fails, the registry is not tried.
    HRESULT hr = found.factory ? found.factory->CreateInstance(outer, riid, ppv)
                               : qel::CatchToHResult([&] { return found.creator(outer, riid, ppv); });
    return hr;
  }

  // The context is tested only now, so in-process classes are served whatever context was asked
  // for.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  bool unreadable = false;
  std::string path = InprocServerPath(productKey, classId, unreadable);
  // Falls back to the common key only when the product key had no entry; an unreadable registry is
  // not asked twice.
  if (path.empty() && !unreadable && productKey != "CLSID") path = InprocServerPath("CLSID", classId, unreadable);
  // Must precede the empty test, because an unreadable registry also leaves the path empty.
  if (unreadable) return REGDB_E_READREGDB;
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  return CreateFromModule(path, classId, outer, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  return QELCoCreateInstance(classId, outer, context, riid, ppv);
}

HRESULT QELRegisterClass(REFCLSID classId, HINSTANCE module) {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  try {
    // push_back can throw when memory runs out; the exception becomes an HRESULT and the log stays
    // as it was.
    s.registrations.push_back({classId, module, true});
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QELUnregisterClass(REFCLSID classId, HINSTANCE module) {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  try {
    s.registrations.push_back({classId, module, false});
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QELGetReferenceGUID(REFCLSID requested, CLSID* out) {
  if (out == nullptr) return E_POINTER;
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  auto it = s.remap.find(requested);
  if (it == s.remap.end()) {
    *out = requested;
    return REGDB_E_CLASSNOTREG;
  }
  *out = it->second;
  return S_OK;
}

namespace qel {

HRESULT RegisterInProcessClass(REFCLSID classId, IClassFactory* factory) {
  if (factory == nullptr) return E_INVALIDARG;
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  try {
    // Assignment replaces an earlier registration of the class, of either kind.
    s.classes[classId] = InProcessClass{ComPtr<IClassFactory>(factory), {}};
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RegisterInProcessClass(REFCLSID classId, ClassCreator creator) {
  if (!creator) return E_INVALIDARG;
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  try {
    s.classes[classId] = InProcessClass{{}, std::move(creator)};
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RevokeInProcessClass(REFCLSID classId) {
  // Locals are destroyed in reverse order, so declaring this before the lock guard makes the lock
  // go first.
  InProcessClass doomed;  // released outside the lock
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  auto it = s.classes.find(classId);
  if (it == s.classes.end()) return S_FALSE;
  doomed = std::move(it->second);
  s.classes.erase(it);
  return S_OK;
}

void RevokeAllInProcessClasses() {
  std::map<CLSID, InProcessClass> doomed;
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  doomed.swap(s.classes);
}

void SetProductKey(const std::string& key) {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // An empty key restores the default, so a lookup never starts with a bare backslash.
  s.productKey = key.empty() ? std::string("CLSID") : key;
}

std::string ProductKey() {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.productKey;
}

std::vector<ClassRegistration> ClassRegistrations() {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.registrations;
}

void ClearClassRegistrations() {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.registrations.clear();
}

void SetReferenceGUID(REFCLSID requested, REFCLSID served) {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Lookups take one step: with A mapped to B and B to C, asking for A gives B.
  s.remap[requested] = served;
}

void ClearReferenceGUIDs() {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.remap.clear();
}

int FreeUnusedLibraries() {
  State& s = TheState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  int freed = 0;
  for (auto it = s.loaded.begin(); it != s.loaded.end();) {
    auto canUnload = GetProcAddressAs<DllCanUnloadNowFunction>(it->second, "DllCanUnloadNow");
    // A module without the export cannot be asked and stays loaded.
    if (canUnload != nullptr && canUnload() == S_OK) {
      FreeLibrary(it->second);
      // erase returns the next entry, so only the other branch advances the iterator.
      it = s.loaded.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

}  // namespace qel
