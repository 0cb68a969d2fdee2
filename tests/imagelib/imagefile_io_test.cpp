// The front end's load, save, information and page count paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/codecs/pngcodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

// Shared log of the callbacks, in call order. A status call is stored as text and step count, for
// example "status:Loading ...:10". Tests clear it between steps, so each comparison covers one
// step.
std::vector<std::string> g_events;
void OnStatus(const char* text, int32_t steps) {
  g_events.push_back(std::string("status:") + text + ":" + std::to_string(steps));
}
// Deliberately records nothing, so the expected lists hold just the start and end of an operation,
// however many progress calls come between.
void OnProgress() {}
void OnDone() { g_events.push_back("done"); }

// Installs the recording callbacks for one scope with an empty log. The destructor takes them out
// again, so operations in later tests do not write to the log.
class Callbacks {
 public:
  Callbacks() {
    g_events.clear();
    image_set_callbacks(OnStatus, OnProgress, OnDone);
  }
  ~Callbacks() { image_set_callbacks(nullptr, nullptr, nullptr); }
};

// Builds a picture with its own buffer and a predictable pattern: byte i is (i * 13 + 1) modulo
// 256, so the first four are 1, 14, 27 and 40. Row padding is filled too. The loop tests the pixel
// pointer because a picture may have no buffer. No reference is taken here; callers hand the
// result to an ImageFile or a Held.
ImagePtr* MakePicture(int32_t w, int32_t h, int32_t bits, int32_t layout) {
  const int32_t size[2] = {w, h};
  auto* p = new ImagePtr(size, bits, layout, nullptr, true);
  for (int32_t i = 0; p->pixels && i < p->rowBytes * h; ++i) p->pixels[i] = static_cast<BYTE>(i * 13 + 1);
  return p;
}

class ImageFileIo : public testkit::ScratchTest {
 protected:
  // The stream is a temporary, so the file is flushed and closed before the path is returned. The
  // default text "x" matches no known signature.
  std::string Touch(const std::string& n, const std::string& text = "x") {
    std::ofstream(Path(n)) << text;
    return Path(n);
  }
  // A 32-bit R,G,B,A PNG with pixel bytes 10, 20, 30, 40.
  std::string RgbaPng() {
    const int32_t size[2] = {2, 2};
    auto* p = new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true);
    // The codec is given a bare pointer, so this function holds its own reference until the file
    // is written and drops it afterwards.
    p->AddRef();
    // All pixels are alike, so the tests can look at the first one whatever the row order.
    for (int32_t i = 0; i < p->rowBytes * 2; i += 4) {
      p->pixels[i] = 10;
      p->pixels[i + 1] = 20;
      p->pixels[i + 2] = 30;
      p->pixels[i + 3] = 40;
    }
    std::string path = Path("rgba.png");
    // A fatal assertion cannot be used in a function that returns a value, so a failed write is
    // noted and the path is still returned.
    EXPECT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    p->Release();
    return path;
  }
};

// The flags act as two independent bits. Bit 1 drops alpha, giving 24 bits, and bit 2 reverses the
// channel order. With 3 both apply, so 10, 20, 30, 40 loads as 30, 20, 10.
TEST_F(ImageFileIo, LoadFlagMatrixForA32BitPng) {
  const std::string path = RgbaPng();
  struct Case {
    int32_t flags;
    int32_t bits, layout;
    std::vector<int> firstPixel;
  } cases[] = {
      {3, 24, kImageLayoutBGR, {30, 20, 10}},
      {1, 24, kImageLayoutRGB, {10, 20, 30}},
      {2, 32, kImageLayoutABGR, {40, 30, 20, 10}},
      {0, 32, kImageLayoutRGBA, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ImageFile f;
    f.SetFlags(c.flags);
    ASSERT_EQ(f.Load(path.c_str()), 1);
    ImagePtr* p = f.GetImage();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bitsPerPixel, c.bits);
    EXPECT_EQ(p->layout, c.layout);
    std::vector<int> first(p->pixels, p->pixels + c.firstPixel.size());
    EXPECT_EQ(first, c.firstPixel);
    EXPECT_EQ(image_get_last_format(), kFormatPNG);
  }
  // No flags are set here, and the B,G,R result is the one that flags 3 gave above.
  ImageFile byConstructor(path.c_str());
  ASSERT_NE(byConstructor.GetImage(), nullptr);
  EXPECT_EQ(byConstructor.GetImage()->layout, kImageLayoutBGR);
  EXPECT_EQ(byConstructor.GetType(), kImageTypeFile);
  EXPECT_TRUE(byConstructor.IsKindOf(kImageTypeFile));
  EXPECT_TRUE(byConstructor.IsKindOf(kImageTypeImage));
  EXPECT_FALSE(byConstructor.IsKindOf(kImageTypeOps));
}

