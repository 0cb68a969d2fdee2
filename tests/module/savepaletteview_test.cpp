// Save Palette View (commands 207 and 208) through the stand-in host's file dialog: titles, filter,
// proposed names, cancel, entries without session data, failing writes; and the session file
// writer alone.
#include "module/savepaletteview.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/modulemanager.h"
#include "platform/filedialog.h"
#include "tests/module/capture_hostfixture.h"
#include "tests/module/moduleloader.h"

namespace capturetest {
namespace {

// A file that cannot be opened gives an empty vector, the same result as an empty file, so a
// comparison proves something only when the expected bytes are not empty.
std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Follows symbolic links, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Compared for equality with the request's flags, so an extra flag fails the test as much as a
// lost one.
constexpr DWORD kDialogFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;

class SavePaletteViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Start(), S_OK);
    folder = host.Fixture().Folder() + "/sessions";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  void TearDown() override { EXPECT_EQ(host.Finish(), ""); }

  // One capture of a new view of the model, named.
  void Capture(const std::string& model, const char16_t* name) {
    // The view opened here has to be the current one when the capture command runs, and the new
    // entry is expected at the end of the palette, which is why the name goes to index count - 1.
    // A failed ASSERT leaves only this helper; the calling test carries on.
    host.OpenView({model}, RGB(255, 255, 255), 8, 6);
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_TRUE(host.Shown().empty());
    ASSERT_EQ(host.Host().Palette()->Entry(host.PaletteCount() - 1)->SetName(name), S_OK);
  }
  vhost::FileDialogScript& Dialogs() { return host.Context().fileDialogs; }
  // The reference bytes come straight from the annotation in the palette, not from any file, so
  // they can be held against what the command wrote.
  std::vector<BYTE> SessionOf(size_t index) { return SessionData(host.Annotation(index).Get()); }

  CaptureHost host;
  std::string folder;
};

TEST_F(SavePaletteViewTest, SelectedEntryIsWrittenExactlyUnderItsName) {
  Capture("Cube", u"Front");
  ASSERT_TRUE(host.Host().Palette()->Select(0));
  // Only the folder is scripted; the file name comes from the proposal in the request, so "Front"
  // ends up as Front.xr in that folder.
  Dialogs().AnswerOkInto(folder);
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), S_OK);
  ASSERT_EQ(Dialogs().Shown().size(), 1u);
  const FileDialogRequest& request = Dialogs().Shown()[0].request;
  EXPECT_FALSE(request.open);
  EXPECT_EQ(request.title, "Save selected palette entry Front");
  EXPECT_EQ(request.filter, "Session File (*.xr)|*.xr||");
  EXPECT_EQ(request.defaultName, "Front");
  EXPECT_EQ(request.defaultExt, ".xr");
  EXPECT_EQ(request.flags, kDialogFlags);
  // The dialog added the extension; the file holds the session data and nothing else.
  const std::vector<BYTE> expected = SessionOf(0);
  // Without this check an empty expectation would also match a file that was never written.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FileBytes(folder + "/Front.xr"), expected);
}

TEST_F(SavePaletteViewTest, NoSelectionOpensNoDialog) {
  Capture("Cube", u"Front");
  // Having nothing selected counts as plain success, unlike a cancelled dialog, which gives
  // S_FALSE.
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), S_OK);
  EXPECT_TRUE(Dialogs().Shown().empty());
}

TEST_F(SavePaletteViewTest, CancelWritesNothing) {
  Capture("Cube", u"Front");
  ASSERT_TRUE(host.Host().Palette()->Select(0));
  Dialogs().AnswerCancel();
  // S_FALSE is still a success code under SUCCEEDED(); a caller that must tell a cancel from a
  // finished save has to compare the value itself.
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), S_FALSE);
  EXPECT_EQ(Dialogs().Shown().size(), 1u);
  EXPECT_FALSE(Exists(folder + "/Front.xr"));
}

