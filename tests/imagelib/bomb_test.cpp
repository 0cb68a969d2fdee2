// Small files that claim huge pictures are refused for what they are, within a memory cap, and
// the pixel limit is set by its setter or the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kData = std::string(QEL_TEST_DATA) + "/";

// In a child process: caps the address space at what it uses now plus megabytes; true when
// capped, or when the sanitizer build leaves it uncapped.
bool CapAddressSpace(rlim_t megabytes) {
  if (kAddressSanitizer) return true;
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (megabytes << 20);
  rlimit limit{cap, cap};
  return pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

class PixelLimitTest : public ScratchTest {
 protected:
  void TearDown() override {
    image_set_pixel_limit(0);
    unsetenv("QEL_IMAGE_MAX_PIXELS");
  }
};

TEST_F(PixelLimitTest, SetterAndEnvironmentBoundThePictureSize) {
  EXPECT_EQ(image_get_pixel_limit(), 600000000);  // about 20000 x 28000 and more fit
  EXPECT_GE(image_get_pixel_limit(), int64_t{20000} * 28000);
  Held pic(NewPicture(4, 2, 24, kImageLayoutBGR));
  ImageFile out(pic.Get());
  const std::string path = Path("p.bmp");
  ASSERT_EQ(out.Save(path.c_str(), 0), 1);
  struct Case {
    int64_t set;      // 0: no setter value
    const char* env;  // null: unset
    bool loads;
  } cases[] = {{8, nullptr, true}, {7, nullptr, false}, {0, "7", false}, {0, "8", true},
               {8, "7", true},     {0, "abc", true},    {0, "-5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + " " + (c.env ? c.env : "-"));
    image_set_pixel_limit(c.set);
    if (c.env)
      setenv("QEL_IMAGE_MAX_PIXELS", c.env, 1);
    else
      unsetenv("QEL_IMAGE_MAX_PIXELS");
    Recorder rec;
    ImageFile in;
    EXPECT_EQ(in.Load(path.c_str()), c.loads ? 1 : 0);
    if (!c.loads) {
      EXPECT_EQ(rec.boxes, std::vector<std::string>{"QELImage: 2D Load|The picture of 4 x 2 pixels is over the limit "
                                                    "of 7 pixels (QEL_IMAGE_MAX_PIXELS).\n"});
    }
  }
  image_set_pixel_limit(8);
  EXPECT_EQ(image_set_pixel_limit(0), 8);
}

// Each hand-made file of a few hundred bytes is refused for what it is, not for a failed
// allocation, with the address space capped at 64 MB above what the test already uses (the
// sanitizer build cannot run under such a cap and checks the refusals only).
TEST(BombTest, SmallHostileFilesAreRefusedWithinTheCap) {
  const char* files[] = {
      "jpeg/claims-4141x53760.jpg",       "jpeg/bomb-65500x65500.jpg",       "tiff/bomb-g4-989855808x16.tif",
      "tiff/bomb-rgb-100000x100000.tif",  "png/bomb-100000x100000.png",      "bmp/bomb-30000x30000.bmp",
      "bmp/lie-20000x20000-tiny.bmp",     "gif/bomb-65535x65535.gif",        "gif/bomb-65535x10495.gif",
      "sgi/bomb-65535x65535.sgi",         "sgi/bomb-tables-65535x65535.sgi", "targa/bomb-65535x65535.tga",
      "c4/table-past-end-65535x65535.c4", "png/claims-20000x28000.png",      "tiff/g4-claims-24000x24000.tif",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = kData + name;
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!CapAddressSpace(64)) _exit(3);
      Recorder rec;
      ImageFile file;
      const bool loaded = file.Load(path.c_str()) != 0;
      bool allocationFailed = rec.text.find(kImageAllocText) != std::string::npos;
      for (const std::string& box : rec.boxes)
        if (box.find(kImageAllocText) != std::string::npos) allocationFailed = true;
      const bool said = !rec.boxes.empty() || !rec.err.empty();
      _exit(loaded ? 1 : allocationFailed ? 2 : said ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // 1: loaded; 2: refused only because memory ran out; 3: no cap; 4: refused without a word.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A load that converts 32-bit pixels to 24 holds one copy of them, not two: a 4096 x 4096
// picture (64 MB as read) loads under a cap that two copies (112 MB) would not fit.
TEST(BombTest, LoadConvertsWithinOneCopy) {
  ScratchDir dir;
  ASSERT_TRUE(dir.Made());
  const std::string path = dir.File("big.jpg");
  {
    Held pic(NewPicture(4096, 4096, 24, kImageLayoutBGR));
    ImageFile out(pic.Get());
    ASSERT_EQ(out.Save(path.c_str(), 0), 1);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!CapAddressSpace(90)) _exit(3);
    Recorder rec;
    ImageFile file;
    if (file.Load(path.c_str()) != 1) _exit(1);
    _exit(file.GetImage()->bitsPerPixel == 24 && file.GetImage()->rowBytes == 4096 * 3 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