TEST_F(ImageFileIo, LoadFindsPngByContentAndFailsCleanly) {
  const std::string png = RgbaPng();
  // The new extension matches no name pattern, so the load has to recognise the PNG by its first
  // bytes.
  const std::string renamed = Path("picture.data");
  ASSERT_EQ(std::rename(png.c_str(), renamed.c_str()), 0);
  ImageFile f;
  EXPECT_EQ(f.Load(renamed.c_str()), 1);
  EXPECT_EQ(image_get_last_format(), kFormatPNG);

  Recorder rec;
  // The object still holds the picture from the load above. A failure must drop it and reset the
  // last format, or a caller could take the old picture for the new one.
  EXPECT_EQ(f.Load(Path("missing.png").c_str()), 0);
  EXPECT_EQ(f.GetImage(), nullptr) << "a failed load holds no picture";
  EXPECT_EQ(image_get_last_format(), 0);
  // The format is given outright and the file is a good PNG, so the page number 2 is what makes
  // this fail.
  EXPECT_EQ(f.Load(renamed.c_str(), kFormatPNG, 2), 0) << "pages are for TIFF only";
  EXPECT_EQ(f.Load(renamed.c_str(), 8), 0) << "an unassigned code";
  EXPECT_EQ(f.Load(Touch("unknown.xyz").c_str()), 0);
}

// A status call is paired with a done call even if the operation fails, so a caller that shows a
// progress display on the first can rely on the second to close it.
TEST_F(ImageFileIo, EveryStartedLoadAndSaveEnds) {
  const std::string png = RgbaPng();
  Callbacks cb;
  Recorder rec;
  ImageFile f;
  f.Load(png.c_str(), kFormatPNG, 2);  // fails before any reader runs
  EXPECT_EQ(g_events, (std::vector<std::string>{"status:Loading ...:10", "done"}));
  g_events.clear();
  // The .png name is enough to recognise the format, so the load starts and then fails on the
  // missing file.
  f.Load(Path("missing.png").c_str());
  EXPECT_EQ(g_events, (std::vector<std::string>{"status:Loading ...:10", "done"}));
  g_events.clear();
  f.Load(Touch("unknown.xyz").c_str());
  EXPECT_TRUE(g_events.empty()) << "an unrecognised file starts nothing";
  g_events.clear();
  ASSERT_EQ(f.Load(png.c_str()), 1);
  // GIF has no writer, yet the refused save still reports a start and an end.
  EXPECT_EQ(f.Save(Path("out.gif").c_str()), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"status:Loading ...:10", "done", "status:Saving ...:10", "done"}));
}

