// Our CGM files against LibreOffice's CGM import: converted to PDF by soffice and rendered by
// pdftoppm, the drawing's lines must lie where the host's rasteriser puts them. Slow (seconds per
// file), so these run only from their own CTest entry (label "outside"), which sets
// QEL_OUTSIDE_TOOLS=1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/cgmout.h"
#include "host/cgmraster.h"
#include "host/outlinegen.h"
#include "host/viewerhost.h"
#include "support/qelcom.h"

using namespace vhost;

namespace {

struct Grey {
  int width = 0, height = 0;
  std::vector<BYTE> pixels;
  bool Dark(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] < 128; }
};

// pdftoppm's grey PGM output (P5, 8 bits).
bool ReadPgm(const std::string& path, Grey* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> out->width >> out->height >> maxValue;
  in.get();
  if (magic != "P5" || maxValue != 255 || out->width <= 0 || out->height <= 0) return false;
  out->pixels.resize(size_t(out->width) * size_t(out->height));
  in.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
  return bool(in);
}

// The file as LibreOffice draws it, the page rendered at 72 dots per inch.
bool ThroughLibreOffice(const std::string& folder, const std::string& name, Grey* page, std::string* why) {
  const std::string run = "cd '" + folder + "' && HOME='" + folder + "' soffice --headless --convert-to pdf '" + name +
                          ".cgm' > soffice.log 2>&1 && pdftoppm -r 72 -gray -singlefile '" + name + ".pdf' '" + name +
                          "' > pdftoppm.log 2>&1";
  if (std::system(run.c_str()) != 0) {
    *why = "conversion failed: " + run;
    return false;
  }
  if (!ReadPgm(folder + "/" + name + ".pgm", page)) {
    *why = "no page from pdftoppm";
    return false;
  }
  return true;
}

// The bounding box of the dark pixels, and the columns and rows where at least `run` of them lie.
struct Ink {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};
template <class Dark>
Ink InkOf(int width, int height, Dark dark) {
  Ink ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (dark(x, y))
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x), ink.top = std::min(ink.top, y),
        ink.bottom = std::max(ink.bottom, y);
  return ink;
}

class CgmOutside : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* on = std::getenv("QEL_OUTSIDE_TOOLS");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "run through the \"outside\" CTest entry";
    if (std::system("command -v soffice > /dev/null 2>&1 && command -v pdftoppm > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    ASSERT_NE(mkdtemp(folder), nullptr);
  }
  void TearDown() override {
    if (folder[sizeof folder - 2] != 'X' && !std::getenv("QEL_KEEP_OUTSIDE"))
      std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  }

  ViewerHost host;
  char folder[32] = "/tmp/qel-cgmoutside-XXXXXX";
};

