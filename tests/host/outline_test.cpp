// The outline generator's CGM: binary CGM structure read back element by element, the visible
// edges it holds, and the component as a module creates and drives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/cgmout.h"
#include "host/outlinegen.h"
#include "host/viewerhost.h"
#include "platform/tempfolder.h"
#include "support/qelcom.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

using hosttest::FileBytes;

int Int16(const std::vector<BYTE>& p, size_t at) { return static_cast<int16_t>(p[at] << 8 | p[at + 1]); }

TEST(CgmEncoder, ShortAndLongFormsAndPaddingReadBack) {
  CgmEncoder cgm;
  cgm.BeginMetafile("odd", "d");  // a 4-byte and a 2-byte string: no pad, then one pad byte
  std::vector<double> xy;
  for (int i = 0; i < 40000; ++i) xy.push_back(i % 1000);  // 80000 parameter bytes: three partitions
  cgm.Polyline(xy);
  cgm.Text(1, 2, "abc");  // 4 + 2 + 4 = 10 bytes
  cgm.EndMetafile();
  const std::vector<BYTE>& bytes = cgm.Bytes();
  EXPECT_EQ(bytes.size() % 2, 0u);
  // BEGIN METAFILE: class 0, id 1, 4 parameter bytes.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x24);
  std::vector<CgmElement> elements;
  std::string error;
  ASSERT_TRUE(ReadCgmElements(bytes, &elements, &error)) << error;
  ASSERT_GE(elements.size(), 6u);
  const CgmElement& line = elements[elements.size() - 3];
  EXPECT_EQ(line.elementClass, 4);
  EXPECT_EQ(line.id, 1);
  ASSERT_EQ(line.params.size(), 80000u);
  EXPECT_EQ(Int16(line.params, 2 * 999), 999);
  EXPECT_EQ(Int16(line.params, 79998), 39999 % 1000);
  const CgmElement& text = elements[elements.size() - 2];
  EXPECT_EQ(text.params.size(), 10u);
  EXPECT_EQ(std::string(text.params.begin() + 7, text.params.end()), "abc");

  // Cut anywhere inside an element, the reader refuses instead of running on.
  for (size_t cut : {size_t{1}, size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
    std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(ReadCgmElements(shorter, &elements, &error)) << "cut at " << cut;
  }
}

TEST(CgmEncoder, RealVdcIsFixedPointSixteenSixteen) {
  CgmEncoder cgm(true);
  cgm.BeginPicture("p");
  cgm.VdcExtent(-1.5, 0, 2.25, 100);
  std::vector<CgmElement> elements;
  std::string error;
  ASSERT_TRUE(ReadCgmElements(cgm.Bytes(), &elements, &error)) << error;
  const CgmElement& extent = elements.back();
  ASSERT_EQ(extent.params.size(), 16u);
  EXPECT_EQ(Int16(extent.params, 0), -2);  // -1.5 = -2 + 0.5
  EXPECT_EQ(extent.params[2] << 8 | extent.params[3], 0x8000);
  EXPECT_EQ(Int16(extent.params, 8), 2);
  EXPECT_EQ(extent.params[10] << 8 | extent.params[11], 0x4000);
}

class Outline : public ::testing::Test {
 protected:
  void SetUp() override {
    View3DState state;
    state.models = {"cube"};
    state.width = 200;
    state.height = 160;
    state.background = RGB(250, 240, 230);
    ASSERT_EQ(host.Open3DView(state, &view), S_OK);
  }
  ViewerHost host;
  ULONG view = 0;
};

TEST_F(Outline, CgmHoldsOnePictureOfTheVisibleEdgesOnly) {
  const std::vector<BYTE> bytes = OutlineCgm(*host.View(view));
  std::vector<CgmElement> e;
  std::string error;
  ASSERT_TRUE(ReadCgmElements(bytes, &e, &error)) << error;
  ASSERT_GE(e.size(), 8u);
  auto is = [](const CgmElement& x, int c, int i) { return x.elementClass == c && x.id == i; };
  EXPECT_TRUE(is(e.front(), 0, 1));  // BEGIN METAFILE
  EXPECT_TRUE(is(e[1], 1, 1));       // METAFILE VERSION 1
  EXPECT_EQ(Int16(e[1].params, 0), 1);
  EXPECT_TRUE(is(e.back(), 0, 2));         // END METAFILE
  EXPECT_TRUE(is(e[e.size() - 2], 0, 5));  // END PICTURE
  size_t extentAt = 0, bodyAt = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (is(e[i], 2, 6)) extentAt = i;
    if (is(e[i], 0, 4)) bodyAt = i;
  }
  ASSERT_GT(extentAt, 0u);
  ASSERT_GT(bodyAt, extentAt);
  EXPECT_EQ(Int16(e[extentAt].params, 4), 200);
  EXPECT_EQ(Int16(e[extentAt].params, 6), 160);

  // The default camera sees three faces of the cube: 9 of its 12 edges. The three hidden ones
  // meet at the far corner, which projects inside the silhouette; no visible line reaches it.
  // Projection as the views use it: yaw 30, pitch 20, scale fitting the bounding sphere.
  const double pi = 3.14159265358979323846, yaw = 30 * pi / 180, pitch = 20 * pi / 180;
  const double scale = 160 / (2 * std::sqrt(3.0));
  double farX = 0, farY = 0, nearX = 0, nearY = 0, farZ = 1e9, nearZ = -1e9;
  for (int i = 0; i < 8; ++i) {
    const double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    const double x1 = std::cos(yaw) * x - std::sin(yaw) * z, z1 = std::sin(yaw) * x + std::cos(yaw) * z;
    const double y2 = std::cos(pitch) * y + std::sin(pitch) * z1, z2 = -std::sin(pitch) * y + std::cos(pitch) * z1;
    const double sx = 100 + scale * x1, sy = 80 + scale * y2;  // y up, as in the CGM
    if (z2 < farZ) farZ = z2, farX = sx, farY = sy;
    if (z2 > nearZ) nearZ = z2, nearX = sx, nearY = sy;
  }
  int lines = 0, atNear = 0;
  for (const CgmElement& x : e) {
    if (!is(x, 4, 1)) continue;
    ++lines;
    ASSERT_EQ(x.params.size() % 4, 0u);
    for (size_t k = 0; k + 3 < x.params.size(); k += 4) {
      const int px = Int16(x.params, k), py = Int16(x.params, k + 2);
      EXPECT_GE(px, 0);
      EXPECT_LE(px, 200);
      EXPECT_GE(py, 0);
      EXPECT_LE(py, 160);
      EXPECT_GT(std::hypot(px - farX, py - farY), 6.0) << "a hidden edge was drawn";
      atNear += std::hypot(px - nearX, py - nearY) < 3.0;
    }
  }
  EXPECT_GE(lines, 9);
  EXPECT_GE(atNear, 3);  // the three edges at the near corner are there
}

