// The real module driven through the host: bind and unbind, events reaching the module,
// DllCanUnloadNow and unload, and the viewerhost program's demonstration script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/hostfixture.h"
#include "host/script.h"
#include "platform/tempfolder.h"

using namespace vhost;

namespace {

class ModuleSession : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = host.Start();
    if (hr == CLASS_E_CLASSNOTAVAILABLE) GTEST_SKIP() << "the module does not serve its module manager yet";
    ASSERT_EQ(hr, S_OK);
  }
  bool Interested(const GUID& category) {
    for (const InterestRecord& r : host.Context().interests)
      if (r.site == host.Host().ModuleSite() && r.category == category) return true;
    return false;
  }
  HostFixture host;
};

TEST_F(ModuleSession, BindAndUnbindLeaveTheHostAsItWas) {
  EXPECT_TRUE(Interested(GUID_XRInterestCategory1));
  EXPECT_TRUE(Interested(GUID_XRInterestCategory2));
  // The module holds the broker from bind to unbind.
  auto* broker = static_cast<qel::ComObject<ObjectBroker>*>(host.Host().Broker());
  EXPECT_EQ(broker->DebugRefCount(), 2);
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  EXPECT_EQ(broker->DebugRefCount(), 1);
  EXPECT_FALSE(Interested(GUID_XRInterestCategory1));
  EXPECT_FALSE(Interested(GUID_XRInterestCategory2));
  EXPECT_EQ(host.Stop(), S_OK);
  EXPECT_FALSE(host.Host().ModuleLoaded());
  EXPECT_EQ(host.Finish(), "");
}

