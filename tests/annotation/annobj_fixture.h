// A fresh annotation over the in-process host stand-ins, with a check at the end that every
// annotation, palette entry and metadata object made during the test is gone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "platform/com.h"
#include "tests/annotation/annobj_testhost.h"

namespace annobjtest {

inline qel::ComPtr<IAnnObj> NewAnnotation() {
  qel::ComPtr<IAnnObj> annotation;
  EXPECT_EQ(qel::CreateInstance<lorimark::AnnObj>(nullptr, IID_IAnnObj, annotation.ReleaseAndGetVoidAddress()), S_OK);
  return annotation;
}

template <class I>
qel::ComPtr<I> Face(IUnknown* object) {
  qel::ComPtr<I> face;
  EXPECT_EQ(qel::QueryFace(object, &face), S_OK);
  return face;
}

inline std::u16string U16(const std::string& utf8) { return qel::Utf8ToUtf16(utf8); }

class AnnObjTest : public ::testing::Test {
 protected:
  void SetUp() override { annotation_ = NewAnnotation(); }
  void TearDown() override {
    annotation_.Reset();
    qel::FailElementAllocationAt(0);
    EXPECT_EQ(qel::LiveObjectCount<lorimark::AnnObj>(), 0);
    EXPECT_EQ(qel::LiveObjectCount<vhost::PaletteObj>(), 0);
    EXPECT_EQ(vhost::LeakReport(&hostClasses_.Context()), "");
    EXPECT_EQ(qel::LiveObjectCount<vhost::ReconcileMetaData>(), 0);
  }

  ScopedHostClasses hostClasses_;
  qel::ComPtr<IAnnObj> annotation_;
};

}  // namespace annobjtest
