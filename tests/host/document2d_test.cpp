// 2D markup documents: layers and their change sinks, entities with attribute sets, and the
// attribute queries the module finds its insets with.
#include "host/document2d.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "host/markup.h"
#include "host/viewerhost.h"
#include "tests/host/hosttest.h"

using namespace vhost;

namespace {

// Records each layer change in arrival order, then passes it to `onChange` when one is set. The
// callback therefore runs inside the document's own notification, with the change already listed,
// so a test can look at the document's state at that very moment.
class RecordingLayerSink : public qel::ComObjectRoot, public ILayerPipeSink {
 public:
  QEL_BEGIN_COM_MAP(RecordingLayerSink)
    QEL_COM_INTERFACE_ENTRY(ILayerPipeSink)
  QEL_END_COM_MAP()
  HRESULT LayerChanged(ULONG change) override {
    changes.push_back(change);
    // An empty `std::function` throws when called, so a sink without a callback has to skip this
    // step.
    if (onChange) onChange(change);
    return S_OK;
  }
  std::vector<ULONG> changes;
  std::function<void(ULONG)> onChange;

 protected:
  // A protected destructor keeps tests from making the sink on the stack or deleting it directly;
  // they create it as a `qel::ComObject` and hold it through a `ComPtr`.
  ~RecordingLayerSink() = default;
};

// Keeps the change, the entity and the layer of each annotation notice, and drops the unnamed INT
// and the object pointer. The tests compare the stored triples after the call that caused them.
class RecordingAnnotationSink : public qel::ComObjectRoot, public INQAnnotation2DChangedSink {
 public:
  QEL_BEGIN_COM_MAP(RecordingAnnotationSink)
    QEL_COM_INTERFACE_ENTRY(INQAnnotation2DChangedSink)
  QEL_END_COM_MAP()
  HRESULT AnnotationChanged(ULONG change, ULONG entity, INT, INT layer, IUnknown*) override {
    // The cast is needed because the array holds ULONG and brace initialization refuses to narrow
    // a signed INT.
    heard.push_back({change, entity, static_cast<ULONG>(layer)});
    return S_OK;
  }
  std::vector<std::array<ULONG, 3>> heard;

