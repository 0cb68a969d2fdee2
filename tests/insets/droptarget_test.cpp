// Dragging a palette entry onto a 2D document: the feedback, and the drop pasted at the point
// where it lands in the document window's client coordinates.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/pagerender.h"
#include "host/useractions.h"
#include "platform/window.h"
#include "tests/insets/pastehost.h"

namespace {

using insettest::Shell;

// Returns an empty pointer when the palette has nothing selected or the entry offers no
// IDataObject. The results of both calls are dropped, so the pointer itself is the only sign of
// failure.
qel::ComPtr<IDataObject> SelectedData(insettest::PasteHost& host) {
  qel::ComPtr<IPaletteObj> entry;
  host.Host().Palette()->GetSelected(&entry);
  qel::ComPtr<IDataObject> data;
  if (entry) qel::QueryFace(entry.Get(), &data);
  return data;
}

// A file dragged in from outside: a data object that is no annotation.
class ForeignData : public qel::ComObjectRoot, public IDataObject {
 public:
  // IDataObject is the only interface listed here, which is what makes the object no annotation: a
  // query for an annotation's interface finds nothing.
  QEL_BEGIN_COM_MAP(ForeignData)
    QEL_COM_INTERFACE_ENTRY(IDataObject)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() {
    // One module shared by all ForeignData objects, built on the first call.
    static qel::ComModule module;
    return module;
  }
  // Every data method refuses, so copy feedback shown for this object cannot come from a format it
  // offers.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 protected:
  // With both protected, a test cannot put the object on the stack or delete it directly. It is
  // made through qel::ComObject<ForeignData>::Create and held by a ComPtr.
  ForeignData() = default;
  ~ForeignData() = default;
};

// Drop targets are given screen coordinates, while the tests choose their points in pixels of the
// window's client area.
POINT ScreenPoint(HWND window, LONG x, LONG y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return p;
}

// The check is done on pixels: the page is rendered, the drop made, the page rendered again, and
// the second picture compared with one that ImageMagick builds without the module's help.
TEST(DropOnDocument, ImageMagickCompositeAtTheClientPointMatchesTheRenderedPage) {
  insettest::PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  vhost::Document2D* d = host.Document(doc);
  const std::string folder = host.Fixture().Folder();
  const std::string before = folder + "/before.png", after = folder + "/after.png", expected = folder + "/expected.png",
                    picture = folder + "/capture.png";
  // Must be rendered ahead of the drop, because it is the background onto which the expected page
  // is composed.
  ASSERT_EQ(vhost::RenderPageToPng(*d, before, nullptr), S_OK);

  const POINT screen = ScreenPoint(d->Window(), 233, 317);
  ASSERT_NE(screen.x, 233);  // the window does not sit at the screen's origin
  auto data = SelectedData(host);
  ASSERT_TRUE(data);
  vhost::DropOutcome outcome;
  std::string why;
  ASSERT_EQ(vhost::DragAndDrop(host.Context(), data.Get(), screen, &outcome, &why), S_OK) << why;
  EXPECT_EQ(outcome.document, doc);
  // The screen point has to come back as the client point it was made from, 233,317, wherever the
  // window sits on the screen.
  EXPECT_EQ(outcome.client.x, 233);
  EXPECT_EQ(outcome.client.y, 317);
  EXPECT_EQ(outcome.enterEffect, DROPEFFECT_COPY);
  EXPECT_EQ(outcome.overEffect, DROPEFFECT_COPY);
  EXPECT_EQ(outcome.dropEffect, DROPEFFECT_COPY);
  ASSERT_EQ(host.TaggedInsets(doc).size(), 1u);

  ASSERT_EQ(vhost::RenderPageToPng(*d, after, nullptr), S_OK);
  // The geometry puts the capture's top left corner at 233,317, so the drop point is the picture's
  // corner and not its centre. The AE metric counts differing pixels, so "0" means the two pages
  // are identical.
  Shell("convert " + before + " " + picture + " -geometry +233+317 -composite " + expected);
  EXPECT_EQ(Shell("compare -metric AE " + expected + " " + after + " null:"), "0");
  // The reference to the palette's data object is let go before Finish, in this order in all four
  // tests.
  data.Reset();
  EXPECT_EQ(host.Finish(), "");
}

TEST(DropOnDocument, DropNeitherUsesNorAdvancesThePastePosition) {
  insettest::PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  vhost::Document2D* d = host.Document(doc);
  auto data = SelectedData(host);
  vhost::DropOutcome outcome;
  std::string why;
  // The first drop comes before any paste, so a drop that moved the cascade on would show in the
  // position of the paste that follows.
  ASSERT_EQ(vhost::DragAndDrop(host.Context(), data.Get(), ScreenPoint(d->Window(), 400, 20), &outcome, &why), S_OK);
  ASSERT_EQ(host.Paste(), S_OK);
  // A drop too near the right edge for the picture wraps as the paste cascade does.
  ASSERT_EQ(vhost::DragAndDrop(host.Context(), data.Get(), ScreenPoint(d->Window(), 800, 20), &outcome, &why), S_OK);
  const auto rects = host.ImportRectangles();
  ASSERT_EQ(rects.size(), 3u);
  // The comma is part of the compared text, so that "400,20," cannot match a y of 200. The numbers
  // after it, which belong to the far corner or size, are left uncompared.
  EXPECT_EQ(rects[0].substr(0, 7), "400,20,");
  // The paste still gets the cascade's first place, 50,50, although a drop went before it.
  EXPECT_EQ(rects[1].substr(0, 6), "50,50,");
  // Dropped at 800,20: x goes back to 50 and y moves down from 20 to 70.
  EXPECT_EQ(rects[2].substr(0, 6), "50,70,");
  data.Reset();
  EXPECT_EQ(host.Finish(), "");
}

TEST(DropOnDocument, LockedDocumentShowsNoDropAndIsNotPasted) {
  insettest::PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  vhost::Document2D* d = host.Document(doc);
  d->SetLocked(true);
  auto data = SelectedData(host);
  const POINT screen = ScreenPoint(d->Window(), 100, 100);
  vhost::DropOutcome outcome;
  std::string why;
  // Refusing is no error: the drag returns S_OK and only the effects say that nothing can be
  // dropped.
  EXPECT_EQ(vhost::DragAndDrop(host.Context(), data.Get(), screen, &outcome, &why), S_OK);
  EXPECT_EQ(outcome.enterEffect, DROPEFFECT_NONE);
  EXPECT_EQ(outcome.overEffect, DROPEFFECT_NONE);

  // A drop delivered anyway pastes nothing and does not claim a copy.
  qel::ComPtr<IDropTarget> target = qel::FindDropTarget(d->Window());
  ASSERT_TRUE(target);
  // Starts as a copy, so the DROPEFFECT_NONE expected below must have been written by the target.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(data.Get(), 0, screen, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_TRUE(host.TaggedInsets(doc).empty());
  target.Reset();
  data.Reset();
  EXPECT_EQ(host.Finish(), "");
}

TEST(DropOnDocument, ObjectsThatAreNoAnnotationAndMissingArgumentsPasteNothing) {
  insettest::PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  vhost::Document2D* d = host.Document(doc);
  qel::ComPtr<IDropTarget> target = qel::FindDropTarget(d->Window());
  ASSERT_TRUE(target);
  const POINT screen = ScreenPoint(d->Window(), 10, 10);

  // A file from outside: copy feedback during the drag, nothing pasted at the drop.
  qel::ComPtr<qel::ComObject<ForeignData>> foreign;
  ASSERT_EQ(qel::ComObject<ForeignData>::Create(&foreign), S_OK);
  // Before each of the three calls that are checked, effect is set to the opposite of what is
  // expected, so a value left over from an earlier call cannot pass.
  DWORD effect = DROPEFFECT_NONE;
  EXPECT_EQ(target->DragEnter(foreign.Get(), 0, screen, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  effect = DROPEFFECT_NONE;
  EXPECT_EQ(target->DragOver(0, screen, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(target->DragLeave(), S_OK);
  effect = DROPEFFECT_COPY;
  // This drop follows DragLeave with no new DragEnter, so it is judged by the object passed to it.
  EXPECT_EQ(target->Drop(foreign.Get(), 0, screen, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);

  auto data = SelectedData(host);
  // A missing data object is a bad argument, a missing effect a bad pointer. Neither may get as
  // far as pasting, which the empty inset list below confirms.
  EXPECT_EQ(target->Drop(nullptr, 0, screen, &effect), E_INVALIDARG);
  EXPECT_EQ(target->Drop(data.Get(), 0, screen, nullptr), E_POINTER);
  EXPECT_EQ(target->DragEnter(data.Get(), 0, screen, nullptr), E_POINTER);
  EXPECT_EQ(target->DragOver(0, screen, nullptr), E_POINTER);
  EXPECT_TRUE(host.TaggedInsets(doc).empty());

  // The document window cannot be had: feedback and drop fail.
  host.Diagnostics().FailOn("IDocument2DWindow::GetWindow", E_ACCESSDENIED);
  // DragEnter and Drop hand on the host's own error, while DragOver answers with a plain E_FAIL.
  EXPECT_EQ(target->DragEnter(data.Get(), 0, screen, &effect), E_ACCESSDENIED);
  EXPECT_EQ(target->DragOver(0, screen, &effect), E_FAIL);
  // The effect reads as a copy even though DragOver failed, so a caller has to look at the result
  // first.
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(target->Drop(data.Get(), 0, screen, &effect), E_ACCESSDENIED);
  // Lifted here so that the remaining checks and Finish run against a host that answers normally.
  host.Diagnostics().ClearFailures();
  EXPECT_TRUE(host.TaggedInsets(doc).empty());
  target.Reset();
  data.Reset();
  EXPECT_EQ(host.Finish(), "");
}

}  // namespace
