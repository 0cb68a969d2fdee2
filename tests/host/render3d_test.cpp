// The 3D views' pixels: the z-buffer renderer, the built-in solids and OBJ models, and what
// GrabImage hands out (formats, sizes, row order and padding, the toggle's overlay).
#include "host/render3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/objmodel.h"
#include "host/viewerhost.h"
#include "platform/bstr.h"
#include "platform/tempfolder.h"

using namespace vhost;

namespace {

constexpr COLORREF kBackground = RGB(10, 20, 30);
constexpr COLORREF kCubeColour = RGB(200, 40, 40);  // what the name "cube" is drawn in

// The B,G,R bytes at column x of buffer row r (row 0 is the bottom row).
COLORREF PixelAt(const BYTE* pixels, uint32_t stride, LONG x, LONG r) {
  const BYTE* p = pixels + static_cast<size_t>(r) * stride + 3 * static_cast<size_t>(x);
  return RGB(p[2], p[1], p[0]);
}

Camera HeadOn() {
  Camera c;
  c.yaw = 0;
  c.pitch = 0;
  return c;
}

TEST(Render3D, CubeHeadOnFillsItsSquareInItsColourOnTheBackground) {
  // 65 pixels make 195 bytes a row, padded to 196. The cube's bounding sphere (radius sqrt 3)
  // fits the 48 rows, so the front face is 2 * 24 / sqrt 3 = 27.7 pixels wide. panY = 1 moves
  // the picture up by half that: the face spans rows -3.7 to 24.0 counted from the top.
  Camera camera = HeadOn();
  camera.panY = 1.0;
  Frame frame;
  ASSERT_TRUE(RenderScene(BuildScene({"cube"}), camera, 65, 48, kBackground, false, &frame));
  ASSERT_EQ(frame.stride, 196u);
  ASSERT_EQ(frame.pixels.size(), 196u * 48u);
  const BYTE* p = frame.pixels.data();
  // Rows are stored bottom first: top rows (cube) at the end of the buffer.
  EXPECT_EQ(PixelAt(p, 196, 32, 47 - 2), kCubeColour);        // top-down row 2, inside
  EXPECT_EQ(PixelAt(p, 196, 32, 47 - 20), kCubeColour);       // top-down row 20, inside
  EXPECT_EQ(PixelAt(p, 196, 32, 47 - 30), kBackground);       // below the face
  EXPECT_EQ(PixelAt(p, 196, 32, 0), kBackground);             // bottom row
  EXPECT_EQ(PixelAt(p, 196, 32 + 16, 47 - 10), kBackground);  // right of the face (half width 13.9)
  EXPECT_EQ(PixelAt(p, 196, 32 - 12, 47 - 10), kCubeColour);
  EXPECT_EQ(PixelAt(p, 196, 64, 47), kBackground);  // last pixel of the top row
  // The padding byte of every row is left zero.
  for (LONG r = 0; r < 48; ++r) EXPECT_EQ(p[r * 196 + 195], 0) << "row " << r;
}

TEST(Render3D, NearerModelHidesTheOtherWhateverTheOrder) {
  // Seen from the +x side (yaw 90) the second model (placed 3 units further along x) is in
  // front of the first and covers the centre of the picture.
  Camera camera;
  camera.yaw = 90;
  camera.pitch = 0;
  for (bool cubeFirst : {true, false}) {
    const std::vector<std::string> models =
        cubeFirst ? std::vector<std::string>{"cube", "sphere"} : std::vector<std::string>{"sphere", "cube"};
    Frame frame;
    ASSERT_TRUE(RenderScene(BuildScene(models), camera, 41, 41, kBackground, false, &frame));
    const BYTE* centre = frame.At(20, 20);
    const bool sphereInFront = centre[0] > centre[2];  // blue over red
    EXPECT_EQ(sphereInFront, cubeFirst) << "cube first: " << cubeFirst;
  }
}

TEST(Render3D, SidesTurnedAwayAreDarkerThanTheFaceTowardsTheViewer) {
  Frame frame;
  ASSERT_TRUE(RenderScene(BuildScene({"cube"}), Camera{}, 101, 101, kBackground, false, &frame));
  // The default camera sees three faces; none is brighter than the cube's own colour, and at
  // least two shades of it are present.
  std::vector<COLORREF> shades;
  for (LONG y = 0; y < 101; ++y)
    for (LONG x = 0; x < 101; ++x) {
      const BYTE* p = frame.At(x, y);
      const COLORREF c = RGB(p[2], p[1], p[0]);
      if (c == kBackground) continue;
      EXPECT_LE(p[2], 200);
      if (std::find(shades.begin(), shades.end(), c) == shades.end()) shades.push_back(c);
    }
  EXPECT_GE(shades.size(), 2u);
}

TEST(Render3D, RefusesSizesThatAreNotPositiveOrTooLarge) {
  Frame frame;
  const auto scene = BuildScene({"cube"});
  for (auto [w, h] : {std::pair<LONG, LONG>{0, 10}, {10, 0}, {-1, 5}, {20000, 10}}) {
    EXPECT_FALSE(RenderScene(scene, Camera{}, w, h, kBackground, false, &frame)) << w << "x" << h;
  }
  EXPECT_EQ(FrameBytes(1, 1), 4u);
  EXPECT_EQ(FrameBytes(5001, 3), 15004u * 3u);
  EXPECT_EQ(FrameBytes(0x7FFFFFFF, 0x7FFFFFFF), 0u);  // does not fit 32 bits
}

TEST(Render3D, ModelNamesPickSolidsAndColoursStably) {
  EXPECT_EQ(SolidForName("Big CUBE.prt"), SolidKind::Cube);
  EXPECT_EQ(SolidForName("shaft-cyl"), SolidKind::Cylinder);
  EXPECT_EQ(SolidForName("ball.prt"), SolidKind::Sphere);
  EXPECT_EQ(SolidForName("Bracket.prt"), SolidForName("Bracket.prt"));
  EXPECT_EQ(ColourForName("Bracket.prt"), ColourForName("Bracket.prt"));
  EXPECT_TRUE(IsModelPath("/data/part.obj"));
  EXPECT_TRUE(IsModelPath("part.OBJ"));
  EXPECT_FALSE(IsModelPath("Bracket.prt"));
  for (SolidKind k : {SolidKind::Cube, SolidKind::Cylinder, SolidKind::Cone, SolidKind::Sphere, SolidKind::Wedge}) {
    Mesh m = MakeSolid(k);
    ASSERT_FALSE(m.triangles.empty());
    for (uint32_t i : m.triangles) ASSERT_LT(i, m.vertices.size());
  }
}

// --- OBJ ---------------------------------------------------------------------------------------

TEST(ObjModel, ReadsFacesInEveryCornerFormAndFansPolygons) {
  const char* text =
      "# a quad and a triangle\n"
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 1.0\n"
      "vt 0 0\nvn 0 0 1\n"
      "g side\nusemtl red\n"
      "f 1/1/1 2/1/1 3//1 4\r\n"
      "f -1 -2 -3\n";
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(ParseObj(text, &mesh, &error)) << error;
  EXPECT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
}

TEST(ObjModel, RefusesMalformedFacesAndNumbers) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "index 0"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "index past the vertices"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n", "negative index past the start"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "two corners"},
      {"v 0 zero 0\n", "bad number"},
      {"v 0 0\n", "missing coordinate"},
      {"v 1e999 0 0\n", "infinite coordinate"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n", "huge index"},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    mesh.vertices.push_back({9, 9, 9});
    std::string error;
    EXPECT_FALSE(ParseObj(c.text, &mesh, &error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
    EXPECT_EQ(mesh.vertices.size(), 1u) << c.why << ": a refused file leaves the mesh alone";
  }
}

TEST(ObjModel, ViewOfAnObjFileRendersItAndAMissingFileShowsNothing) {
  qel::TempFolder folder("qel-obj");
  ASSERT_TRUE(folder.Made());
  const std::string path = folder.File("plate.obj");
  {
    std::ofstream out(path);
    out << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n";
  }
  ViewerHost host;
  View3DState state;
  state.models = {path};
  state.camera = HeadOn();
  state.background = kBackground;
  state.toggle = FALSE;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView(state, &view), S_OK);
  Frame frame;
  ASSERT_TRUE(host.View(view)->Render(40, 40, &frame));
  const BYTE* centre = frame.At(20, 20);
  EXPECT_EQ(RGB(centre[2], centre[1], centre[0]), ColourForName(path));
  EXPECT_TRUE(host.View(view)->ModelErrors().empty());

  state.models = {folder.File("missing.obj")};
  ULONG missing = 0;
  ASSERT_EQ(host.Open3DView(state, &missing), S_OK);
  ASSERT_TRUE(host.View(missing)->Render(40, 40, &frame));
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 40; ++x) ASSERT_EQ(RGB(frame.At(x, y)[2], frame.At(x, y)[1], frame.At(x, y)[0]), kBackground);
  EXPECT_EQ(host.View(missing)->ModelErrors().size(), 1u);
}

