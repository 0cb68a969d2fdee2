// A viewerhost script run in process in a host of its own, its relative outputs in a private
// folder (a host fixture's, whose own host is shut down first so that only the script's runs).
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/hostfixture.h"
#include "host/script.h"

namespace hosttest {

inline std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class ScriptSession {
 public:
  ScriptSession() {
    fixture_.Host().Shutdown();
    host_.emplace();
    runner_.emplace(*host_, report_);
    runner_->SetOutputFolder(fixture_.Folder());
  }

  vhost::ScriptOutcome Run(const std::string& script) { return runner_->Run(script); }
  std::string Report() const { return report_.str(); }
  const std::string& Folder() const { return fixture_.Folder(); }

 private:
  vhost::HostFixture fixture_;
  std::optional<vhost::ViewerHost> host_;  // made once the fixture's host is down
  std::ostringstream report_;
  std::optional<vhost::ScriptRunner> runner_;
};

}  // namespace hosttest
