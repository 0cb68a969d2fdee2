// The whole way from a 3D view to a drawn page, through the viewerhost actions: a capture, three
// pastes from the palette, the rendered page against an ImageMagick composite of the captured
// picture at the cascade's places, and the document saved and reopened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/hostfixture.h"
#include "host/script.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

TEST(PagePaste, ThreeCapturedPastesMatchAnImageMagickCompositeAtTheCascade) {
  hosttest::ScriptSession session;
  const ScriptOutcome outcome = session.Run(
      "module\nregister\ncreate\nbind\n"
      "open3d v Bracket.prt size=160x120 bg=202040\ncapture v\n"
      "open2d sheet \"Sheet 1\" layers=Base,Markup:skip,Notes:hidden active=2\n"
      "render sheet empty.png\n"
      "select 0\npaste\npaste\npaste\n"
      "entities sheet\nkeys sheet\nrender sheet page.png\n"
      "save2d sheet sheet.q2d\nclose sheet\nopen2dfile again sheet.q2d\nrender again reopened.png\n"
      "keys again 999999\n"
      "unbind\nrelease\ncanunload\nunload\n");
  const std::string text = session.Report();
  ASSERT_TRUE(outcome.parsed) << outcome.error;
  EXPECT_TRUE(outcome.lifecycleOk) << text;
  // The only failed step is the dump of an entity that is not there.
  EXPECT_EQ(outcome.failedSteps, 1) << text;
  for (const char* line : {"layer 2 \"Markup\" id 102 skip active: 3 entities", "layer 3 \"Notes\" id 103 hidden:",
                           "keys of entity", "  ClassId (16 bytes): F4 89 10 D0 4C 86 D2 11 A2 29 00 10 5A 1B 06 C1",
                           "  KGT_MDKeysVersion (4 bytes): 01 00 00 00", "reconcile target: 3 annotations",
                           "keys of again: no such entity", "teardown: no leaks"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("status shown"), std::string::npos) << text;

  const std::string dir = session.Folder() + "/";
  const std::string inset = dir + "capture.png";  // the picture the capture stored and the paste imported
  const std::string make = "convert " + dir + "empty.png " + inset + " -geometry +50+50 -composite " + inset +
                           " -geometry +70+70 -composite " + inset + " -geometry +90+90 -composite " + dir +
                           "expected.png";
  ASSERT_EQ(std::system(make.c_str()), 0);
  for (const char* page : {"page.png", "reopened.png"}) {
    SCOPED_TRACE(page);
    const std::string compare =
        "compare -metric AE " + dir + "expected.png " + dir + page + " null: 2>" + dir + "ae.txt";
    EXPECT_EQ(std::system(compare.c_str()), 0);
    std::ifstream in(dir + "ae.txt");
    std::string ae;
    in >> ae;
    EXPECT_EQ(ae, "0");
  }
}

TEST(PagePaste, DocumentActionsThatCannotBeReadStopTheScriptAndSayWhy) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"open2d d T layers=Base,Markup:bogus", "unknown layer flag bogus"},
      {"open2d d T layers=Base,:hidden", "a layer without a name"},
      {"open2d d T layers=Base active=2", "active layer 2 of 1"},
      {"open2d d T active=0", "bad active layer"},
      {"open2d d T size=0x100", "bad size"},
      {"open2d d T size=20000x100", "bad size"},
      {"render nosuch page.png", "nosuch"},
      {"keys d many", "bad entity many"},
      {"save2d d", "usage: save2d NAME FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ViewerHost host;
    std::ostringstream report;
    ScriptRunner runner(host, report);
    const ScriptOutcome outcome = runner.Run(std::string("open2d d T\n") + c.line + "\nreport not reached\n");
    EXPECT_FALSE(outcome.parsed);
    EXPECT_NE(outcome.error.find("line 2"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    EXPECT_EQ(report.str().find("not reached"), std::string::npos);
  }
  // A file that is not a document file opens nothing (STG_E_DOCFILECORRUPT), and the run fails
  // with the reason.
  hosttest::ScriptSession session;
  std::ofstream(session.Folder() + "/bad.q2d") << "QEL2DOC";
  const ScriptOutcome outcome = session.Run("open2dfile d bad.q2d\n");
  EXPECT_TRUE(outcome.parsed);
  EXPECT_EQ(outcome.failedSteps, 1);
  EXPECT_NE(session.Report().find("(handle 0) -> 0x80030109"), std::string::npos) << session.Report();
  EXPECT_NE(session.Report().find("refused: " + session.Folder() + "/bad.q2d: not a 2D document file"),
            std::string::npos)
      << session.Report();
}

}  // namespace