// Coordinates near the largest doubles overflow the fit into the view: the model is refused
// with a reason, and neither the picture nor its edges meet a NaN.
TEST(ObjModel, CoordinatesTooFarApartToFitAreRefused) {
  char folder[] = "/tmp/qel-obj-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/huge.obj";
  std::ofstream(path) << "v -1e308 -1e308 0\nv 1e308 -1e308 0\nv 1e308 1e308 1e308\nv -1e308 1e308 0\nf 1 2 3 4\n";
  std::vector<std::string> errors;
  const std::vector<Mesh> scene = BuildScene({path, "cube"}, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("too far apart"), std::string::npos) << errors[0];
  ASSERT_EQ(scene.size(), 2u);
  EXPECT_TRUE(scene[0].vertices.empty());
  Frame frame;
  EXPECT_TRUE(RenderScene(scene, HeadOn(), 64, 48, kBackground, true, &frame));
  EXPECT_FALSE(VisibleEdges(scene, HeadOn(), 64, 48).empty());  // the cube's
  // A mesh that reaches the renderer unfitted is drawn and walked only where it is finite and
  // inside the picture.
  Mesh raw;
  raw.vertices = {{-1e308, -1e308, 0}, {1e308, -1e308, 0}, {1e308, 1e308, 1e308}, {0, 0, 0}};
  raw.triangles = {0, 1, 2, 0, 2, 3};
  EXPECT_TRUE(RenderScene({raw}, HeadOn(), 64, 48, kBackground, false, &frame));
  VisibleEdges({raw}, HeadOn(), 64, 48);
  std::remove(path.c_str());
  rmdir(folder);
}

