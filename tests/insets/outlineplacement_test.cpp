// The old-form outline placement run by a module manager of the module's own code holding a
// stand-in host document: an annotation of data-form version 0 pasted with its outline shown
// draws its blobs into "outline.cgm" with its own settings and imports it at the rectangle.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "host/cgmout.h"
#include "host/document2d.h"
#include "host/hostfixture.h"
#include "host/markup.h"
#include "module/modulemanager.h"
#include "platform/byteform.h"
#include "platform/ole.h"
#include "support/qelcom.h"
#include "tests/insets/sheetmanager.h"

namespace {

using insettest::FileBytes;

class OutlinePlacementTest : public insettest::SheetManagerTest {
 protected:
  void SetUp() override {
    insettest::SheetManagerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                  Mm().cgmWriter_.ReleaseAndGetVoidAddress()),
              S_OK);
    // The old-form annotation, loaded from its memory form.
    const std::vector<BYTE> form = FileBytes(std::string(QEL_TEST_DATA) + "/outline/old-annotation.bin");
    ASSERT_FALSE(form.empty());
    qel::ComPtr<IPersistMemory> persist;
    ASSERT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IPersistMemory, persist.ReleaseAndGetVoidAddress()),
              S_OK);
    std::vector<BYTE> copy = form;
    ASSERT_EQ(persist->Load(copy.data(), static_cast<ULONG>(copy.size())), S_OK);
    ASSERT_EQ(qel::QueryFace(persist.Get(), &annotation_), S_OK);
  }
};

TEST_F(OutlinePlacementTest, AnOldFormAnnotationWithItsOutlineShownDrawsItsBlobsAtTheRectangle) {
  Mm().lineThicknessInUse_ = 7;  // left from some earlier inset: not this annotation's
  double x0 = 100, y0 = 200;
  ULONG entity = 0, set = 0;
  ASSERT_EQ(Mm().PasteAnnotation(annotation_.Get(), TRUE, TRUE, &x0, &y0, 340, 380, &entity, &set), S_OK);
  vhost::Entity* inset = document_->LayerAt(1)->FindEntity(entity);
  ASSERT_NE(inset, nullptr);
  EXPECT_EQ(inset->kind, "cgm");
  EXPECT_DOUBLE_EQ(inset->x0, 100);
  EXPECT_DOUBLE_EQ(inset->y1, 380);
  EXPECT_EQ(Mm().lineThicknessInUse_, 3);
  EXPECT_EQ(Mm().preserveColorsInUse_, TRUE);
  // One polyline element per polyline of the blobs, the first pen red and three wide.
  std::vector<vhost::CgmElement> elements;
  std::string error;
  ASSERT_TRUE(vhost::ReadCgmElements(FileBytes(host_.Folder() + "/outline.cgm"), &elements, &error)) << error;
  int lines = 0, pens = 0;
  for (const vhost::CgmElement& e : elements) {
    lines += e.elementClass == 4 && e.id == 1;
    if (e.elementClass == 5 && e.id == 4 && pens++ == 0) {
      EXPECT_EQ(e.params, (std::vector<BYTE>{255, 0, 0}));
    }
    if (e.elementClass == 5 && e.id == 3 && pens == 1) {
      EXPECT_EQ(e.params[1], 3);
    }
  }
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(pens, 2);
  // The old-form keys go with it, and the inset shows its outline.
  const vhost::AttributeSet* keys = inset->Set(GREP_METADATA_ATTR);
  ASSERT_NE(keys, nullptr);
  EXPECT_NE(keys->Value(INSETKEY_OUTLINE_VECS), nullptr);
  EXPECT_EQ(qel::LoadLe32(keys->Value(INSETKEY_OUTLINE_DISPLAY)->data()), 1u);
}

TEST_F(OutlinePlacementTest, WithoutARectangleOrAWriterNothingIsPlaced) {
  double x = 50, y = 50;
  ULONG entity = 0, set = 0;
  EXPECT_EQ(Mm().PasteOutlineInset(FALSE, &x, &y, 0, 0, &entity, &set, nullptr), E_UNEXPECTED);
  Mm().cgmWriter_ = nullptr;  // web mode
  EXPECT_EQ(Mm().PasteAnnotation(annotation_.Get(), TRUE, TRUE, &x, &y, 170, 140, &entity, &set), E_FAIL);
  EXPECT_TRUE(document_->LayerAt(1)->entities.empty());
}

}  // namespace
