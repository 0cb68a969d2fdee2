// The host's CGM writer: the file it writes read back element by element, its refusals, and the
// pictures it draws through the host's CGM rasteriser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "host/cgmout.h"
#include "host/cgmraster.h"
#include "host/viewerhost.h"
#include "support/qelcom.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

using hosttest::FileBytes;

// A read failure is recorded without stopping the test, and whatever was parsed so far is still
// returned, so callers check sizes before they index where it matters.
std::vector<CgmElement> Elements(const std::vector<BYTE>& bytes) {
  std::vector<CgmElement> elements;
  std::string error;
  EXPECT_TRUE(ReadCgmElements(bytes, &elements, &error)) << error;
  return elements;
}

// Drops the parameters and keeps (class, id) pairs in file order, so one comparison against a
// literal list checks both the set of elements and their sequence.
std::vector<std::pair<int, int>> Kinds(const std::vector<CgmElement>& elements) {
  std::vector<std::pair<int, int>> kinds;
  for (const CgmElement& e : elements) kinds.emplace_back(e.elementClass, e.id);
  return kinds;
}

// The comparison adds 0 or 1 for each element; an element counts only when class and id both
// match, since ids repeat between classes.
size_t CountOf(const std::vector<CgmElement>& elements, int elementClass, int id) {
  size_t n = 0;
  for (const CgmElement& e : elements) n += e.elementClass == elementClass && e.id == id;
  return n;
}

// 32-bit fixed point, 16 whole and 16 fraction bits, high byte first.
double Fixed(const std::vector<BYTE>& p, size_t at) {
  // The cast to int16_t carries the sign, while the fraction is unsigned and always counts
  // upwards: the bytes FF FF 80 00 give -1 + 0.5 = -0.5. Four bytes from `at` must exist; nothing
  // is checked here.
  const int whole = static_cast<int16_t>(p[at] << 8 | p[at + 1]);
  return whole + (p[at + 2] << 8 | p[at + 3]) / 65536.0;
}

// The three colour components go into separate ULONGs as red, green, blue, each 0 to 255. The
// width is in drawing units: 3 is read back from the file as 3.
CGMPenRecord Pen(ULONG r, ULONG g, ULONG b, float width) {
  CGMPenRecord pen{};
  pen.v0 = -1;
  pen.colour[0] = r, pen.colour[1] = g, pen.colour[2] = b;
  pen.v24 = 1;
  pen.lineWidth = width;
  return pen;
}

// Gives each test its own host, writer and scratch folder. The writer is created but not opened,
// so a test can also check the calls that must fail before Open.
class CgmWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                  writer.ReleaseAndGetVoidAddress()),
              S_OK);
    ASSERT_NE(mkdtemp(folder), nullptr);
    path = std::string(folder) + "/drawing.cgm";
  }
  // Runs even when an ASSERT in SetUp stopped the test, and takes with it whatever files a test
  // left in the folder.
  void TearDown() override { std::system(("rm -rf '" + std::string(folder) + "'").c_str()); }

  // A 200 x 100 drawing: a red polyline of width 3, a blue solid rectangle, a hollow green
  // circle and one text, y growing upwards.
  void WriteSample() {
    ASSERT_EQ(writer->Open(path.c_str()), S_OK);
    // The second argument is the right edge and the third the upper one: the file's extent comes
    // out as (0, 0) to (200, 100).
    ASSERT_EQ(writer->SetExtents(0, 200, 100, 0), S_OK);
    ULONG picture = 0, group = 0;
    ASSERT_EQ(writer->BeginPicture(&picture), S_OK);
    // A group hands out a non-zero handle, but it adds no element of its own to the file; the
    // expected list in the first test has none for it.
    ASSERT_EQ(writer->BeginGroup(&group), S_OK);
    EXPECT_NE(group, 0u);
    const CGMPenRecord red = Pen(255, 0, 0, 3.0f);
    ASSERT_EQ(writer->SetLineAttributes(CGM_PEN_RECORD_SIZE, &red), S_OK);
    // The points are (10, 90), (190, 90) and (190, 10): one line along the top and one down the
    // right side, which the raster test probes separately.
    const double x[3] = {10, 190, 190}, y[3] = {90, 90, 10};
    ASSERT_EQ(writer->DrawPolyline(&group, 3, x, y), S_OK);
    CGMFillRecord fill{};
    fill.colour[2] = 255;
    fill.v28 = 1;
    ASSERT_EQ(writer->SetFillAttributes(CGM_FILL_RECORD_SIZE, &fill), S_OK);
    ASSERT_EQ(writer->DrawRectangle(&group, 20, 20, 60, 40), S_OK);
    // Clearing the whole record also puts v28 back to 0. With 1 the rectangle came out solid; with
    // 0 the circle is hollow, which the raster test sees at its centre.
    fill = {};
    fill.colour[1] = 200;
    ASSERT_EQ(writer->SetFillAttributes(CGM_FILL_RECORD_SIZE, &fill), S_OK);
    ASSERT_EQ(writer->DrawCircle(&group, 120, 50, 20), S_OK);
    CGMTextRecord text{};
    text.height = 10;
    text.fontName = "Sans";
    ASSERT_EQ(writer->SetTextAttributes(CGM_TEXT_RECORD_SIZE, &text), S_OK);
    ASSERT_EQ(writer->DrawText(&group, 100, 80, 0.0, 80, 20, u"AB CD", 1), S_OK);
    ASSERT_EQ(writer->EndGroup(), S_OK);
    ASSERT_EQ(writer->Close(), S_OK);
  }

  // Declared before the writer, so it is built first and destroyed last: the writer lives entirely
  // within the host's lifetime.
  ViewerHost host;
  qel::ComPtr<ICGMWriter> writer;
  // mkdtemp overwrites the six X's in place, so this must be a writable array and the X's must
  // stay at the end.
  char folder[32] = "/tmp/qel-cgmwriter-XXXXXX";
  std::string path;
};

