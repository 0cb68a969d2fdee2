// The relaunch-view service and the view window's placement: items for open views only, a reset
// back to the camera a view opened with, the relaunch mode, and sizes taken by magnitude.
#include <gtest/gtest.h>

#include "host/relaunch.h"
#include "host/view3d.h"
#include "host/viewerhost.h"

using namespace vhost;

namespace {

// Exercises the relaunch service and the host's view window against a real ViewerHost. The service
// turns a view's control into an item, and the item hands out one target for resetting the camera
// and one for setting the mode; both act on the view's State, where the test reads the effect. The
// targets can outlive the view, so the view is closed last to see what they then answer.
TEST(RelaunchViewService, ItemsResetAndSetTheModeOfOpenViews) {
  ViewerHost host;
  View3DState state;
  state.models = {"cube"};
  state.camera.yaw = 10;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView(state, &view), S_OK);
  qel::ComPtr<IRelaunchViewService> service;
  ASSERT_EQ(host.Context().GetInterface(host.Context().relaunchService, &service), S_OK);
  qel::ComPtr<IView3DControl> control;
  ASSERT_EQ(host.Context().GetInterface(view, &control), S_OK);

  qel::ComPtr<IRelaunchViewItem> item;
  ASSERT_EQ(service->GetViewItem(control.Get(), &item), S_OK);
  qel::ComPtr<IUnknown> resetTarget, modeTarget;
  ASSERT_EQ(item->GetResetTarget(&resetTarget), S_OK);
  ASSERT_EQ(item->GetModeTarget(&modeTarget), S_OK);
  qel::ComPtr<IRelaunchViewReset> reset;
  qel::ComPtr<IRelaunchViewMode> mode;
  ASSERT_EQ(qel::QueryFace(resetTarget.Get(), &reset), S_OK);
  ASSERT_EQ(qel::QueryFace(modeTarget.Get(), &mode), S_OK);

  // Changed behind the service's back, so 10 can only return if Reset restores the camera the view
  // was opened with.
  host.View(view)->State().camera.yaw = 99;
  EXPECT_EQ(reset->Reset(), S_OK);
  EXPECT_EQ(host.View(view)->State().camera.yaw, 10);
  EXPECT_EQ(mode->SetMode(RELAUNCH_MODE_REUSED), S_OK);
  EXPECT_EQ(host.View(view)->State().relaunchMode, RELAUNCH_MODE_REUSED);

  // Nothing for a control that is no view's; an item outliving its view answers E_HANDLE.
  qel::ComPtr<IRelaunchViewItem> none;
  EXPECT_EQ(service->GetViewItem(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(service->GetViewItem(control.Get(), nullptr), E_POINTER);
  // The control pointer is still held after this, so it is a live object that no longer belongs to
  // an open view: the service refuses it, and the targets already handed out answer E_HANDLE.
  ASSERT_EQ(host.Close(view), S_OK);
  EXPECT_EQ(reset->Reset(), E_HANDLE);
  EXPECT_EQ(mode->SetMode(2), E_HANDLE);
  EXPECT_EQ(service->GetViewItem(control.Get(), &none), E_INVALIDARG);
}

TEST(HostViewWindow, SetViewRectTakesTheSizeByMagnitude) {
  ViewerHost host;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"cube"}, &view), S_OK);
  qel::ComPtr<IHostViewWindow> window;
  ASSERT_EQ(host.Context().GetInterface(host.Context().hostApplication, &window), S_OK);
  struct Case {
    LONG w, h;
    HRESULT result;
    LONG width, height;
  };
  // The order matters, because a refused size must leave the previous one in place: the third case
  // sets 70 x 30 and every later one expects to find it. INT32_MIN is refused since its magnitude,
  // 2147483648, does not fit in a 32-bit LONG.
  const Case cases[] = {
      {160, 120, S_OK, 160, 120},       {160, -120, S_OK, 160, 120},    {-70, -30, S_OK, 70, 30},
      {0, 120, E_INVALIDARG, 70, 30},   {160, 0, E_INVALIDARG, 70, 30}, {INT32_MIN, 10, E_INVALIDARG, 70, 30},
      {9000, 10, E_INVALIDARG, 70, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(window->SetViewRect(view, 5, 6, c.w, c.h), c.result);
    LONG x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(window->GetViewRect(view, &x, &y, &w, &h), S_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  EXPECT_EQ(window->SetViewRect(view + 1000, 0, 0, 10, 10), E_HANDLE);
}

}  // namespace
