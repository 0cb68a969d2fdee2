// The host's 2D documents as a paste leaves them: imports that decode and keep their pictures,
// layer flags and transforms, the page renderer, and the document file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/document2d.h"
#include "host/document2dfile.h"
#include "host/hostactions.h"
#include "host/markup.h"
#include "host/pagerender.h"
#include "host/reconcile.h"
#include "host/viewerhost.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "platform/tempfolder.h"
#include "support/qelcom.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

// Drives the host's 2D documents through the same interfaces a placement uses, then checks the
// stored entities, the rendered pixels and the saved bytes. Tests that need a document call Open
// first, since the import tool draws its target from the fixture's pipe and the layer lookups go
// through its layer manager. Imports land on the pipe's target layer, and the renderer and the
// file writer both read the resulting Document2D. Expected values come from hand-computed
// coordinates, from ImageMagick, or from a stored file that must be reproduced byte for byte.
const std::string kData = std::string(QEL_TEST_DATA) + "/host2d/";

using hosttest::FileBytes;

// Fixture over one 320 x 240 page. Layer numbers given to Open and LayerNumber count from 1, while
// document->LayerAt counts from 0, so LayerNumber(3) and LayerAt(2) are the same layer. Client
// rectangles have y down from the top edge and sheet extents have y up from the bottom edge;
// mixing them up flips the expected values.
struct Page2DTest : hosttest::DocumentTest {
  // A document of `layers`, flags by index, the active layer by number (0: the last).
  void Open(std::vector<std::string> names, std::vector<Document2D::LayerFlags> flags = {}, LONG active = 0,
            double scale = 1.0) {
    // The page size is fixed here, and the 240 in the tests' y arithmetic is this height. Changing
    // it invalidates the expected extents, transform results and pixel positions.
    Document2D::Options options;
    options.name = "Sheet 1";
    options.layers = std::move(names);
    options.layerFlags = std::move(flags);
    options.activeLayer = active;
    options.pageWidth = 320;
    options.pageHeight = 240;
    options.pixelsPerUnit = scale;
    OpenDocument(options);
  }
  // What a placement does: a tool on the document's pipe imports the file at a client rectangle.
  HRESULT Import(const std::string& path, RECT at, ULONG* entity = nullptr, IGRepAttribute** attributes = nullptr) {
    // Each call makes a new tool, and the target has to be set before ImportFile, because the tool
    // learns its layer from the pipe. If creation or import fails, the function returns early and
    // leaves the caller's outputs as they were.
    auto* editor = host.Context().FindHost<MarkupEditor>(host.Context().markupEditor);
    qel::ComPtr<IUnknown> toolObject;
    HRESULT hr = editor->CreateTool(CLSID_ImageImportTool, &toolObject);
    if (FAILED(hr)) return hr;
    qel::ComPtr<IImageImportTool> tool;
    qel::ComPtr<IMarkupTool> markupTool;
    qel::QueryFace(toolObject.Get(), &tool);
    qel::QueryFace(toolObject.Get(), &markupTool);
    markupTool->SetTarget(pipe.Get());
    hr = tool->ImportFile(path.c_str(), at.left, at.top, at.right, at.bottom);
    if (FAILED(hr)) return hr;
    // Starts at 0 so that a caller's entity handle is defined even if GetCreatedEntity fails
    // without writing one.
    ULONG made = 0;
    qel::ComPtr<IUnknown> object;
    hr = tool->GetCreatedEntity(&made, &object);
    if (entity) *entity = made;
    if (attributes && object) qel::QueryFace(object.Get(), attributes);
    return hr;
  }
  // The document's reconcile face, from the markup service's per-document object.
  void ReconcileDocument(qel::ComPtr<IReconcileDocument>& reconcile) {
    // The function returns void and hands its result out by reference because the ASSERT macros
    // expand to a plain return. They leave only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    qel::ComPtr<IMarkupService> service;
    host.Context().GetInterface(host.Context().markupService, &service);
    qel::ComPtr<IUnknown> perDocument;
    ASSERT_EQ(service->GetDocumentObject(handle, &perDocument), S_OK);
    ASSERT_EQ(qel::QueryFace(perDocument.Get(), &reconcile), S_OK);
  }
  // The HRESULT of GetLayer is dropped, so pass a number between 1 and the count of layers opened;
  // a wrong one shows up only where the returned pointer is used.
  qel::ComPtr<IUnknown> LayerNumber(LONG n) {
    qel::ComPtr<IUnknown> layer;
    layers->GetLayer(n, &layer);
    return layer;
  }
};

