/*
 * Checks path handling against real files in a scratch directory: joining, splitting and renaming
 * paths, numbered names, file tests, directory creation and the search for configuration files.
 * CPathName keeps the current directory in state shared by the whole process, so a test that
 * changes directory and depends on the new one must call ForgetCurrentDirectory before it builds a
 * relative path. The fixtures put the working directory and the environment variables back after
 * each test, because both would otherwise leak into the next one.
 */
#include "imagelib/pathname.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "imagelib/imgerror.h"
#include "tests/imagelib/testkit.h"

namespace {

// Turns the text into a std::string so that EXPECT_EQ compares characters and not pointers.
std::string Text(const ImgString& s) { return s.GetText(); }

class PathNameTest : public testkit::ScratchTest {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Saved before any test can move into, or even delete, its working directory; TearDown could
    // not find the way back afterwards.
    oldCwd_ = cwd;
    ScratchTest::SetUp();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    // Drops the remembered scratch directory so that the next test reads its own.
    CPathName::ForgetCurrentDirectory();
  }
  // The file holds exactly one byte, which the file_size check relies on.
  void Touch(const std::string& name) { testkit::WriteText(Path(name), "x"); }

  std::string oldCwd_;
};

TEST_F(PathNameTest, RelativeNamesJoinTheCurrentDirectoryOnce) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  CPathName::ForgetCurrentDirectory();
  EXPECT_EQ(Text(CPathName("capture.png").GetPath()), dir_ + "/capture.png");
  // A null name gives the directory itself, with no separator at the end.
  EXPECT_EQ(Text(CPathName(nullptr).GetPath()), dir_);
  // These count as absolute and stay as they are: a leading slash or backslash, and a drive letter
  // even when no separator follows it.
  for (const char* kept : {"/abs/x.png", "\\server\\x.png", "C:\\pics\\x.png", "c:x.png"})
    EXPECT_EQ(Text(CPathName(kept).GetPath()), kept);

  // Read once: a later change of the process's directory is not seen.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(Text(CPathName("a.tif").GetPath()), dir_ + "/a.tif");

  CPathName p;
  p.SetPath("sub/", "n.gif");
  // The two parts are joined first and then made absolute, still with the remembered directory
  // although the process now sits in the root.
  EXPECT_EQ(Text(p.GetPath()), dir_ + "/sub/n.gif");
  p.SetPath("/x/", "n.gif");
  EXPECT_EQ(Text(p.GetPath()), "/x/n.gif");
}

TEST_F(PathNameTest, UnreadableCurrentDirectoryLeavesRelativePathsRelative) {
  std::string gone = dir_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  // On Linux a process may remove its own working directory, after which getcwd fails; that is the
  // failure this test needs.
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  CPathName::ForgetCurrentDirectory();
  EXPECT_EQ(Text(CPathName("capture.png").GetPath()), "capture.png");
  EXPECT_EQ(Text(CPathName("/abs.png").GetPath()), "/abs.png");
}

// Slash and backslash both separate, and the directory comes back without its final separator.
// Only a dot in the last component starts an extension, and the last such dot counts: "x.y.png"
// gives title "x.y" and extension "png", while "/a.b/c" has none.
TEST_F(PathNameTest, TakingPathsApart) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* title;
  } cases[] = {
      {"/a/b/c.tif", "/a/b", "c.tif", "tif", "c"},
      {"C:\\pics\\x.y.png", "C:\\pics", "x.y.png", "png", "x.y"},
      {"/a.b/c", "/a.b", "c", "", "c"},
      {"/mixed\\sep/f.jpg", "/mixed\\sep", "f.jpg", "jpg", "f"},
      {"/x/", "/x", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CPathName p(c.path);
    EXPECT_EQ(Text(p.GetDirectory()), c.dir);
    EXPECT_EQ(Text(p.GetFileName()), c.name);
    EXPECT_EQ(Text(p.GetExtension()), c.ext);
    ImgString d, t, e;
    p.SplitPath(d, t, e);
    EXPECT_EQ(Text(d), c.dir);
    EXPECT_EQ(Text(t), c.title);
    EXPECT_EQ(Text(e), c.ext);
  }
}

