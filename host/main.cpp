// viewerhost [--module PATH] [--out DIR] [SCRIPT]
//
// Runs a script of user actions (host/README.md) against the module, or the built-in
// demonstration when no script is given, and writes the report to standard output and to
// DIR/report.txt (DIR defaults to ./out), with the host's call log in DIR/calls.txt.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/script.h"
#include "host/viewerhost.h"
#include "platform/registry.h"

namespace {

// Writes to standard output and to the report file. A failing file does not silence standard
// output: it is only marked, so that the end can say the report was not written.
class TeeBuffer : public std::streambuf {
 public:
  TeeBuffer(std::streambuf* out, std::streambuf* file) : out_(out), file_(file) {}
  bool FileOk() const { return file_ != nullptr && fileOk_; }

 protected:
  int overflow(int c) override {
    if (c == EOF) return !EOF;
    if (FileOk() && file_->sputc(static_cast<char>(c)) == EOF) fileOk_ = false;
    return out_->sputc(static_cast<char>(c)) == EOF ? EOF : c;
  }
  int sync() override {
    if (FileOk() && file_->pubsync() != 0) fileOk_ = false;
    return out_->pubsync();
  }

 private:
  std::streambuf* out_;
  std::streambuf* file_;
  bool fileOk_ = true;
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
  if (!std::getenv("QEL_REGISTRY_FILE")) {
    const std::string registry = outDir + "/registry.dat";
    // The demonstration starts from the host's defaults on every run: its dialog step moves the
    // colour one place from the stored one, so the file an earlier run left would change what
    // it picks.
    if (scriptPath.empty() && (std::filesystem::remove(registry, ec), ec))
      std::cerr << "viewerhost: cannot remove the earlier " << registry << ": " << ec.message() << "\n";
    qel::SetRegistryFile(registry);
  }
  if (const char* tmp = std::getenv("TMP"); !tmp || !*tmp) setenv("TMP", outDir.c_str(), 1);

  const std::string reportPath = outDir + "/report.txt";
  errno = 0;
  std::ofstream reportFile(reportPath, std::ios::trunc);
  std::string reportWhy = reportFile ? std::string() : std::strerror(errno ? errno : EIO);
  TeeBuffer tee(std::cout.rdbuf(), reportFile ? reportFile.rdbuf() : nullptr);
  std::ostream report(&tee);

  vhost::ScriptOutcome outcome;
  bool callsWritten = false;
  {
    vhost::ViewerHost host;
    vhost::ScriptRunner runner(host, report, module);
    runner.SetOutputFolder(outDir);
    outcome = runner.Run(script);
    std::string why;
    callsWritten = vhost::WriteCallLog(outDir + "/calls.txt", host.Diagnostics(), &why);
    if (callsWritten) {
      report << "call log written to " << outDir << "/calls.txt\n";
    } else {
      report << "call log not written to " << outDir << "/calls.txt: " << why << "\n";
    }
  }
  // The last line claims the report only when everything before it reached the file.
  errno = 0;
  report.flush();
  bool reportWritten = tee.FileOk();
  if (reportWritten) {
    report << "report written to " << reportPath << "\n";
    report.flush();
    reportFile.close();
    reportWritten = tee.FileOk() && !reportFile.fail();
    if (!reportWritten) std::cerr << "viewerhost: the end of " << reportPath << " was not written\n";
  } else {
    if (reportWhy.empty()) reportWhy = std::strerror(errno ? errno : EIO);
    report << "report not written to " << reportPath << ": " << reportWhy << "\n";
    report.flush();
  }
  if (!outcome.parsed) return 2;
  return outcome.lifecycleOk && outcome.failedSteps == 0 && callsWritten && reportWritten ? 0 : 1;
}