TEST_F(CgmWriterTest, WritesOnePictureWithTheDrawingCallsInOrder) {
  WriteSample();
  const std::vector<CgmElement> e = Elements(FileBytes(path));
  // The rows also fix the indexes used below: six metafile elements take 0 to 5, so the VDC extent
  // is e[8], the line width e[12] and the polyline e[13]. Adding an element to an earlier row
  // shifts them all.
  const std::vector<std::pair<int, int>> expected = {
      {0, 1},  {1, 1},  {1, 2},  {1, 3},  {1, 11}, {1, 13},  // metafile: real VDC, a font list
      {0, 3},  {2, 2},  {2, 6},  {2, 7},  {0, 4},            // picture, direct colour, extent, background
      {5, 4},  {5, 3},  {4, 1},                              // pen, polyline
      {5, 22}, {5, 23}, {4, 11},                             // solid fill, rectangle
      {5, 22}, {5, 23}, {4, 12},                             // hollow fill, circle
      {5, 10}, {5, 14}, {5, 15}, {5, 18}, {4, 4},            // text attributes, one line
      {0, 5},  {0, 2}};
  EXPECT_EQ(Kinds(e), expected);
  // VDC extent: lower left (0, 0), upper right (200, 100).
  const CgmElement& extent = e[8];
  // Two corners of two coordinates at four bytes each make 16 bytes.
  ASSERT_EQ(extent.params.size(), 16u);
  EXPECT_EQ(Fixed(extent.params, 0), 0);
  EXPECT_EQ(Fixed(extent.params, 4), 0);
  EXPECT_EQ(Fixed(extent.params, 8), 200);
  EXPECT_EQ(Fixed(extent.params, 12), 100);
  const CgmElement& width = e[12];
  EXPECT_EQ(Fixed(width.params, 0), 3);
  const CgmElement& line = e[13];
  // Three points of 8 bytes each; the third starts at byte 16, with x at 16 and y at 20.
  ASSERT_EQ(line.params.size(), 24u);
  EXPECT_EQ(Fixed(line.params, 16), 190);
  EXPECT_EQ(Fixed(line.params, 20), 10);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CgmWriterTest, OnePolylineElementPerDrawPolylineWhateverItsLength) {
  ASSERT_EQ(writer->Open(path.c_str()), S_OK);
  ULONG picture = 0, group = 0;
  // SetExtents is left out here on purpose of the call order: a picture can begin without it.
  ASSERT_EQ(writer->BeginPicture(&picture), S_OK);
  std::vector<double> x(20000), y(20000);  // long form, several partitions
  // The coordinates run from 0 to 499 and 0 to 39, well inside the 16 whole bits of the file's
  // fixed-point numbers.
  for (size_t i = 0; i < x.size(); ++i) x[i] = double(i % 500), y[i] = double(i / 500);
  // At 8 bytes a point, 2 points (16 bytes) fit the short element header, which reaches 30 bytes,
  // while 5 points (40 bytes) need the long one. 20000 points are 160000 bytes, and a partition
  // holds at most 32767, so at least five are needed; the reader must join them into one element.
  const ULONG counts[] = {1, 2, 5, 20000};
  for (ULONG n : counts) ASSERT_EQ(writer->DrawPolyline(&group, n, x.data(), y.data()), S_OK);
  ASSERT_EQ(writer->Close(), S_OK);
  const std::vector<CgmElement> e = Elements(FileBytes(path));
  std::vector<size_t> points;
  for (const CgmElement& el : e)
    if (el.elementClass == 4 && el.id == 1) points.push_back(el.params.size() / 8);
  // One point is written as two because a polyline element with a single point is refused as
  // malformed by DrawCgm.
  EXPECT_EQ(points, (std::vector<size_t>{2, 2, 5, 20000}));  // a single point is drawn as a dot
}

