/*
 * Points the registry file and TMP at a scratch folder, runs a ViewerHost there and restores both
 * on destruction. The destructor calls Finish, which calls Stop if needed, so a session abandoned
 * after Start is still taken down. TMP belongs to the whole process, so overlapping fixtures must
 * end in reverse order of creation.
 */
#include "host/hostfixture.h"

#include <cstdlib>

#include "platform/registry.h"

namespace vhost {

HostFixture::HostFixture(std::string modulePath) : modulePath_(std::move(modulePath)), folder_(scratch_.Dir()) {
  previousRegistry_ = qel::RegistryFilePath();
  // Stays disengaged when TMP was not set, so the destructor unsets it again.
  if (const char* tmp = std::getenv("TMP")) previousTmp_ = tmp;
  if (!folder_.empty()) {
    qel::SetRegistryFile(folder_ + "/registry.dat");
    setenv("TMP", folder_.c_str(), 1);
  }
  host_ = std::make_unique<ViewerHost>();
}

HostFixture::~HostFixture() {
  Finish();
  // Destroyed before the settings are restored, so its teardown still sees the private folder.
  host_.reset();
  qel::SetRegistryFile(previousRegistry_);
  if (previousTmp_)
    setenv("TMP", previousTmp_->c_str(), 1);
  else
    unsetenv("TMP");
}

HRESULT HostFixture::Start() {
  if (HRESULT hr = host_->LoadModule(modulePath_); FAILED(hr)) return hr;
  if (HRESULT hr = host_->CreateModuleManager(); FAILED(hr)) return hr;
  return host_->BindModule();
}

HRESULT HostFixture::Open3DView(const std::vector<std::string>& models, ULONG* view, COLORREF background) {
  return host_->Open3DView(models, view, background);
}

HRESULT HostFixture::Open2DDocument(const std::vector<std::string>& layers, ULONG* document, bool locked) {
  Document2D::Options options;
  options.name = "Sheet";
  options.layers = layers;
  options.locked = locked;
  return host_->Open2DDocument(options, document);
}

HRESULT HostFixture::Stop() {
  stopped_ = true;
  host_->UnbindModule();
  host_->ReleaseModuleManager();
  if (!host_->ModuleLoaded()) return S_OK;
  HRESULT canUnload = host_->CanUnloadNow();
  // Any other answer, such as S_FALSE, leaves the module loaded.
  if (canUnload == S_OK) host_->UnloadModule();
  return canUnload;
}

std::string HostFixture::Finish() {
  // A repeated call, such as the destructor's after an explicit Finish, only reruns the leak
  // check.
  if (finished_) return host_ ? host_->LeakCheck() : std::string();
  finished_ = true;
  if (!stopped_) Stop();
  host_->Shutdown();
  return host_->LeakCheck();
}

}  // namespace vhost
