// Commands 190 and 191 against the stand-in host's documents: insets replaced by their outline
// drawings and back at the same place and size with their keys, the rendered page the same as
// before after both, an old-form inset drawn with its own colours and thickness, and a failure at
// every host call of a replacement leaving the document and its layers as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/pagerender.h"
#include "host/relaunch.h"
#include "platform/byteform.h"
#include "support/qelcom.h"
#include "tests/insets/pastehost.h"

namespace {

using insettest::PasteHost;

// What a document holds, as text: per layer its flags, then each entity with its kind, extents
// and keys (sizes and bytes), in drawing order. Handles are left out: a replacement makes new ones.
std::string Contents(vhost::Document2D* d) {
  std::string out;
  for (size_t i = 0; i < d->LayerCount(); ++i) {
    vhost::Layer* layer = d->LayerAt(i);
    out += "layer " + layer->name + (layer->visible ? " visible" : " hidden") + "\n";
    for (vhost::Entity& e : layer->entities) {
      out += "  " + e.kind + " " + std::to_string(e.x0) + "," + std::to_string(e.y0) + " " + std::to_string(e.x1) +
             "," + std::to_string(e.y1) + "\n";
      for (const vhost::AttributeSet& set : e.sets)
        for (const auto& [key, value] : set.values) {
          out += "    " + key + " " + std::to_string(value.size()) + ":";
          for (size_t k = 0; k < std::min<size_t>(value.size(), 24); ++k) out += " " + std::to_string(value[k]);
          size_t sum = 0;
          for (BYTE b : value) sum = sum * 31 + b;
          out += " #" + std::to_string(sum) + "\n";
        }
    }
  }
  return out;
}

std::vector<BYTE> Render(vhost::Document2D* d, std::vector<std::string>* notes = nullptr) {
  vhost::PageCanvas canvas;
  std::vector<std::string> ignored;
  EXPECT_EQ(vhost::RenderPage(*d, &canvas, notes ? notes : &ignored), S_OK);
  return canvas.rgb;
}

UI4 Display(const vhost::Entity& e) {
  const vhost::AttributeSet* set = const_cast<vhost::Entity&>(e).Set(GREP_METADATA_ATTR);
  const std::vector<BYTE>* v = set ? set->Value(INSETKEY_OUTLINE_DISPLAY) : nullptr;
  return v && v->size() == 4 ? qel::LoadLe32(v->data()) : 99;
}

TEST(OutlineToggle, OutlineAllThenRestoreAllGivesThePageBack) {
  PasteHost host;
  ASSERT_EQ(host.Start(true), S_OK);  // captured with its outline drawing
  ULONG doc = host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  ASSERT_EQ(host.Paste(), S_OK);  // overlapping the first: the drawing order matters
  vhost::Document2D* d = host.Document(doc);
  const std::string before = Contents(d);
  const std::vector<BYTE> page = Render(d);

  ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  ASSERT_EQ(host.TaggedInsets(doc).size(), 2u);
  std::vector<std::string> notes;
  const std::vector<BYTE> outlined = Render(d, &notes);
  EXPECT_TRUE(notes.empty()) << notes.front();  // every CGM inset drew
  EXPECT_NE(outlined, page);
  for (const vhost::Entity& e : host.LayerOf(doc, 2)->entities) {
    EXPECT_EQ(e.kind, "cgm");
    EXPECT_EQ(Display(e), 1u);
    EXPECT_DOUBLE_EQ(e.x1 - e.x0, insettest::kImageWidth);
    EXPECT_DOUBLE_EQ(e.y1 - e.y0, insettest::kImageHeight);
  }
  // Nothing more to outline; everything to restore.
  EXPECT_FALSE(host.Fixture().Command(ID_OUTLINE_3D_ANNOTATIONS).enabled);
  EXPECT_TRUE(host.Fixture().Command(ID_RESTORE_3D_ANNOTATIONS).enabled);

  ASSERT_EQ(host.Fixture().SendCommand(ID_RESTORE_3D_ANNOTATIONS), S_OK);
  EXPECT_EQ(Contents(d), before);
  EXPECT_EQ(Render(d), page);
  EXPECT_EQ(host.Finish(), "");
}

// An old-form annotation (data-form version 0, outline blobs) pasted, then outlined: its blobs
// drawn with its own preserve-colours flag and line thickness.
TEST(OutlineToggle, AnOldFormInsetIsDrawnWithItsOwnColoursAndThickness) {
  PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  std::ifstream in(std::string(QEL_TEST_DATA) + "/outline/old-annotation.bin", std::ios::binary);
  const std::vector<BYTE> form((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(form.empty());
  ASSERT_EQ(host.Host().LoadAnnotation(form), S_OK);  // onto the palette, selected
  ULONG doc = host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  auto insets = host.TaggedInsets(doc);
  ASSERT_EQ(insets.size(), 1u);
  vhost::AttributeSet* keys = const_cast<vhost::Entity*>(insets[0])->Set(GREP_METADATA_ATTR);
  ASSERT_NE(keys->Value(INSETKEY_OUTLINE_VECS), nullptr);
  EXPECT_EQ(qel::LoadLe32(keys->Value(INSETKEY_OUTLINE_THICKNESS)->data()), 3u);

  // The default preferences would draw one pixel wide; the inset's own thickness draws.
  ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  const vhost::Entity& outline = host.LayerOf(doc, 2)->entities.at(0);
  ASSERT_EQ(outline.kind, "cgm");
  EXPECT_DOUBLE_EQ(outline.x1 - outline.x0, 120);
  vhost::PageCanvas canvas;
  std::vector<std::string> notes;
  ASSERT_EQ(vhost::RenderPage(*host.Document(doc), &canvas, &notes), S_OK);
  EXPECT_TRUE(notes.empty());
  const RECT r = vhost::EntityClientRect(*host.Document(doc), outline);
  auto at = [&](double x, double y) {  // a drawing point (y up over 0..90) on the page
    const BYTE* p = canvas.At(static_cast<int32_t>(r.left + x), static_cast<int32_t>(r.top + 90 - y));
    return RGB(p[0], p[1], p[2]);
  };
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
  EXPECT_EQ(at(60, 10), red);  // the frame's bottom edge, three pixels wide
  EXPECT_EQ(at(60, 11), red);
  EXPECT_EQ(at(60, 9), red);
  EXPECT_EQ(at(60, 13), white);
  EXPECT_EQ(at(110, 45), red);  // its right edge, from the first record's two polylines
  EXPECT_EQ(at(60, 45), blue);  // the diagonal, from the second record
  EXPECT_EQ(at(30, 60), white);

  ASSERT_EQ(host.Fixture().SendCommand(ID_RESTORE_3D_ANNOTATIONS), S_OK);
  EXPECT_EQ(host.LayerOf(doc, 2)->entities.at(0).kind, "image");
  EXPECT_EQ(host.Finish(), "");
}

// The inset on a hidden layer that is not the active one, with a tool active: every host call of
// its replacement fails once in turn. Until the old inset is gone the document, its layers and
// the active layer are as they were, and the default tool is current again.
TEST(OutlineToggle, AFailureAtEachStepLeavesTheDocumentAndItsLayersAsTheyWere) {
  struct Case {
    const char* method;
    uint32_t skip;  // calls of the replacement to let pass first
  };
  const Case cases[] = {{"IPageLayerManager::GetActiveLayer", 0},
                        {"IPageLayerManager::GetLayer", 0},
                        {"IPageLayerManager::GetLayerVisible", 0},
                        {"IPageLayerManager::ActivateLayer", 0},
                        {"IPageLayerManager::SetLayerVisible", 0},
                        {"IToolSelector::GetActiveTool", 0},
                        {"IMarkupToolManager::GetActiveToolObject", 0},
                        {"IMarkupToolSite::EndActiveTool", 0},
                        {"ILayerPipe::GetAttributeObject", 0},
                        {"IGRepEntity::GetExtents", 0},
                        {"IGRepAttribute::GetValueSize", 1},  // the size of "KGT_OutlineCGMData"
                        {"IGRepAttribute::GetValue", 1},  // its bytes ("KGT_MDKeysVersion" before them is not needed)
                        {"IMarkupToolManager::CreateTool", 0},
                        {"ILayerPipe::TransformPoint", 0},
                        {"IMarkupTool::SetTarget", 0},
                        {"IImageImportTool::ImportFile", 0},
                        {"IImageImportTool::GetCreatedEntity", 0},
                        {"IGRepAttribute::GetAttributeSet", 0},
                        {"IGRepAttribute::CopyAttributeSet", 0},
                        {"IGRepAttribute::SetValue", 0},
                        {"IGRepEntity::ReorderEntity", 0},
                        {"IGRepEntity::DeleteEntity", 0}};
  for (const Case& c : cases) {
    const char* method = c.method;
    SCOPED_TRACE(method);
    PasteHost host;
    ASSERT_EQ(host.Start(true), S_OK);
    ULONG doc = host.Open({"Base", "Markup", "Notes"});
    vhost::Document2D* d = host.Document(doc);
    IPageLayerManager* layers = d;
    qel::ComPtr<IUnknown> markup, notes;
    ASSERT_EQ(layers->GetLayer(2, &markup), S_OK);
    ASSERT_EQ(layers->ActivateLayer(markup.Get()), S_OK);
    ASSERT_EQ(host.Paste(), S_OK);
    ASSERT_EQ(host.LayerOf(doc, 2)->entities.size(), 1u);
    ASSERT_EQ(layers->GetLayer(3, &notes), S_OK);
    ASSERT_EQ(layers->ActivateLayer(notes.Get()), S_OK);
    host.LayerOf(doc, 2)->visible = FALSE;
    const std::string before = Contents(d);

    // The replacement's own calls start with its first GetActiveLayer after the search.
    host.Diagnostics().ClearCalls();
    ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
    const auto& calls = host.Diagnostics().Calls();
    size_t start = 0;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].method == "IAttributeQuery::Fetch") start = i;
    uint32_t earlier = 0;
    for (size_t i = 0; i < start; ++i) earlier += calls[i].method == method;
    ASSERT_LT(start, calls.size());
    const auto inToggle = std::count_if(calls.begin() + static_cast<long>(start), calls.end(),
                                        [&](const vhost::CallRecord& r) { return r.method == method; });
    ASSERT_GT(inToggle, c.skip);
    ASSERT_EQ(host.Fixture().SendCommand(ID_RESTORE_3D_ANNOTATIONS), S_OK);
    ASSERT_EQ(Contents(d), before);

    host.Diagnostics().ClearCalls();
    host.Fixture().FailOn(method, E_ACCESSDENIED, earlier + c.skip + 1);
    ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);  // its result is not reported
    host.Diagnostics().ClearFailures();
    EXPECT_EQ(Contents(d), before);
    qel::ComPtr<IUnknown> active;
    ASSERT_EQ(layers->GetActiveLayer(&active), S_OK);
    EXPECT_EQ(active.Get(), notes.Get());
    // Once the active tool was ended, the default tool is selected again.
    const bool ended = host.Diagnostics().CallCount("IMarkupToolSite::EndActiveTool") > 0 &&
                       std::string(method) != "IMarkupToolSite::EndActiveTool";
    EXPECT_EQ(host.Diagnostics().CallCount("IToolSelector::SelectTool") > 0, ended);
    markup.Reset();
    notes.Reset();
    active.Reset();
    EXPECT_EQ(host.Finish(), "");
  }
}