TEST_F(Page2DTest, ImportDecodesThePictureAndPlacesItAtItsExtent) {
  // With no active layer given, the last one is active, so the import is looked up on Markup,
  // LayerAt(1).
  Open({"Base", "Markup"});
  ULONG entity = 0;
  qel::ComPtr<IGRepAttribute> attributes;
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{50, 60, 90, 90}, &entity, &attributes), S_OK);
  const Entity* e = document->LayerAt(1)->FindEntity(entity);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "image");
  EXPECT_EQ(e->pixelWidth, 40);
  EXPECT_EQ(e->pixelHeight, 30);
  // Four bytes for each pixel without row padding: 40 * 30 * 4 = 4800. The first-pixel and
  // last-pixel checks that follow rely on this packing.
  ASSERT_EQ(e->rgba.size(), 40u * 30u * 4u);
  // Top row red, bottom row blue, opaque: rows are kept top first.
  EXPECT_EQ((std::vector<BYTE>(e->rgba.begin(), e->rgba.begin() + 4)), (std::vector<BYTE>{255, 0, 0, 255}));
  EXPECT_EQ((std::vector<BYTE>(e->rgba.end() - 4, e->rgba.end())), (std::vector<BYTE>{0, 0, 255, 255}));
  // Sheet extents, y up from the page's bottom edge (240).
  qel::ComPtr<IGRepEntity> entities;
  qel::QueryFace(attributes.Get(), &entities);
  double x0, y0, x1, y1;
  ASSERT_EQ(entities->GetExtents(entity, &x0, &y0, &x1, &y1), S_OK);
  // The client rectangle is 50..90 across and 60..90 down. Flipped over the 240 pixel page, the
  // lower edge is 240 - 90 = 150 and the upper edge 240 - 60 = 180, so y0 stays below y1.
  EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{50, 150, 90, 180}));
  // The way back: the upper sheet edge 180 has to become client row 240 - 180 = 60 again.
  EXPECT_EQ(EntityClientRect(*document, *e).left, 50);
  EXPECT_EQ(EntityClientRect(*document, *e).top, 60);
}

TEST_F(Page2DTest, ImportRefusesWhatItCannotDecodeAndSaysWhy) {
  Open({"Base", "Markup"});
  qel::TempFolder temp("host2d");
  const std::string notPng = temp.File("inset.png");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the import opens the file. The same holds for the cut picture.
  std::ofstream(notPng) << "not a picture";
  std::vector<BYTE> png = FileBytes(kData + "inset-40x30.png");
  const std::string cut = temp.File("cut.png");
  // 60 bytes take in the PNG signature (8) and the whole IHDR chunk (25), so this file has a valid
  // header and fails only later, unlike the text file, which fails at its first bytes.
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 60);
  for (const std::string& path : {notPng, cut}) {
    SCOPED_TRACE(path);
    // The list of reasons keeps growing over the loop, so the count is taken anew in each pass; a
    // refusal must add exactly one entry, and that entry must name the file.
    const size_t reasons = host.Diagnostics().Reasons().size();
    EXPECT_EQ(Import(path, RECT{0, 0, 10, 10}), STG_E_DOCFILECORRUPT);
    ASSERT_EQ(host.Diagnostics().Reasons().size(), reasons + 1);
    EXPECT_NE(host.Diagnostics().Reasons().back().find(path), std::string::npos);
  }
  // A refused import must leave no half-made entity on the target layer.
  EXPECT_TRUE(document->LayerAt(1)->entities.empty());
}

