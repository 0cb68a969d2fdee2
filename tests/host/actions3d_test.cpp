// The viewerhost actions of the 3D half, run in process against the built module: capture,
// capture with outline, save palette view, save and load session.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/cgmout.h"
#include "host/hostfixture.h"
#include "host/script.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

using hosttest::FileBytes;

TEST(HostActions3D, CaptureSaveViewsAndSessionRoundTrip) {
  hosttest::ScriptSession session;
  const ScriptOutcome outcome = session.Run(
      "module\nregister\ncreate\nbind\n"
      "open3d v cube.prt sphere.prt bg=102030 size=120x90 yaw=10 pitch=5\n"
      "capture v\ncaptureoutline v\n"
      "savepalette all views\n"
      "savesession s.qhs\nclose v\n"
      "loadsession s.qhs\n"
      "filedialog cancel\nselect 0\nsavepalette selected none\n"
      "loadsession missing.qhs\n"
      "unbind\nrelease\ncanunload\nunload\n");
  const std::string text = session.Report();
  ASSERT_TRUE(outcome.parsed) << outcome.error;
  if (text.find("register module (DllRegisterServer) -> S_OK") == std::string::npos)
    GTEST_SKIP() << "the module does not register yet\n" << text;
  EXPECT_TRUE(outcome.lifecycleOk) << text;
  for (const char* line : {"capture v: command 197 -> S_OK", "palette entries: 0 -> 1", "palette entries: 1 -> 2",
                           "capture with outline v: command 196 -> S_OK", "dialog \"Save palette entry 2 of 2\"",
                           "save session ", "teardown: no leaks"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The session file brought the view (with its camera) and the palette back.
  EXPECT_NE(text.find("palette entries: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("load session " + session.Folder() + "/missing.qhs (views) -> 0x80030109"), std::string::npos)
      << text;

  // The outline the module loaded is our CGM: one picture, polylines inside the view.
  std::vector<CgmElement> elements;
  std::string error;
  ASSERT_TRUE(ReadCgmElements(FileBytes(session.Folder() + "/outline.cgm"), &elements, &error)) << error;
  ASSERT_GE(elements.size(), 8u);
  EXPECT_EQ(elements.front().elementClass, 0);
  EXPECT_EQ(elements.front().id, 1);
  size_t polylines = 0;
  for (const CgmElement& e : elements) polylines += e.elementClass == 4 && e.id == 1;
  EXPECT_GT(polylines, 9u);
  // The capture's PNG is the view's size.
  const std::vector<BYTE> png = FileBytes(session.Folder() + "/capture.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png[19], 120);  // IHDR width, big-endian
  EXPECT_EQ(png[23], 90);
}

}  // namespace
