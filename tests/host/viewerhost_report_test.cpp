// What viewerhost tells: each failed step with the host's reasons beneath it and a non-zero exit
// status, a capture into a missing temporary folder naming it, the bounded call log, and a
// report or call log that could not be written said so instead of claimed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/hostcore.h"
#include "host/script.h"
#include "tests/host/hosttest.h"

namespace {

namespace fs = std::filesystem;

using hosttest::ReadText;

TEST(HostCallLog, KeepsItsFirstCallsAndCountsTheRest) {
  vhost::HostDiagnostics d;
  for (size_t i = 0; i < vhost::HostDiagnostics::kMaxCalls + 5; ++i) d.Enter("Host::Tick");
  EXPECT_EQ(d.Calls().size(), vhost::HostDiagnostics::kMaxCalls);
  EXPECT_EQ(d.DroppedCalls(), 5u);
  // The planned failure of a dropped call still leaves its reason.
  d.FailOn("Host::Late", E_ACCESSDENIED);
  EXPECT_EQ(d.Enter("Host::Late"), E_ACCESSDENIED);
  ASSERT_EQ(d.Reasons().size(), 1u);
  EXPECT_EQ(d.Reasons()[0], "Host::Late: planned failure 0x80070005");

  char pattern[] = "/tmp/qel-calllog-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path log = fs::path(pattern) / "calls.txt";
  std::string why;
  ASSERT_TRUE(vhost::WriteCallLog(log.string(), d, &why)) << why;
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("\n... 6 more calls not logged (the log keeps the first 100000)\n"), std::string::npos);
  EXPECT_FALSE(vhost::WriteCallLog("/dev/full", d, &why));
  EXPECT_FALSE(why.empty());
  fs::remove_all(pattern);
}

#ifdef QEL_VIEWERHOST
struct Outcome {
  int status = -1;
  std::string printed;  // standard output
  std::string report;   // out/report.txt
};

class ViewerHostReport : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qel-vhreport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "out");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Outcome Start(const std::string& script, const std::string& environment = "env -u TMP -u QEL_REGISTRY_FILE") {
    std::ofstream(folder_ / "script.txt") << script;
    const std::string command = environment + " '" QEL_VIEWERHOST "' --out '" + (folder_ / "out").string() + "' '" +
                                (folder_ / "script.txt").string() + "' > '" + (folder_ / "stdout.txt").string() +
                                "' 2>/dev/null";
    Outcome run;
    run.status = std::system(command.c_str());
    run.printed = ReadText(folder_ / "stdout.txt");
    // Not through a link: the one to /dev/full reads as endless zeros.
    if (!fs::is_symlink(folder_ / "out" / "report.txt")) run.report = ReadText(folder_ / "out" / "report.txt");
    return run;
  }
  fs::path folder_;
};

// Its dialog step picks cyan on every run, not one place further from what the last run stored.
TEST_F(ViewerHostReport, TheDemonstrationStartsFromTheDefaultsEachRun) {
  const std::string command = "env -u TMP -u QEL_REGISTRY_FILE '" QEL_VIEWERHOST "' --out '" +
                              (folder_ / "out").string() + "' > /dev/null 2>&1";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(std::system(command.c_str()), 0) << "run " << run;
    EXPECT_NE(ReadText(folder_ / "out" / "report.txt").find("BackgroundColorMatch=1 BackgroundColor=0x00FFFF00 "),
              std::string::npos)
        << "run " << run;
  }
}

TEST_F(ViewerHostReport, AFailedStepShowsTheHostsReasonAndFailsTheRun) {
  const Outcome run = Start("loadsession missing.qhs\nreport after\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.report;
  const std::string result = "-> 0x80030109\n  host: Host::ReadFile: cannot open " + (folder_ / "out").string() +
                             "/missing.qhs: No such file or directory\n";
  EXPECT_NE(run.report.find(result), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("failed steps: 1 (first: line 1: load session"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("report written to"), std::string::npos);
  // A planned failure is a reason too, under the step it broke.
  const Outcome planned = Start("fail Host::LoadModule 0x80004005\nmodule\n");
  EXPECT_NE(planned.report.find("-> E_FAIL\n  host: Host::LoadModule: planned failure 0x80004005\n"), std::string::npos)
      << planned.report;
}

TEST_F(ViewerHostReport, ACaptureIntoAMissingTemporaryFolderNamesIt) {
  const std::string missing = (folder_ / "no-such-folder").string();
  const Outcome run = Start("module\nregister\ncreate\nbind\nopen3d v cube.prt\ncapture v\nunbind\nrelease\n",
                            "env -u QEL_REGISTRY_FILE TMP='" + missing + "'");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.report;
  EXPECT_NE(run.report.find("palette entries: 0 -> 0\n  the temporary folder " + missing + " (TMP) does not exist"),
            std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("failed steps: 1 (first: line 6: capture v added nothing"), std::string::npos)
      << run.report;
}

TEST_F(ViewerHostReport, AReportOrCallLogThatCannotBeWrittenIsNotClaimed) {
  // Writes to /dev/full fail with "No space left on device".
  fs::create_symlink("/dev/full", folder_ / "out" / "report.txt");
  Outcome run = Start("report hello\n");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.printed.find("# hello"), std::string::npos) << run.printed;
  EXPECT_EQ(run.printed.find("report written"), std::string::npos) << run.printed;
  EXPECT_NE(run.printed.find("report not written to " + (folder_ / "out").string() + "/report.txt: No space left"),
            std::string::npos)
      << run.printed;

  fs::remove(folder_ / "out" / "report.txt");
  fs::remove(folder_ / "out" / "calls.txt");
  fs::create_symlink("/dev/full", folder_ / "out" / "calls.txt");
  run = Start("fail Host::LoadModule 0x80004005\nmodule\n");  // one call to log
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.report.find("call log not written to " + (folder_ / "out").string() + "/calls.txt: No space left"),
            std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("report written to"), std::string::npos) << run.report;
}
#endif

}  // namespace