TEST_F(Page2DTest, LayerFlagsAndTheActiveLayerComeFromTheOptions) {
  // The three flags are visible, writable and skip, in that order: {false, true, false} gives a
  // hidden layer that can still be written. An empty set means visible, writable and not skipped.
  Open({"Base", "Hidden", "ReadOnly", "Skipped"}, {{}, {false, true, false}, {true, false, false}, {true, true, true}},
       2);
  struct Case {
    LONG number;
    BOOL base, visible, writable, skip;
  } cases[] = {{1, TRUE, TRUE, TRUE, FALSE},
               {2, FALSE, FALSE, TRUE, FALSE},
               {3, FALSE, TRUE, FALSE, FALSE},
               {4, FALSE, TRUE, TRUE, TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto layer = LayerNumber(c.number);
    // BOOL is an integer type, so -1 equals neither TRUE nor FALSE; a getter that fails without
    // writing its output cannot pass by luck.
    BOOL base = -1, visible = -1, writable = -1, skip = -1;
    layers->GetLayerIsBase(layer.Get(), &base);
    layers->GetLayerVisible(layer.Get(), &visible);
    layers->GetLayerWritable(layer.Get(), &writable);
    layers->GetLayerSkip(layer.Get(), &skip);
    EXPECT_EQ((std::vector<BOOL>{base, visible, writable, skip}),
              (std::vector<BOOL>{c.base, c.visible, c.writable, c.skip}));
  }
  qel::ComPtr<IUnknown> active;
  layers->GetActiveLayer(&active);
  // Comparing the pointers is enough because both are IUnknown, and COM gives an object one
  // IUnknown identity.
  EXPECT_EQ(active.Get(), LayerNumber(2).Get());
  // A read-only layer takes no import.
  pipe->SetTargetLayer(LayerNumber(3).Get());
  EXPECT_EQ(Import(kData + "inset-40x30.png", RECT{0, 0, 40, 30}), E_ACCESSDENIED);
}

TEST_F(Page2DTest, ActivatingALayerSendsLaterImportsThere) {
  Open({"Base", "First", "Second"});
  // Targeting layer 2 explicitly first makes the test meaningful: ActivateLayer must override a
  // target already set on the pipe, not just fill in a missing one.
  pipe->SetTargetLayer(LayerNumber(2).Get());
  ASSERT_EQ(layers->ActivateLayer(LayerNumber(3).Get()), S_OK);
  auto* editor = host.Context().FindHost<MarkupEditor>(host.Context().markupEditor);
  qel::ComPtr<IUnknown> toolObject;
  ASSERT_EQ(editor->CreateTool(CLSID_ImageImportTool, &toolObject), S_OK);
  qel::ComPtr<IImageImportTool> tool;
  qel::ComPtr<IMarkupTool> markupTool;
  qel::QueryFace(toolObject.Get(), &tool);
  qel::QueryFace(toolObject.Get(), &markupTool);
  markupTool->SetTarget(pipe.Get());
  ASSERT_EQ(tool->ImportFile((kData + "inset-40x30.png").c_str(), 0, 0, 40, 30), S_OK);
  // Layer 2, the earlier target, must stay empty, and the picture must be on layer 3, which is
  // LayerAt(2).
  EXPECT_EQ(document->LayerAt(1)->entities.size(), 0u);
  EXPECT_EQ(document->LayerAt(2)->entities.size(), 1u);
}

TEST_F(Page2DTest, TransformMapsSheetUnitsToViewPixelsWithTheSheetsYUp) {
  // At 2 pixels per unit the 320 x 240 page is 160 x 120 units, and a point maps to x = 2 * sx, y
  // = 240 - 2 * sy.
  Open({"Base", "Markup"}, {}, 0, 2.0);
  ULONG context = 0;
  ASSERT_EQ(pipe->GetLayerTransform(LayerNumber(2).Get(), &context), S_OK);
  // Nonzero start values let the failed call below show that it clears its output.
  LONG x = 7, y = 7;
  EXPECT_EQ(pipe->TransformPoint(context, 1, 1, &x, &y), E_UNEXPECTED);  // not begun
  EXPECT_EQ(x, 0);                                                       // outputs are cleared first
  ASSERT_EQ(pipe->BeginTransform(context), S_OK);
  const struct {
    double sx, sy;
    LONG x, y;
  } cases[] = {{0, 0, 0, 240}, {10, 20, 20, 200}, {160, 120, 320, 0}, {2.25, 0.25, 5, 240}};
  // (10, 20) gives 20 and 240 - 40 = 200. (2.25, 0.25) gives 4.5 and 239.5, expected as 5 and 240,
  // so halves round up and neither truncation nor rounding to even would pass.
  for (const auto& c : cases) {
    ASSERT_EQ(pipe->TransformPoint(context, c.sx, c.sy, &x, &y), S_OK);
    EXPECT_EQ(x, c.x) << c.sx;
    EXPECT_EQ(y, c.y) << c.sy;
  }
  EXPECT_EQ(pipe->TransformPoint(context, std::nan(""), 0, &x, &y), E_INVALIDARG);
  EXPECT_EQ(pipe->EndTransform(context), S_OK);
  // Ending a transform uses up its context, so a second end no longer finds the handle.
  EXPECT_EQ(pipe->EndTransform(context), E_HANDLE);
  // An import at a client rectangle has sheet extents in units of half a pixel.
  ULONG entity = 0;
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{20, 40, 60, 70}, &entity), S_OK);
  const Entity* e = document->LayerAt(1)->FindEntity(entity);
  ASSERT_TRUE(e);
  // x is 20 / 2 = 10 and 60 / 2 = 30; y is (240 - 70) / 2 = 85 and (240 - 40) / 2 = 100.
  EXPECT_EQ((std::vector<double>{e->x0, e->y0, e->x1, e->y1}), (std::vector<double>{10, 85, 30, 100}));
  EXPECT_EQ(EntityClientRect(*document, *e).right, 60);
}