TEST_F(ImageFileIo, PlaceholdersForVectorFormats) {
  // The file holds a single "x" and still loads, so the placeholder's size does not come from the
  // content.
  const std::string cgm = Touch("drawing.cgm");
  ImageFile f;
  ASSERT_EQ(f.Load(cgm.c_str()), 1);
  ImagePtr* p = f.GetImage();
  EXPECT_EQ(p->size[0], 10000);
  EXPECT_EQ(p->size[1], 10000);
  EXPECT_EQ(p->layout, kImageLayoutNoPixels);
  EXPECT_EQ(p->bitsPerPixel, 0);
  EXPECT_EQ(p->pixels, nullptr);
  EXPECT_EQ(image_get_last_format(), kFormatCGM);
  // The content does not matter, but the file must exist for a load.
  EXPECT_EQ(f.Load(Path("missing.cgm").c_str()), 0);

  // A placeholder has nothing to write.
  ASSERT_EQ(f.Load(cgm.c_str()), 1);
  Recorder rec;
  EXPECT_EQ(f.Save(Path("out.png").c_str(), kFormatPNG), 0);
  EXPECT_EQ(rec.err, "Bad image parameters for file: " + Path("out.png") + "\n");

  int32_t format = 0, size[2] = {0, 0}, layout = 0;
  // Starting at 99 shows that the zeros checked below were really stored by the call.
  uint16_t bits = 99;
  uint64_t bytes = 99;
  // Unlike Load, GetInfo answers for this format without the file being there, from the name
  // alone.
  ASSERT_TRUE(ImageFile::GetInfo(Path("never-opened.cgm").c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_EQ(format, kFormatCGM);
  EXPECT_EQ(size[0], 10000);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(layout, kImageLayoutNoPixels);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(ImageFileIo, SaveRefusals) {
  Recorder rec;
  ImageFile empty;
  EXPECT_EQ(empty.Save(Path("a.png").c_str()), 0);
  EXPECT_EQ(rec.err, "No image to save for file: " + Path("a.png") + "\n");
  // The recorder appends, so its text is cleared before the next exact comparison.
  rec.err.clear();

  ImagePtr* picture = MakePicture(4, 3, 24, kImageLayoutBGR);
  // The bare pointer is still read after the save, which is valid as long as f is alive and holds
  // the picture.
  ImageFile f(picture);
  EXPECT_EQ(f.Save(Path("a.gif").c_str()), 0);
  EXPECT_EQ(rec.out, "Image file format unknown\n");
  EXPECT_EQ(picture->layout, kImageLayoutBGR) << "nothing is converted for a format without writer";
  EXPECT_EQ(rec.boxes, std::vector<std::string>{"QELImage: Save|'" + Path("a.gif") +
                                                "' not written: its format has no writer.\n"});
  rec.boxes.clear();
  rec.out.clear();
  EXPECT_EQ(f.Save(Path("a.cgm").c_str()), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "QELImage: CGM|CGM image output not supported.  Use annotation save.\n");
  // The output was cleared before the CGM save, so this exact match also shows that the CGM
  // refusal printed nothing there.
  EXPECT_EQ(f.Save(Path("a.xyz").c_str()), 0);
  EXPECT_EQ(rec.out, "Image file format unknown\n");

  // Pictures without pixels: a failed allocation and a zero size.
  const int32_t huge[2] = {70000, 70000};
  // 70000 x 70000 pixels of 3 bytes are 14,700,000,000 bytes, far more than a 32-bit count can
  // hold. The object is still created and marks the failure in allocFailed.
  ImagePtr* failed = new ImagePtr(huge, 24, kImageLayoutBGR, nullptr, true);
  ASSERT_TRUE(failed->allocFailed);
  ImageFile g(failed);
  rec.err.clear();
  EXPECT_EQ(g.Save(Path("b.png").c_str()), 0);
  EXPECT_EQ(rec.err, "Bad image parameters for file: " + Path("b.png") + "\n");
  ImageFile z(MakePicture(0, 5, 24, kImageLayoutBGR));
  EXPECT_EQ(z.Save(Path("c.png").c_str()), 0);
  struct stat st;
  EXPECT_NE(stat(Path("b.png").c_str(), &st), 0) << "no writer ran";
  EXPECT_NE(stat(Path("c.png").c_str(), &st), 0);
}

TEST_F(ImageFileIo, ReadOnlyFilesAreNotOverwritten) {
  const std::string path = Touch("locked.png", "keep me");
  // The mode has no write bit for anyone, which is what the refusal looks for.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  Recorder rec;
  ImageFile f(MakePicture(4, 3, 24, kImageLayoutBGR));
  EXPECT_EQ(f.Save(path.c_str()), 0);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "Image|File has a Read Only attribute and can not be overwritten.");
  EXPECT_EQ(rec.types[0] & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(rec.err, "File has a Read Only attribute and can not be overwritten." + path + "\n");
  EXPECT_EQ(ReadText(path), "keep me");

  EXPECT_FALSE(ImageFile::CheckWritable(path.c_str()));
  // CheckWritable shows the message box itself, so a caller need not report the refusal again.
  EXPECT_EQ(rec.boxes.size(), 2u);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);  // any write bit will do
  EXPECT_TRUE(ImageFile::CheckWritable(path.c_str()));
  // A missing file counts as writable, since otherwise no new file could be saved.
  EXPECT_TRUE(ImageFile::CheckWritable(Path("missing.png").c_str()));
  EXPECT_EQ(f.Save(path.c_str()), 1);
}

// The capture saves a B,G,R picture whose buffer the image does not own: the writer gets R,G,B
// in place, and the caller's buffer sees the exchange.
TEST_F(ImageFileIo, SaveOfACallersBuffer) {
  // Two pixels take 6 bytes and the row is padded to 8, so i * 8 is the start of row i. Just the
  // first pixel of each row is set.
  std::vector<BYTE> buffer(8 * 4, 0);  // 2 x 2 at 24 bits: rows of 8 bytes
  for (int i = 0; i < 2; ++i) {
    buffer[i * 8 + 0] = 1;  // B
    buffer[i * 8 + 1] = 2;  // G
    buffer[i * 8 + 2] = 3;  // R
  }
  const int32_t size[2] = {2, 2};
  ImagePtr* picture = new ImagePtr(size, 24, kImageLayoutBGR, buffer.data(), false);
  {
    ImageFile f(picture);
    ASSERT_EQ(f.Save(Path("capture.png").c_str(), kFormatPNG), 1);
    EXPECT_EQ(picture->layout, kImageLayoutRGB);
  }
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[2], 1);
  ImageFile back;
  // Flags 0 keep the file's R,G,B order, so byte 0 is the red value 3. A default load would swap
  // the channels back and hide a missing exchange.
  back.SetFlags(0);
  ASSERT_EQ(back.Load(Path("capture.png").c_str()), 1);
  EXPECT_EQ(back.GetImage()->pixels[0], 3);
  EXPECT_EQ(back.GetImage()->pixels[2], 1);
}

TEST_F(ImageFileIo, SaveConvertsFor32BitAndGreyPictures) {
  // A.B.G.R goes to the PNG writer as R,G,B,A (in place).
  ImagePtr* abgr = MakePicture(3, 2, 32, kImageLayoutABGR);
  // Copied first because the save reorders the picture's own bytes. The pattern starts 1, 14, 27,
  // 40 as A,B,G,R, so the saved pixel must be 40, 27, 14, 1.
  const std::vector<BYTE> before(abgr->pixels, abgr->pixels + 4);
  ImageFile f(abgr);
  ASSERT_EQ(f.Save(Path("abgr.png").c_str()), 1);
  EXPECT_EQ(abgr->layout, kImageLayoutRGBA);
  EXPECT_EQ(abgr->pixels[0], before[3]);
  ImageFile back;
  back.SetFlags(0);
  ASSERT_EQ(back.Load(Path("abgr.png").c_str()), 1);
  EXPECT_EQ(std::vector<BYTE>(back.GetImage()->pixels, back.GetImage()->pixels + 4),
            (std::vector<BYTE>{before[3], before[2], before[1], before[0]}));

  // An 8-bit picture without a layout yet is saved as grey.
  ImagePtr* grey = MakePicture(5, 2, 8, kImageLayoutNone);
  ImageFile g(grey);
  ASSERT_EQ(g.Save(Path("grey.png").c_str()), 1);
  EXPECT_EQ(grey->layout, kImageLayoutGrey);
  // A picture whose layout does not fit its depth cannot be converted: the save fails.
  ImagePtr* odd = MakePicture(5, 2, 24, kImageLayoutGrey);
  ImageFile o(odd);
  EXPECT_EQ(o.Save(Path("odd.png").c_str()), 0);
}

// GetInfo mixes two views: the depth is the file's, while the layout is the one a default load
// would give. A 32-bit PNG is therefore reported as 32 bits with B,G,R, although loading it by
// default yields 24 bits.
TEST_F(ImageFileIo, InfoAndPages) {
  struct Case {
    int32_t bits, layout;
    uint16_t reportedBits;
    int32_t reportedLayout;
  } cases[] = {
      {1, kImageLayoutGrey, 1, kImageLayoutGrey},
      {8, kImageLayoutGrey, 8, kImageLayoutGrey},
      {16, kImageLayoutGrey, 16, kImageLayoutGrey},
      {24, kImageLayoutRGB, 24, kImageLayoutBGR},  // the layout a default load delivers
      {32, kImageLayoutRGBA, 32, kImageLayoutBGR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Held p(MakePicture(10, 7, c.bits, c.layout));
    const std::string path = Path("info.png");
    ASSERT_EQ(PngCodec::Write(path.c_str(), p, CodecParams()), 1);
    int32_t format = 0, size[2] = {0, 0}, layout = 0;
    uint16_t bits = 0;
    uint64_t bytes = 0;
    ASSERT_TRUE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes));
    EXPECT_EQ(format, kFormatPNG);
    EXPECT_EQ(size[0], 10);
    EXPECT_EQ(size[1], 7);
    EXPECT_EQ(bits, c.reportedBits);
    EXPECT_EQ(layout, c.reportedLayout);
    const int32_t s[2] = {10, 7};
    // The size counts padded rows. At 24 bits, 10 pixels take 30 bytes, padded to 32, so 7 rows
    // make 224.
    EXPECT_EQ(bytes, static_cast<uint64_t>(image_row_bytes(s, c.bits)) * 7);
    EXPECT_FALSE(ImageFile::GetInfo(path.c_str(), &format, size, &bits, &layout, &bytes, 1)) << "no pages in PNG";
    EXPECT_EQ(ImageFile::GetPageCount(path.c_str()), 1);
  }
  int32_t format = 0, size[2] = {0, 0}, layout = 0;
  uint16_t bits = 0;
  uint64_t bytes = 0;
  // The format goes in as 0, so it has to be detected, and it stays 0 when that fails. Depth and
  // layout are overwritten even so, which means a caller must test the result before using them.
  EXPECT_FALSE(ImageFile::GetInfo(Touch("a.xyz").c_str(), &format, size, &bits, &layout, &bytes));
  EXPECT_EQ(format, 0);
  EXPECT_EQ(bits, 32) << "set before anything else";
  EXPECT_EQ(layout, kImageLayoutRGBA);
  format = kFormatSGI;  // a format without a header probe
  EXPECT_FALSE(ImageFile::GetInfo(Touch("a.rgb").c_str(), &format, size, &bits, &layout, &bytes));
  // An unknown or missing file also counts as one page, so a count of 1 does not show that the
  // file can be read.
  EXPECT_EQ(ImageFile::GetPageCount(Path("missing.xyz").c_str()), 1);
}

}  // namespace