// Told of the deletions while they happen, this sink asks the module's own sink about each: the
// module passes over the inset it is replacing (S_FALSE), and only while it replaces it.
class DeletionProbe : public qel::ComObjectRoot, public INQAnnotation2DChangedSink {
 public:
  QEL_BEGIN_COM_MAP(DeletionProbe)
    QEL_COM_INTERFACE_ENTRY(INQAnnotation2DChangedSink)
  QEL_END_COM_MAP()

  HRESULT AnnotationChanged(ULONG change, ULONG entity, INT page, INT layer, IUnknown* view) override {
    if (change == ANN2DCHANGE_DELETED && module) {
      deleted.push_back(entity);
      answers.push_back(module->AnnotationChanged(change, entity, page, layer, view));
    }
    return S_OK;
  }

  INQAnnotation2DChangedSink* module = nullptr;
  std::vector<ULONG> deleted;
  std::vector<HRESULT> answers;

 protected:
  ~DeletionProbe() = default;
};

TEST(OutlineToggle, TheModulesOwnDeletionOfTheReplacedInsetIsMarked) {
  PasteHost host;
  ASSERT_EQ(host.Start(true), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  const ULONG old = host.LayerOf(doc, 2)->entities.at(0).handle;
  auto& sinks = host.Context().annotationSinks;
  ASSERT_EQ(sinks.size(), 1u);  // the module's
  qel::ComPtr<DeletionProbe> probe;
  ASSERT_EQ(
      qel::CreateInstance<DeletionProbe>(nullptr, IID_INQAnnotation2DChangedSink, probe.ReleaseAndGetVoidAddress()),
      S_OK);
  probe->module = sinks[0].Get();
  sinks.emplace_back(probe.Get());
  ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  ASSERT_EQ(probe->deleted, std::vector<ULONG>{old});
  EXPECT_EQ(probe->answers, std::vector<HRESULT>{S_FALSE});
  // Afterwards the same entity is no longer the module's own business.
  EXPECT_NE(probe->module->AnnotationChanged(ANN2DCHANGE_DELETED, old, 1, 2, nullptr), S_FALSE);
  sinks.pop_back();
  probe->module = nullptr;
  probe.Reset();
  EXPECT_EQ(host.Finish(), "");
}

// A view relaunched from an inset, the inset then outlined: the launch follows the new inset, so
// "Update Source 3D Annotation" still finds what it came from.
TEST(OutlineToggle, ARunningLaunchFollowsTheReplacedInset) {
  PasteHost host;
  ASSERT_EQ(host.Start(true), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  ASSERT_EQ(host.Paste(), S_OK);
  std::string why;
  ASSERT_EQ(vhost::ActivateInset(host.Context(), doc, 2, 1, &why), S_OK) << why;
  const ULONG relaunched = host.Context().active3DView;
  ASSERT_NE(relaunched, 0u);
  ASSERT_EQ(host.Host().Activate(doc), S_OK);
  ASSERT_EQ(host.Fixture().SendCommand(ID_OUTLINE_3D_ANNOTATIONS), S_OK);
  const vhost::Entity outline = host.LayerOf(doc, 2)->entities.at(0);
  ASSERT_EQ(outline.kind, "cgm");
  ASSERT_EQ(host.Host().Activate(relaunched), S_OK);
  ASSERT_EQ(host.Fixture().SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  ASSERT_EQ(host.LayerOf(doc, 2)->entities.size(), 1u);
  const vhost::Entity& updated = host.LayerOf(doc, 2)->entities.at(0);
  EXPECT_NE(updated.handle, outline.handle);
  EXPECT_DOUBLE_EQ(updated.x0, outline.x0);
  EXPECT_DOUBLE_EQ(updated.y1, outline.y1);
  EXPECT_EQ(Display(updated), 1u);  // updated as it was shown: as its outline
  EXPECT_EQ(host.Finish(), "");
}

}  // namespace