TEST_F(Page2DTest, RendererScalesInsetsBlendsAlphaAndSkipsHiddenLayers) {
  // The third layer is hidden but writable, so the later import into it succeeds and only the
  // renderer leaves it out.
  Open({"Base", "Markup", "Hidden"}, {{}, {}, {false, true, false}}, 2);
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{10, 10, 90, 70}), S_OK);  // twice its size
  ASSERT_EQ(Import(kData + "alpha-16x12.png", RECT{200, 10, 216, 22}), S_OK);
  // The target moves only after the two visible imports; done earlier, they would land on the
  // hidden layer too.
  pipe->SetTargetLayer(LayerNumber(3).Get());
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{100, 100, 140, 130}), S_OK);
  PageCanvas page;
  std::vector<std::string> notes;
  ASSERT_EQ(RenderPage(*document, &page, &notes), S_OK);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(page.width, 320);
  ASSERT_EQ(page.height, 240);
  auto at = [&](int x, int y) {
    const BYTE* p = page.At(x, y);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(10, 10), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(89, 11), (std::vector<int>{255, 0, 0}));  // the first source row fills two rows
  // Right and bottom edges are exclusive: the inset ends at 90 and 70, so (89, 69) is its last
  // pixel and (90, 70) is already blank page.
  EXPECT_EQ(at(89, 69), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(90, 70), (std::vector<int>{255, 255, 255}));
  // Half-transparent (0, 128, 255) over white.
  EXPECT_EQ(at(205, 15), (std::vector<int>{127, 191, 255}));
  // The hidden layer's inset is not drawn.
  EXPECT_EQ(at(120, 115), (std::vector<int>{255, 255, 255}));
}

// The oracle: the empty page with the inset put at each place by ImageMagick.
TEST_F(Page2DTest, ThreeInsetsAtTheirPixelSizeMatchAnImageMagickComposite) {
  Open({"Base", "Markup"});
  qel::TempFolder temp("host2d");
  const std::string inset = kData + "inset-40x30.png";
  // The empty page is rendered before any import because it serves as the background of the
  // expected picture.
  ASSERT_EQ(RenderPageToPng(*document, temp.File("empty.png"), nullptr), S_OK);
  // The offsets 50, 70 and 90 make neighbouring 40 x 30 insets overlap by 20 x 10 pixels, so
  // drawing order matters too: a later import covers an earlier one, as in the composite command.
  for (int k = 0; k < 3; ++k) {
    const LONG p = 50 + 20 * k;
    ASSERT_EQ(Import(inset, RECT{p, p, p + 40, p + 30}), S_OK);
  }
  ASSERT_EQ(RenderPageToPng(*document, temp.File("page.png"), nullptr), S_OK);
  const std::string make = "convert " + temp.File("empty.png") + " " + inset + " -geometry +50+50 -composite " + inset +
                           " -geometry +70+70 -composite " + inset + " -geometry +90+90 -composite " +
                           temp.File("expected.png");
  // The test needs ImageMagick's convert and compare on the path; without them it fails rather
  // than being skipped.
  ASSERT_EQ(std::system(make.c_str()), 0);
  // compare prints its metric on stderr, hence the redirect into a file. AE counts differing
  // pixels, so one pixel off is enough to fail.
  const std::string compare = "compare -metric AE " + temp.File("expected.png") + " " + temp.File("page.png") +
                              " null: 2>" + temp.File("ae.txt");
  EXPECT_EQ(std::system(compare.c_str()), 0);
  std::ifstream in(temp.File("ae.txt"));
  std::string ae;
  in >> ae;
  EXPECT_EQ(ae, "0");
}

