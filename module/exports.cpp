// The module's four exported entry points, and the application object run at load and unload.
#include "module/classtable.h"
#include "module/lorimarkapp.h"
#include "platform/export.h"

namespace {

CLorimarkApp theApp;

// Loading the module starts the application object; unloading stops it.
struct AppLifetime {
  AppLifetime() { theApp.InitInstance(); }
  ~AppLifetime() { theApp.ExitInstance(); }
  AppLifetime(const AppLifetime&) = delete;
  AppLifetime& operator=(const AppLifetime&) = delete;
};
AppLifetime appLifetime;

}  // namespace

extern "C" {

QEL_EXPORT HRESULT DllCanUnloadNow() {
  AFX_MANAGE_STATE(lorimark::ModuleState());
  return lorimark::Module().GetLockCount() == 0 ? S_OK : S_FALSE;
}

QEL_EXPORT HRESULT DllGetClassObject(REFCLSID classId, REFIID riid, void** ppv) {
  return lorimark::Guarded([&] { return lorimark::LorimarkClassTable().GetClassObject(classId, riid, ppv); });
}

QEL_EXPORT HRESULT DllRegisterServer() {
  return lorimark::Guarded([] { return lorimark::RegisterServer(); });
}

QEL_EXPORT HRESULT DllUnregisterServer() {
  lorimark::Guarded([] { return lorimark::UnregisterServer(); });
  return S_OK;
}

}  // extern "C"
