// Helpers of the host tests: a file's contents, a stand-in host with one open 2D document, and a
// viewerhost script run in process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostfixture.h"
#include "host/script.h"

namespace hosttest {

inline std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host and the document it opens, with the document's layer faces.
struct DocumentTest : ::testing::Test {
  void OpenDocument(const vhost::Document2D::Options& options) {
    ASSERT_EQ(host.Open2DDocument(options, &handle), S_OK);
    document = host.Document(handle);
    ASSERT_TRUE(document);
    host.Context().GetInterface(handle, &layers);
    host.Context().GetInterface(handle, &pipe);
    ASSERT_TRUE(layers && pipe);
  }

  vhost::ViewerHost host;
  ULONG handle = 0;
  vhost::Document2D* document = nullptr;
  qel::ComPtr<IPageLayerManager> layers;
  qel::ComPtr<ILayerPipe> pipe;
};

// A viewerhost script run in process in a host of its own, its relative outputs in a private
// folder (a host fixture's, whose own host is shut down first so that only the script's runs).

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