TEST_F(Page2DTest, DocumentFileRoundTripKeepsLayersEntitiesKeysPixelsAndAnnotations) {
  // The active second layer carries skip, and the third is hidden and read-only. With the default
  // first layer, each of the three flags occurs both set and clear, so a dropped or swapped one is
  // noticed.
  Open({"Base", "Markup", "Notes"}, {{}, {true, true, true}, {false, false, false}}, 2);
  ULONG entity = 0;
  qel::ComPtr<IGRepAttribute> attributes;
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{50, 50, 90, 80}, &entity, &attributes), S_OK);
  const BYTE one[4] = {1, 0, 0, 0};
  const BYTE classId[16] = {0xF4, 0x89, 0x10, 0xD0, 0x4C, 0x86, 0xD2, 0x11, 0xA2, 0x29, 0, 0x10, 0x5A, 0x1B, 6, 0xC1};
  ASSERT_EQ(attributes->AddValue(entity, "ClassId", classId, 16), S_OK);
  ASSERT_EQ(attributes->AddValue(entity, "KGT_MDKeysVersion", one, 4), S_OK);
  // A null value of length 0 has to survive as a key with empty data, not vanish from the set.
  ASSERT_EQ(attributes->AddValue(entity, "KGT_SessionData", nullptr, 0), S_OK);
  // The reconcile target keeps a metadata object, which persists through its stream face.
  qel::ComPtr<IReconcileDocument> reconcile;
  ASSERT_NO_FATAL_FAILURE(ReconcileDocument(reconcile));
  qel::ComPtr<IUnknown> meta;
  ASSERT_EQ(QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                meta.ReleaseAndGetVoidAddress()),
            S_OK);
  ModelMetaRecord record;
  record.fileName = "bracket.prt";
  record.subItems = {"a", "b"};
  qel::ComPtr<IReconcileMetaData> metaFace;
  qel::QueryFace(meta.Get(), &metaFace);
  // SetRecord is not reached through the interface, so the pointer is cast to the concrete class.
  // That holds only while this class id creates a ReconcileMetaData in this process.
  static_cast<ReconcileMetaData*>(metaFace.Get())->SetRecord(record);
  const GUID annId = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  ASSERT_EQ(reconcile->AddAnnotation(annId, meta.Get()), S_OK);

  qel::TempFolder temp("host2d");
  std::string why;
  ASSERT_EQ(SaveDocumentFile(host.Context(), *document, temp.File("sheet.q2d"), &why), S_OK) << why;
  ULONG reopened = 0;
  std::vector<std::string> notes;
  // The file opens in the same host beside the original, which stays alive for comparison; this is
  // why the two get different entity handles.
  ASSERT_EQ(OpenDocument2DFile(host.SharedContext(), temp.File("sheet.q2d"), &reopened, &why, &notes), S_OK) << why;
  // A note would mean that something in the file was not restored, such as an annotation kept
  // unread.
  EXPECT_TRUE(notes.empty());
  Document2D* again = host.Document(reopened);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->LayerCount(), 3u);
  EXPECT_EQ(again->ActiveIndex(), 1u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Layer* a = document->LayerAt(i);
    const Layer* b = again->LayerAt(i);
    EXPECT_EQ(b->name, a->name);
    EXPECT_EQ(b->id, a->id);
    EXPECT_EQ((std::vector<BOOL>{b->base, b->visible, b->writable, b->skip}),
              (std::vector<BOOL>{a->base, a->visible, a->writable, a->skip}));
  }
  ASSERT_EQ(again->LayerAt(1)->entities.size(), 1u);
  const Entity& e = again->LayerAt(1)->entities[0];
  const Entity& original = *document->LayerAt(1)->FindEntity(entity);
  EXPECT_NE(e.handle, original.handle);  // handles are this run's
  EXPECT_EQ(e.rgba, original.rgba);
  EXPECT_EQ((std::vector<double>{e.x0, e.y0, e.x1, e.y1}),
            (std::vector<double>{original.x0, original.y0, original.x1, original.y1}));
  // The three AddValue calls must come back as one attribute set, not one set per key.
  ASSERT_EQ(e.sets.size(), 1u);
  EXPECT_EQ(e.sets[0].values, original.sets[0].values);  // keys in the order written
  auto* target = dynamic_cast<MarkupDocumentObject*>(again->MarkupObject().Get());
  ASSERT_TRUE(target);
  qel::ComPtr<IReconcileMetaData> restored;
  ASSERT_EQ(qel::QueryFace(target->Annotation(annId), &restored), S_OK);
  EXPECT_EQ(static_cast<ReconcileMetaData*>(restored.Get())->Record(), record);
  // A new layer of the reopened document gets an id above the file's.
  qel::ComPtr<IPageLayerManager> againLayers;
  host.Context().GetInterface(reopened, &againLayers);
  qel::ComPtr<IUnknown> added;
  ASSERT_EQ(againLayers->AddLayer(&added, nullptr, 0, 4), S_OK);
  // Ids from the file are kept unchanged, so numbering has to continue above them or the new layer
  // could share an id with a loaded one.
  EXPECT_GT(again->LayerAt(3)->id, document->LayerAt(2)->id);
}