// --- GrabImage ---------------------------------------------------------------------------------

class Grab : public ::testing::Test {
 protected:
  void SetUp() override {
    View3DState state;
    state.models = {"cube"};
    state.camera = HeadOn();
    state.background = kBackground;
    state.width = 51;
    state.height = 37;
    ASSERT_EQ(host.Open3DView(state, &view), S_OK);
    ASSERT_EQ(host.Context().GetInterface(view, &source), S_OK);
    ASSERT_EQ(host.Context().GetInterface(view, &control), S_OK);
  }

  struct Grabbed {
    HRESULT hr;
    std::vector<BYTE> bytes;
    LONG width = -7, height = -7;
  };
  Grabbed Take(LONG w, LONG h, LONG format) {
    Grabbed g;
    BYTE* pixels = nullptr;
    ULONG size = 0;
    g.hr = source->GrabImage(w, h, format, &pixels, &size, &g.width, &g.height);
    if (SUCCEEDED(g.hr)) {
      g.bytes.assign(pixels, pixels + size);
      CoTaskMemFree(pixels);
    } else {
      EXPECT_EQ(pixels, nullptr);
      EXPECT_EQ(size, 0u);
    }
    return g;
  }

  ViewerHost host;
  ULONG view = 0;
  qel::ComPtr<IView3DImageSource> source;
  qel::ComPtr<IView3DControl> control;
};

TEST_F(Grab, FormatThreeAtTheViewsSizeOrTheRequestedOne) {
  ASSERT_EQ(control->SetViewToggle(FALSE), S_OK);
  Grabbed own = Take(VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_BGR24);
  ASSERT_EQ(own.hr, S_OK);
  EXPECT_EQ(own.width, 51);
  EXPECT_EQ(own.height, 37);
  EXPECT_EQ(own.bytes.size(), 156u * 37u);  // 153 bytes a row, padded to 156
  // The same picture as the view's renderer makes.
  Frame frame;
  ASSERT_TRUE(host.View(view)->Render(51, 37, &frame));
  EXPECT_EQ(own.bytes, frame.pixels);

  Grabbed asked = Take(30, 7, VIEW3D_GRAB_BGR24);
  ASSERT_EQ(asked.hr, S_OK);
  EXPECT_EQ(asked.width, 30);
  EXPECT_EQ(asked.height, 7);
  EXPECT_EQ(asked.bytes.size(), 92u * 7u);
  EXPECT_EQ(PixelAt(asked.bytes.data(), 92, 15, 3), kCubeColour);
  EXPECT_EQ(PixelAt(asked.bytes.data(), 92, 0, 3), kBackground);
}

