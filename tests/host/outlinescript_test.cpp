// The outline and restore actions of viewerhost and the loading of an older annotation: an
// old-form annotation from its file pasted, outlined and restored, the restored page equal to the
// pasted one byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "host/hostfixture.h"
#include "host/script.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

using hosttest::FileBytes;

TEST(OutlineScript, AnOldAnnotationFromItsFileIsOutlinedAndRestored) {
  hosttest::ScriptSession session;
  const std::string old = std::string(QEL_TEST_DATA) + "/outline/old-annotation.bin";
  const ScriptOutcome outcome = session.Run(
      "module\nregister\ncreate\nbind\n"
      "loadannotation " +
      old +
      "\nloadannotation no-such-file.bin\n"
      "open2d sheet \"Sheet 1\" layers=Base,Markup\npaste\nrender sheet page.png\n"
      "outlineall\nrender sheet outline.png\nrestoreall\nrender sheet restored.png\n"
      "unbind\nrelease\ncanunload\nunload\n");
  const std::string text = session.Report();
  ASSERT_TRUE(outcome.parsed) << outcome.error;
  EXPECT_TRUE(outcome.lifecycleOk) << text;
  EXPECT_EQ(outcome.failedSteps, 1) << text;  // the missing file
  for (const char* line :
       {"outlineall: command 190 -> S_OK", "restoreall: command 191 -> S_OK", "cannot read", "teardown: no leaks"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  const std::string dir = session.Folder() + "/";
  const std::vector<BYTE> page = FileBytes(dir + "page.png");
  ASSERT_FALSE(page.empty());
  EXPECT_NE(FileBytes(dir + "outline.png"), page);
  EXPECT_EQ(FileBytes(dir + "restored.png"), page);
}

}  // namespace