TEST_F(Page2DTest, DocumentFileReaderRefusesDamagedFilesWithAReason) {
  Open({"Base", "Markup"});
  ASSERT_EQ(Import(kData + "inset-40x30.png", RECT{50, 50, 90, 80}), S_OK);
  std::vector<BYTE> bytes;
  std::string why;
  ASSERT_EQ(SerializeDocumentFile(host.Context(), *document, &bytes, &why), S_OK);
  DocumentFileContent content;
  // The undamaged bytes must parse first, so that each refusal below can be put down to the change
  // made.
  ASSERT_TRUE(ParseDocumentFile(bytes.data(), bytes.size(), &content, &why)) << why;
  // Every cut is refused, and says so.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // Cleared in each pass, so that a reason left by the previous cut cannot satisfy the check.
    why.clear();
    // At n = 0 the vector is empty and data() may be null, so the parser has to test the size
    // before it reads.
    std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    ASSERT_FALSE(ParseDocumentFile(cut.data(), cut.size(), &content, &why)) << n;
    ASSERT_FALSE(why.empty()) << n;
  }
  // One damage overwrites bytes in place from the given offset, which keeps the file length
  // unchanged; the reason is a fragment the message must contain.
  struct Damage {
    const char* what;
    size_t offset;
    std::vector<BYTE> bytes;
    const char* reason;
  };
  // Offsets: magic 8, version 4, title "Sheet 1" 4 + 7, page 8, scale 8, flags 2, layer count at 41.
  const Damage cases[] = {
      {"another magic", 0, {'X'}, "not a 2D document file"},
      {"version 2", 8, {2}, "version 2"},
      {"a layer count of 2^31", 41, {0, 0, 0, 0x80}, "too many layers"},
      {"4000 layers in a small file", 41, {0xA0, 0x0F, 0, 0}, "more layers than the file holds"},
      {"no active layer", 45, {0}, "active layer"},
  };
  // Numbers are stored low byte first: A0 0F 00 00 is 0x0FA0 = 4000, and 00 00 00 80 is 2^31. The
  // active layer follows the 4-byte count at 41 + 4 = 45; in the file 0 is refused, while in the
  // options it stands for the last layer.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<BYTE> bad = bytes;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<long>(d.offset));
    why.clear();
    EXPECT_FALSE(ParseDocumentFile(bad.data(), bad.size(), &content, &why));
    EXPECT_NE(why.find(d.reason), std::string::npos) << why;
  }
  std::vector<BYTE> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(ParseDocumentFile(longer.data(), longer.size(), &content, &why));
  EXPECT_NE(why.find("after the end"), std::string::npos);
}