// Walks the writer through its states: not open, open without a picture, inside a picture, closed
// again. The calls that succeed in between also show that a refused call leaves the state as it
// was.
TEST_F(CgmWriterTest, RefusesCallsOutOfOrderAndMalformedRecords) {
  ULONG h = 0;
  const double x[2] = {0, 1}, y[2] = {0, 1};
  const CGMPenRecord pen = Pen(0, 0, 0, 1);
  // Before Open even well-formed calls answer E_UNEXPECTED; the pen passed here is a valid one.
  EXPECT_EQ(writer->Close(), E_UNEXPECTED);
  EXPECT_EQ(writer->BeginPicture(&h), E_UNEXPECTED);
  EXPECT_EQ(writer->SetLineAttributes(CGM_PEN_RECORD_SIZE, &pen), E_UNEXPECTED);
  EXPECT_EQ(writer->Open(nullptr), E_POINTER);
  EXPECT_EQ(writer->Open(""), E_POINTER);
  ASSERT_EQ(writer->Open(path.c_str()), S_OK);
  EXPECT_EQ(writer->DrawPolyline(&h, 2, x, y), E_UNEXPECTED);  // no picture yet
  // Once the file is open, a wrong size or missing record gives E_INVALIDARG although no picture
  // has begun, so the record is judged before the picture state.
  EXPECT_EQ(writer->SetLineAttributes(83, &pen), E_INVALIDARG);
  EXPECT_EQ(writer->SetLineAttributes(CGM_PEN_RECORD_SIZE, nullptr), E_INVALIDARG);
  EXPECT_EQ(writer->SetPictureAttributes(100, nullptr), E_INVALIDARG);
  EXPECT_EQ(writer->SetTextAttributes(7, nullptr), E_INVALIDARG);
  // Left and right are both 0, which makes an extent without width.
  EXPECT_EQ(writer->SetExtents(0, 0, 1, 0), E_INVALIDARG);
  EXPECT_EQ(writer->SetExtents(NAN, 1, 1, 0), E_INVALIDARG);
  EXPECT_EQ(writer->EndGroup(), E_UNEXPECTED);
  ASSERT_EQ(writer->BeginPicture(&h), S_OK);
  EXPECT_EQ(writer->BeginPicture(&h), E_UNEXPECTED);  // one picture per file
  EXPECT_EQ(writer->DrawPolyline(&h, 0, x, y), E_INVALIDARG);
  EXPECT_EQ(writer->DrawPolyline(&h, 2, nullptr, y), E_INVALIDARG);
  // Only the last y is infinite, so each coordinate has to be examined, not just the first point.
  // Fixed point has no form for infinity.
  const double bad[2] = {0, INFINITY};
  EXPECT_EQ(writer->DrawPolyline(&h, 2, x, bad), E_INVALIDARG);
  EXPECT_EQ(writer->DrawText(&h, 0, 0, 0, 1, 1, nullptr, 1), E_POINTER);
  EXPECT_EQ(writer->Close(), S_OK);
  // Closing returns the writer to the state before Open, so the second Close fails like the very
  // first one.
  EXPECT_EQ(writer->Close(), E_UNEXPECTED);
}

