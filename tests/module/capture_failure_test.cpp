// Failed captures against the stand-in host: every failing step shows the one capture failure
// text, adds nothing to the palette, puts the view's colour and toggle back and frees what the
// host handed out; the temporary file is never followed through a link or taken when it is not
// a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/module/capture_hostfixture.h"

namespace capturetest {
namespace {

constexpr COLORREF kViewColour = RGB(200, 100, 50);
constexpr COLORREF kPreference = RGB(10, 20, 30);

struct FailureCase {
  const char* name;
  const char* method;
  uint32_t nth;  // 0: every call
  // False when the failing call is the restore itself: the host refused it, so the view keeps
  // what the capture had set.
  bool toggleRestorable = true;
  bool colourRestorable = true;
};

class CaptureFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Matching is on and the preference differs from the view, and the toggle is on: the capture
// changes both before its grab, so each failure below has something to put back.
TEST_P(CaptureFailureTest, ShowsTheFailureAddsNothingAndRestoresTheView) {
  const FailureCase& c = GetParam();
  CaptureHost host(TRUE, kPreference);
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Cube", "Bolt"}, kViewColour, 64, 48);
  host.Host().View(view)->State().toggle = TRUE;
  host.Diagnostics().ClearCalls();
  host.Fixture().FailOn(c.method, E_ACCESSDENIED, c.nth);

  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);  // shown, not returned
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  if (c.colourRestorable) {
    EXPECT_EQ(host.Host().View(view)->State().background, kViewColour);
  }
  if (c.toggleRestorable) {
    EXPECT_TRUE(host.Host().View(view)->State().toggle);
  }

  // The next capture, without the failure, works as if nothing had happened.
  host.Diagnostics().ClearFailures();
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  EXPECT_EQ(host.PaletteCount(), 1u);
  EXPECT_EQ(host.Shown().size(), 1u);
  if (c.colourRestorable) {
    EXPECT_EQ(host.Host().View(view)->State().background, kViewColour);
  }
  EXPECT_EQ(host.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CaptureSteps, CaptureFailureTest,
    ::testing::Values(FailureCase{"ViewDocument", "IXRObjectBroker::GetInterface", 1},
                      FailureCase{"ModelListName", "IHostApplication::GetObjectName", 1},
                      FailureCase{"ReadColour", "IView3DControl::GetBackgroundColor", 1},
                      FailureCase{"ChangeColour", "IView3DControl::SetBackgroundColor", 1},
                      FailureCase{"ToggleOff", "IView3DControl::SetViewToggle", 1},
                      FailureCase{"Grab", "IView3DImageSource::GrabImage", 1},
                      FailureCase{"ToggleOn", "IView3DControl::SetViewToggle", 2, false},
                      FailureCase{"RestoreColour", "IView3DControl::SetBackgroundColor", 2, true, false},
                      FailureCase{"NoViewingSession", "IXRObjectBroker::EnumRunningObjectsByClass", 1},
                      FailureCase{"SessionSize", "IHostApplication::GetSessionData", 1},
                      FailureCase{"SessionBytes", "IHostApplication::GetSessionData", 2},
                      FailureCase{"ModelCount", "IModelList::GetModelCount", 1},
                      FailureCase{"ModelName", "IModelList::GetModelName", 2},
                      FailureCase{"IconColour", "IView3DControl::SetBackgroundColor", 3},
                      FailureCase{"IconGrab", "IView3DImageSource::GrabImage", 2},
                      FailureCase{"IconColourBack", "IView3DControl::SetBackgroundColor", 4, true, false},
                      FailureCase{"SetIcon", "IPaletteObj::SetIconBitmap", 1},
                      FailureCase{"PaletteAdd", "IAnnotationPalette::Add", 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(CaptureFailure, AnActive2DDocumentIsRefused) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  ULONG document = 0;
  ASSERT_EQ(host.Fixture().Open2DDocument({"Base", "Markup"}, &document), S_OK);
  ASSERT_EQ(host.Host().Activate(document), S_OK);
  host.Diagnostics().ClearCalls();
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_TRUE(host.Calls("IView3DImageSource::GrabImage").empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureFailure, NoRunningViewerSessionStoresNothingOnThePalette) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  ASSERT_TRUE(host.Context().RemoveObject(host.Context().viewingSession));
  host.Context().viewingSession = 0;
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_TRUE(host.Calls("IHostApplication::GetSessionData").empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureFailure, AnAnnotationThatCannotBeCreatedIsShownAsACaptureFailure) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  qel::RevokeInProcessClass(CLSID_AnnObj);
  EXPECT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_TRUE(host.Calls("IView3DControl::GetBackgroundColor").empty());
  EXPECT_EQ(host.Finish(), "");
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What sits at the name "capture.png" before the capture: each of these is refused (the
// image cannot be saved) and left exactly as it was.
enum class Planted { Link, DanglingLink, Folder, Fifo };

class CaptureTemporaryFileTest : public ::testing::TestWithParam<Planted> {};

TEST_P(CaptureTemporaryFileTest, IsNeverFollowedOrTaken) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  const std::string png = host.TempPath("capture.png");
  const std::string victim = host.TempPath("victim.txt");
  { std::ofstream(victim) << "keep me"; }
  switch (GetParam()) {
    case Planted::Link:
      ASSERT_EQ(symlink(victim.c_str(), png.c_str()), 0);
      break;
    case Planted::DanglingLink:
      ASSERT_EQ(symlink(host.TempPath("created-through-link").c_str(), png.c_str()), 0);
      break;
    case Planted::Folder:
      ASSERT_EQ(mkdir(png.c_str(), 0700), 0);
      break;
    case Planted::Fifo:
      ASSERT_EQ(mkfifo(png.c_str(), 0600), 0);
      break;
  }
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_EQ(Contents(victim), "keep me");
  EXPECT_NE(access(host.TempPath("created-through-link").c_str(), F_OK), 0);
  EXPECT_EQ(host.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(CapturePlanted, CaptureTemporaryFileTest,
                         ::testing::Values(Planted::Link, Planted::DanglingLink, Planted::Folder, Planted::Fifo));

TEST(CaptureFailure, AnEarlierCaptureFileIsReplacedAndMadeOwnerOnly) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  const std::string png = host.TempPath("capture.png");
  { std::ofstream(png) << std::string(100000, 'x'); }
  ASSERT_EQ(chmod(png.c_str(), 0666), 0);
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  EXPECT_TRUE(host.Shown().empty());
  ASSERT_EQ(host.PaletteCount(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(png.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), Bitmap(host.Annotation(0).Get()).size());
  EXPECT_EQ(Contents(png).substr(1, 3), "PNG");
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureFailure, ATemporaryFolderThatDoesNotExistFailsTheSave) {
  CaptureHost host;
  ScopedVariable tmp("TMP", host.Fixture().Folder() + "/missing");
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  EXPECT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
  EXPECT_EQ(host.PaletteCount(), 0u);
  // The image step was reached: the grab happened, the session data was never asked for.
  EXPECT_EQ(host.Calls("IView3DImageSource::GrabImage").size(), 1u);
  EXPECT_TRUE(host.Calls("IHostApplication::GetSessionData").empty());
  EXPECT_EQ(host.Finish(), "");
}

}  // namespace
}  // namespace capturetest
