// Which resource library the module takes at load ("QEL_RESPATH"), and that one whose contents
// do not check out is let go again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "tests/module/moduleloader.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ModuleLoader;
using qeltest::ScopedEnv;

class FrameResources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    qel::SetRegistryFile((temp_.Path() / "registry").string());
    qel::ReloadRegistry();
  }
  void TearDown() override {
    qel::SetRegistryFile("");
    qel::ReloadRegistry();
  }

  // Places a copy of the built resource library (or of another file) at path.
  static void Place(const fs::path& path, const std::string& from = qeltest::BuiltResourceLibraryPath()) {
    fs::create_directories(path.parent_path());
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  }
  // Mapped into the process: what the loader really holds, whatever handles say.
  static bool Loaded(const fs::path& path) {
    std::ifstream maps("/proc/self/maps");
    const std::string wanted = " " + path.string();
    for (std::string line; std::getline(maps, line);)
      if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
        return true;
    return false;
  }

  // Loads the module with QEL_RESPATH as given and reports whether `library` was taken (it stays
  // loaded exactly as long as the module); registration must work either way.
  bool TakesLibrary(std::optional<std::string> respath, const fs::path& library) {
    ScopedEnv env("QEL_RESPATH", std::move(respath));
    ScopedEnv product("QEL_DEVELOPER_ENV", "ResTest");
    bool taken = false;
    {
      ModuleLoader module;
      EXPECT_TRUE(module.Ok());
      if (!module.Ok()) return false;
      taken = Loaded(library);
      EXPECT_EQ(module.registerServer(), S_OK);  // the scripts are found in the chosen resources
    }
    EXPECT_FALSE(Loaded(library)) << "the resource library outlived the module";
    return taken;
  }

  qel::TempFolder temp_;
};

TEST_F(FrameResources, FolderWithSeparatorNamesTheLibraryInIt) {
  fs::path lib = temp_.Path() / "res" / "Lorimark_res.dll";
  Place(lib);
  EXPECT_TRUE(TakesLibrary((temp_.Path() / "res").string() + "/", lib));
}

TEST_F(FrameResources, ValueIsFollowedDirectlyByTheFileName) {
  // Without a trailing separator the value and the file name make one name beside the folder.
  fs::path inside = temp_.Path() / "res" / "Lorimark_res.dll";
  fs::path beside = temp_.Path() / "resLorimark_res.dll";
  Place(inside);
  EXPECT_FALSE(TakesLibrary((temp_.Path() / "res").string(), inside));
  Place(beside);
  EXPECT_TRUE(TakesLibrary((temp_.Path() / "res").string(), beside));
}

TEST_F(FrameResources, MissingUnsetEmptyAndOverlongValuesUseTheModulesOwn) {
  fs::path lib = temp_.Path() / "Lorimark_res.dll";
  Place(lib);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(temp_.Path().c_str()), 0);
  // With the library in the current folder, only a value that names it may take it.
  EXPECT_FALSE(TakesLibrary(std::nullopt, lib));
  EXPECT_FALSE(TakesLibrary(std::string(""), lib));
  EXPECT_FALSE(TakesLibrary((temp_.Path() / "nowhere").string() + "/", lib));
  EXPECT_FALSE(TakesLibrary(std::string(300, 'x') + "/", lib));
  // A value without any separator is taken relative to the current folder.
  fs::path relative = temp_.Path() / "relLorimark_res.dll";
  Place(relative);
  EXPECT_TRUE(TakesLibrary(std::string("rel"), relative));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FrameResources, PathAtTheBufferLimit) {
  // 259 characters is the longest path the 260-byte buffer holds.
  const std::string name = "Lorimark_res.dll";
  fs::path base = temp_.Path();
  size_t pad = 259 - base.string().size() - 1 - name.size();
  fs::path fits = base / (std::string(pad, 'p') + name);
  ASSERT_EQ(fits.string().size(), 259u);
  Place(fits);
  EXPECT_TRUE(TakesLibrary(base.string() + "/" + std::string(pad, 'p'), fits));
  fs::path over = base / (std::string(pad + 1, 'p') + name);
  Place(over);
  EXPECT_FALSE(TakesLibrary(base.string() + "/" + std::string(pad + 1, 'p'), over));
}

TEST_F(FrameResources, LibraryThatDoesNotCheckOutIsUnloaded) {
  // The built library with its table's magic spoilt.
  std::ifstream in(qeltest::BuiltResourceLibraryPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t patched = 0;
  for (size_t at = bytes.find("LSER"); at != std::string::npos; at = bytes.find("LSER", at + 1)) {
    bytes[at] = 'X';
    ++patched;
  }
  ASSERT_GE(patched, 1u);
  fs::path wrongMagic = temp_.Path() / "magic" / "Lorimark_res.dll";
  fs::create_directories(wrongMagic.parent_path());
  std::ofstream(wrongMagic, std::ios::binary) << bytes;
  EXPECT_FALSE(TakesLibrary(wrongMagic.parent_path().string() + "/", wrongMagic));

  // A loadable library that is no resource library at all.
  for (const char* zlib : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
    if (!fs::exists(zlib)) continue;
    fs::path foreign = temp_.Path() / "foreign" / "Lorimark_res.dll";
    Place(foreign, zlib);
    EXPECT_FALSE(TakesLibrary(foreign.parent_path().string() + "/", foreign));
    break;
  }

  // A file that does not load.
  fs::path junk = temp_.Path() / "junk" / "Lorimark_res.dll";
  fs::create_directories(junk.parent_path());
  std::ofstream(junk, std::ios::binary) << "not a library";
  EXPECT_FALSE(TakesLibrary(junk.parent_path().string() + "/", junk));
}

}  // namespace
