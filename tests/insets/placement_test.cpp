// Pastes at a sheet rectangle and outline placements, run by a module manager of the module's own
// code holding a stand-in host document as its active document (no broker: no GUID generator,
// no reconcile hand-over, no default tool).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "annotation/kgtannobj.h"
#include "host/document2d.h"
#include "host/hostcontext.h"
#include "host/hostfixture.h"
#include "host/markup.h"
#include "module/modulemanager.h"
#include "platform/byteform.h"
#include "platform/guid.h"
#include "platform/ole.h"
#include "support/qelcom.h"
#include "tests/insets/sheetmanager.h"

namespace {

using insettest::FileBytes;

// A 4 x 3 PNG (made with Pillow).
const std::vector<BYTE> kPicture = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x3B, 0x96, 0x39, 0x91, 0x00, 0x00, 0x00,
    0x1F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x64, 0x60, 0xF8, 0x7F, 0x42, 0x4E, 0x93, 0x81, 0x81, 0x81,
    0x81, 0x81, 0x81, 0xF1, 0x84, 0x9C, 0x06, 0x03, 0x0C, 0x30, 0x31, 0x20, 0x01, 0x00, 0x62, 0xEB, 0x03, 0x21,
    0x0B, 0x43, 0x6F, 0xA3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// Differs from the picture's bytes, so a file or key compared with it shows which of the two forms
// was written.
const std::vector<BYTE> kDrawing = {0x00, 0x22, 0x00, 0x40, 0x00, 0x40};

class PlacementTest : public insettest::SheetManagerTest {
 protected:
  // The fixture member owns the annotation; the returned pointer is borrowed and lasts until the
  // next call here, which releases it.
  IAnnObj* Annotation(bool withOutline) {
    EXPECT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, annotation_.ReleaseAndGetVoidAddress()),
              S_OK);
    // The size is passed apart from the PNG, whose own 4 by 3 pixels differ from it. The tests
    // compare bytes and rectangles, not how the picture looks.
    EXPECT_EQ(annotation_->SetBitmap(kPicture.data(), static_cast<ULONG>(kPicture.size()), 120, 90), S_OK);
    qel::ComPtr<INQReconcileModuleMgr> reconcile;
    EXPECT_EQ(host_.Context().GetInterface(host_.Context().reconcileManager, &reconcile), S_OK);
    EXPECT_EQ(annotation_->AddModelData(FALSE, u"cube", reconcile.Get()), S_OK);
    if (withOutline) {
      const std::string path = host_.Folder() + "/drawing.cgm";
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before its path is handed on.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kDrawing.data()), kDrawing.size());
      qel::ComPtr<IAnnObjOutline> outline;
      EXPECT_EQ(qel::QueryFace(annotation_.Get(), &outline), S_OK);
      EXPECT_EQ(outline->SetOutlineCGMFile(path.c_str()), S_OK);
    }
    return annotation_.Get();
  }

  // Looks on the second layer, where these tests expect the insets. Gives null when the entity is
  // not there.
  const vhost::AttributeSet* Keys(ULONG entity) {
    vhost::Entity* e = document_->LayerAt(1)->FindEntity(entity);
    return e ? e->Set(GREP_METADATA_ATTR) : nullptr;
  }
  // Needs an existing entity and a key of at least four bytes; neither is checked.
  UI4 U32(ULONG entity, const char* key) { return qel::LoadLe32(Keys(entity)->Value(key)->data()); }

  // Keeps the whole call text, path and rectangle, since the path tells whether the picture or the
  // outline was imported.
  std::vector<std::string> Imports() {
    std::vector<std::string> out;
    for (const auto& call : host_.Diagnostics().CallsOf("IImageImportTool::ImportFile")) out.push_back(call.detail);
    return out;
  }
};