TEST_F(CgmWriterTest, OpenAfterAnUnclosedPictureStartsAFreshFile) {
  ULONG h = 0;
  const double x[2] = {0, 1}, y[2] = {0, 1};
  ASSERT_EQ(writer->Open((std::string(folder) + "/abandoned.cgm").c_str()), S_OK);
  ASSERT_EQ(writer->BeginPicture(&h), S_OK);
  ASSERT_EQ(writer->DrawPolyline(&h, 2, x, y), S_OK);
  // Left open, as a failed outline drawing leaves it; the next drawing must not inherit it.
  ASSERT_EQ(writer->Open(path.c_str()), S_OK);
  ASSERT_EQ(writer->BeginPicture(&h), S_OK);
  ASSERT_EQ(writer->Close(), S_OK);
  // The polyline drawn before the second Open must not turn up in the new file.
  EXPECT_EQ(CountOf(Elements(FileBytes(path)), 4, 1), 0u);
  struct stat info {};
  // Nothing is on disk for the abandoned drawing: Open and the drawing calls do not create the
  // file.
  EXPECT_NE(stat((std::string(folder) + "/abandoned.cgm").c_str(), &info), 0);
  EXPECT_GE(host.Diagnostics().CallCount("ICGMWriter::Open"), 3u);
}

TEST_F(CgmWriterTest, AFileThatCannotBeWrittenFailsAndKeepsTheOldOne) {
  WriteSample();
  const std::vector<BYTE> before = FileBytes(path);
  // Open accepts a path in a folder that does not exist, since the path is first used for writing
  // at Close; the failure appears there as STG_E_CANTSAVE.
  ASSERT_EQ(writer->Open((std::string(folder) + "/none/drawing.cgm").c_str()), S_OK);
  ULONG h = 0;
  ASSERT_EQ(writer->BeginPicture(&h), S_OK);
  EXPECT_EQ(writer->Close(), STG_E_CANTSAVE);
  EXPECT_EQ(FileBytes(path), before);
  // Failure injection reaches every method, as for every host object.
  host.Diagnostics().FailOn("ICGMWriter::Open", E_ACCESSDENIED, 1);
  // The path is a good one, so the error can only come from the injection.
  EXPECT_EQ(writer->Open(path.c_str()), E_ACCESSDENIED);
}

// --- the rasteriser ---------------------------------------------------------------------------

struct Canvas {
  // Starts all white. The target points into this object's own vector, so a Canvas must be used in
  // place: copying it or resizing pixels would leave the target on the old buffer.
  Canvas(int w, int h) : pixels(size_t(w) * size_t(h) * 3, 0xFF) {
    target.pixels = pixels.data();
    target.width = w;
    target.height = h;
    // Rows are packed without padding, which At relies on when it computes an offset from the
    // width alone.
    target.stride = 3 * w;
  }
  COLORREF At(int x, int y) const {
    // Pixels are stored blue, green, red, hence the reversed indexes. Row 0 is the top of the
    // picture.
    const BYTE* p = &pixels[(size_t(y) * size_t(target.width) + size_t(x)) * 3];
    return RGB(p[2], p[1], p[0]);
  }
  std::vector<BYTE> pixels;
  RasterTarget target;
};

TEST_F(CgmWriterTest, TheRasteriserDrawsTheWritersLinesFillsAndTextInTheRectangle) {
  WriteSample();
  Canvas canvas(300, 200);
  std::string error;
  // The drawing at (50, 50) - (250, 150): one VDC unit per pixel, y turned over.
  ASSERT_TRUE(DrawCgm(FileBytes(path), canvas.target, RECT{50, 50, 250, 150}, &error)) << error;
  // A drawing point (x, y) lands on pixel (50 + x, 150 - y); for example (100, 90) becomes (150,
  // 60). All the probes below follow from this.
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 200, 0), white = RGB(255, 255, 255);
  EXPECT_EQ(canvas.At(150, 60), red);  // (100, 90): the top line
  EXPECT_EQ(canvas.At(150, 61), red);  // three pixels wide
  EXPECT_EQ(canvas.At(150, 59), red);
  // Width 3 covers rows 59 to 61; row 63 is probed rather than 62, which leaves one row of slack.
  EXPECT_EQ(canvas.At(150, 63), white);
  EXPECT_EQ(canvas.At(240, 100), red);  // (190, 50): the right line
  EXPECT_EQ(canvas.At(80, 120), blue);  // inside (20, 20) - (60, 40)
  // Pixel 65 is x = 15 in the drawing, just left of the rectangle's edge at 20.
  EXPECT_EQ(canvas.At(65, 120), white);
  EXPECT_EQ(canvas.At(170, 100), white);  // the circle is hollow: its centre stays white
  EXPECT_EQ(canvas.At(190, 100), green);  // its right edge at (140, 50)
  EXPECT_EQ(canvas.At(30, 30), white);    // nothing outside the rectangle
  // The text: five cells of 6 pixels centred on x 150, its top at y 70; the blank stays empty.
  int left = 300, right = -1, top = 200, bottom = -1;
  // Only the text is pure black, the other shapes being red, blue and green, so an exact colour
  // match isolates its box.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      if (canvas.At(x, y) == RGB(0, 0, 0))
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  // Five cells of 6 make 30 pixels, from 135 to 165; the ink from 136 to 163 lies a little inside
  // because glyphs do not fill their cells. Likewise rows 71 to 78 lie inside the height of 10
  // that starts at 70.
  EXPECT_EQ(left, 136);
  EXPECT_EQ(right, 163);
  EXPECT_EQ(top, 71);
  EXPECT_EQ(bottom, 78);
  // The third cell, 147 to 153, holds the blank between B and C.
  EXPECT_EQ(canvas.At(150, 75), white);
}