TEST_F(Page2DTest, ReadsAFileWrittenFromTheLayoutAloneAndWritesItBackByteForByte) {
  const std::vector<BYTE> bytes = FileBytes(kData + "small.q2d");
  DocumentFileContent content;
  std::string why;
  ASSERT_TRUE(ParseDocumentFile(bytes.data(), bytes.size(), &content, &why)) << why;
  EXPECT_EQ(content.options.name, "Sheet 1");
  EXPECT_EQ(content.options.layers, (std::vector<std::string>{"Base", "Markup"}));
  EXPECT_EQ(content.layerIds, (std::vector<LONG>{101, 102}));
  EXPECT_TRUE(content.options.layerFlags[1].skip);
  // The entities are grouped by layer, in step with the layer names and ids, so index 1 is Markup:
  // an image first, then a CGM inset.
  ASSERT_EQ(content.entities[1].size(), 2u);
  const Entity& image = content.entities[1][0];
  EXPECT_EQ(image.pixelWidth, 2);
  ASSERT_EQ(image.sets.size(), 1u);
  ASSERT_EQ(image.sets[0].values.size(), 3u);
  EXPECT_EQ(image.sets[0].values[0].first, "ClassId");
  EXPECT_EQ(image.sets[0].values[0].second[0], 0xF4);
  EXPECT_EQ(content.entities[1][1].cgm.size(), 7u);
  ASSERT_EQ(content.annotations.size(), 1u);
  EXPECT_EQ(content.annotations[0].classId, CLSID_KGTAnnObj);

  // Opened (the annotation's class is not at hand here: its form is kept) and saved again.
  ULONG opened = 0;
  std::vector<std::string> notes;
  ASSERT_EQ(OpenDocument2DFile(host.SharedContext(), kData + "small.q2d", &opened, &why, &notes), S_OK) << why;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("kept unread"), std::string::npos);
  PageCanvas page;
  // The note from opening is dropped, so that the count below covers rendering alone.
  notes.clear();
  ASSERT_EQ(RenderPage(*host.Document(opened), &page, &notes), S_OK);
  EXPECT_EQ(page.At(50, 88)[0], 255);  // the inset's top left pixel: sheet (50, 152) is row 88
  EXPECT_EQ(page.At(50, 88)[2], 0);
  ASSERT_EQ(notes.size(), 1u);  // the CGM inset, drawn as its frame until CGM drawing is in
  std::vector<BYTE> again;
  ASSERT_EQ(SerializeDocumentFile(host.Context(), *host.Document(opened), &again, &why), S_OK);
  // Equality also requires that the annotation nobody could read and the undrawn CGM are written
  // back unchanged, and that the layer ids stay 101 and 102.
  EXPECT_EQ(again, bytes);
}

TEST_F(Page2DTest, AFailedSaveLeavesTheFileThatWasThere) {
  Open({"Base", "Markup"});
  qel::TempFolder temp("host2d");
  const std::string path = temp.File("sheet.q2d");
  std::ofstream(path) << "what was stored";
  // A reconcile annotation without a stream face fails the save before anything is written.
  qel::ComPtr<IReconcileDocument> reconcile;
  ASSERT_NO_FATAL_FAILURE(ReconcileDocument(reconcile));
  // The layer manager stands in as an annotation object that cannot be streamed.
  ASSERT_EQ(reconcile->AddAnnotation(GUID{1, 2, 3, {}}, layers.Get()), S_OK);
  std::string why;
  EXPECT_EQ(SaveDocumentFile(host.Context(), *document, path, &why), E_NOINTERFACE);
  EXPECT_NE(why.find("could not be saved"), std::string::npos);
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "what was stored");
  // The folder does not exist, yet the annotation error is still the one reported, which shows
  // that the document is serialized before a file is created. Once the annotation is removed, the
  // same call gets as far as the file and fails with E_FAIL.
  EXPECT_EQ(SaveDocumentFile(host.Context(), *document, temp.File("no/such/folder.q2d"), &why), E_NOINTERFACE);
  reconcile->RemoveAnnotation(GUID{1, 2, 3, {}});
  EXPECT_EQ(SaveDocumentFile(host.Context(), *document, temp.File("no/such/folder.q2d"), &why), E_FAIL);
  EXPECT_NE(why.find("cannot create"), std::string::npos);
}

}  // namespace