// The extension may come with or without its dot and replaces the old one. A name ending in a dot
// does not gain a second, and a dot in a directory name is not mistaken for an extension.
TEST_F(PathNameTest, ExtensionsAndSuffixes) {
  struct Case {
    const char* path;
    const char* ext;
    const char* result;
  } cases[] = {
      {"/p/a.tif", "png", "/p/a.png"}, {"/p/a.tif", ".png", "/p/a.png"}, {"/p/a", "png", "/p/a.png"},
      {"/p/a.", "png", "/p/a.png"},    {"/p.d/a", "png", "/p.d/a.png"},  {"/p/a.png", "png", "/p/a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.ext);
    CPathName p(c.path);
    p.SetExtension(c.ext);
    EXPECT_EQ(Text(p.GetPath()), c.result);
  }
  CPathName p("/p/file.tar.gz");
  // A suffix that does not match returns false and leaves the path alone, so the next call still
  // finds ".gz".
  EXPECT_FALSE(p.RemoveSuffix(".zip"));
  EXPECT_TRUE(p.RemoveSuffix(".gz"));
  EXPECT_EQ(Text(p.GetPath()), "/p/file.tar");
}

// When the base does not contain the path, the full path comes back instead of an error. "/dat" is
// a prefix of "/data" as text only, so it counts as no match.
TEST_F(PathNameTest, RelativeToABase) {
  CPathName p("/data/set/img.png");
  ImgString out;
  p.GetRelativePath("/data", out);
  EXPECT_EQ(Text(out), "set/img.png");
  p.GetRelativePath("/data/", out);
  EXPECT_EQ(Text(out), "set/img.png");
  p.GetRelativePath("/dat", out);
  EXPECT_EQ(Text(out), "/data/set/img.png") << "a base must end at a separator";
  p.GetRelativePath("/other", out);
  EXPECT_EQ(Text(out), "/data/set/img.png");
  p.GetRelativeDirectory("/data", out);
  EXPECT_EQ(Text(out), "set");
}

TEST_F(PathNameTest, NumberedNames) {
  ImgString out;
  format_numbered_name(out, 7, 3, "tif", "page");
  EXPECT_EQ(Text(out), "page007.tif");
  format_numbered_name(out, 7, 3, ".tif", "page");
  EXPECT_EQ(Text(out), "page007.tif");
  // The digit count is a minimum: 1234 is not cut to two digits. A null extension adds no dot and
  // a null prefix adds nothing.
  format_numbered_name(out, 1234, 2, nullptr, nullptr);
  EXPECT_EQ(Text(out), "1234");

  EXPECT_TRUE(CPathName("/d/page007.tif").IsNumberedName(3, "page"));
  EXPECT_FALSE(CPathName("/d/page07.tif").IsNumberedName(3, "page"));
  EXPECT_FALSE(CPathName("/d/page0a7.tif").IsNumberedName(3, "page"));
  EXPECT_FALSE(CPathName("/d/img007.tif").IsNumberedName(3, "page"));
  // Only the last extension is taken off, leaving "123.x", and the text after the digits
  // disqualifies it.
  EXPECT_TRUE(CPathName("/d/123.x.tif").IsNumberedName(3, nullptr) == false);
  EXPECT_TRUE(CPathName("/d/123.tif").IsNumberedName(3, nullptr));
}

// One digit allows only the names p0 to p9. With 0 and 1 taken the first free number is 2; once
// all ten exist the search gives up and returns false.
TEST_F(PathNameTest, UniqueNumberedPathSkipsTakenNamesAndStops) {
  Touch("p0.x");
  Touch("p1.x");
  CPathName p("/unchanged");
  ASSERT_TRUE(p.MakeUniqueNumberedPath(dir_.c_str(), 1, "x", "p"));
  EXPECT_EQ(Text(p.GetPath()), dir_ + "/p2.x");
  for (int i = 2; i < 10; ++i) Touch("p" + std::to_string(i) + ".x");
  // Reset to a known value so that the last check can show a failed search leaves the path
  // untouched.
  p.SetPath("/unchanged");
  EXPECT_FALSE(p.MakeUniqueNumberedPath(dir_.c_str(), 1, "x", "p")) << "every one-digit name is taken";
  EXPECT_EQ(Text(p.GetPath()), "/unchanged");
}

TEST_F(PathNameTest, FileTests) {
  Touch("f");
  std::string f = dir_ + "/f";
  EXPECT_TRUE(file_exists(f.c_str()));
  EXPECT_FALSE(file_exists((dir_ + "/none").c_str()));
  EXPECT_TRUE(is_directory(dir_.c_str()));
  EXPECT_FALSE(is_directory(f.c_str()));
  EXPECT_EQ(file_size(f.c_str()), 1);
  EXPECT_EQ(file_size((dir_ + "/none").c_str()), -1);
  EXPECT_TRUE(is_readable(f.c_str()));
  EXPECT_TRUE(is_writable(f.c_str()));
  EXPECT_FALSE(is_executable(f.c_str()));

  // An array and not a pointer to a literal, because the text is changed in place.
  char text[] = "a b/c d";
  replace_blanks_and_slashes(text);
  EXPECT_STREQ(text, "a_b_c_d");
}

class ConfigFileTest : public PathNameTest {
 protected:
  void SetUp() override {
    PathNameTest::SetUp();
    for (const char* v : {"HOME", "QEL_INSTALL"}) {
      // The value is copied at once, since a later setenv may invalidate the pointer getenv
      // returned.
      const char* old = std::getenv(v);
      saved_.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
    }
  }
  void TearDown() override {
    for (auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    PathNameTest::TearDown();
  }
  static std::string FirstLine(FILE* f) {
    char buf[64] = {};
    if (!f) return "<none>";
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
    return buf;
  }
  struct Saved {
    const char* name;
    std::string value;
    // Tells an unset variable from one set to an empty string, so that TearDown restores the right
    // one of the two.
    bool set;
  };
  std::vector<Saved> saved_;
};

// The files appear from the lowest priority up: QEL_INSTALL/etc, then HOME, then the current
// directory. Each open therefore shows the newcomer winning over those already there. Each
// temporary ofstream closes at the end of its statement, so the text is on disk before the open.
TEST_F(ConfigFileTest, CandidatesInOrder) {
  ASSERT_EQ(mkdir((dir_ + "/home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/inst").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/inst/etc").c_str(), 0700), 0);
  std::ofstream(dir_ + "/inst/etc/qel.cfg") << "install";
  setenv("QEL_INSTALL", (dir_ + "/inst").c_str(), 1);
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  ASSERT_EQ(chdir(dir_.c_str()), 0);

  EXPECT_EQ(FirstLine(open_config_file("qel.cfg")), "install");
  std::ofstream(dir_ + "/home/qel.cfg") << "home";
  EXPECT_EQ(FirstLine(open_config_file("qel.cfg")), "home");
  std::ofstream(dir_ + "/qel.cfg") << "here";
  EXPECT_EQ(FirstLine(open_config_file("qel.cfg")), "here");
  EXPECT_EQ(open_config_file("missing.cfg"), nullptr);
}

TEST_F(ConfigFileTest, UnsetVariablesSkipTheirCandidate) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Without the variables the candidates would read "/qel_probe.cfg" and "/etc/qel_probe.cfg".
  unsetenv("HOME");
  unsetenv("QEL_INSTALL");
  EXPECT_EQ(open_config_file("qel_probe.cfg"), nullptr);
  setenv("HOME", "", 1);
  EXPECT_EQ(open_config_file("qel_probe.cfg"), nullptr);
  // A directory of that name is not a readable configuration file.
  ASSERT_EQ(mkdir((dir_ + "/qel_probe.cfg").c_str(), 0700), 0);
  // On Linux fopen can open a directory for reading, so a successful open alone would not be
  // enough to rule this out.
  EXPECT_EQ(open_config_file("qel_probe.cfg"), nullptr);
}

TEST_F(PathNameTest, MakeDirectoryPath) {
  // Mixed separators and a trailing one: the backslash also splits, so c ends up as a directory
  // inside b.
  std::string deep = dir_ + "/a/b\\c/";
  EXPECT_EQ(make_directory_path(deep.c_str()), 0);
  EXPECT_TRUE(is_directory((dir_ + "/a/b").c_str()));
  EXPECT_TRUE(is_directory((dir_ + "/a/b/c").c_str()));
  EXPECT_EQ(make_directory_path(deep.c_str()), 0) << "existing directories are fine";

  Touch("file");
  // The parent is a regular file. The result is exactly 1, with nothing in the higher bits, unlike
  // the failed creation below.
  EXPECT_EQ(make_directory_path((dir_ + "/file/sub").c_str()), 1);

  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(make_directory_path("rel/x"), 0);
  EXPECT_TRUE(is_directory((dir_ + "/rel/x").c_str()));

  std::string errText;
  // The sink writes into a local string, so the old one is put back as soon as the call returns.
  ImageTextSink old = image_set_text_sink([&](ImageTextStream, const char* t) { errText += t; });
  int32_t r = make_directory_path("/proc/qel_cannot_make_this");
  image_set_text_sink(old);
  EXPECT_EQ(r & 0xFF, 1);
  // The low byte flags the failure and the bits above it carry a further nonzero code; a plain 1
  // would give 0 here.
  EXPECT_NE(r >> 8, 0);
  EXPECT_NE(errText.find("Cannot Create directory"), std::string::npos);
}

}  // namespace
