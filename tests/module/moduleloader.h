// Loads the built module (or a copy of it) as the host does and finds its exports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/tempfolder.h"
#include "platform/wintypes.h"
#include "support/qelcom.h"

namespace qeltest {

inline std::string BuiltModulePath() { return std::string(QEL_MODULE_DIR) + "/Lorimark.so"; }
inline std::string BuiltResourceLibraryPath() { return std::string(QEL_MODULE_DIR) + "/Lorimark_res.dll"; }

class ModuleLoader {
 public:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using PlainFn = HRESULT (*)();

  explicit ModuleLoader(const std::string& path = BuiltModulePath()) : path_(path) {
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == 0) return;
    getClassObject = GetProcAddressAs<GetClassObjectFn>(handle_, "DllGetClassObject");
    canUnloadNow = GetProcAddressAs<PlainFn>(handle_, "DllCanUnloadNow");
    registerServer = GetProcAddressAs<PlainFn>(handle_, "DllRegisterServer");
    unregisterServer = GetProcAddressAs<PlainFn>(handle_, "DllUnregisterServer");
  }
  ~ModuleLoader() { Unload(); }
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // True when the module loaded and all four entry points were found.
  bool Ok() const { return handle_ != 0 && getClassObject && canUnloadNow && registerServer && unregisterServer; }
  HMODULE Handle() const { return handle_; }
  const std::string& Path() const { return path_; }
  void Unload() {
    if (handle_ != 0) FreeLibrary(handle_);
    handle_ = 0;
  }

  GetClassObjectFn getClassObject = nullptr;
  PlainFn canUnloadNow = nullptr;
  PlainFn registerServer = nullptr;
  PlainFn unregisterServer = nullptr;

 private:
  std::string path_;
  HMODULE handle_ = 0;
};

// Sets (or with nullopt unsets) an environment variable and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The built module registered under a product key of the test's own, in a private registry file,
// so that the component-creation library finds its classes; everything is put back at the end.
class RegisteredModule {
 public:
  explicit RegisteredModule(const std::string& productKey)
      : registry_(UseRegistryIn(temp_)), previousKey_(qel::ProductKey()), product_("QEL_DEVELOPER_ENV", productKey) {
    registered_ = module_.Ok() && module_.registerServer() == S_OK;
    qel::SetProductKey(productKey);
  }
  ~RegisteredModule() {
    qel::FreeUnusedLibraries();
    if (registered_) {
      EXPECT_EQ(module_.unregisterServer(), S_OK);
    }
    module_.Unload();
    qel::SetProductKey(previousKey_);
    qel::SetRegistryFile("");
    qel::ReloadRegistry();
    qel::ClearClassRegistrations();
  }
  RegisteredModule(const RegisteredModule&) = delete;
  RegisteredModule& operator=(const RegisteredModule&) = delete;

  // True when the module loaded and registered.
  bool Ok() const { return registry_ && registered_; }
  ModuleLoader& Module() { return module_; }

 private:
  static bool UseRegistryIn(const qel::TempFolder& temp) {
    if (temp.Path().empty()) return false;
    qel::SetRegistryFile((temp.Path() / "registry").string());
    qel::ReloadRegistry();
    return true;
  }

  qel::TempFolder temp_;
  bool registry_;
  std::string previousKey_;
  ScopedEnv product_;
  ModuleLoader module_;
  bool registered_ = false;
};

}  // namespace qeltest
