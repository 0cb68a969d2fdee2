// Command 196 against the stand-in host's outline generator: "outline.cgm" in the temporary folder
// loaded into the annotation, a generator that declines or is missing, a failing write, and the
// temporary file's rules; and the reconcile module manager's metadata for the models.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/module/capture_hostfixture.h"

namespace capturetest {
namespace {

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<BYTE> CgmOf(IAnnObj* annotation) {
  qel::ComPtr<IAnnObjOutline> outline;
  if (FAILED(qel::QueryFace(annotation, &outline))) return {};
  ULONG size = 0;
  if (FAILED(outline->GetOutlineCGMData(&size, nullptr)) || size == 0) return {};
  std::vector<BYTE> bytes(size);
  if (FAILED(outline->GetOutlineCGMData(&size, bytes.data()))) return {};
  return bytes;
}

BOOL OutlinePresent(IAnnObj* annotation) {
  BOOL present = FALSE;
  INT v = 0, m = 0, a = 0, t = 0;
  annotation->GetOutlineDataInit(&present, &v, &m, &a, &t);
  return present;
}

TEST(CaptureOutline, TheOutlineFileIsWrittenOwnerOnlyAndLoadedIntoTheAnnotation) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Cube", "Sphere"}, RGB(255, 255, 255), 80, 60);
  ASSERT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
  EXPECT_TRUE(host.Shown().empty());
  ASSERT_EQ(host.PaletteCount(), 1u);
  qel::ComPtr<IAnnObj> annotation = host.Annotation(0);
  const std::string cgm = host.TempPath("outline.cgm");
  const std::vector<BYTE> written = FileBytes(cgm);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(CgmOf(annotation.Get()), written);
  EXPECT_TRUE(OutlinePresent(annotation.Get()));
  struct stat st {};
  ASSERT_EQ(lstat(cgm.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  // The generator was pointed at the capture's view and the temporary folder's file.
  auto inits = host.Calls("IOutlineGenerator::Init");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].detail, std::to_string(view) + " 0");
  auto writes = host.Calls("IOutlineGenerator::WriteCGM");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].detail, cgm);
  // The image and the rest come as with command 197.
  EXPECT_FALSE(Bitmap(annotation.Get()).empty());
  EXPECT_FALSE(SessionData(annotation.Get()).empty());
  annotation.Reset();
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureOutline, AGeneratorThatDeclinesEndsTheCaptureSilently) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({});  // no geometry: the generator declines
  ASSERT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
  EXPECT_TRUE(host.Shown().empty());
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_TRUE(host.Calls("IView3DImageSource::GrabImage").empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureOutline, WithoutAGeneratorTheCaptureGoesOnWithoutOutline) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  qel::RevokeInProcessClass(CLSID_OutlineGenerator);
  ASSERT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
  EXPECT_TRUE(host.Shown().empty());
  ASSERT_EQ(host.PaletteCount(), 1u);
  EXPECT_FALSE(OutlinePresent(host.Annotation(0).Get()));
  EXPECT_TRUE(CgmOf(host.Annotation(0).Get()).empty());
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureOutline, FailuresOfTheGeneratorAreShownAndAddNothing) {
  for (const char* method : {"IOutlineGenerator::Init", "IOutlineGenerator::WriteCGM"}) {
    SCOPED_TRACE(method);
    CaptureHost host;
    ASSERT_EQ(host.Start(), S_OK);
    host.OpenView({"Cube"});
    host.Fixture().FailOn(method, E_ACCESSDENIED);
    ASSERT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
    ASSERT_EQ(host.Shown().size(), 1u);
    EXPECT_EQ(host.Shown()[0], kCaptureFailureText);
    EXPECT_EQ(host.PaletteCount(), 0u);
    EXPECT_EQ(host.Finish(), "");
  }
}

// A link planted at "outline.cgm" is refused before the generator writes anything.
TEST(CaptureOutline, APlantedLinkIsRefused) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"});
  const std::string victim = host.TempPath("victim.txt");
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(symlink(victim.c_str(), host.TempPath("outline.cgm").c_str()), 0);
  ASSERT_EQ(host.Command(ID_CAPTURE_VIEW_WITH_OUTLINE), S_OK);
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.PaletteCount(), 0u);
  EXPECT_TRUE(host.Calls("IOutlineGenerator::WriteCGM").empty());
  EXPECT_EQ(FileBytes(victim), std::vector<BYTE>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(host.Finish(), "");
}

// With the host's reconcile module manager running every model carries its metadata object; when
// it was not running at the first capture, no later capture asks again, even once it runs.
TEST(CaptureReconcile, ModelsGetMetadataOnlyWhenTheFirstCaptureFoundTheManager) {
  for (bool runningAtFirst : {true, false}) {
    SCOPED_TRACE(runningAtFirst ? "running" : "not running at the first capture");
    CaptureHost host;
    ASSERT_EQ(host.Start(), S_OK);
    ASSERT_TRUE(host.Host().SetReconcileManagerRunning(runningAtFirst));
    host.OpenView({"Cube", "Bolt"});
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_TRUE(host.Host().SetReconcileManagerRunning(true));
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_EQ(host.PaletteCount(), 2u);
    size_t lookups = 0;
    for (const vhost::CallRecord& call : host.Calls("IXRObjectBroker::EnumRunningObjectsByClass"))
      lookups += call.detail == vhost::GuidText(CLSID_ReconcileModuleMgr);
    EXPECT_EQ(lookups, 1u);
    for (size_t entry = 0; entry < 2; ++entry) {
      qel::ComPtr<IAnnObj> annotation = host.Annotation(entry);
      for (INT model = 0; model < 2; ++model) {
        qel::ComPtr<IReconcileMetaData> meta;
        ASSERT_EQ(annotation->GetModelData(model, &meta), S_OK);
        EXPECT_EQ(static_cast<bool>(meta), runningAtFirst);
      }
    }
    EXPECT_EQ(host.Finish(), "");
  }
}

}  // namespace
}  // namespace capturetest
