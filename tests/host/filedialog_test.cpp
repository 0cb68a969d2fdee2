// The save-file dialog stand-in: scripted answers, the record of what each dialog showed, and
// the framework dialog's own rules (default extension, cancel).
#include "platform/filedialog.h"

#include <gtest/gtest.h>

#include "host/viewerhost.h"
#include "platform/msgbox.h"

using namespace vhost;

namespace {

int ShowDialog(const char* name, std::string* path, const char* title = "Save it") {
  CFileDialog dialog(FALSE, ".xr", name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                     "Session File (*.xr)|*.xr||");
  dialog.m_ofn.lpstrTitle = title;
  const int button = dialog.DoModal();
  *path = dialog.GetPathName();
  return button;
}

TEST(FileDialogScript, AnswersInOrderAndRecordsWhatWasShown) {
  ViewerHost host;
  FileDialogScript& script = host.Context().fileDialogs;
  script.AnswerOk("/out/Front");         // no extension: the dialog adds it
  script.AnswerOk("/out/Side.session");  // one given: kept
  script.AnswerOkInto("/out/views");     // the proposed name in that folder
  script.AnswerCancel();
  std::string path;
  EXPECT_EQ(ShowDialog("Front", &path, "Save selected palette entry Front"), IDOK);
  EXPECT_EQ(path, "/out/Front.xr");
  EXPECT_EQ(ShowDialog("Side", &path), IDOK);
  EXPECT_EQ(path, "/out/Side.session");
  EXPECT_EQ(ShowDialog("Top", &path), IDOK);
  EXPECT_EQ(path, "/out/views/Top.xr");
  EXPECT_EQ(ShowDialog("Back", &path), IDCANCEL);
  EXPECT_EQ(path, "");
  EXPECT_EQ(ShowDialog("Again", &path), IDCANCEL);  // nothing scripted is a cancel

  ASSERT_EQ(script.Shown().size(), 5u);
  const FileDialogRecord& first = script.Shown()[0];
  EXPECT_FALSE(first.request.open);
  EXPECT_EQ(first.request.title, "Save selected palette entry Front");
  EXPECT_EQ(first.request.filter, "Session File (*.xr)|*.xr||");
  EXPECT_EQ(first.request.defaultName, "Front");
  EXPECT_EQ(first.request.defaultExt, ".xr");
  EXPECT_EQ(first.request.flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
  EXPECT_EQ(script.Shown()[3].button, IDCANCEL);
  EXPECT_EQ(host.Diagnostics().CallCount("Host::FileDialog"), 5u);
}

TEST(FileDialogScript, ProposedNamesCannotLeaveTheFolderAndFailuresAreNotOk) {
  ViewerHost host;
  FileDialogScript& script = host.Context().fileDialogs;
  script.AnswerOkInto("/out");
  script.AnswerOkInto("/out");
  std::string path;
  EXPECT_EQ(ShowDialog("../../etc/passwd", &path), IDOK);
  EXPECT_EQ(path, "/out/passwd.xr");
  EXPECT_EQ(ShowDialog("..", &path), IDOK);
  EXPECT_EQ(path, "/out/untitled.xr");

  script.Answer({-1, {}, false});
  EXPECT_EQ(ShowDialog("x", &path), -1);
  host.Diagnostics().FailOn("Host::FileDialog", E_FAIL, 1);
  script.AnswerOk("/out/never");
  EXPECT_NE(ShowDialog("x", &path), IDOK);
  EXPECT_EQ(script.Pending(), 1u);  // the failed dialog took no answer
}

TEST(FileDialogScript, WithoutAHostEveryDialogIsCancelled) {
  std::string path;
  { ViewerHost host; }  // installs and restores the handler
  EXPECT_EQ(ShowDialog("x", &path), IDCANCEL);
}

}  // namespace
