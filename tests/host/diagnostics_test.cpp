// The test hooks of the host: call log, failures planned per method and per n-th call, faults
// planned at named points, and the zero-leak check at teardown.
#include <gtest/gtest.h>

#include "host/hostcore.h"
#include "host/viewerhost.h"

using namespace vhost;

namespace {

HRESULT PaletteCount(ViewerHost& host, LONG* count) { return host.Palette()->GetCount(count); }

TEST(HostDiagnostics, FailuresHitTheNthCallOrEveryCall) {
  ViewerHost host;
  LONG count = 0;
  host.Diagnostics().FailOn("IAnnotationPalette::GetCount", E_ACCESSDENIED, 2);
  EXPECT_EQ(PaletteCount(host, &count), S_OK);
  EXPECT_EQ(PaletteCount(host, &count), E_ACCESSDENIED);
  EXPECT_EQ(PaletteCount(host, &count), S_OK);
  EXPECT_EQ(PaletteCount(host, &count), S_OK);

  // Counting starts when the failure is planned.
  host.Diagnostics().ClearFailures();
  host.Diagnostics().FailOn("IAnnotationPalette::GetCount", E_FAIL, 1);
  EXPECT_EQ(PaletteCount(host, &count), E_FAIL);
  EXPECT_EQ(PaletteCount(host, &count), S_OK);

  host.Diagnostics().FailOn("IAnnotationPalette::HasSelection", E_OUTOFMEMORY);
  BOOL selected = TRUE;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Palette()->HasSelection(&selected), E_OUTOFMEMORY);
  // A failed call does its work not at all.
  EXPECT_EQ(selected, TRUE);
  host.Diagnostics().ClearFailures();
  EXPECT_EQ(host.Palette()->HasSelection(&selected), S_OK);
  EXPECT_EQ(selected, FALSE);

  // Every call is logged with what was injected; other methods are untouched.
  auto calls = host.Diagnostics().CallsOf("IAnnotationPalette::GetCount");
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].injected, E_ACCESSDENIED);
  EXPECT_EQ(calls[4].injected, E_FAIL);
  EXPECT_EQ(calls[5].injected, S_OK);
  EXPECT_EQ(host.Diagnostics().CallCount("IAnnotationPalette::HasSelection"), 4u);
}

// A fault at a named point fires on its planned calls only, and leaves no trace in the call log
// until it does.
TEST(HostDiagnostics, PlannedFaultsFireOnTheirCallsAndAreLoggedOnlyThen) {
  HostDiagnostics diagnostics;
  EXPECT_FALSE(diagnostics.FaultPlanned("IPersistMetaDataMemory::Save:short"));
  EXPECT_TRUE(diagnostics.Calls().empty());
  diagnostics.FailOn("IPersistMetaDataMemory::Save:short", S_OK, 2);
  const bool fired[] = {false, true, false};
  for (bool expected : fired) EXPECT_EQ(diagnostics.FaultPlanned("IPersistMetaDataMemory::Save:short"), expected);
  EXPECT_EQ(diagnostics.CallCount("IPersistMetaDataMemory::Save:short"), 1u);
  ASSERT_EQ(diagnostics.Reasons().size(), 1u);
  EXPECT_EQ(diagnostics.Reasons()[0], "IPersistMetaDataMemory::Save:short: planned fault");
  diagnostics.ClearFailures();
  EXPECT_FALSE(diagnostics.FaultPlanned("IPersistMetaDataMemory::Save:short"));
}

TEST(HostDiagnostics, InjectedBrokerFailureReachesTheCaller) {
  ViewerHost host;
  host.Diagnostics().FailOn("IXRObjectBroker::GetInterface", E_NOINTERFACE, 1);
  qel::ComPtr<IHostApplication> app;
  EXPECT_EQ(
      host.Broker()->GetInterface(host.Context().hostApplication, IID_IHostApplication, app.ReleaseAndGetVoidAddress()),
      E_NOINTERFACE);
  EXPECT_FALSE(app);
  EXPECT_EQ(
      host.Broker()->GetInterface(host.Context().hostApplication, IID_IHostApplication, app.ReleaseAndGetVoidAddress()),
      S_OK);
  EXPECT_TRUE(app);
}

TEST(HostDiagnostics, LeakCheckNamesWhatOutlivesTheHost) {
  qel::ComPtr<IHostApplication> kept;
  {
    ViewerHost host;
    ULONG view = 0;
    ASSERT_EQ(host.Open3DView({"A"}, &view), S_OK);
    host.Context().GetInterface(host.Context().hostApplication, &kept);
    ASSERT_TRUE(kept);
    host.Shutdown();
    const std::string leaks = host.LeakCheck();
    EXPECT_NE(leaks.find("HostApplication refs=1"), std::string::npos) << leaks;
    // Nothing else stayed: the view, its model list and the running objects went.
    EXPECT_EQ(LiveHostObjects().size(), 1u) << leaks;
  }
  kept.Reset();
  EXPECT_TRUE(LiveHostObjects().empty()) << LeakReport();
  ViewerHost clean;
  clean.Shutdown();
  EXPECT_EQ(clean.LeakCheck(), "");
}

TEST(HostDiagnostics, HostObjectsCountInTheHostsOwnModule) {
  const LONG before = HostModule().GetObjectCount();
  {
    ViewerHost host;
    EXPECT_GT(HostModule().GetObjectCount(), before);
  }
  EXPECT_EQ(HostModule().GetObjectCount(), before);
}

}  // namespace