TEST(CgmRaster, DrawsTheOutlineGeneratorsIntegerPictureAndRefusesWhatItCannotRead) {
  CgmEncoder cgm;
  cgm.BeginMetafile("o", "d");
  cgm.BeginPicture("p");
  cgm.VdcExtent(0, 0, 100, 100);
  cgm.BackgroundColour(RGB(10, 20, 30));
  cgm.BeginPictureBody();
  cgm.LineColour(RGB(255, 255, 0));
  cgm.Polyline({0, 50, 99, 50});
  cgm.EndPicture();
  cgm.EndMetafile();
  Canvas canvas(100, 100);
  std::string error;
  ASSERT_TRUE(DrawCgm(cgm.Bytes(), canvas.target, RECT{0, 0, 100, 100}, &error)) << error;
  // Far from the line, so this pixel shows that the background colour fills the rectangle.
  EXPECT_EQ(canvas.At(5, 5), RGB(10, 20, 30));
  EXPECT_EQ(canvas.At(50, 50), RGB(255, 255, 0));

  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    const char* why;
  };
  CgmEncoder indexed;
  indexed.BeginMetafile("o", "d");
  indexed.BeginPicture("p");
  // Colour selection mode 0 means indexed colour.
  indexed.Element(2, 2, {0, 0});
  indexed.EndPicture();
  CgmEncoder shortLine;
  shortLine.BeginMetafile("o", "d");
  shortLine.BeginPicture("p");
  shortLine.BeginPictureBody();
  // Four bytes are one point of two 16-bit integers, the default coordinate form of this encoder.
  shortLine.Element(4, 1, {0, 1, 0, 2});  // one point
  shortLine.EndPicture();
  CgmEncoder noPicture;
  noPicture.BeginMetafile("o", "d");
  const Case cases[] = {
      {"indexed colour", indexed.Bytes(), "indexed colour"},
      {"polyline of one point", shortLine.Bytes(), "malformed"},
      {"no picture", noPicture.Bytes(), "no picture"},
      {"cut header", {0x00}, "truncated"},
  };
  for (const Case& c : cases) {
    Canvas blank(10, 10);
    // The text of the previous case would otherwise still be there and could satisfy the search
    // below.
    error.clear();
    EXPECT_FALSE(DrawCgm(c.bytes, blank.target, RECT{0, 0, 10, 10}, &error)) << c.name;
    // A substring is enough, so the message may carry further detail.
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(blank.At(5, 5), RGB(255, 255, 255)) << c.name;
  }
}

