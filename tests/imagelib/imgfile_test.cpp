/*
 * Exercises the img_file_* calls on real files, checking return values, the bytes left on disk and
 * which paths exist afterwards. Paths come from the fixture base, and text is written and read
 * back outside the tested API, so a wrong result cannot hide behind the same code. An open yields
 * a nonzero handle or 0, and later calls take that handle until it is closed. Sizes and positions
 * are 32-bit, with IMG_FILE_ERROR as the failure value, which is why the limits near 4 GiB get a
 * test of their own.
 */
#include "imagelib/imgfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

class ImgFileTest : public testkit::ScratchTest {
 protected:
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

// Each mode on an existing and on a missing file: whether it opens, whether it can write,
// whether an existing file keeps its contents.
TEST_F(ImgFileTest, ModeTable) {
  // Two rows differ from fopen: "r+" creates a missing file, and "a" opens only a path that does
  // not exist yet.
  struct Case {
    const char* mode;
    bool opensExisting, opensMissing, writes, keepsContents;
  } cases[] = {
      {"r", true, false, false, true}, {"rb", true, false, false, true}, {"rt", true, false, false, true},
      {"r+", true, true, true, true},  {"r+b", true, true, true, true},  {"w", true, true, true, false},
      {"wb", true, true, true, false}, {"a", false, true, true, true},   {"ab", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string existing = Path("existing");
    WriteText(existing, "hello");
    ImgFileHandle h = img_file_open(existing.c_str(), c.mode);
    EXPECT_EQ(h != 0, c.opensExisting);
    if (h) {
      // The write lands at position 0, so "hello" becomes "Xello" when contents are kept and "X"
      // when they are cut. Comparing from the second character on lets read-only and writing modes
      // share one check.
      EXPECT_EQ(img_file_write(h, "X", 1) == 1, c.writes);
      EXPECT_EQ(img_file_close(h), 0);
      std::string now = ReadText(existing);
      if (c.keepsContents)
        EXPECT_EQ(now.substr(1), "ello");
      else
        EXPECT_EQ(now, "X");
    } else {
      EXPECT_EQ(ReadText(existing), "hello");
    }

    std::string missing = Path("missing");
    // Every row uses the same path, so a file created by the previous row has to go first.
    std::remove(missing.c_str());
    h = img_file_open(missing.c_str(), c.mode);
    EXPECT_EQ(h != 0, c.opensMissing);
    EXPECT_EQ(Exists(missing), c.opensMissing);
    if (h) {
      EXPECT_EQ(img_file_close(h), 0);
    }
  }
}

TEST_F(ImgFileTest, UnknownModesTouchNothing) {
  std::string missing = Path("never");
  for (const char* mode : {"R", "W", "A", "x", "b", "", "+r"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(img_file_open(missing.c_str(), mode), 0u);
    // A bad mode has to be rejected before anything is created, so the path is checked after each
    // attempt.
    EXPECT_FALSE(Exists(missing));
  }
  EXPECT_EQ(img_file_open(missing.c_str(), nullptr), 0u);
  EXPECT_EQ(img_file_open(nullptr, "wb"), 0u);
}

TEST_F(ImgFileTest, DirectoriesAreRefused) {
  for (const char* mode : {"rb", "r+", "wb", "a"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(img_file_open(dir_.c_str(), mode), 0u);
  }
}

TEST_F(ImgFileTest, ReadWriteSeekSize) {
  std::string p = Path("data");
  ImgFileHandle h = img_file_open(p.c_str(), "wb");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(img_file_write(h, "0123456789", 10), 10u);
  EXPECT_EQ(img_file_size(h), 10u);
  EXPECT_EQ(img_file_seek(h, 2, 0), 2u);
  // Origin 1 counts from the current position, 2 + 3 = 5, and origin 2 from the end, 10 - 4 = 6.
  EXPECT_EQ(img_file_seek(h, 3, 1), 5u);
  EXPECT_EQ(img_file_seek(h, -4, 2), 6u);
  EXPECT_EQ(img_file_seek(h, 4, 7), 4u) << "unknown origins count from the start";
  char buf[16] = {};
  EXPECT_EQ(img_file_read(h, buf, 16), 6u) << "short count at the end of the file";
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(img_file_read(h, buf, 16), 0u) << "the end of the file reads as 0";
  // 10 - 11 would land at -1, before the start of the file.
  EXPECT_EQ(img_file_seek(h, -11, 2), IMG_FILE_ERROR);
  EXPECT_EQ(img_file_seek(h, 0, 1), 10u) << "a failed seek leaves the position";
  EXPECT_EQ(img_file_close(h), 0);
}

TEST_F(ImgFileTest, ClosedHandlesStayDead) {
  std::string p = Path("data");
  WriteText(p, "abc");
  ImgFileHandle first = img_file_open(p.c_str(), "rb");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(img_file_close(first), 0);
  EXPECT_EQ(img_file_close(first), -1);
  ImgFileHandle second = img_file_open(p.c_str(), "rb");
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first) << "a closed handle is never handed out again";
  // The old handle is tried while the second one is open on the same file, so a lookup that
  // confused the two would return data here instead of failing.
  char c;
  EXPECT_EQ(img_file_read(first, &c, 1), 0u);
  EXPECT_EQ(img_file_write(first, "x", 1), 0u);
  EXPECT_EQ(img_file_seek(first, 0, 0), IMG_FILE_ERROR);
  EXPECT_EQ(img_file_size(first), IMG_FILE_ERROR);
  EXPECT_EQ(img_file_read(0, &c, 1), 0u);
  EXPECT_EQ(img_file_close(0), -1);
  EXPECT_EQ(img_file_close(second), 0);
}

TEST_F(ImgFileTest, FullMediumIsAFailedWrite) {
  // On Linux this device accepts an open but fails writes with "no space left".
  ImgFileHandle h = img_file_open("/dev/full", "r+");
  if (!h) GTEST_SKIP() << "/dev/full not available";
  EXPECT_EQ(img_file_write(h, "abc", 3), 0u);
  img_file_close(h);
}

// Sparse files stand in for large ones: nothing past 4 GiB is reported as a wrapped value.
TEST_F(ImgFileTest, FailsPastFourGigabytes) {
  std::string p = Path("big");
  ImgFileHandle h = img_file_open(p.c_str(), "wb");
  ASSERT_NE(h, 0u);
  // The file is resized by path while the handle stays open, so the size has to be read afresh
  // from the file. The new end is 16 bytes below 4 GiB.
  ASSERT_EQ(truncate(p.c_str(), 0xFFFFFFF0ll), 0);
  EXPECT_EQ(img_file_size(h), 0xFFFFFFF0u);
  EXPECT_EQ(img_file_seek(h, 0, 2), 0xFFFFFFF0u);
  EXPECT_EQ(img_file_write(h, std::string(32, 'x').data(), 32), 0u) << "would pass 4 GiB";
  EXPECT_EQ(img_file_size(h), 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 16 is 0x100000000, which would wrap to 0 in 32 bits. The step also relies on the
  // refused write having left the position at the end.
  EXPECT_EQ(img_file_seek(h, 16, 1), IMG_FILE_ERROR);

  ASSERT_EQ(truncate(p.c_str(), 0x140000000ll), 0);  // 5 GiB
  // Cut to 32 bits, 0x140000000 would look like a believable 0x40000000.
  EXPECT_EQ(img_file_size(h), IMG_FILE_ERROR);
  EXPECT_EQ(img_file_seek(h, 0, 2), IMG_FILE_ERROR);
  const void* base = nullptr;
  DWORD size = 0;
  EXPECT_EQ(img_file_map(h, &base, &size), 0);
  EXPECT_EQ(img_file_close(h), 0);
}

TEST_F(ImgFileTest, MappingAndItsRefusingTwin) {
  std::string p = Path("data");
  WriteText(p, "mapped bytes");
  ImgFileHandle h = img_file_open(p.c_str(), "rb");
  ASSERT_NE(h, 0u);
  const void* base = nullptr;
  DWORD size = 0;
  ASSERT_EQ(img_file_map(h, &base, &size), 1);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(std::string(static_cast<const char*>(base), size), "mapped bytes");
  img_file_unmap(h, base, size);
  // Cleared so that a base written by the refusing call would show.
  base = nullptr;
  EXPECT_EQ(img_file_nomap(h, &base, &size), 0);
  EXPECT_EQ(base, nullptr);
  img_file_nounmap(h, nullptr, 0);
  EXPECT_EQ(img_file_close(h), 0);

  WriteText(p, "");
  h = img_file_open(p.c_str(), "rb");
  EXPECT_EQ(img_file_map(h, &base, &size), 0) << "an empty file cannot be mapped";
  img_file_close(h);
}

}  // namespace