// The sheet is 1100 high, so a sheet y becomes 1100 - y in the window: 290 gives the top at 810
// and 200 the bottom at 900, while x stays as it is. The rectangle's own size decides, here 120 by
// 90.
TEST_F(PlacementTest, AtARectangleTheInsetFillsItAndThePositionStays) {
  double x = 100, y = 200;
  ULONG entity = 0, set = 0;
  // The outline flag asked for an annotation that has none: the image is placed.
  ASSERT_EQ(Mm().PasteAnnotation(Annotation(false), TRUE, TRUE, &x, &y, 220, 290, &entity, &set), S_OK);
  // The position goes in by pointer, so the call is able to move it; a placement at a rectangle
  // must not.
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  // Sheet y points up: (100, 290) is the top left corner in the window.
  EXPECT_EQ(Imports(), (std::vector<std::string>{host_.Folder() + "/inset.png 100,810,220,900"}));
  EXPECT_EQ(FileBytes(host_.Folder() + "/inset.png"), kPicture);
  struct stat info {};
  ASSERT_EQ(stat((host_.Folder() + "/inset.png").c_str(), &info), 0);
  // The picture file may be read and written by its owner alone. The mask removes the file type
  // bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_NE(Keys(entity), nullptr);
  // The display key records what was asked for, even though the image was placed; the next key
  // says that there is no outline.
  EXPECT_EQ(U32(entity, INSETKEY_OUTLINE_DISPLAY), 1u);
  EXPECT_EQ(U32(entity, INSETKEY_OUTLINE_PRESENT), 0u);
  EXPECT_EQ(Keys(entity)->Value(INSETKEY_SESSION_DATA)->size(), 0u);  // none captured: a 0-byte key
  // Without the host's generator the identifier is a random version-4 one.
  GUID id = qel::ReadGuidBytes(Keys(entity)->Value(INSETKEY_ANN_ID)->data());
  EXPECT_NE(id, GUID_NULL);
  // The top four bits of Data3 hold the version: 0x4ABC shifted right by 12 is 4.
  EXPECT_EQ(id.Data3 >> 12, 4);
}

TEST_F(PlacementTest, OutlineShownAtARectangleImportsTheCGMBytes) {
  double x = 10, y = 20;
  ULONG entity = 0, set = 0;
  ASSERT_EQ(Mm().PasteAnnotation(Annotation(true), TRUE, TRUE, &x, &y, 110, 100, &entity, &set), S_OK);
  EXPECT_EQ(Imports(), (std::vector<std::string>{host_.Folder() + "/outline.cgm 10,1000,110,1080"}));
  EXPECT_EQ(FileBytes(host_.Folder() + "/outline.cgm"), kDrawing);
  EXPECT_EQ(document_->LayerAt(1)->FindEntity(entity)->kind, "cgm");
  // Both forms travel with the inset whichever is shown, so the picture stays available while the
  // outline is on the page.
  EXPECT_EQ(*Keys(entity)->Value(INSETKEY_OUTLINE_CGM_DATA), kDrawing);
  EXPECT_EQ(*Keys(entity)->Value(INSETKEY_RESTORE_DATA), kPicture);
  EXPECT_EQ(U32(entity, INSETKEY_OUTLINE_PRESENT), 1u);
}

TEST_F(PlacementTest, OutlinePlacementWithoutARectangleIsUnexpected) {
  double x = 50, y = 50;
  ULONG entity = 0, set = 0;
  // The first flag says that no rectangle is given, the second asks for the outline. The refusal
  // has to come before anything is imported.
  EXPECT_EQ(Mm().PasteAnnotation(Annotation(true), FALSE, TRUE, &x, &y, 0, 0, &entity, &set), E_UNEXPECTED);
  EXPECT_TRUE(document_->LayerAt(1)->entities.empty());
  EXPECT_TRUE(Imports().empty());
}

TEST_F(PlacementTest, ATemporaryNameThatIsALinkIsRefusedAndNotFollowed) {
  const std::string victim = host_.Folder() + "/victim";
  std::ofstream(victim) << "keep";
  // Puts the link at the very name the module uses for the picture file, so that the paste runs
  // into it.
  ASSERT_EQ(symlink(victim.c_str(), (host_.Folder() + "/inset.png").c_str()), 0);
  double x = 50, y = 50;
  ULONG entity = 0, set = 0;
  EXPECT_EQ(Mm().PasteAnnotation(Annotation(false), FALSE, FALSE, &x, &y, 0, 0, &entity, &set), E_FAIL);
  // A refused paste leaves the position alone, so the next one would start at the same place.
  EXPECT_EQ(x, 50);
  std::ifstream in(victim);
  std::string kept;
  in >> kept;
  // Had the link been followed, the picture's bytes would stand here in place of the text.
  EXPECT_EQ(kept, "keep");
  EXPECT_TRUE(Imports().empty());
}

