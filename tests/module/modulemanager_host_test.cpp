// The module manager driven by the stand-in viewer host, which loads the built module as the
// real host does: bind, merged menus and toolbars, command states, unbind, release and unload
// with nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host/hostfixture.h"
#include "resources/resourceids.h"
#include "support/qelcom.h"
#include "tests/module/moduleloader.h"

namespace {

bool Has(const std::vector<UINT>& ids, UINT id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The environment override is constructed before the fixture and therefore destroyed after it, so
// it covers the module's whole life from load to unload.
TEST(ModuleManagerWithViewerHost, BindDriveUnbindAndUnload) {
  qeltest::ScopedEnv web("ORLNET", std::nullopt);
  vhost::HostFixture fixture;
  vhost::ViewerHost& host = fixture.Host();
  {
    ASSERT_EQ(fixture.Start(), S_OK);

    std::vector<UINT> ids = host.ModuleCommandIds();
    // The check runs one way: every listed id must be present, but further ids in the module's
    // menus do not fail it.
    for (UINT id : {ID_PASTE_3D_ANNOTATION, ID_CAPTURE_PREFERENCES, ID_OUTLINE_3D_ANNOTATIONS,
                    ID_RESTORE_3D_ANNOTATIONS, ID_CAPTURE_VIEW_WITH_OUTLINE, ID_CAPTURE_CURRENT_VIEW,
                    ID_SAVE_SELECTED_PALETTE_VIEW, ID_SAVE_ALL_PALETTE_VIEWS})
      EXPECT_TRUE(Has(ids, id)) << id;

    // The item checks run only when a toolbar of that name turns up, so these flags are what makes
    // a missing toolbar fail.
    bool markupBar = false, captureBar = false;
    for (const vhost::DefaultToolbar& bar : host.ReadDefaultToolbars()) {
      if (bar.name == "2D 3D-Annotation Control") {
        markupBar = true;
        // The whole vector is compared, so order counts too: {171, 191, 190} would fail just as a
        // missing or additional item would.
        EXPECT_EQ(bar.items, (std::vector<UINT>{171, 190, 191}));
      }
      if (bar.name == "3D Annotation Capture") {
        captureBar = true;
        EXPECT_EQ(bar.items, (std::vector<UINT>{196, 197}));
      }
    }
    EXPECT_TRUE(markupBar);
    EXPECT_TRUE(captureBar);

    ULONG view = 0, doc = 0;
    ASSERT_EQ(host.Open3DView({"cube"}, &view), S_OK);
    ASSERT_EQ(host.Activate(view), S_OK);
    // Command states follow the active object: capture is enabled while the view is active and
    // turns disabled once the document is activated below, although the view is still open.
    EXPECT_TRUE(host.QueryCommand(ID_CAPTURE_CURRENT_VIEW).enabled);
    EXPECT_FALSE(host.QueryCommand(ID_PASTE_3D_ANNOTATION).enabled);
    EXPECT_TRUE(host.QueryCommand(ID_UPDATE_SOURCE_ANNOTATION).enabled);

    vhost::Document2D::Options options;
    options.name = "sheet";
    ASSERT_EQ(host.Open2DDocument(options, &doc), S_OK);
    ASSERT_EQ(host.Activate(doc), S_OK);
    EXPECT_FALSE(host.QueryCommand(ID_CAPTURE_CURRENT_VIEW).enabled);
    // A failed capture is shown to the user, not returned.
    EXPECT_EQ(host.SendCommand(ID_CAPTURE_CURRENT_VIEW), S_OK);
    // This has to be an ASSERT, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(host.Context().statusTexts.empty());
    EXPECT_EQ(host.Context().statusTexts.back(), "Failed to capture view.  Failed to capture annotation.");

    EXPECT_EQ(host.Close(doc), S_OK);
    EXPECT_EQ(host.Close(view), S_OK);
    // The order matters: unbinding gives back what the bind took, releasing drops the manager
    // object, and only then can CanUnloadNow answer S_OK, which must hold before the library is
    // unloaded.
    EXPECT_EQ(host.UnbindModule(), S_OK);
    EXPECT_EQ(host.ReleaseModuleManager(), S_OK);
    EXPECT_EQ(host.CanUnloadNow(), S_OK);
    EXPECT_TRUE(host.UnloadModule());
  }
  EXPECT_EQ(fixture.Finish(), "");
}

// A bind that stops at a step keeps what the steps before it did; unbind and release still
// leave the host with nothing of the module's.
struct HostBindFailure {
  const char* name;
  // Runs after the module manager is created and before the bind, so it can disable exactly what
  // one bind step needs.
  std::function<void(vhost::ViewerHost&)> arrange;
  HRESULT expected;
  // Entries expected in the host's interest list right after the failed bind, before the unbind
  // empties it.
  size_t interests;
};

class HostBindFailureTest : public ::testing::TestWithParam<HostBindFailure> {};

TEST_P(HostBindFailureTest, UnbindAndReleaseLeaveNothing) {
  const HostBindFailure& c = GetParam();
  qeltest::ScopedEnv web("ORLNET", std::nullopt);
  vhost::HostFixture fixture;
  vhost::ViewerHost& host = fixture.Host();
  {
    // Loading and creating are separate calls here instead of Start, which leaves room for arrange
    // ahead of the bind.
    ASSERT_EQ(host.LoadModule(qeltest::BuiltModulePath()), S_OK);
    ASSERT_EQ(host.CreateModuleManager(), S_OK);
    c.arrange(host);
    EXPECT_EQ(host.BindModule(), c.expected);
    EXPECT_EQ(host.Context().interests.size(), c.interests);
    EXPECT_FALSE(host.Context().classMenus.empty());  // the menus were merged first
    EXPECT_EQ(host.UnbindModule(), S_OK);
    EXPECT_TRUE(host.Context().interests.empty());
    EXPECT_EQ(host.ReleaseModuleManager(), S_OK);
    EXPECT_EQ(host.CanUnloadNow(), S_OK);
    EXPECT_TRUE(host.UnloadModule());
  }
  EXPECT_EQ(fixture.Finish(), "");
}

// The entry stays in the host's table and is only marked as not running; the handle must exist,
// since the result of Find is dereferenced unchecked.
void StopRunning(vhost::ViewerHost& host, ULONG handle) { host.Context().Find(handle)->running = false; }

// Each case expects 2 interests, so these must be registered before any of the three failing
// steps. The error is passed through too: a revoked class surfaces from the bind as
// REGDB_E_CLASSNOTREG, while a stopped object gives E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    HostBindSteps, HostBindFailureTest,
    ::testing::Values(
        HostBindFailure{"NoMarkupService", [](vhost::ViewerHost& h) { StopRunning(h, h.Context().markupService); },
                        E_FAIL, 2},
        HostBindFailure{"NoGuidGenerator", [](vhost::ViewerHost&) { qel::RevokeInProcessClass(CLSID_GuidGenerator); },
                        REGDB_E_CLASSNOTREG, 2},
        HostBindFailure{"NoPalette", [](vhost::ViewerHost& h) { StopRunning(h, h.Context().palette); }, E_FAIL, 2}),
    [](const ::testing::TestParamInfo<HostBindFailure>& info) { return std::string(info.param.name); });

}  // namespace
