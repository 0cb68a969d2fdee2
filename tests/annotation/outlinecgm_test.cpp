// The outline drawing's calls, their order and their records, against a writer that records
// them; and each call's failure at every point of a whole CGM file.
#include "annotation/outlinecgm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/kernel.h"

namespace {

// Copies the first n bytes of a record so that a test can check fields by byte offset. The caller
// supplies n, usually the size passed to the writer, so the record must have at least n readable
// bytes.
template <class Record>
std::vector<BYTE> BytesOf(const Record* r, size_t n) {
  std::vector<BYTE> b(n);
  std::memcpy(b.data(), r, n);
  return b;
}

// Reads four bytes at an offset in the machine's own byte order. Copying avoids a misaligned or
// wrongly typed pointer read. The offset is not checked, so at + 4 must not exceed the vector's
// size.
UI4 Word(const std::vector<BYTE>& b, size_t at) {
  UI4 v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
float Float(const std::vector<BYTE>& b, size_t at) {
  float v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Each call becomes one line of the log; `failAt` makes the n-th call of a name fail.
class RecordingWriter : public qel::ComObjectRoot, public ICGMWriter {
 public:
  QEL_BEGIN_COM_MAP(RecordingWriter)
    QEL_COM_INTERFACE_ENTRY(ICGMWriter)
    QEL_COM_INTERFACE_ENTRY_IID(IID_IDrawingSink, IDrawingSink)
  QEL_END_COM_MAP()

  HRESULT BeginGroup(ULONG* g) override {
    *g = 7;
    // The handle 7 is set even when this call is told to fail. DrawPolyline prints the handle it
    // receives, so "DrawPolyline 7 ..." in a log shows that the drawing passed on the group it was
    // given.
    return Log("BeginGroup");
  }
  HRESULT EndGroup() override { return Log("EndGroup"); }
  HRESULT DrawPolyline(ULONG* g, ULONG n, const double* x, const double* y) override {
    // Default stream formatting drops trailing zeros, so the point (0.0, 1.0) is logged as "0,1".
    // The expected strings in the tests depend on this, and the x parsing in the group test
    // depends on the order handle, count, points.
    std::ostringstream s;
    s << "DrawPolyline " << *g << " " << n;
    for (ULONG i = 0; i < n; ++i) s << " " << x[i] << "," << y[i];
    return Log(s.str());
  }
  HRESULT DrawRectangle(ULONG* g, double a, double b, double c, double d) override {
    std::ostringstream s;
    s << "DrawRectangle " << a << " " << b << " " << c << " " << d;
    return Log(s.str());
  }
  HRESULT DrawCircle(ULONG* g, double x, double y, double r) override {
    std::ostringstream s;
    s << "DrawCircle " << x << " " << y << " " << r;
    return Log(s.str());
  }
  HRESULT DrawText(ULONG* g, double x, double y, double angle, double w, double h, LPCWSTR t, LONG f) override {
    std::ostringstream s;
    // The text goes in as it stands, spaces and "\r" included. That does not disturb failure
    // matching, because Log takes the call's name from the part before the first space.
    s << "DrawText " << x << " " << y << " " << angle << " " << w << " " << h << " " << qel::Utf16ToUtf8(t) << " " << f;
    return Log(s.str());
  }
  HRESULT SetLineAttributes(ULONG cb, const CGMPenRecord* pen) override {
    // The record is stored before Log decides the result, so a call that is made to fail still
    // leaves its bytes here. The size goes into the log line, where the tests check it as 84.
    pens.push_back(BytesOf(pen, cb));
    return Log("SetLineAttributes " + std::to_string(cb));
  }
  HRESULT SetFillAttributes(ULONG cb, const CGMFillRecord* fill) override {
    fills.push_back(BytesOf(fill, cb));
    return Log("SetFillAttributes " + std::to_string(cb));
  }
  HRESULT SetTextAttributes(ULONG cb, const CGMTextRecord* text) override {
    // Copies a fixed size instead of cb, because the font announcements pass cb as 0 and a test
    // still inspects their bytes. The caller must therefore supply a full record whatever size it
    // names.
    texts.push_back(BytesOf(text, CGM_TEXT_RECORD_SIZE));
    // The strings are copied during the call, so the tests never follow the record's pointers
    // afterwards. A null pointer becomes "(null)", which keeps it distinct from an empty string.
    fonts.push_back(text->fontName ? text->fontName : "(null)");
    altTexts.push_back(text->altText ? text->altText : "(null)");
    return Log("SetTextAttributes " + std::to_string(cb));
  }
  HRESULT SetPictureAttributes(ULONG cb, const CGMPictureRecord* p) override {
    pictures.push_back(BytesOf(p, cb));
    return Log("SetPictureAttributes " + std::to_string(cb));
  }
  HRESULT SetLineWidth(FLOAT w) override {
    std::ostringstream s;
    s << "SetLineWidth " << w;
    return Log(s.str());
  }
  HRESULT Open(LPCSTR path) override { return Log(std::string("Open ") + path); }
  HRESULT SetExtents(double l, double r, double t, double b) override {
    std::ostringstream s;
    s << "SetExtents " << l << " " << r << " " << t << " " << b;
    return Log(s.str());
  }
  HRESULT BeginPicture(ULONG* p) override {
    *p = 1;
    return Log("BeginPicture");
  }
  HRESULT Close() override { return Log("Close"); }

  // The log lines starting with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix = "") const {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. The default empty prefix matches every line and returns the whole log.
    for (const std::string& c : log)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::vector<std::string> log;
  std::vector<std::vector<BYTE>> pens, fills, texts, pictures;
  std::vector<std::string> fonts, altTexts;
  // The name must equal the logged call up to its first space, for example "DrawPolyline". With
  // failAt left at 0 nothing fails, since the count is raised to at least 1 before it is compared.
  std::string failName;
  int failAt = 0;
  std::map<std::string, int> seen;

 protected:
  // Protected, so a test can neither delete a writer nor put one on the stack; its life is
  // governed by its references.
  ~RecordingWriter() = default;

 private:
  HRESULT Log(const std::string& call) {
    // The call is logged before its result is chosen, so a failing call is still the last line of
    // the log. The tests that check where a drawing stopped rely on that.
    log.push_back(call);
    const std::string name = call.substr(0, call.find(' '));
    // Only calls named failName are counted, because the comparison comes first. With
    // "DrawPolyline" and 2, the first polyline succeeds, the second fails and later ones succeed
    // again. E_ACCESSDENIED differs from the E_FAIL and E_POINTER that the tests expect from the
    // drawing functions themselves, so a passed-on failure can be recognised.
    if (name == failName && ++seen[name] == failAt) return E_ACCESSDENIED;
    return S_OK;
  }
};

// One writer together with the inputs of the drawing functions. Tests build a new one for each
// scenario, so the log and the failure counts start empty.
struct Drawing {
  Drawing() {
    EXPECT_EQ(qel::CreateInstance<RecordingWriter>(nullptr, IID_ICGMWriter, writer.ReleaseAndGetVoidAddress()), S_OK);
    // A borrowed pointer to the same object, giving access to the log and the failure settings. It
    // holds no reference of its own and is valid only while writer keeps the object alive.
    rec = static_cast<RecordingWriter*>(writer.Get());
  }
  // n polylines of two points each: polyline i from (i, 0) to (i, 1).
  void Lines(int n) {
    for (int i = 0; i < n; ++i) {
      // The index rises by one each turn, and growing is expected to return 1 each time. Growing
      // the inner array to index 1 gives it two points. The x coordinate then serves as the
      // polyline's number in the log.
      EXPECT_EQ(polylines.growToIndex(i), 1);
      EXPECT_EQ(polylines[i].growToIndex(1), 1);
      polylines[i][0] = {float(i), 0};
      polylines[i][1] = {float(i), 1};
    }
  }
  void Record(int count, int r, int g, int b) {
    OutlineAttrRecord a;
    a.colour[0] = r, a.colour[1] = g, a.colour[2] = b;
    // The count is stored unchecked, so tests can pass zero, negative and huge values as well as
    // counts that match the polylines.
    a.polylineCount = count;
    attributes.Add(a);
  }
  HRESULT Vectors(BOOL preserve, INT thickness) {
    return EmitOutlineVectors(polylines, attributes, OutlineDrawSettings{preserve, thickness}, writer.Get());
  }

  qel::ComPtr<ICGMWriter> writer;
  RecordingWriter* rec = nullptr;
  OutlinePolylines polylines;
  OutlineExtents extents{0, 100, 70, 0};
  SimpleArray<OutlineAttrRecord> attributes;
  SimpleArray<OutlineAnnoRecord> annotations;
};

// Three polylines and one record that covers them all. Comparing the whole log also rules out
// extra calls, such as a second pen. The colour 10, 20, 30 must appear as words at offsets 8, 12
// and 16, and the thickness 4 as a float at 32.
TEST(OutlineVectors, OneRecordWithPreservedColoursIsOnePenAndItsPolylines) {
  Drawing d;
  d.Lines(3);
  d.Record(3, 10, 20, 30);
  ASSERT_EQ(d.Vectors(TRUE, 4), S_OK);
  EXPECT_EQ(d.rec->log, (std::vector<std::string>{"BeginGroup", "SetLineAttributes 84", "DrawPolyline 7 2 0,0 0,1",
                                                  "DrawPolyline 7 2 1,0 1,1", "DrawPolyline 7 2 2,0 2,1", "EndGroup"}));
  const std::vector<BYTE>& pen = d.rec->pens[0];
  ASSERT_EQ(pen.size(), 84u);
  EXPECT_EQ(Word(pen, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Word(pen, 8), 10u);
  EXPECT_EQ(Word(pen, 12), 20u);
  EXPECT_EQ(Word(pen, 16), 30u);
  EXPECT_EQ(Word(pen, 24), 1u);
  EXPECT_EQ(Float(pen, 32), 4.0f);
  // These fields must be zero rather than leftover memory. Offset 80 is the last word of the
  // 84-byte record.
  for (size_t at : {4u, 20u, 28u, 36u, 80u}) EXPECT_EQ(Word(pen, at), 0u) << at;
}

TEST(OutlineVectors, GroupsFollowTheRecordCountsAndRepeatTheLastPolylinePastTheEnd) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    BOOL preserve;
    std::vector<int> drawn;  // x of each polyline drawn, -1 for a pen
  };
  // In the first case the counts 2 and 3 ask for five polylines where three exist: the first pen
  // draws 0 and 1, the second draws 2 and then repeats it twice. A zero or negative count still
  // sets its pen but draws nothing, hence three -1 entries before polyline 0.
  const Case cases[] = {
      {"counts past the polylines", {2, 3}, TRUE, {-1, 0, 1, -1, 2, 2, 2}},
      {"preserve colours off", {1, 1}, FALSE, {-1, 0, 1, 2}},
      {"preserve colours without records", {}, TRUE, {-1, 0, 1, 2}},
      {"a zero and a negative count", {0, -4, 3}, TRUE, {-1, -1, -1, 0, 1, 2}},
      // A stored count of 2^31 - 1 would be two billion calls: a group draws at most 3 here.
      {"a huge count", {1, 0x7FFFFFFF}, TRUE, {-1, 0, -1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    Drawing d;
    d.Lines(3);
    for (int n : c.counts) d.Record(n, 1, 2, 3);
    ASSERT_EQ(d.Vectors(c.preserve, 1), S_OK) << c.name;
    std::vector<int> drawn;
    for (const std::string& call : d.rec->log) {
      if (call.rfind("SetLineAttributes", 0) == 0) drawn.push_back(-1);
      // "DrawPolyline 7 2 " is 17 characters long, so the number read starts at the first x and
      // ends at the comma. This holds while the handle and the point count have one digit each.
      if (call.rfind("DrawPolyline", 0) == 0) drawn.push_back(std::stoi(call.substr(17)));  // x of the first point
    }
    EXPECT_EQ(drawn, c.drawn) << c.name;
    // Without preserved colours the pen is colourless whatever the records say.
    if (!c.preserve || c.counts.empty()) {
      // The records carry the colour 1, 2, 3, so a record's colour leaking into this pen would
      // show as 1 here instead of 0.
      EXPECT_EQ(Word(d.rec->pens[0], 8), 0u) << c.name;
    }
  }
}

TEST(OutlineVectors, EmptyOutlinesAndPolylinesFailAndSinkFailuresEndTheDrawing) {
  Drawing empty;
  EXPECT_EQ(empty.Vectors(TRUE, 1), E_FAIL);
  EXPECT_EQ(empty.rec->log, std::vector<std::string>{"BeginGroup"});  // the group stays open

  // The first polyline is intact and the second has no points, so one DrawPolyline is logged
  // before the function returns E_FAIL.
  Drawing pointless;
  pointless.Lines(2);
  pointless.polylines[1].clear();
  EXPECT_EQ(pointless.Vectors(FALSE, 1), E_FAIL);
  EXPECT_EQ(pointless.rec->Calls("DrawPolyline").size(), 1u);

  // The writer's own error code must come back unchanged. EndGroup is left out of this list
  // because its failure is expected to be ignored, as checked below.
  for (const char* name : {"BeginGroup", "SetLineAttributes", "DrawPolyline"}) {
    Drawing d;
    d.Lines(2);
    d.rec->failName = name;
    d.rec->failAt = 1;
    EXPECT_EQ(d.Vectors(FALSE, 1), E_ACCESSDENIED) << name;
    EXPECT_EQ(d.rec->log.back().rfind(name, 0), 0u) << name;  // nothing after the failure
  }
  Drawing closing;
  closing.Lines(1);
  closing.rec->failName = "EndGroup";
  closing.rec->failAt = 1;
  EXPECT_EQ(closing.Vectors(FALSE, 1), S_OK);  // the closing EndGroup is not examined
  EXPECT_EQ(EmitOutlineVectors(closing.polylines, closing.attributes, {}, nullptr), E_POINTER);
}

// Neighbouring values differ, as in the line colour 1, 2, 3 and the text colour 9, 8, 7, so
// swapped fields or mixed-up colours change the log or the record bytes. The box is 40 wide and 20
// high with its middle at (30, 30).
OutlineAnnoRecord Annotation(int frame, const char* text, int height) {
  OutlineAnnoRecord a;
  a.leaderStartX = 1, a.leaderStartY = 2, a.leaderEndX = 3, a.leaderEndY = 4;
  a.boxX1 = 10, a.boxY1 = 20, a.boxX2 = 50, a.boxY2 = 40;
  a.text = text;
  a.fontName = "Courier";
  a.textHeight = height;
  a.textColour[0] = 9, a.textColour[1] = 8, a.textColour[2] = 7;
  a.frameKind = frame;
  a.lineColour[0] = 1, a.lineColour[1] = 2, a.lineColour[2] = 3;
  return a;
}

TEST(OutlineAnnotations, LeaderFillFrameAndTextPerAnnotation) {
  struct Case {
    int frame;
    const char* text;
    std::vector<std::string> frameCalls;
    std::string textCall;
  };
  // Box (10, 20) - (50, 40): w 40, hb 20; textHeight 10 gives th 9 (9.2 truncated).
  const Case cases[] = {
      {1, "one", {"DrawRectangle 10 20 50 40"}, "DrawText 31 34 0 36 20 one 1"},
      {2, "two\rlines", {"DrawCircle 30 30 20"}, "DrawText 29.5 39 0 35 20 two\rlines 1"},  // y = 9 + 30
      {2, "one line", {"DrawCircle 30 30 20"}, "DrawText 29.5 34 0 35 20 one line 1"},      // 9 / 2 = 4
      {0, "plain", {}, "DrawText 30 40 0 40 20 plain 1"},
  };
  for (const Case& c : cases) {
    Drawing d;
    d.annotations.Add(Annotation(c.frame, c.text, 10));
    ASSERT_EQ(EmitOutlineAnnotations(d.annotations, d.writer.Get()), S_OK);
    // These calls are the same for every frame kind. The frame's own call, if it has one, comes
    // after the picture attributes and before the text attributes; frame kind 0 adds none.
    std::vector<std::string> expected = {"BeginGroup",
                                         "SetLineWidth 2",
                                         "SetLineWidth 1",
                                         "SetLineAttributes 84",
                                         "DrawPolyline 7 2 1,2 3,4",
                                         "SetFillAttributes 88",
                                         "SetPictureAttributes 148"};
    expected.insert(expected.end(), c.frameCalls.begin(), c.frameCalls.end());
    expected.insert(expected.end(), {"SetTextAttributes 140", c.textCall, "EndGroup"});
    EXPECT_EQ(d.rec->log, expected) << c.frame << " " << c.text;

    const std::vector<BYTE>& pen = d.rec->pens[0];
    EXPECT_EQ(Word(pen, 8), 1u);
    EXPECT_EQ(Word(pen, 16), 3u);
    EXPECT_EQ(Float(pen, 32), 0.0f);  // leaders are hairlines
    const std::vector<BYTE>& fill = d.rec->fills[0];
    EXPECT_EQ(Word(fill, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fill[4], 1);
    EXPECT_EQ(Word(fill, 4), 1u);  // bytes 5 to 7 are 0
    EXPECT_EQ(Word(fill, 12), 1u);
    EXPECT_EQ(Word(fill, 20), 3u);
    EXPECT_EQ(Word(fill, 28), 1u);
    const std::vector<BYTE>& picture = d.rec->pictures[0];
    EXPECT_EQ(Word(picture, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Word(picture, 24), 0u);
    EXPECT_EQ(picture[60], 1);
    const std::vector<BYTE>& text = d.rec->texts[0];
    // Pairs of byte offset and expected word. Offsets 8, 12 and 16 hold the text colour 9, 8, 7,
    // which shows that the text does not take the line colour 1, 2, 3.
    const std::pair<size_t, UI4> words[] = {{0, 0xFFFFFFFF},   {8, 9},   {12, 8}, {16, 7}, {24, 0},
                                            {28, 0},           {32, 0},  {36, 2}, {72, 2}, {76, 2},
                                            {100, 0xFFFFFFFF}, {128, 1}, {4, 0},  {136, 0}};
    for (auto [at, value] : words) EXPECT_EQ(Word(text, at), value) << at;
    EXPECT_EQ(Float(text, 40), 1.0f);
    // The truncated text height from the case above: a textHeight of 10 gives 9.
    EXPECT_EQ(Float(text, 48), 9.0f);
    EXPECT_EQ(Float(text, 52), 1.0f);
    EXPECT_EQ(Float(text, 64), -1.0f);
    EXPECT_EQ(d.rec->fonts[0], "Courier");
    // The alternative text must be an empty string, not a null pointer, which the writer would
    // have recorded as "(null)".
    EXPECT_EQ(d.rec->altTexts[0], "");
  }
}

TEST(OutlineAnnotations, OnlyTheFirstGroupAndTheLastEndGroupDecide) {
  Drawing begin;
  begin.annotations.Add(Annotation(1, "x", 10));
  begin.rec->failName = "BeginGroup";
  begin.rec->failAt = 1;
  EXPECT_EQ(EmitOutlineAnnotations(begin.annotations, begin.writer.Get()), E_ACCESSDENIED);
  EXPECT_EQ(begin.rec->log.size(), 1u);
  // One failure inside the first annotation must not stop the rest. Two DrawText lines are
  // expected even when DrawText itself fails, because failing calls are logged too.
  for (const char* name : {"SetLineAttributes", "DrawPolyline", "DrawRectangle", "SetTextAttributes", "DrawText"}) {
    Drawing d;
    d.annotations.Add(Annotation(1, "x", 10));
    d.annotations.Add(Annotation(1, "y", 10));
    d.rec->failName = name;
    d.rec->failAt = 1;
    EXPECT_EQ(EmitOutlineAnnotations(d.annotations, d.writer.Get()), S_OK) << name;
    EXPECT_EQ(d.rec->Calls("DrawText").size(), 2u) << name;
  }
  // There are no annotations here, so the first EndGroup is also the last, and its failure becomes
  // the result.
  Drawing end;
  end.rec->failName = "EndGroup";
  end.rec->failAt = 1;
  EXPECT_EQ(EmitOutlineAnnotations(end.annotations, end.writer.Get()), E_ACCESSDENIED);
}

TEST(OutlineCgmFile, AWholeFileInTheOrderOfItsSteps) {
  Drawing d;
  d.Lines(1);
  d.annotations.Add(Annotation(0, "a", 10));
  d.annotations.Add(Annotation(0, "b", 10));
  // A different font for the second annotation makes the two announcements distinguishable; they
  // must come in the order of the annotations.
  d.annotations[1].fontName = "Serif";
  ASSERT_TRUE(WriteOutlineCGM(d.writer.Get(), d.polylines, d.extents, d.attributes, d.annotations, {FALSE, 2},
                              "/tmp/outline.cgm"));
  const std::vector<std::string> head = {
      "Open /tmp/outline.cgm", "SetTextAttributes 0",      "SetTextAttributes 0", "SetExtents 0 100 70 0",
      "BeginPicture",          "SetPictureAttributes 148", "BeginGroup"};
  EXPECT_EQ(std::vector<std::string>(d.rec->log.begin(), d.rec->log.begin() + 7), head);
  EXPECT_EQ(d.rec->log.back(), "Close");
  // The font announcements carry only the font name; the whole-drawing picture record 2 and 1.
  EXPECT_EQ(d.rec->fonts[0], "Courier");
  EXPECT_EQ(d.rec->fonts[1], "Serif");
  // Checks 35 words, offsets 0 to 136. The recorded font name is not null, so its pointer must lie
  // outside these 140 zero bytes.
  for (size_t at = 0; at < 140; at += 4) EXPECT_EQ(Word(d.rec->texts[1], at), 0u) << at;
  // The picture record written for an annotation holds 0xFFFFFFFF, 0 and 1 at these same three
  // offsets, so the two kinds cannot be confused.
  EXPECT_EQ(Word(d.rec->pictures[0], 0), 2u);
  EXPECT_EQ(Word(d.rec->pictures[0], 24), 1u);
  EXPECT_EQ(d.rec->pictures[0][60], 0);
  EXPECT_EQ(Float(d.rec->pens[0], 32), 2.0f);
}

TEST(OutlineCgmFile, EachFailingStepEndsTheFileThere) {
  struct Case {
    const char* name;
    bool written;
    const char* last;  // the last call made
  };
  // Each row fails the first call of its name. For SetPictureAttributes and DrawPolyline that is
  // the call of the whole drawing, which decides the result, and not the later one of the
  // annotation. A failure there also leaves the file without a Close.
  const Case cases[] = {
      {"Open", false, "Open"},
      {"SetTextAttributes", true, "Close"},  // the font announcements are not examined
      {"SetExtents", true, "Close"},
      {"BeginPicture", false, "BeginPicture"},
      {"SetPictureAttributes", false, "SetPictureAttributes"},
      {"DrawPolyline", false, "DrawPolyline"},
      {"Close", false, "Close"},
  };
  for (const Case& c : cases) {
    Drawing d;
    d.Lines(2);
    d.annotations.Add(Annotation(0, "a", 10));
    d.rec->failName = c.name;
    d.rec->failAt = 1;
    EXPECT_EQ(WriteOutlineCGM(d.writer.Get(), d.polylines, d.extents, d.attributes, d.annotations, {}, "/x.cgm"),
              c.written)
        << c.name;
    // Compares the start of the line only, because some calls log arguments after the name, such
    // as the path after "Open".
    EXPECT_EQ(d.rec->log.back().rfind(c.last, 0), 0u) << c.name << ": " << d.rec->log.back();
  }
  // Without polylines the file fails after the picture attributes and is never closed.
  Drawing empty;
  EXPECT_FALSE(WriteOutlineCGM(empty.writer.Get(), empty.polylines, empty.extents, empty.attributes, empty.annotations,
                               {}, "/x.cgm"));
  EXPECT_EQ(empty.rec->log.back(), "BeginGroup");
  EXPECT_TRUE(empty.rec->Calls("Close").empty());
  EXPECT_FALSE(WriteOutlineCGM(nullptr, empty.polylines, empty.extents, empty.attributes, empty.annotations, {}, "x"));
}

}  // namespace
