// Capture commands 196 and 197 against the stand-in host: what the annotation on the palette
// holds, the view's background colour and toggle around the grab, the PNG against the host's own
// pixels, web mode and the one reconcile connection attempt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imagelib/imagefile.h"
#include "tests/module/capture_hostfixture.h"

namespace capturetest {
namespace {

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The view's pixels as the host grabs them: bottom row first, B,G,R, rows padded to 4 bytes.
std::vector<BYTE> HostPixels(vhost::View3D* view, LONG* width, LONG* height) {
  BYTE* pixels = nullptr;
  ULONG count = 0;
  if (FAILED(view->GrabImage(VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_BGR24, &pixels, &count, width,
                             height)))
    return {};
  std::vector<BYTE> out(pixels, pixels + count);
  CoTaskMemFree(pixels);
  return out;
}

// Top row first, R,G,B, unpadded: the order a PNG decoder hands out.
std::vector<BYTE> TopDownRgb(const std::vector<BYTE>& grab, LONG width, LONG height) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<BYTE> out;
  for (LONG y = height - 1; y >= 0; --y)
    for (LONG x = 0; x < width; ++x) {
      const BYTE* p = grab.data() + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  return out;
}

TEST(CaptureView, CurrentViewFillsTheAnnotationAndAddsItToThePalette) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Bracket.prt", "Bolt.prt"}, RGB(255, 255, 255), 120, 90);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  EXPECT_TRUE(host.Shown().empty());
  ASSERT_EQ(host.PaletteCount(), 1u);
  qel::ComPtr<IAnnObj> annotation = host.Annotation(0);
  ASSERT_TRUE(annotation);