TEST_F(Grab, FormatTwoIsTheSixtyFourPixelIconWhateverWasAsked) {
  for (auto [w, h] : {std::pair<LONG, LONG>{64, 64}, {-1, -1}, {300, 20}}) {
    Grabbed icon = Take(w, h, VIEW3D_GRAB_ICON);
    ASSERT_EQ(icon.hr, S_OK);
    EXPECT_EQ(icon.width, 64);
    EXPECT_EQ(icon.height, 64);
    EXPECT_EQ(icon.bytes.size(), PALETTE_ICON_MAX);
    EXPECT_EQ(PixelAt(icon.bytes.data(), 192, 32, 32), kCubeColour);
  }
}

TEST_F(Grab, BackgroundColourAndToggleShowInThePixels) {
  ASSERT_EQ(control->SetViewToggle(FALSE), S_OK);
  Grabbed plain = Take(64, 64, VIEW3D_GRAB_BGR24);
  ASSERT_EQ(control->SetViewToggle(TRUE), S_OK);
  Grabbed overlay = Take(64, 64, VIEW3D_GRAB_BGR24);
  ASSERT_EQ(plain.hr, S_OK);
  ASSERT_EQ(overlay.hr, S_OK);
  // The axis triad (pure red, green, blue strokes) sits in the lower left corner; without the
  // toggle the picture has none of it, and nothing else changes.
  int differing = 0;
  for (LONG r = 0; r < 64; ++r)
    for (LONG x = 0; x < 64; ++x) {
      const COLORREF a = PixelAt(plain.bytes.data(), 192, x, r), b = PixelAt(overlay.bytes.data(), 192, x, r);
      EXPECT_TRUE(a != RGB(255, 0, 0) && a != RGB(0, 255, 0) && a != RGB(0, 0, 255));
      if (a != b) {
        ++differing;
        EXPECT_LT(x, 28);
        EXPECT_LT(r, 28);
      }
    }
  EXPECT_GT(differing, 10);

  ASSERT_EQ(control->SetBackgroundColor(RGB(0, 255, 0)), S_OK);
  COLORREF now = 0;
  ASSERT_EQ(control->GetBackgroundColor(&now), S_OK);
  EXPECT_EQ(now, RGB(0, 255, 0));
  Grabbed green = Take(64, 64, VIEW3D_GRAB_BGR24);
  EXPECT_EQ(PixelAt(green.bytes.data(), 192, 63, 63), RGB(0, 255, 0));
}

TEST_F(Grab, RefusedRequestsHandOutNothing) {
  EXPECT_EQ(Take(0, 10, VIEW3D_GRAB_BGR24).hr, E_INVALIDARG);
  EXPECT_EQ(Take(10, -5, VIEW3D_GRAB_BGR24).hr, E_INVALIDARG);
  EXPECT_EQ(Take(-1, 10, VIEW3D_GRAB_BGR24).hr, E_INVALIDARG);  // only both -1 ask for the view's size
  EXPECT_EQ(Take(100000, 10, VIEW3D_GRAB_BGR24).hr, E_INVALIDARG);
  EXPECT_EQ(Take(10, 10, 1).hr, E_INVALIDARG);
  BYTE* pixels = nullptr;
  ULONG size = 0;
  LONG w = 0;
  EXPECT_EQ(source->GrabImage(10, 10, VIEW3D_GRAB_BGR24, &pixels, &size, &w, nullptr), E_POINTER);
  host.Diagnostics().FailOn("IView3DImageSource::GrabImage", E_OUTOFMEMORY, 1);
  EXPECT_EQ(Take(10, 10, VIEW3D_GRAB_BGR24).hr, E_OUTOFMEMORY);
  EXPECT_EQ(Take(10, 10, VIEW3D_GRAB_BGR24).hr, S_OK);
}

TEST(ModelListNames, AreBstrsOfTheViewsModels) {
  ViewerHost host;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"Bracket.prt", "Bolt \xC3\xA9.prt"}, &view), S_OK);
  qel::ComPtr<IView3DDocument> document;
  ASSERT_EQ(host.Context().GetInterface(view, &document), S_OK);
  ULONG listHandle = 0;
  ASSERT_EQ(document->GetModelList(&listHandle), S_OK);
  qel::ComPtr<IModelList> list;
  ASSERT_EQ(host.Context().GetInterface(listHandle, &list), S_OK);
  LONG count = 0;
  ASSERT_EQ(list->GetModelCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  BSTR name = nullptr;
  ASSERT_EQ(list->GetModelName(1, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Bolt \u00E9.prt");
  EXPECT_EQ(SysStringLen(name), 10u);
  SysFreeString(name);
  name = nullptr;
  EXPECT_EQ(list->GetModelName(2, &name), E_INVALIDARG);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