TEST_F(Outline, GeneratorWritesTheFileAsTheModuleAsksForIt) {
  qel::ComPtr<IOutlineGenerator> generator;
  ASSERT_EQ(QELCoCreateInstance(CLSID_OutlineGenerator, nullptr, CLSCTX_INPROC_SERVER, IID_IOutlineGenerator,
                                generator.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::TempFolder scratch("qel-outline");
  ASSERT_TRUE(scratch.Made());
  const std::string folder = scratch.Dir();
  const std::string path = folder + "/outline.cgm";
  EXPECT_EQ(generator->WriteCGM(path.c_str()), E_UNEXPECTED);  // before Init
  EXPECT_EQ(generator->Init(view, nullptr, 0), E_POINTER);
  EXPECT_EQ(generator->Init(12345, host.Broker(), 0), E_HANDLE);
  ASSERT_EQ(generator->Init(view, host.Broker(), 0), S_OK);
  ASSERT_EQ(generator->WriteCGM(path.c_str()), S_OK);
  const std::vector<BYTE> written = FileBytes(path);
  EXPECT_EQ(written, OutlineCgm(*host.View(view)));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A file that cannot be written keeps the one there; the failure is reported.
  EXPECT_EQ(generator->WriteCGM((std::string(folder) + "/none/outline.cgm").c_str()), STG_E_CANTSAVE);
  EXPECT_EQ(FileBytes(path), written);

  // A view of nothing is declined.
  ULONG empty = 0;
  ASSERT_EQ(host.Open3DView(std::vector<std::string>{}, &empty), S_OK);
  EXPECT_EQ(generator->Init(empty, host.Broker(), 0), S_FALSE);
  EXPECT_EQ(generator->WriteCGM(path.c_str()), E_UNEXPECTED);
  EXPECT_EQ(host.Diagnostics().CallCount("IOutlineGenerator::Init"), 4u);

  // LibreOffice imports binary CGM; when it is installed our file must convert.
  if (std::system("command -v soffice > /dev/null 2>&1") == 0) {
    const std::string convert = "cd '" + std::string(folder) + "' && HOME='" + folder +
                                "' soffice --headless --convert-to pdf outline.cgm > /dev/null 2>&1";
    EXPECT_EQ(std::system(convert.c_str()), 0);
    struct stat pdf {};
    EXPECT_EQ(stat((std::string(folder) + "/outline.pdf").c_str(), &pdf), 0);
  }
}

}  // namespace