  // The image is exactly the bytes of "capture.png", owner-only, with the grab's size.
  INT width = 0, height = 0;
  const std::vector<BYTE> bitmap = Bitmap(annotation.Get(), &width, &height);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 90);
  const std::string png = host.TempPath("capture.png");
  EXPECT_EQ(bitmap, FileBytes(png));
  struct stat st {};
  ASSERT_EQ(lstat(png.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The session data is the host's for that view; the models come in the view's order.
  std::vector<BYTE> expected = vhost::SerializeViewSession(host.Host().View(view)->State());
  EXPECT_EQ(SessionData(annotation.Get()), expected);
  INT models = 0;
  ASSERT_EQ(annotation->GetModelCount(&models), S_OK);
  EXPECT_EQ(models, 2);
  char16_t name[64] = {};
  ULONG room = 64;
  ASSERT_EQ(annotation->GetBaseModelName(&room, name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Bracket.prt");
  EXPECT_EQ(BackgroundOf(annotation.Get()), RGB(255, 255, 255));

  qel::ComPtr<ILaunchObj> launch;
  ASSERT_EQ(qel::QueryFace(annotation.Get(), &launch), S_OK);
  CLSID launchClass{};
  ASSERT_EQ(launch->GetLaunchClass(&launchClass), S_OK);
  EXPECT_EQ(launchClass, CLSID_View3DLauncher);

  // The icon: the 64 x 64 grab, in full.
  qel::ComPtr<IPaletteObj> entry;
  ASSERT_EQ(qel::QueryFace(annotation.Get(), &entry), S_OK);
  std::vector<BYTE> icon(PALETTE_ICON_MAX);
  ULONG iconSize = PALETTE_ICON_MAX;
  ASSERT_EQ(entry->GetIconBitmap(icon.data(), &iconSize), S_OK);
  EXPECT_EQ(iconSize, 64u * 64u * 3u);
  auto grabs = host.Calls("IView3DImageSource::GrabImage");
  ASSERT_EQ(grabs.size(), 2u);
  EXPECT_EQ(grabs[0].detail, "-1x-1 format 3");
  EXPECT_EQ(grabs[1].detail, "64x64 format 2");

  // The viewer session hears its message before the data is read.
  ASSERT_GE(host.Calls("ViewingSession::Notify").size(), 1u);
  EXPECT_EQ(host.Calls("ViewingSession::Notify").back().detail, "31 len 4");
  annotation.Reset();
  entry.Reset();
  launch.Reset();
  EXPECT_EQ(host.Finish(), "");
}

// The capture colour: the preference when matching is on, else the view's own; the view is set
// to it only when it differs, and always set back.
struct ColourCase {
  const char* name;
  BOOL match;
  COLORREF preference;
  COLORREF view;
  COLORREF stored;
  size_t colourSets;  // SetBackgroundColor calls: change and restore for the grab and the icon
};

class CaptureColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(CaptureColourTest, CapturesInTheRightColourAndPutsTheViewBack) {
  const ColourCase& c = GetParam();
  CaptureHost host(c.match, c.preference);
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Cube"}, c.view, 33, 17);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  qel::ComPtr<IAnnObj> annotation = host.Annotation(0);
  EXPECT_EQ(BackgroundOf(annotation.Get()), c.stored);
  EXPECT_EQ(host.Calls("IView3DControl::SetBackgroundColor").size(), c.colourSets);
  EXPECT_EQ(host.Host().View(view)->State().background, c.view);

  // The picture was grabbed in the stored colour: its first pixel says so.
  INT width = 0, height = 0;
  std::vector<BYTE> png = Bitmap(annotation.Get(), &width, &height);
  const std::string copy = host.TempPath("check.png");
  FILE* f = std::fopen(copy.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  ImageFile decoded;
  ASSERT_EQ(decoded.Load(copy.c_str(), kFormatPNG), 1);
  const BYTE* p = decoded.GetImage()->pixels;
  EXPECT_EQ(RGB(p[2], p[1], p[0]), c.stored);
  annotation.Reset();
  EXPECT_EQ(host.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CaptureColours, CaptureColourTest,
    ::testing::Values(ColourCase{"MatchOnViewDiffers", TRUE, RGB(10, 20, 30), RGB(200, 100, 50), RGB(10, 20, 30), 4},
                      ColourCase{"MatchOnViewAlreadyThere", TRUE, RGB(10, 20, 30), RGB(10, 20, 30), RGB(10, 20, 30), 0},
                      ColourCase{"MatchOffViewDiffers", FALSE, RGB(10, 20, 30), RGB(200, 100, 50), RGB(200, 100, 50),
                                 0},
                      ColourCase{"MatchOffViewSame", FALSE, RGB(10, 20, 30), RGB(10, 20, 30), RGB(10, 20, 30), 0}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(CaptureView, TheToggleIsOffForTheGrabOnlyAndLeftAloneWhenOff) {
  for (BOOL on : {TRUE, FALSE}) {
    SCOPED_TRACE(on ? "toggle on" : "toggle off");
    CaptureHost host;
    ASSERT_EQ(host.Start(), S_OK);
    const ULONG view = host.OpenView({"Cube"});
    host.Host().View(view)->State().toggle = on;
    host.Diagnostics().ClearCalls();
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    EXPECT_EQ(host.PaletteCount(), 1u);
    EXPECT_EQ(host.Host().View(view)->State().toggle, on);
    // In call order: off, the picture's grab, on again; nothing at all for a toggle that is off.
    std::vector<std::string> sequence;
    for (const vhost::CallRecord& call : host.Diagnostics().Calls())
      if (call.method == "IView3DControl::SetViewToggle" || call.method == "IView3DImageSource::GrabImage")
        sequence.push_back(call.method + " " + call.detail);
    std::vector<std::string> expected;
    if (on) expected.push_back("IView3DControl::SetViewToggle 0");
    expected.push_back("IView3DImageSource::GrabImage -1x-1 format 3");
    if (on) expected.push_back("IView3DControl::SetViewToggle 1");
    expected.push_back("IView3DImageSource::GrabImage 64x64 format 2");
    EXPECT_EQ(sequence, expected);
    EXPECT_EQ(host.Finish(), "");
  }
}

// An odd width pads every row of the grab; the PNG must carry the pixels without the padding and
// decode back to exactly the host's rows.
TEST(CaptureView, OddWidthViewDecodesBackToTheHostsPixels) {
  CaptureHost host(FALSE);  // grabbed in the view's own colour
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Cube", "Sphere"}, RGB(40, 80, 120), 37, 23);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  LONG width = 0, height = 0;
  const std::vector<BYTE> grab = HostPixels(host.Host().View(view), &width, &height);
  ASSERT_EQ(width, 37);
  ASSERT_EQ(height, 23);

  const std::string png = host.TempPath("capture.png");
  ImageFile decoded;
  ASSERT_EQ(decoded.Load(png.c_str(), kFormatPNG), 1);
  ImagePtr* picture = decoded.GetImage();
  ASSERT_EQ(picture->size[0], 37);
  ASSERT_EQ(picture->size[1], 23);
  ASSERT_EQ(picture->layout, kImageLayoutBGR);
  EXPECT_EQ(std::vector<BYTE>(picture->pixels, picture->pixels + grab.size()), grab);

  EXPECT_EQ(host.Finish(), "");
}

// The same capture read by outside tools: Pillow's pixels and pngcheck's verdict.
TEST(CaptureOutsideTools, TheCapturedPngOpensInPillowAndPngcheck) {
  const bool pillow =
      access("/usr/bin/python3", X_OK) == 0 && std::system("/usr/bin/python3 -c 'import PIL' > /dev/null 2>&1") == 0;
  const bool pngcheck = access("/usr/bin/pngcheck", X_OK) == 0;
  if (!pillow && !pngcheck) GTEST_SKIP() << "neither Pillow nor pngcheck is installed";
  CaptureHost host(FALSE);
  ASSERT_EQ(host.Start(), S_OK);
  const ULONG view = host.OpenView({"Cube", "Sphere"}, RGB(40, 80, 120), 37, 23);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  LONG width = 0, height = 0;
  const std::vector<BYTE> grab = HostPixels(host.Host().View(view), &width, &height);
  const std::vector<BYTE> expected = TopDownRgb(grab, width, height);
  const std::string png = host.TempPath("capture.png");
  if (pillow) {
    const std::string raw = host.TempPath("pillow.rgb");
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "assert im.mode == 'RGB' and im.size == (37, 23); open(sys.argv[2], 'wb').write(im.tobytes())\" " +
        png + " " + raw;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(FileBytes(raw), expected);
  }
  if (pngcheck) {
    EXPECT_EQ(std::system(("/usr/bin/pngcheck -q " + png).c_str()), 0);
  }
  EXPECT_EQ(host.Finish(), "");
}

// A second capture writes the temporary file again and adds a second entry; the view's models
// for each entry are its own.
TEST(CaptureView, EachCaptureAddsItsOwnEntry) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({"Cube"}, RGB(255, 255, 255), 20, 10);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  host.OpenView({"Sphere", "Cone", "Bolt"}, RGB(255, 255, 255), 30, 12);
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.PaletteCount(), 2u);
  INT first = 0, second = 0, width = 0, height = 0;
  host.Annotation(0)->GetModelCount(&first);
  host.Annotation(1)->GetModelCount(&second);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(Bitmap(host.Annotation(1).Get(), &width, &height), FileBytes(host.TempPath("capture.png")));
  EXPECT_EQ(width, 30);
  EXPECT_NE(Bitmap(host.Annotation(0).Get()), Bitmap(host.Annotation(1).Get()));
  EXPECT_EQ(host.Finish(), "");
}

TEST(CaptureView, AViewWithoutModelsStillCaptures) {
  CaptureHost host;
  ASSERT_EQ(host.Start(), S_OK);
  host.OpenView({});
  ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  INT models = -1;
  host.Annotation(0)->GetModelCount(&models);
  EXPECT_EQ(models, 0);
  EXPECT_EQ(host.Finish(), "");
}

size_t ReconcileLookups(CaptureHost& host) {
  size_t n = 0;
  for (const vhost::CallRecord& call : host.Calls("IXRObjectBroker::EnumRunningObjectsByClass"))
    n += call.detail == vhost::GuidText(CLSID_ReconcileModuleMgr);
  return n;
}

// The first capture asks for the reconcile module manager once and no capture after it asks
// again; in web mode nothing ever asks.
TEST(CaptureView, TheReconcileManagerIsAskedForAtMostOnceAndNeverInWebMode) {
  for (bool web : {false, true}) {
    SCOPED_TRACE(web ? "web mode" : "normal");
    ScopedVariable orlnet("ORLNET", web ? std::optional<std::string>("yes") : std::nullopt);
    CaptureHost host;
    ASSERT_EQ(host.Start(), S_OK);
    host.OpenView({"Cube"});
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    EXPECT_EQ(host.PaletteCount(), 2u);
    EXPECT_TRUE(host.Shown().empty());
    EXPECT_EQ(ReconcileLookups(host), web ? 0u : 1u);
    EXPECT_EQ(host.Finish(), "");
  }
}

}  // namespace
}  // namespace capturetest
