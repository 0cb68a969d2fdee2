// viewerhost [--module PATH] [--out DIR] [SCRIPT]
//
// Runs a script of user actions (host/README.md) against the module, or the built-in
// demonstration when no script is given, and writes the report to standard output and to
// DIR/report.txt (DIR defaults to ./out), with the host's call log in DIR/calls.txt.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/script.h"
#include "host/viewerhost.h"
#include "platform/registry.h"

namespace {

// Writes to every stream it holds.
class TeeBuffer : public std::streambuf {
 public:
  TeeBuffer(std::streambuf* a, std::streambuf* b) : a_(a), b_(b) {}

 protected:
  int overflow(int c) override {
    if (c == EOF) return !EOF;
    const int ra = a_->sputc(static_cast<char>(c));
    const int rb = b_ ? b_->sputc(static_cast<char>(c)) : c;
    return ra == EOF || rb == EOF ? EOF : c;
  }
  int sync() override {
    const int ra = a_->pubsync();
    const int rb = b_ ? b_->pubsync() : 0;
    return ra == 0 && rb == 0 ? 0 : -1;
  }

 private:
  std::streambuf* a_;
  std::streambuf* b_;
};

int Usage() {
  std::cerr << "usage: viewerhost [--module PATH] [--out DIR] [SCRIPT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module = vhost::DefaultModulePath();
  std::string out = "out";
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--module" || arg == "--out") && i + 1 < argc) {
      (arg == "--module" ? module : out) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (scriptPath.empty()) {
      scriptPath = arg;
    } else {
      return Usage();
    }
  }

  std::string script = vhost::DemoScript();
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
      std::cerr << "viewerhost: cannot read " << scriptPath << "\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    script = text.str();
  }

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::cerr << "viewerhost: cannot make " << out << ": " << ec.message() << "\n";
    return 2;
  }
  const std::string outDir = std::filesystem::absolute(out).string();
  // The session keeps its preferences and temporary files beside its report unless told otherwise.
  if (!std::getenv("QEL_REGISTRY_FILE")) qel::SetRegistryFile(outDir + "/registry.dat");
  if (const char* tmp = std::getenv("TMP"); !tmp || !*tmp) setenv("TMP", outDir.c_str(), 1);

  std::ofstream reportFile(outDir + "/report.txt", std::ios::trunc);
  TeeBuffer tee(std::cout.rdbuf(), reportFile ? reportFile.rdbuf() : nullptr);
  std::ostream report(&tee);

  vhost::ScriptOutcome outcome;
  {
    vhost::ViewerHost host;
    vhost::ScriptRunner runner(host, report, module);
    runner.SetOutputFolder(outDir);
    outcome = runner.Run(script);
    std::ofstream calls(outDir + "/calls.txt", std::ios::trunc);
    for (const vhost::CallRecord& c : host.Diagnostics().Calls()) {
      calls << c.method;
      if (!c.detail.empty()) calls << " " << c.detail;
      if (c.injected != S_OK) calls << " => injected " << vhost::ResultName(c.injected);
      calls << "\n";
    }
  }
  report << "report written to " << outDir << "/report.txt\n";
  report.flush();
  if (!outcome.parsed) return 2;
  return outcome.lifecycleOk ? 0 : 1;
}