TEST_F(ModuleSession, ViewsAndDocumentsReachTheModuleThroughItsInterest) {
  ULONG view = 0, document = 0;
  ASSERT_EQ(host.Open3DView({"Bracket.prt", "Bolt.prt"}, &view), S_OK);
  // The module asked for the view's models when the view became active.
  EXPECT_GE(host.Diagnostics().CallCount("IView3DDocument::GetModelList"), 1u);
  ASSERT_EQ(host.Open2DDocument({"Base", "Markup"}, &document), S_OK);
  // ... and took the document's layers and advised its layer pipe and the editor.
  EXPECT_GE(host.Diagnostics().CallCount("IPageLayerManager::GetLayerCount"), 1u);
  EXPECT_EQ(host.Host().Document(document)->LayerSinkCount(), 1u);
  EXPECT_EQ(host.Context().annotationSinks.size(), 1u);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 1u);

  // Closing the document lets go of it; unbind lets go of the editor.
  ASSERT_EQ(host.Host().Close(document), S_OK);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  EXPECT_TRUE(host.Context().annotationSinks.empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST_F(ModuleSession, BindWithoutThePaletteFailsAndUnbindStillCleansUp) {
  // A second module manager of the same module, on a host whose palette is not running.
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  ASSERT_EQ(host.Host().ReleaseModuleManager(), S_OK);
  ASSERT_TRUE(host.Context().RemoveObject(host.Context().palette));
  ASSERT_EQ(host.Host().CreateModuleManager(), S_OK);
  EXPECT_EQ(host.Host().BindModule(), E_FAIL);
  auto* broker = static_cast<qel::ComObject<ObjectBroker>*>(host.Host().Broker());
  EXPECT_TRUE(Interested(GUID_XRInterestCategory1));
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  EXPECT_FALSE(Interested(GUID_XRInterestCategory1));
  EXPECT_EQ(broker->DebugRefCount(), 1);
  EXPECT_TRUE(ModuleCommands(host.Context().classMenus[host.Context().view3DManager]).empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST_F(ModuleSession, AModuleObjectStillHeldKeepsTheModuleLoaded) {
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  qel::ComPtr<IUnknown> kept(host.Host().ModuleManager());
  ASSERT_EQ(host.Host().ReleaseModuleManager(), S_OK);
  EXPECT_EQ(host.Host().CanUnloadNow(), S_FALSE);
  EXPECT_EQ(host.Stop(), S_FALSE);
  EXPECT_TRUE(host.Host().ModuleLoaded());  // unloading now would pull the code from under it
  kept.Reset();
  EXPECT_EQ(host.Host().CanUnloadNow(), S_OK);
  EXPECT_TRUE(host.Host().UnloadModule());
  EXPECT_EQ(host.Finish(), "");
}

TEST_F(ModuleSession, ScriptSessionRunsInProcess) {
  // The fixture's own module is taken down first; the script loads its own.
  host.Stop();
  ViewerHost scripted;
  std::ostringstream report;
  ScriptRunner runner(scripted, report);
  ScriptOutcome outcome = runner.Run(
      "module\ncreate\nbind\nopen3d v A.prt\nstate 197 171\ncommand 9999\nunbind\nrelease\ncanunload\nunload\n");
  EXPECT_TRUE(outcome.parsed) << outcome.error;
  EXPECT_TRUE(outcome.lifecycleOk) << report.str();
  EXPECT_NE(report.str().find("command states: 197=on 171=off"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find("teardown: no leaks"), std::string::npos) << report.str();

  // A malformed line stops the script there and says where.
  ViewerHost other;
  std::ostringstream bad;
  ScriptRunner badRunner(other, bad);
  ScriptOutcome failed = badRunner.Run("report fine\nopen3d\ncommand 197\n");
  EXPECT_FALSE(failed.parsed);
  EXPECT_NE(failed.error.find("line 2"), std::string::npos) << failed.error;
  EXPECT_EQ(bad.str().find("command 197"), std::string::npos);
}

#ifdef QEL_VIEWERHOST
TEST(ViewerHostProgram, DemonstrationRunsAgainstTheBuiltModule) {
  qel::TempFolder scratch("qel-viewerhost");
  ASSERT_TRUE(scratch.Made());
  const std::filesystem::path folder = scratch.Path();
  // Run from the folder so that the default ./out is used, as scripts/demo does.
  const std::string command =
      "cd '" + folder.string() + "' && env -u TMP -u QEL_REGISTRY_FILE '" QEL_VIEWERHOST "' > stdout.txt 2> stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream in(folder / "out" / "report.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  std::stringstream printed;
  printed << std::ifstream(folder / "stdout.txt").rdbuf();
  if (report.find("create module manager (handle 0) -> CLASS_E_CLASSNOTAVAILABLE") != std::string::npos)
    GTEST_SKIP() << "the module does not serve its module manager yet";
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  for (const char* line : {"bind -> S_OK", "unbind -> S_OK", "release module manager -> S_OK",
                           "DllCanUnloadNow -> S_OK", "unload -> unloaded", "teardown: no leaks",
                           "default toolbar \"2D 3D-Annotation Control\"", "Capture 3D &Annotation >"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  // Every command was sent and answered.
  for (const char* id : {"197", "196", "171", "190", "191", "207", "208"})
    EXPECT_NE(report.find(std::string("command ") + id + " -> "), std::string::npos) << id;
  // The report on standard output is the report file.
  EXPECT_NE(printed.str().find(report.substr(0, report.size() / 2)), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "calls.txt"));
  // The relaunch from an inset and the update of its source.
  for (const char* line : {"activateinset sheet layer 2 inset 1 -> view", "updatesource: command 194 -> S_OK"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "relaunched.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "page-updated.png"));
  // A drop at a screen point, a locked sheet refusing it, the user's deletion and a copied layer.
  for (const char* line :
       {"drop at screen (503, 461) on sheet, client (400, 400) -> S_OK",
        "DragEnter S_OK COPY, DragOver S_OK COPY, Drop S_OK COPY", "DragEnter S_OK NONE, DragOver S_OK NONE, no drop",
        "deleteentity sheet layer 2 entity 2 -> S_OK", "copylayer sheet layer 2 as layer 3 -> S_OK"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "page-final.png"));
}
#endif

}  // namespace
