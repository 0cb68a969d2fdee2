// The module manager's page-loader face: its fixed answers, LoadPage through a loadee's drawing
// sink, and the hand-over to the host's first "ImageView" object.
#include <gtest/gtest.h>

#include "host/imageview.h"
#include "host/viewerhost.h"
#include "module/modulemanager.h"
#include "support/qelcom.h"

namespace {

using Manager = qel::ComObject<lorimark::LorimarkModuleManager>;

TEST(LoaderFace, FixedValues) {
  vhost::ViewerHost host;
  qel::ComPtr<Manager> manager;
  ASSERT_EQ(Manager::Create(&manager), S_OK);
  qel::ComPtr<ILoader> loader;
  ASSERT_EQ(qel::QueryFace(static_cast<ILorimarkModuleManager*>(manager.Get()), &loader), S_OK);
  ASSERT_TRUE(loader);

  ULONG u = 0;
  LONG l = -5;
  EXPECT_EQ(loader->get_Capabilities(&u), S_OK);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_EQ(loader->get_Version(&u), S_OK);
  EXPECT_EQ(u, 1u);
  EXPECT_EQ(loader->get_TotalPages(&l), S_OK);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(loader->get_Units(&l), S_OK);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(loader->put_PageNumber(7), S_OK);
  EXPECT_EQ(loader->get_PageNumber(&l), S_OK);
  EXPECT_EQ(l, 0);
  double e[4] = {9, 9, 9, 9};
  EXPECT_EQ(loader->getExtents(&e[0], &e[1], &e[2], &e[3]), S_OK);
  for (double v : e) EXPECT_EQ(v, 0.0);
  double dx = 0, dy = 0;
  EXPECT_EQ(loader->getDensity(&dx, &dy), S_OK);
  EXPECT_EQ(dx, 1.0);
  EXPECT_EQ(dy, 1.0);

  LPWSTR name = nullptr;
  INT priority = 42;
  double progress = 3.0;
  EXPECT_EQ(loader->get_Filename(&name), E_NOTIMPL);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(loader->put_Filename(nullptr), E_NOTIMPL);
  EXPECT_EQ(loader->IsLoadable(nullptr, &priority), E_NOTIMPL);
  EXPECT_EQ(priority, 42);
  EXPECT_EQ(loader->get_Progress(&progress), E_NOTIMPL);
  EXPECT_EQ(loader->get_SupportedExtension(nullptr), E_NOTIMPL);

  // Null out pointers are refused instead of written through.
  EXPECT_EQ(loader->get_Capabilities(nullptr), E_POINTER);
  EXPECT_EQ(loader->get_PageNumber(nullptr), E_POINTER);
  EXPECT_EQ(loader->get_TotalPages(nullptr), E_POINTER);
  EXPECT_EQ(loader->get_Version(nullptr), E_POINTER);
  EXPECT_EQ(loader->get_Units(nullptr), E_POINTER);
  EXPECT_EQ(loader->getExtents(&e[0], nullptr, &e[2], &e[3]), E_POINTER);
  EXPECT_EQ(loader->getDensity(&dx, nullptr), E_POINTER);
}

TEST(LoaderFace, LoadPageDrawsTheEmptyLoaderOutlineIntoTheLoadeesSink) {
  vhost::ViewerHost host;
  qel::ComPtr<Manager> manager;
  ASSERT_EQ(Manager::Create(&manager), S_OK);
  qel::ComPtr<ILoader> loader;
  ASSERT_EQ(qel::QueryFace(static_cast<ILorimarkModuleManager*>(manager.Get()), &loader), S_OK);

  auto loadee = vhost::MakeHostObject<vhost::Loadee>(host.SharedContext(), "Loadee");
  ASSERT_TRUE(loadee);
  // Nothing fills the loader outline: one group begun, then the drawing's failure.
  EXPECT_EQ(loader->LoadPage(static_cast<IDrawingSink*>(loadee.Get()), 0), E_FAIL);
  EXPECT_EQ(loadee->Calls(), std::vector<std::string>{"BeginGroup"});
  EXPECT_EQ(loadee->OpenGroups(), 1);

  // A loadee without a drawing sink: its refusal comes back and nothing is drawn.
  auto view = vhost::MakeHostObject<vhost::ImageView>(host.SharedContext(), "ImageView");
  EXPECT_EQ(loader->LoadPage(static_cast<IImageViewLoaders*>(view.Get()), 0), E_NOINTERFACE);
  EXPECT_EQ(loader->LoadPage(nullptr, 0), E_POINTER);
  EXPECT_EQ(loadee->Calls().size(), 1u);
}

// The module-wide host pointers the bind would set, for a manager made in the test.
class BoundHostPointers {
 public:
  explicit BoundHostPointers(vhost::ViewerHost& host) {
    lorimark::ModuleWideState& s = lorimark::Shared();
    s.broker = host.Broker();
    host.Context().GetInterface(host.Context().hostApplication, &s.hostApplication);
  }
  ~BoundHostPointers() {
    lorimark::ModuleWideState& s = lorimark::Shared();
    if (s.hostApplication) s.hostApplication->Release();
    s.hostApplication = nullptr;
    s.broker = nullptr;
  }
};

TEST(LoaderFace, RegisterCaptureLoaderGoesToTheFirstImageViewObjectOnly) {
  vhost::ViewerHost host;
  qel::ComPtr<Manager> manager;
  ASSERT_EQ(Manager::Create(&manager), S_OK);
  BoundHostPointers bound(host);
  ASSERT_TRUE(lorimark::Shared().hostApplication);

  // No "ImageView" among the named objects: the walk comes back to cursor 0.
  EXPECT_FALSE(manager->RegisterCaptureLoader());
  // The name is searched case-sensitively.
  const ULONG lower = vhost::OpenImageView(host.SharedContext(), "imageview lower case");
  const ULONG first = vhost::OpenImageView(host.SharedContext(), "Main ImageView");
  const ULONG second = vhost::OpenImageView(host.SharedContext(), "Second ImageView");
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(manager->RegisterCaptureLoader());
  auto* view = host.Context().FindHost<vhost::ImageView>(first);
  ASSERT_TRUE(view);
  qel::ComPtr<ILoader> face;
  qel::QueryFace(static_cast<ILorimarkModuleManager*>(manager.Get()), &face);
  EXPECT_EQ(view->Loader("Capture"), face.Get());
  EXPECT_EQ(host.Context().FindHost<vhost::ImageView>(second)->LoaderCount(), 0u);
  EXPECT_EQ(host.Context().FindHost<vhost::ImageView>(lower)->LoaderCount(), 0u);

  // A refusal by the first image view is not made up for by the second.
  host.Diagnostics().FailOn("IImageViewLoaders::RegisterLoader", E_ACCESSDENIED);
  EXPECT_FALSE(manager->RegisterCaptureLoader());
  EXPECT_EQ(host.Context().FindHost<vhost::ImageView>(second)->LoaderCount(), 0u);
  host.Diagnostics().ClearFailures();
  host.Diagnostics().FailOn("IHostApplication::EnumNamedObjects", E_FAIL);
  EXPECT_FALSE(manager->RegisterCaptureLoader());
  host.Diagnostics().ClearFailures();
  view->Close();
}

}  // namespace