// A name is text for the title and a file name for the proposal: format characters stay as
// they are and separators cannot lead the proposal out of the folder.
TEST_F(SavePaletteViewTest, TheNameIsInsertedAsTextAndProposedWithoutSeparators) {
  // The name mixes printf conversions (%s, %d) with message inserts (%1, %2!d!), so using it as a
  // format string in either style would change the title.
  Capture("Cube", u"50% %1 %s %d ..\\up/%2!d!");
  ASSERT_TRUE(host.Host().Palette()->Select(0));
  Dialogs().AnswerOkInto(folder);
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), S_OK);
  ASSERT_EQ(Dialogs().Shown().size(), 1u);
  EXPECT_EQ(Dialogs().Shown()[0].request.title, "Save selected palette entry 50% %1 %s %d ..\\up/%2!d!");
  EXPECT_EQ(Dialogs().Shown()[0].request.defaultName, "50% %1 %s %d .._up_%2!d!");
  // The name holds dots already, so the dialog adds no extension.
  EXPECT_EQ(Dialogs().Shown()[0].path, folder + "/50% %1 %s %d .._up_%2!d!");
  EXPECT_EQ(FileBytes(folder + "/50% %1 %s %d .._up_%2!d!"), SessionOf(0));
}

TEST_F(SavePaletteViewTest, AllEntriesAreOfferedInOrderAndACancelDoesNotStopTheSeries) {
  Capture("Cube", u"One");
  Capture("Sphere", u"Two");
  Capture("Cone", u"Three");
  // The answers are used up one per dialog, in palette order. The first path has no extension and
  // gains .xr, while third.bin keeps the one it has. The cancel in the middle is not reported: the
  // series returns S_OK where a single save would return S_FALSE.
  Dialogs().AnswerOk(folder + "/first");
  Dialogs().AnswerCancel();
  Dialogs().AnswerOk(folder + "/third.bin");
  EXPECT_EQ(host.Command(ID_SAVE_ALL_PALETTE_VIEWS), S_OK);
  ASSERT_EQ(Dialogs().Shown().size(), 3u);
  EXPECT_EQ(Dialogs().Shown()[0].request.title, "Save palette entry 1 of 3");
  EXPECT_EQ(Dialogs().Shown()[1].request.title, "Save palette entry 2 of 3");
  EXPECT_EQ(Dialogs().Shown()[2].request.title, "Save palette entry 3 of 3");
  EXPECT_EQ(Dialogs().Shown()[1].request.defaultName, "Two");
  EXPECT_EQ(FileBytes(folder + "/first.xr"), SessionOf(0));
  EXPECT_EQ(FileBytes(folder + "/third.bin"), SessionOf(2));
  // Shows that the two models give different data; otherwise writing the wrong entry to a file
  // would go unnoticed above.
  EXPECT_NE(SessionOf(0), SessionOf(2));
}

TEST_F(SavePaletteViewTest, AFailedWriteStopsTheSeriesAndIsReturned) {
  Capture("Cube", u"One");
  Capture("Sphere", u"Two");
  Capture("Cone", u"Three");
  Dialogs().AnswerOk(folder + "/one.xr");
  // The folder "missing" is never created, so the second write cannot succeed. The third answer
  // stays unused, hence two dialogs, and the file already written for the first entry is not
  // rolled back.
  Dialogs().AnswerOk(folder + "/missing/two.xr");
  Dialogs().AnswerOk(folder + "/three.xr");
  EXPECT_EQ(host.Command(ID_SAVE_ALL_PALETTE_VIEWS), E_FAIL);
  EXPECT_EQ(Dialogs().Shown().size(), 2u);
  EXPECT_EQ(FileBytes(folder + "/one.xr"), SessionOf(0));
  EXPECT_FALSE(Exists(folder + "/three.xr"));
}