TEST_F(CgmOutside, TheWritersLinesLieWhereOurRasteriserPutsThem) {
  qel::ComPtr<ICGMWriter> writer;
  ASSERT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                writer.ReleaseAndGetVoidAddress()),
            S_OK);
  const std::string path = std::string(folder) + "/writer.cgm";
  ASSERT_EQ(writer->Open(path.c_str()), S_OK);
  ASSERT_EQ(writer->SetExtents(0, 400, 200, 0), S_OK);
  ULONG picture = 0, group = 0;
  ASSERT_EQ(writer->BeginPicture(&picture), S_OK);
  CGMPenRecord pen{};
  pen.lineWidth = 2;
  ASSERT_EQ(writer->SetLineAttributes(CGM_PEN_RECORD_SIZE, &pen), S_OK);
  // A frame from (40, 20) to (360, 180) and a cross line, y growing upwards.
  const double fx[5] = {40, 360, 360, 40, 40}, fy[5] = {20, 20, 180, 180, 20};
  ASSERT_EQ(writer->DrawPolyline(&group, 5, fx, fy), S_OK);
  const double cx[2] = {100, 300}, cy[2] = {150, 150};
  ASSERT_EQ(writer->DrawPolyline(&group, 2, cx, cy), S_OK);
  ASSERT_EQ(writer->Close(), S_OK);

  Grey page;
  std::string why;
  ASSERT_TRUE(ThroughLibreOffice(folder, "writer", &page, &why)) << why;
  const Ink theirs = InkOf(page.width, page.height, [&](int x, int y) { return page.Dark(x, y); });
  ASSERT_GE(theirs.right, 0) << "LibreOffice drew nothing";
  // Ours, drawn into the rectangle LibreOffice gave the drawing: the frame's box.
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<BYTE> pixels(size_t(page.width) * size_t(page.height) * 3, 0xFF);
  RasterTarget target{pixels.data(), page.width, page.height, 3 * page.width, true};
  const double unit = (theirs.right - theirs.left) / 320.0;  // pixels per drawing unit
  const RECT rect{static_cast<LONG>(std::lround(theirs.left - 40 * unit)),
                  static_cast<LONG>(std::lround(theirs.top - 20 * unit)),
                  static_cast<LONG>(std::lround(theirs.left + 360 * unit)),
                  static_cast<LONG>(std::lround(theirs.top + 180 * unit))};
  ASSERT_TRUE(DrawCgm(bytes, target, rect, &why)) << why;
  const Ink ours = InkOf(page.width, page.height,
                         [&](int x, int y) { return pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 3] < 128; });
  EXPECT_NEAR(ours.left, theirs.left, 2);
  EXPECT_NEAR(ours.right, theirs.right, 2);
  EXPECT_NEAR(ours.top, theirs.top, 2);
  EXPECT_NEAR(ours.bottom, theirs.bottom, 2);
  // The cross line: its row and its ends agree.
  const int row = static_cast<int>(std::lround(rect.top + 50 * unit));
  auto runAt = [&](auto dark) {
    int from = -1, to = -1;
    for (int x = theirs.left + 4; x < theirs.right - 4; ++x)
      for (int dy = -2; dy <= 2; ++dy)
        if (dark(x, row + dy)) {
          if (from < 0) from = x;
          to = x;
        }
    return std::make_pair(from, to);
  };
  const auto theirLine = runAt([&](int x, int y) { return page.Dark(x, y); });
  const auto ourLine =
      runAt([&](int x, int y) { return pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 3] < 128; });
  EXPECT_NEAR(theirLine.first, ourLine.first, 2);
  EXPECT_NEAR(theirLine.second, ourLine.second, 2);
}

// LibreOffice fits the picture's width to its page, top aligned; drawn by us into that rectangle,
// every edge of ours must have one of theirs close by, and the other way round.
TEST_F(CgmOutside, TheOutlineGeneratorsEdgesLieWhereOurRasteriserPutsThem) {
  View3DState state;
  state.models = {"cube"};
  state.width = 400;
  state.height = 224;  // about the page's proportions, so that all of it is on the page
  state.background = RGB(200, 220, 255);
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView(state, &view), S_OK);
  const std::vector<BYTE> bytes = OutlineCgm(*host.View(view));
  ASSERT_TRUE(WriteFileReplacing(std::string(folder) + "/generator.cgm", bytes));
  Grey page;
  std::string why;
  ASSERT_TRUE(ThroughLibreOffice(folder, "generator", &page, &why)) << why;
  std::vector<BYTE> pixels(size_t(page.width) * size_t(page.height) * 3, 0xFF);
  RasterTarget target{pixels.data(), page.width, page.height, 3 * page.width, true};
  const RECT rect{0, 0, page.width, static_cast<LONG>(std::lround(224.0 * page.width / 400.0))};
  ASSERT_LE(rect.bottom, page.height);
  ASSERT_TRUE(DrawCgm(bytes, target, rect, &why)) << why;
  auto ourEdge = [&](int x, int y) {
    const BYTE* p = &pixels[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
    return RGB(p[2], p[1], p[0]) != RGB(200, 220, 255);
  };
  auto theirEdge = [&](int x, int y) { return page.pixels[size_t(y) * size_t(page.width) + size_t(x)] < 170; };
  auto near = [&](auto edge, int x, int y) {
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < page.width && v < page.height && edge(u, v)) return true;
      }
    return false;
  };
  int ours = 0, matched = 0, theirs = 0, theirsMatched = 0;
  for (int y = rect.top + 2; y < rect.bottom - 2; ++y)
    for (int x = rect.left + 2; x < rect.right - 2; ++x) {
      if (ourEdge(x, y)) ++ours, matched += near(theirEdge, x, y);
      if (theirEdge(x, y)) ++theirs, theirsMatched += near(ourEdge, x, y);
    }
  ASSERT_GT(ours, 200);
  ASSERT_GT(theirs, 200);
  EXPECT_GE(matched, ours * 97 / 100);
  EXPECT_GE(theirsMatched, theirs * 97 / 100);
}

}  // namespace