TEST_F(PlacementTest, SheetRectangleTurnedUpsideDownStillHasTopAboveBottom) {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(Mm().SheetRectToView(0, 0, 100, 50, &left, &top, &right, &bottom), S_OK);
  EXPECT_LE(top, bottom);
  // Sheet y 50 becomes 1100 - 50 = 1050 and y 0 becomes 1100. The first corner given is thus the
  // lower one in the window, and the two must be swapped.
  EXPECT_EQ(top, 1050);
  EXPECT_EQ(bottom, 1100);
  // The corners given the other way round on the sheet.
  ASSERT_EQ(Mm().SheetRectToView(0, 50, 100, 0, &left, &top, &right, &bottom), S_OK);
  EXPECT_LE(top, bottom);
  // A point that cannot be transformed ends the conversion with that failure.
  ASSERT_NE(Mm().SheetRectToView(0, 0, std::numeric_limits<double>::infinity(), 50, &left, &top, &right, &bottom),
            S_OK);
  // Three conversions, three ends: the failed one has to close its transform as well.
  EXPECT_EQ(host_.Diagnostics().CallCount("ILayerPipe::EndTransform"), 3u);
}

// The document's reconcile target, recording what it is handed.
class RecordingReconcileDocument : public IReconcileDocument {
 public:
  GUID id = GUID_NULL;
  // Keeps the handed object after the paste has returned, so that the test can query and save it.
  qel::ComPtr<IUnknown> handed;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IReconcileDocument) return E_NOINTERFACE;
    *ppv = static_cast<IReconcileDocument*>(this);
    return S_OK;
  }
  // The object lives on the test's stack, so the counts are fixed values and Release never deletes
  // it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  STDMETHOD(AddAnnotation)(GUID AnnID, IUnknown* pAnnotation) override {
    id = AnnID;
    handed = pAnnotation;
    return S_OK;
  }
  STDMETHOD(RemoveAnnotation)(GUID) override { return E_NOTIMPL; }
};

// Returns the persisted form as bytes, so that two objects can be compared by what they save.
std::vector<BYTE> Saved(IPersistStreamInit* persist) {
  qel::ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(0, TRUE, &stream), S_OK);
  EXPECT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  // The position after saving is the number of bytes written. The stream must then be rewound, or
  // the read would start at the end.
  ULARGE_INTEGER end{};
  stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &end);
  stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
  ULONG got = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  // A short read gives a shorter vector instead of trailing zeros.
  bytes.resize(got);
  return bytes;
}

TEST_F(PlacementTest, TheModelMetadataHandedOverReloadsEqual) {
  RecordingReconcileDocument target;
  // Registered before the paste, which can then create the metadata object by its class identifier
  // inside this process.
  ASSERT_EQ(qel::RegisterInProcessClass(CLSID_KGTAnnObj,
                                        [](IUnknown* outer, REFIID riid, void** ppv) {
                                          return qel::CreateInstance<lorimark::KGTAnnObj>(outer, riid, ppv);
                                        }),
            S_OK);
  // Points at a local object, so it has to be cleared again before the test returns.
  lorimark::Shared().reconcileDocument = &target;
  Mm().reconcileConnected_ = TRUE;
  double x = 50, y = 50;
  ULONG entity = 0, set = 0;
  // Only an EXPECT, so that a failure still reaches the two cleanup lines below.
  EXPECT_EQ(Mm().PasteAnnotation(Annotation(false), FALSE, FALSE, &x, &y, 0, 0, &entity, &set), S_OK);
  lorimark::Shared().reconcileDocument = nullptr;
  qel::RevokeInProcessClass(CLSID_KGTAnnObj);

  // The target must be given the identifier stored on the inset, or the two could not be matched
  // later.
  EXPECT_EQ(target.id, qel::ReadGuidBytes(Keys(entity)->Value(INSETKEY_ANN_ID)->data()));
  qel::ComPtr<IKGTAnnObj> metadata;
  ASSERT_EQ(qel::QueryFace(target.handed.Get(), &metadata), S_OK);
  INT models = 0;
  EXPECT_EQ(metadata->GetModelCount(&models), S_OK);
  EXPECT_EQ(models, 1);
  qel::ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(qel::QueryFace(target.handed.Get(), &persist), S_OK);
  const std::vector<BYTE> form = Saved(persist.Get());
  // Two empty forms would compare equal and prove nothing.
  ASSERT_FALSE(form.empty());

  qel::ComPtr<IPersistStreamInit> again;
  ASSERT_EQ(qel::CreateInstance<lorimark::KGTAnnObj>(nullptr, IID_IPersistStreamInit, again.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, &stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(form.data(), static_cast<ULONG>(form.size()), &written), S_OK);
  // Back to the start, since Load reads from the current position.
  stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(again->Load(stream.Get()), S_OK);
  // The reloaded object is judged by saving it again: anything lost or changed in loading that
  // belongs to the form would alter the bytes.
  EXPECT_EQ(Saved(again.Get()), form);
}

}  // namespace
