// The capture's temporary-file helpers and its check of a grab's size, alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "module/capture.h"
#include "tests/module/moduleloader.h"

namespace {

// One grab as the host might hand it over, with the answer GrabByteCount must give for it.
struct GrabCase {
  const char* name;
  // False passes a null pointer in place of the pixels.
  bool buffer;
  ULONG count;
  LONG width;
  LONG height;
  // The bytes the picture needs, not the bytes offered; 0 means the grab is refused.
  uint64_t expected;
};

class GrabByteCountTest : public ::testing::TestWithParam<GrabCase> {};

TEST_P(GrabByteCountTest, AcceptsOnlyAGrabThatHoldsItsPicture) {
  const GrabCase& c = GetParam();
  // A single byte stands behind counts of up to the largest ULONG, so the check has to work from
  // the numbers alone; reading any pixels there would run past this variable.
  BYTE one = 0;
  EXPECT_EQ(lorimark::GrabByteCount(c.buffer ? &one : nullptr, c.count, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureGrabs, GrabByteCountTest,
    ::testing::Values(GrabCase{"OddWidthPadded", true, 40 * 3, 13, 3, 40 * 3},  // 39 bytes a row padded to 40
                      GrabCase{"MoreThanNeededIsFine", true, 5000, 13, 3, 120},
                      GrabCase{"OneByteShort", true, 119, 13, 3, 0}, GrabCase{"NullBuffer", false, 120, 13, 3, 0},
                      GrabCase{"ZeroWidth", true, 120, 0, 3, 0}, GrabCase{"ZeroHeight", true, 120, 13, 0, 0},
                      GrabCase{"NegativeWidth", true, 120, -13, 3, 0}, GrabCase{"NegativeHeight", true, 120, 13, -3, 0},
                      // 65536 x 65536 x 3 passes 32 bits; a 32-bit product would wrap to a small count.
                      GrabCase{"ByteCountOverflows", true, std::numeric_limits<ULONG>::max(), 65536, 65536, 0},
                      GrabCase{"RowOverflows", true, std::numeric_limits<ULONG>::max(),
                               std::numeric_limits<LONG>::max(), 1, 0}),
    [](const ::testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.name); });

class TemporaryFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (folder_.Path() / name).string(); }
  qel::TempFolder folder_;
};

TEST_F(TemporaryFileTest, WritingCreatesAnOwnerOnlyFileAndEmptiesAnOldOne) {
  const std::string path = Path("capture.png");
  int fd = lorimark::OpenTemporaryForWriting(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abcdef", 6), 6);
  close(fd);
  // The mode given to open applies only when the file is created, so the 0600 expected below shows
  // that reopening an existing file tightens its permissions too.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  fd = lorimark::OpenTemporaryForWriting(path);
  ASSERT_GE(fd, 0);
  // Shorter than the first write on purpose: without emptying, the file would read "xycdef".
  ASSERT_EQ(write(fd, "xy", 2), 2);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<BYTE> bytes;
  ASSERT_TRUE(lorimark::ReadTemporaryFile(path, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xy");
}

TEST_F(TemporaryFileTest, LinksFoldersAndFifosAreRefusedUntouched) {
  const std::string victim = Path("victim");
  { std::ofstream(victim) << "keep"; }
  const std::string link = Path("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // The target does not exist, so an open that followed this link while creating would make it;
  // the last check of the test looks for that.
  const std::string dangling = Path("dangling");
  ASSERT_EQ(symlink(Path("made-through-link").c_str(), dangling.c_str()), 0);
  const std::string folder = Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The last path lies in a folder that was never made, so neither open can succeed.
  for (const std::string& path : {link, dangling, folder, fifo, Path("missing/capture.png")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(lorimark::OpenTemporaryForWriting(path), -1);
    EXPECT_EQ(lorimark::OpenTemporaryForReading(path), -1);
    // Filled beforehand so that the emptiness check proves a failed read clears what the caller
    // passed in.
    std::vector<BYTE> bytes{1, 2, 3};
    EXPECT_FALSE(lorimark::ReadTemporaryFile(path, &bytes));
    EXPECT_TRUE(bytes.empty());
  }
  std::vector<BYTE> kept;
  ASSERT_TRUE(lorimark::ReadTemporaryFile(victim, &kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
  EXPECT_NE(access(Path("made-through-link").c_str(), F_OK), 0);
}

TEST_F(TemporaryFileTest, AnEmptyOrMissingFileIsAReadFailure) {
  const std::string empty = Path("empty");
  { std::ofstream{empty}; }
  // A file without bytes counts as a failure just like an absent one.
  std::vector<BYTE> bytes;
  EXPECT_FALSE(lorimark::ReadTemporaryFile(empty, &bytes));
  EXPECT_FALSE(lorimark::ReadTemporaryFile(Path("absent"), &bytes));
}

TEST_F(TemporaryFileTest, TheDescriptorPathReachesTheOpenFileEvenAfterTheNameMoves) {
  const std::string path = Path("outline.cgm");
  int fd = lorimark::OpenTemporaryForWriting(path);
  ASSERT_GE(fd, 0);
  // An open descriptor stays with its file across a rename, so fd now refers to "moved" while the
  // old name is free for another file.
  ASSERT_EQ(rename(path.c_str(), Path("moved").c_str()), 0);
  { std::ofstream(path) << "planted"; }
  // The name is passed only as the fallback; getting it back here would send the next write into
  // the planted file.
  const std::string through = lorimark::DescriptorPath(fd, path);
  EXPECT_NE(through, path);
  { std::ofstream(through) << "ours"; }
  // Closing also sets up the last check, which needs a descriptor number that is no longer open.
  close(fd);
  std::vector<BYTE> bytes;
  ASSERT_TRUE(lorimark::ReadTemporaryFile(Path("moved"), &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ours");
  ASSERT_TRUE(lorimark::ReadTemporaryFile(path, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "planted");
  // A descriptor that is not open has no such path.
  EXPECT_EQ(lorimark::DescriptorPath(fd, "fallback"), "fallback");
}

}  // namespace
