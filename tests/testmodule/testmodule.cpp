// A loadable module with one class, served as a host would find it: through DllGetClassObject.
#include "tests/testmodule/testmodule.h"

#include "platform/com.h"
#include "platform/module.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

qel::ComModule g_module;

class TestWidget : public qel::ComObjectRoot, public ITestWidget {
 public:
  QEL_BEGIN_COM_MAP(TestWidget)
    QEL_COM_INTERFACE_ENTRY(ITestWidget)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return g_module; }

  HRESULT GetValue(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = 42;
    return S_OK;
  }
  HRESULT GetModuleInstance(HINSTANCE* instance) override {
    if (instance == nullptr) return E_POINTER;
    *instance = QelModuleFromAddress(reinterpret_cast<const void*>(&g_module));
    return S_OK;
  }

 protected:
  ~TestWidget() = default;
};

IClassFactory* g_factory = nullptr;  // the module's cache of its one class object

}  // namespace

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID classId, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (classId != CLSID_TestWidget) return CLASS_E_CLASSNOTAVAILABLE;
  if (g_factory == nullptr) g_factory = qel::ClassFactory<TestWidget>::Make().Detach();
  if (g_factory == nullptr) return E_OUTOFMEMORY;
  return g_factory->QueryInterface(riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return g_module.DllCanUnloadNow(); }

TEST_EXPORT LONG TestModuleLockCount() { return g_module.GetLockCount(); }

// The cached class object goes with the module.
__attribute__((destructor)) static void ReleaseClassObject() {
  if (g_factory) g_factory->Release();
}