TEST_F(SavePaletteViewTest, AFullDeviceIsAFailureAndStaysADevice) {
  struct stat before {};
  // On Linux this device accepts an open but fails writes with "no space left". Systems without
  // such a character device skip the test.
  if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP() << "no /dev/full";
  Capture("Cube", u"Front");
  ASSERT_TRUE(host.Host().Palette()->Select(0));
  // The user picks a name that leads to the device (the dialog would add ".xr" to a bare name).
  const std::string device = folder + "/full.xr";
  ASSERT_EQ(symlink("/dev/full", device.c_str()), 0);
  Dialogs().AnswerOk(device);
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), E_FAIL);
  struct stat link {};
  // lstat looks at the link itself and stat at what it leads to. A writer that renamed a new file
  // over either one would leave a regular file there, and these checks would catch it.
  ASSERT_EQ(lstat(device.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  struct stat after {};
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(SavePaletteViewTest, AnEntryWithoutSessionDataWritesNoFile) {
  // An annotation with nothing in it, restored from the session store.
  std::vector<BYTE> block = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 92, 0, 0, 0};
  std::vector<BYTE> form(92, 0);
  form[0] = 1;
  form[28] = form[29] = form[30] = 0xFF;
  form[40] = 1;
  // The 18 bytes in front are the entry count 1, the name size 1, a lone UTF-16 zero as the name,
  // the icon size 0 and the object size 92, with the numbers in little-endian order. The form
  // therefore has to be exactly 92 bytes long.
  block.insert(block.end(), form.begin(), form.end());
  host.Context().sessionStreams[vhost::SessionKey{CLSID_LorimarkModuleManager, 0, 0}] = block;
  ASSERT_EQ(host.Host().LoadSession(), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  ASSERT_TRUE(host.Host().Palette()->Select(0));
  Dialogs().AnswerOk(folder + "/empty");
  // The dialog is still shown and the command succeeds although there is nothing to write. Both
  // possible names are checked below because the dialog may add .xr to the bare one.
  EXPECT_EQ(host.Command(ID_SAVE_SELECTED_PALETTE_VIEW), S_OK);
  EXPECT_EQ(Dialogs().Shown().size(), 1u);
  EXPECT_FALSE(Exists(folder + "/empty.xr"));
  EXPECT_FALSE(Exists(folder + "/empty"));
}

// --- the writer alone ------------------------------------------------------------------------------

class SessionFileWriterTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (folder_.Path() / name).string(); }
  qel::TempFolder folder_;
};

TEST_F(SessionFileWriterTest, ReplacesAFileKeepingItsModeAndWritesThroughALink) {
  const std::string file = Path("view.xr");
  { std::ofstream(file) << "old contents, longer than the new"; }
  // A mode set explicitly, and unlike the usual 0644 of a new file, shows whether the writer
  // carries it over. The old text is longer than three bytes so that a missing truncation would
  // leave a visible tail.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const BYTE data[] = {1, 2, 3};
  ASSERT_EQ(lorimark::WriteSessionFile(file, data, sizeof(data)), S_OK);
  EXPECT_EQ(FileBytes(file), std::vector<BYTE>(data, data + 3));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string link = Path("link.xr");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const BYTE other[] = {9};
  ASSERT_EQ(lorimark::WriteSessionFile(link, other, 1), S_OK);
  struct stat ls {};
  ASSERT_EQ(lstat(link.c_str(), &ls), 0);
  EXPECT_TRUE(S_ISLNK(ls.st_mode));
  EXPECT_EQ(FileBytes(file), std::vector<BYTE>(1, 9));
  // Nothing else was left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_.Path())) ++entries;
  // The two are view.xr and link.xr; a leftover temporary file would make three.
  EXPECT_EQ(entries, 2u);
}

// A write that the system cuts short (here the file size limit) fails and leaves the file that
// was there.
TEST_F(SessionFileWriterTest, AShortWriteFailsAndKeepsTheOldFile) {
  const std::string file = Path("view.xr");
  { std::ofstream(file) << "old"; }
  std::vector<BYTE> big(1 << 16, 0x5A);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HRESULT hr = lorimark::WriteSessionFile(file, big.data(), big.size());
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(FileBytes(file), std::vector<BYTE>({'o', 'l', 'd'}));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(SavePaletteViewEntry, ANullEntryIsAFailure) {
  qel::ComPtr<qel::ComObject<lorimark::LorimarkModuleManager>> manager;
  ASSERT_EQ(qel::ComObject<lorimark::LorimarkModuleManager>::Create(&manager), S_OK);
  // The manager is created directly, with no host started, so the null entry has to be turned down
  // without help from one.
  EXPECT_EQ(manager->SavePaletteViewToSessionFile(nullptr, 0, 0), E_FAIL);
  EXPECT_EQ(lorimark::ProposedSessionFileName("a/b\\c"), "a_b_c");
}

}  // namespace
}  // namespace capturetest
