// A module manager of the module's own code holding a stand-in host document ("Sheet": Base and
// Markup) as its active document, with the host's markup editor; no broker.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostfixture.h"
#include "host/markup.h"
#include "module/modulemanager.h"
#include "support/qelcom.h"

namespace insettest {

inline std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class SheetManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qel::CreateInstance<lorimark::LorimarkModuleManager>(nullptr, IID_ILorimarkModuleManager,
                                                                   manager_.ReleaseAndGetVoidAddress()),
              S_OK);
    vhost::Document2D::Options options;
    options.name = "Sheet";
    options.layers = {"Base", "Markup"};
    document_ = host_.Host().Document(vhost::CreateDocument2D(host_.Host().SharedContext(), options));
    IPageLayerManager* faces = document_;
    ASSERT_EQ(qel::QueryFace(faces, &Mm().documentWindow_), S_OK);
    ASSERT_EQ(qel::QueryFace(faces, &Mm().layerManager_), S_OK);
    ASSERT_EQ(qel::QueryFace(faces, &Mm().layerPipe_), S_OK);
    auto editor = vhost::MakeHostObject<vhost::MarkupEditor>(host_.Host().SharedContext(), "MarkupEditor");
    ASSERT_EQ(qel::QueryFace(static_cast<IMarkupEditor*>(editor.Get()), &Mm().markupEditor_), S_OK);
  }
  void TearDown() override {
    annotation_.Reset();
    manager_.Reset();
    EXPECT_EQ(host_.Finish(), "");
  }

  lorimark::LorimarkModuleManager& Mm() { return *static_cast<lorimark::LorimarkModuleManager*>(manager_.Get()); }

  vhost::HostFixture host_;  // first: it points "TMP" at its folder before the manager reads it
  qel::ComPtr<ILorimarkModuleManager> manager_;
  qel::ComPtr<IAnnObj> annotation_;
  vhost::Document2D* document_ = nullptr;
};

}  // namespace insettest