TEST(CgmRaster, HostileCoordinatesAndCutsCostNoMoreThanTheRectangle) {
  CgmEncoder cgm(true);
  cgm.BeginMetafile("o", "d");
  cgm.BeginPicture("p");
  // 64 pixels over 0.001 units is about 64000 pixels per unit, so 30000 units come to roughly 1.9
  // billion pixels. The large rectangle below goes far past the range of 32-bit integers.
  cgm.VdcExtent(0, 0, 0.001, 0.001);  // every unit is thousands of pixels
  cgm.BeginPictureBody();
  cgm.LineWidth(30000);
  cgm.Polyline({-30000, -30000, 30000, 30000});
  // Solid interior, so the circle and the polygon take the filling path, where work would grow
  // with the area if it were not clipped.
  cgm.InteriorStyle(1);
  cgm.Circle(0, 0, 30000);
  cgm.Polygon({-30000, -30000, 30000, -30000, 0, 30000});
  cgm.CharacterHeight(30000);
  cgm.Text(0, 0, std::string(200, 'W'));
  cgm.EndPicture();
  cgm.EndMetafile();
  Canvas canvas(64, 64);
  std::string error;
  EXPECT_TRUE(DrawCgm(cgm.Bytes(), canvas.target, RECT{0, 0, 64, 64}, &error)) << error;
  // A rectangle partly off the target is clipped to it.
  EXPECT_TRUE(DrawCgm(cgm.Bytes(), canvas.target, RECT{-1000000, -1000000, 1000000, 1000000}, &error));
  for (size_t cut = 0; cut < cgm.Bytes().size(); ++cut) {
    // Each prefix, from empty to one byte short, gets a buffer of exactly its own size, so a read
    // past the cut also leaves the vector's contents. The result is ignored, as a prefix may be
    // drawn or refused.
    std::vector<BYTE> part(cgm.Bytes().begin(), cgm.Bytes().begin() + static_cast<long>(cut));
    DrawCgm(part, canvas.target, RECT{0, 0, 64, 64}, &error);  // must neither crash nor hang
  }
}

TEST(CgmRaster, GlyphTextIsPlacedByItsAlignmentAndClipped) {
  struct Case {
    int horizontal, vertical;
    const char* name;
  };
  // Each horizontal value, 1 left, 2 centre and 3 right, appears once, paired with a different
  // vertical one: 1 top, 5 bottom, 4 base line.
  const Case cases[] = {{2, 1, "centre, top"}, {1, 5, "left, bottom"}, {3, 4, "right, base"}};
  for (const Case& c : cases) {
    Canvas canvas(200, 100);
    CgmText text;
    text.x = 100;
    text.y = 50;
    text.height = 20;
    text.colour = RGB(0, 0, 255);
    text.horizontal = c.horizontal;
    text.vertical = c.vertical;
    // H stands on the base line and g hangs below it, so the base line case finds ink on both
    // sides of y 50.
    text.text = "Hg";
    PaintTextGlyphs(canvas.target, RECT{0, 0, 200, 100}, text);
    int left = 200, right = -1, top = 100, bottom = -1;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        if (canvas.At(x, y) != RGB(255, 255, 255))
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    // With nothing drawn, right stays -1 and left 200, and the placement checks below would be
    // meaningless.
    ASSERT_GE(right, left) << c.name << ": nothing drawn";
    EXPECT_LT(right - left, 40) << c.name;
    EXPECT_LT(bottom - top, 30) << c.name;
    if (c.horizontal == 2) {
      // The tolerance allows for the unequal blank margins beside H and g.
      EXPECT_NEAR((left + right) / 2.0, 100, 3) << c.name;
    }
    if (c.horizontal == 1) {
      EXPECT_GE(left, 100) << c.name;
    }
    if (c.horizontal == 3) {
      EXPECT_LE(right, 100) << c.name;
    }
    if (c.vertical == 1) {
      EXPECT_GE(top, 50) << c.name;
    }
    if (c.vertical == 5) {
      EXPECT_LE(bottom, 50) << c.name;
    }
    if (c.vertical == 4) {
      EXPECT_LT(top, 50) << c.name;  // above the base line but for the descender of g
      EXPECT_GT(bottom, 50) << c.name;
    }
  }
  // Clipped to its rectangle; a height far out of range is clamped, not drawn huge.
  Canvas canvas(60, 60);
  CgmText big;
  big.x = 30;
  big.y = 0;
  big.height = 1e9;
  big.horizontal = 2;
  big.vertical = 1;
  big.text = "W";
  PaintTextGlyphs(canvas.target, RECT{10, 10, 50, 50}, big);
  for (int y = 0; y < 60; ++y) {
    // Columns 5 and 55 are on the canvas but outside the clip rectangle of 10 to 50, so glyphs
    // that ignored it would show up here.
    EXPECT_EQ(canvas.At(5, y), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(55, y), RGB(255, 255, 255));
  }
}

}  // namespace