 protected:
  ~RecordingAnnotationSink() = default;
};

// Opens a document with three layers before each test, so layer numbers 1 to 3 mean Base, Markup
// and Notes until a test adds or removes a layer. `Import` fills a layer with entities and `Query`
// searches one by attribute values.
struct DocumentFixture : hosttest::DocumentTest {
  void SetUp() override {
    Document2D::Options options;
    options.name = "Sheet";
    options.layers = {"Base", "Markup", "Notes"};
    OpenDocument(options);
  }
  // An entity on layer `number` made the way a paste makes one: an import, then keys.
  ULONG Import(LONG number, IGRepAttribute** attributes) {
    qel::ComPtr<IUnknown> layer;
    layers->GetLayer(number, &layer);
    // The import tool is given the pipe, not a layer, so the pipe's target layer decides where the
    // entity lands. It has to be set before `ImportFile`.
    pipe->SetTargetLayer(layer.Get());
    auto* e = host.Context().FindHost<MarkupEditor>(host.Context().markupEditor);
    qel::ComPtr<IUnknown> toolObject;
    // EXPECT is used here because ASSERT returns without a value and compiles only in functions
    // returning void.
    EXPECT_EQ(e->CreateTool(CLSID_ImageImportTool, &toolObject), S_OK);
    qel::ComPtr<IImageImportTool> tool;
    qel::QueryFace(toolObject.Get(), &tool);
    qel::ComPtr<IMarkupTool> markupTool;
    qel::QueryFace(toolObject.Get(), &markupTool);
    // An import without a target fails with E_UNEXPECTED, so this comes before `ImportFile`.
    markupTool->SetTarget(pipe.Get());
    EXPECT_EQ(tool->ImportFile(file.c_str(), 10, 20, 110, 70), S_OK);
    ULONG entity = 0;
    qel::ComPtr<IUnknown> entityObject;
    EXPECT_EQ(tool->GetCreatedEntity(&entity, &entityObject), S_OK);
    // The caller gets the attribute face of the new entity, whose attribute set is still empty;
    // tests add their own keys to it.
    qel::QueryFace(entityObject.Get(), attributes);
    return entity;
  }
  // Runs one query on one layer and returns the number of matches, leaving their entity handles in
  // `found`. An entity has to meet all the criteria; with `firstOnly` the result stops at one.
  ULONG Query(LONG number, const std::vector<std::pair<const char*, UI4>>& criteria, BOOL firstOnly,
              std::vector<ULONG>* found) {
    qel::ComPtr<IUnknown> layer, object;
    layers->GetLayer(number, &layer);
    LONG count = 0;
    pipe->GetAttributeObject(layer.Get(), &object, &count);
    qel::ComPtr<IAttributeQuery> query;
    qel::QueryFace(object.Get(), &query);
    ULONG q = 0;
    query->NewQuery(&q);
    // Each criterion is passed as the four raw bytes of a UI4, so a value stored with another size
    // cannot match it.
    for (const auto& [key, value] : criteria)
      query->AddCriterion(q, 0, key, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ULONG matches = 0;
    EXPECT_EQ(query->Run(q, firstOnly, TRUE, TRUE, &matches), S_OK);
    // `found` is sized to the match count first, which also clears the result of an earlier query
    // when nothing matches and the fetch is skipped.
    found->assign(matches, 0);
    std::vector<ULONG> sets(matches);
    ULONG room = matches;
    if (matches) {
      EXPECT_EQ(query->Fetch(q, &room, found->data(), sets.data()), S_OK);
    }
    return matches;
  }

  std::string file = std::string(QEL_TEST_DATA) + "/host2d/inset-40x30.png";
};

TEST_F(DocumentFixture, LayersHaveNumbersFlagsNamesAndIdsApartFromTheirPositions) {
  LONG count = 0;
  ASSERT_EQ(layers->GetLayerCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  struct Case {
    LONG number;
    BOOL base;
    const char* name;
  } cases[] = {{1, TRUE, "Base"}, {2, FALSE, "Markup"}, {3, FALSE, "Notes"}};
  for (const Case& c : cases) {
    qel::ComPtr<IUnknown> layer;
    ASSERT_EQ(layers->GetLayer(c.number, &layer), S_OK);
    BOOL base = -1, visible = -1, writable = -1;
    LONG id = 0;
    char name[261];
    layers->GetLayerIsBase(layer.Get(), &base);
    layers->GetLayerVisible(layer.Get(), &visible);
    layers->GetLayerWritable(layer.Get(), &writable);
    layers->GetLayerId(layer.Get(), &id);
    ASSERT_EQ(layers->GetLayerName(layer.Get(), name, sizeof name), S_OK);
    EXPECT_EQ(base, c.base);
    EXPECT_TRUE(visible && writable);
    EXPECT_EQ(id, 100 + c.number);  // made in order, but never equal to a position
    EXPECT_STREQ(name, c.name);
  }
  // A layer put in front of others keeps the next id; the others keep theirs.
  qel::ComPtr<IUnknown> inserted, markup;
  // Position 2 pushes Markup to 3 and Notes to 4. Ids 101 to 103 are taken, so the new layer gets
  // 104 while Markup keeps 102.
  ASSERT_EQ(layers->AddLayer(&inserted, u"Inserted", 0, 2), S_OK);
  LONG id = 0;
  layers->GetLayerId(inserted.Get(), &id);
  EXPECT_EQ(id, 104);
  layers->GetLayer(3, &markup);
  layers->GetLayerId(markup.Get(), &id);
  EXPECT_EQ(id, 102);
  // This takes out the inserted layer, leaving three, so 4 is again past the end; 0 is refused
  // because numbers start at 1.
  ASSERT_EQ(document->RemoveLayer(2), S_OK);
  qel::ComPtr<IUnknown> none;
  EXPECT_EQ(layers->GetLayer(4, &none), E_INVALIDARG);
  EXPECT_EQ(layers->GetLayer(0, &none), E_INVALIDARG);
  // The last layer starts active; a name is cut to the buffer.
  qel::ComPtr<IUnknown> active, notes;
  layers->GetActiveLayer(&active);
  layers->GetLayer(3, &notes);
  EXPECT_EQ(active.Get(), notes.Get());
  // Three bytes hold two characters and the terminator, so "Notes" reads back as "No".
  char small[3];
  layers->GetLayerName(notes.Get(), small, sizeof small);
  EXPECT_STREQ(small, "No");
}

TEST_F(DocumentFixture, AddedAndRemovedLayersReachTheSinksInOrder) {
  qel::ComPtr<qel::ComObject<RecordingLayerSink>> sink;
  qel::ComObject<RecordingLayerSink>::Create(&sink);
  ASSERT_EQ(pipe->Advise(sink.Get()), S_OK);
  // A repeated Advise adds no second connection: the single Unadvise at the end empties the list,
  // and another one finds nothing.
  EXPECT_EQ(pipe->Advise(sink.Get()), S_FALSE);
  // The sink sees the new layer already in place.
  LONG countSeen = 0;
  sink->onChange = [&](ULONG change) {
    if (change == LAYERCHANGE_ADDED) layers->GetLayerCount(&countSeen);
  };
  qel::ComPtr<IUnknown> added;
  // Position 4 is one past the last of three layers, which appends; a null name is accepted.
  ASSERT_EQ(layers->AddLayer(&added, nullptr, 0, 4), S_OK);
  EXPECT_EQ(countSeen, 4);
  EXPECT_EQ(sink->changes, (std::vector<ULONG>{LAYERCHANGE_ADDED, LAYERCHANGE_COMPLETE}));
  // Nothing goes before the base layer.
  qel::ComPtr<IUnknown> refused;
  EXPECT_EQ(layers->AddLayer(&refused, u"X", 0, 1), E_INVALIDARG);

  // Removing the active layer is announced; removing another is not.
  layers->ActivateLayer(added.Get());
  // Clearing drops the notices so far, including whatever activation may have sent, so the next
  // comparison sees the removal alone.
  sink->changes.clear();
  ASSERT_EQ(document->RemoveLayer(2), S_OK);
  EXPECT_EQ(sink->changes, (std::vector<ULONG>{LAYERCHANGE_COMPLETE}));
  sink->changes.clear();
  // Removing layer 2 moved the active layer from position 4 to 3, so this call removes the active
  // one.
  ASSERT_EQ(document->RemoveLayer(3), S_OK);
  EXPECT_EQ(sink->changes, (std::vector<ULONG>{LAYERCHANGE_REMOVING, LAYERCHANGE_COMPLETE}));

  ASSERT_EQ(pipe->Unadvise(sink.Get()), S_OK);
  EXPECT_EQ(pipe->Unadvise(sink.Get()), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(document->LayerSinkCount(), 0u);
}

TEST_F(DocumentFixture, QueriesMatchWholeValuesOnOneLayer) {
  const UI4 one = 1, zero = 0;
  qel::ComPtr<IGRepAttribute> a, b, c;
  ULONG shown = Import(2, &a);
  ULONG outlined = Import(2, &b);
  ULONG elsewhere = Import(3, &c);
  ASSERT_TRUE(a && b && c);
  a->AddValue(shown, "KGT_OutlinePresent", reinterpret_cast<const BYTE*>(&one), 4);
  a->AddValue(shown, "KGT_OutlineDisplay", reinterpret_cast<const BYTE*>(&zero), 4);
  b->AddValue(outlined, "KGT_OutlinePresent", reinterpret_cast<const BYTE*>(&one), 4);
  b->AddValue(outlined, "KGT_OutlineDisplay", reinterpret_cast<const BYTE*>(&one), 4);
  c->AddValue(elsewhere, "KGT_OutlinePresent", reinterpret_cast<const BYTE*>(&one), 4);
  // The same bytes under a different count do not match.
  const BYTE wide[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  // On a little-endian machine the first four bytes equal a UI4 of 1, so only the length of 8
  // tells the values apart. A comparison of the leading bytes alone would make the layer 3 query
  // below find this entity.
  c->AddValue(elsewhere, "KGT_OutlineDisplay", wide, 8);

  std::vector<ULONG> found;
  // Both entities on layer 2 have the outline present, but `outlined` stores 1 for the display
  // key, which leaves `shown` alone.
  EXPECT_EQ(Query(2, {{"KGT_OutlinePresent", 1}, {"KGT_OutlineDisplay", 0}}, FALSE, &found), 1u);
  EXPECT_EQ(found, (std::vector<ULONG>{shown}));
  EXPECT_EQ(Query(2, {{"KGT_OutlinePresent", 1}}, FALSE, &found), 2u);
  // Matches come back in the order the entities were imported.
  EXPECT_EQ(found, (std::vector<ULONG>{shown, outlined}));
  EXPECT_EQ(Query(2, {{"KGT_OutlinePresent", 1}}, TRUE, &found), 1u);
  EXPECT_EQ(Query(3, {{"KGT_OutlineDisplay", 1}}, FALSE, &found), 0u);
  EXPECT_EQ(Query(1, {{"KGT_OutlinePresent", 1}}, FALSE, &found), 0u);
}

TEST_F(DocumentFixture, ValuesCopyAtMostTheRoomAndReportTheirSize) {
  qel::ComPtr<IGRepAttribute> attributes;
  ULONG entity = Import(2, &attributes);
  const BYTE value[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(attributes->AddValue(entity, "KGT_RestoreData", value, sizeof value), S_OK);
  ULONG set = 0;
  ASSERT_EQ(attributes->GetAttributeSet(entity, GREP_METADATA_ATTR, &set), S_OK);
  ASSERT_NE(set, 0u);

  BYTE out[4] = {};
  // `size` goes in as the room in the buffer and comes out as the full size of the value. Here
  // four of the six bytes are copied and 6 is reported, so it must be set again before each call.
  ULONG size = sizeof out;
  ASSERT_EQ(attributes->GetValue(set, u"KGT_RestoreData", out, &size), S_OK);
  EXPECT_EQ(size, 6u);  // not the width the caller expected: it can tell
  EXPECT_EQ(out[3], 4);
  size = 4;
  // A missing key is not an error: the call succeeds and reports size 0.
  ASSERT_EQ(attributes->GetValue(set, u"KGT_Missing", out, &size), S_OK);
  EXPECT_EQ(size, 0u);
  ULONG valueSize = 9;
  ASSERT_EQ(attributes->GetValueSize(set, u"KGT_RestoreData", &valueSize), S_OK);
  EXPECT_EQ(valueSize, 6u);
  size = 4;
  EXPECT_EQ(attributes->GetValue(set, u"KGT_RestoreData", nullptr, &size), E_POINTER);
  EXPECT_EQ(attributes->GetValue(99999, u"KGT_RestoreData", out, &size), E_HANDLE);

  // SetValue replaces in place; an entity without the set reports none.
  const BYTE other[2] = {7, 7};
  ASSERT_EQ(attributes->SetValue(set, "KGT_RestoreData", other, 2), S_OK);
  attributes->GetValueSize(set, u"KGT_RestoreData", &valueSize);
  EXPECT_EQ(valueSize, 2u);
  // An import makes an empty set, so a new inset's set handle is never 0; another set name is none.
  qel::ComPtr<IGRepAttribute> second;
  ULONG bare = Import(2, &second);
  ULONG fresh = 0;
  EXPECT_EQ(second->GetAttributeSet(bare, GREP_METADATA_ATTR, &fresh), S_OK);
  EXPECT_NE(fresh, 0u);
  EXPECT_NE(fresh, set);
  ASSERT_EQ(second->GetValueSize(fresh, u"KGT_RestoreData", &valueSize), S_OK);
  EXPECT_EQ(valueSize, 0u);
  // Starting at 5 proves that the call writes 0 for an unknown set name instead of leaving the
  // variable alone.
  ULONG none = 5;
  EXPECT_EQ(second->GetAttributeSet(bare, "OtherAttr", &none), S_FALSE);
  EXPECT_EQ(none, 0u);
  // A copied set lands under the handle the target's callers already hold.
  ASSERT_EQ(second->CopyAttributeSet(set, bare), S_OK);
  ULONG after = 0;
  second->GetAttributeSet(bare, GREP_METADATA_ATTR, &after);
  EXPECT_EQ(after, fresh);
  ASSERT_EQ(second->GetValueSize(fresh, u"KGT_RestoreData", &valueSize), S_OK);
  // The size is 2, not 6, because the source set's value was replaced before the copy.
  EXPECT_EQ(valueSize, 2u);
}

TEST_F(DocumentFixture, DeletedEntitiesAreAnnouncedToTheEditorsSinks) {
  qel::ComPtr<qel::ComObject<RecordingAnnotationSink>> sink;
  qel::ComObject<RecordingAnnotationSink>::Create(&sink);
  qel::ComPtr<IAnnotation2DChangeSource> source;
  host.Context().GetInterface(host.Context().markupEditor, &source);
  ASSERT_EQ(source->Advise(sink.Get()), S_OK);

  qel::ComPtr<IGRepAttribute> attributes;
  ULONG entity = Import(3, &attributes);
  qel::ComPtr<IGRepEntity> entities;
  qel::QueryFace(attributes.Get(), &entities);
  double x0, y0, x1, y1;
  ASSERT_EQ(entities->GetExtents(entity, &x0, &y0, &x1, &y1), S_OK);
  // Client rectangle 10,20 .. 110,70 on a 1100-high page, sheet y pointing up.
  EXPECT_DOUBLE_EQ(x0, 10);
  EXPECT_DOUBLE_EQ(x1, 110);
  // The y axis flips, so the rectangle's bottom edge gives the lower value: 1100 - 70 = 1030, and
  // 1100 - 20 = 1080 for the top.
  EXPECT_DOUBLE_EQ(y0, 1030);
  EXPECT_DOUBLE_EQ(y1, 1080);
  ASSERT_EQ(entities->DeleteEntity(entity), S_OK);
  // The sink was advised before the import, so a count of one also shows that importing sends it
  // no notice.
  ASSERT_EQ(sink->heard.size(), 1u);
  EXPECT_EQ(sink->heard[0][0], ANN2DCHANGE_DELETED);
  EXPECT_EQ(sink->heard[0][1], entity);
  EXPECT_EQ(sink->heard[0][2], 3u);
  EXPECT_EQ(entities->GetExtents(entity, &x0, &y0, &x1, &y1), E_HANDLE);
  ASSERT_EQ(source->Unadvise(sink.Get()), S_OK);
}

TEST_F(DocumentFixture, ImportRefusesMissingFilesAndLockedDocumentsReadAsLocked) {
  qel::ComPtr<IUnknown> toolObject;
  auto* editor = host.Context().FindHost<MarkupEditor>(host.Context().markupEditor);
  ASSERT_EQ(editor->CreateTool(CLSID_ImageImportTool, &toolObject), S_OK);
  qel::ComPtr<IImageImportTool> tool;
  qel::ComPtr<IMarkupTool> markupTool;
  qel::QueryFace(toolObject.Get(), &tool);
  qel::QueryFace(toolObject.Get(), &markupTool);
  EXPECT_EQ(tool->ImportFile(file.c_str(), 0, 0, 10, 10), E_UNEXPECTED);  // no target yet
  markupTool->SetTarget(pipe.Get());
  EXPECT_EQ(tool->ImportFile("/nonexistent/inset.png", 0, 0, 10, 10), STG_E_FILENOTFOUND);
  ULONG entity = 1;
  qel::ComPtr<IUnknown> object;
  // A failed import leaves no created entity to hand out.
  EXPECT_EQ(tool->GetCreatedEntity(&entity, &object), E_FAIL);
  EXPECT_EQ(editor->CreateTool(CLSID_AnnObj, &object), CLASS_E_CLASSNOTAVAILABLE);

  qel::ComPtr<IMarkupService> service;
  host.Context().GetInterface(host.Context().markupService, &service);
  EXPECT_EQ(service->IsDocumentLocked(handle), 0);
  document->SetLocked(true);
  EXPECT_EQ(service->IsDocumentLocked(handle), 1);
  // A handle that belongs to no document reads as locked, the same answer as for a document that
  // must not be changed.
  EXPECT_EQ(service->IsDocumentLocked(424242), 1);
  qel::ComPtr<IUnknown> perDocument;
  // The document is still locked here; the lock does not stop the service from handing out its
  // per-document object.
  ASSERT_EQ(service->GetDocumentObject(handle, &perDocument), S_OK);
  qel::ComPtr<IReconcileDocument> reconcile;
  EXPECT_EQ(qel::QueryFace(perDocument.Get(), &reconcile), S_OK);
}

}  // namespace
