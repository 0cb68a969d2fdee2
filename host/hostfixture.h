// A host session for tests: a ViewerHost in a private temporary folder (registry file and
// "TMP" point into it) that loads the built module, binds it and takes it down again.
//
//   vhost::HostFixture host;
//   ASSERT_EQ(host.Start(), S_OK);             // load, create, bind
//   ULONG view = 0;
//   host.Open3DView({"Bracket.prt"}, &view);
//   host.SendCommand(197);
//   EXPECT_EQ(host.Finish(), "");              // unbind, release, unload; "" when nothing leaked
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/viewerhost.h"
#include "platform/tempfolder.h"

namespace vhost {

class HostFixture {
 public:
  explicit HostFixture(std::string modulePath = DefaultModulePath());
  ~HostFixture();
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  ViewerHost& Host() { return *host_; }
  HostContext& Context() { return host_->Context(); }
  HostDiagnostics& Diagnostics() { return host_->Diagnostics(); }
  // The session's own folder (registry file, temporary files).
  const std::string& Folder() const { return folder_; }

  // Loads the module, creates its module manager and binds it; the first failure is returned.
  HRESULT Start();
  HRESULT Open3DView(const std::vector<std::string>& models, ULONG* view, COLORREF background = RGB(255, 255, 255));
  HRESULT Open2DDocument(const std::vector<std::string>& layers, ULONG* document, bool locked = false);
  HRESULT SendCommand(UINT id) { return host_->SendCommand(id); }
  CommandState Command(UINT id) { return host_->QueryCommand(id); }
  void FailOn(const std::string& method, HRESULT result, uint32_t nthCall = 0) {
    host_->Diagnostics().FailOn(method, result, nthCall);
  }

  // Unbinds and releases the module manager; then DllCanUnloadNow, and the unload when it says
  // S_OK. Returns DllCanUnloadNow's answer.
  HRESULT Stop();
  // Stop (when not done), shut the host down and run the zero-leak check: "" when clean.
  std::string Finish();

 private:
  std::string modulePath_;
  qel::TempFolder scratch_{"qel-host"};
  std::string folder_;
  std::string previousRegistry_;
  std::optional<std::string> previousTmp_;
  std::unique_ptr<ViewerHost> host_;
  bool stopped_ = false;
  bool finished_ = false;
};

}  // namespace vhost
