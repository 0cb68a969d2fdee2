// Relaunch of a 3D view from a pasted inset and the update of its source, against the stand-in
// host: the view reopened from the inset's session keys, placed and sized from the inset, the
// update menu on its owners; command 194 replacing the inset; UpdateInset over several insets;
// failures at each step of the update leaving the old inset in place.
#include "host/relaunch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/hostfixture.h"
#include "host/viewpng.h"
#include "module/preferences.h"
#include "platform/byteform.h"
#include "platform/guid.h"
#include "resources/resourceids.h"
#include "resources/typelib/all.h"

namespace {

using vhost::Document2D;
using vhost::View3D;

constexpr COLORREF kPreferenceColour = RGB(200, 10, 10);

class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lorimark::CapturePreferences prefs;  // capture at the view's own colour
    prefs.backgroundColorMatch = FALSE;
    prefs.backgroundColor = kPreferenceColour;
    lorimark::StoreCapturePreferences(prefs);
    ASSERT_EQ(fixture.Start(), S_OK);
    ASSERT_EQ(host().RegisterModule(), S_OK);
    vhost::View3DState state;
    state.models = {"cube"};
    state.camera.yaw = 40;
    state.width = 160;
    state.height = 120;
    state.background = RGB(30, 60, 90);
    ASSERT_EQ(host().Open3DView(state, &source), S_OK);
    ASSERT_EQ(fixture.SendCommand(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_EQ(host().Palette()->Select(0), true);
    ASSERT_EQ(fixture.Open2DDocument({"Base", "Markup"}, &document), S_OK);
    Paste();
  }

  void TearDown() override { EXPECT_EQ(fixture.Finish(), ""); }

  vhost::ViewerHost& host() { return fixture.Host(); }
  Document2D* doc() { return host().Document(document); }
  vhost::Layer* markup() { return doc()->LayerAt(1); }

  void Paste() {
    ASSERT_EQ(host().Activate(document), S_OK);
    ASSERT_EQ(fixture.SendCommand(ID_PASTE_3D_ANNOTATION), S_OK);
    ASSERT_FALSE(markup()->entities.empty());
  }

  HRESULT ActivateInset(size_t index = 1) {
    std::string why;
    HRESULT hr = vhost::ActivateInset(fixture.Context(), document, 2, index, &why);
    if (FAILED(hr)) ADD_FAILURE() << why;
    return hr;
  }

  std::vector<BYTE> Key(const vhost::Entity& e, const char* key) {
    const vhost::AttributeSet* set = const_cast<vhost::Entity&>(e).Set(GREP_METADATA_ATTR);
    const std::vector<BYTE>* value = set ? set->Value(key) : nullptr;
    return value ? *value : std::vector<BYTE>{};
  }

  size_t OwnerMenuItems(ULONG owner) {
    auto it = fixture.Context().ownerMenus.find(owner);
    return it == fixture.Context().ownerMenus.end() ? 0 : it->second.fragments.size();
  }

  vhost::HostFixture fixture;
  ULONG source = 0;
  ULONG document = 0;
};

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

TEST_F(RelaunchTest, ActivationReopensTheViewAtTheInsetsPlaceAndSizeWithTheUpdateMenu) {
  const vhost::Entity inset = markup()->entities.front();
  ASSERT_EQ(ActivateInset(), S_OK);
  const ULONG launched = fixture.Context().active3DView;
  ASSERT_NE(launched, 0u);
  ASSERT_NE(launched, source);  // a single-model view of the same name is reused and a new one still opens
  View3D* view = host().View(launched);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->State().models, std::vector<std::string>{"cube"});
  EXPECT_EQ(view->State().camera, host().View(source)->State().camera);
  EXPECT_EQ(view->State().imageMode, VIEW3D_IMAGE_MODE_RELAUNCH);
  // Placed 15 right and 20 down from where it opened, at the inset's size on the page.
  LONG l = 0, t = 0, r = 0, b = 0;
  doc()->SheetToClient(inset.x0, inset.y1, &l, &t);
  doc()->SheetToClient(inset.x1, inset.y0, &r, &b);
  EXPECT_EQ(view->State().width, std::abs(r - l));
  EXPECT_EQ(view->State().height, std::abs(b - t));
  EXPECT_EQ(view->State().width, 160);
  EXPECT_EQ(view->State().height, 120);
  EXPECT_EQ(view->State().x, 15);
  EXPECT_EQ(view->State().y, 20);
  // The reused view was reset and put in relaunch mode.
  EXPECT_EQ(host().View(source)->State().relaunchMode, RELAUNCH_MODE_REUSED);
  // The update menu on both owners of the relaunched view.
  EXPECT_EQ(OwnerMenuItems(view->MenuOwner(0)), 1u);
  EXPECT_EQ(OwnerMenuItems(view->MenuOwner(1)), 1u);
}

TEST_F(RelaunchTest, ImageMagickFindsTheRelaunchedViewsGrabEqualToTheCapture) {
  ASSERT_EQ(ActivateInset(), S_OK);
  View3D* view = host().View(fixture.Context().active3DView);
  ASSERT_NE(view, nullptr);
  view->State().toggle = FALSE;  // as the capture grabs it
  const std::string relaunched = fixture.Folder() + "/relaunched.png";
  ASSERT_EQ(vhost::WriteViewPng(*view, relaunched), S_OK);
  const std::string captured = fixture.Folder() + "/capture.png";
  const std::string diff = Shell("compare -metric AE '" + captured + "' '" + relaunched + "' null: 2>&1");
  EXPECT_EQ(diff.substr(0, 1), "0") << diff;
}

TEST_F(RelaunchTest, ASecondActivationMovesTheMenuToTheNewView) {
  ASSERT_EQ(ActivateInset(), S_OK);
  const ULONG first = fixture.Context().active3DView;
  const ULONG firstOwner = host().View(first)->MenuOwner(0);
  ASSERT_EQ(OwnerMenuItems(firstOwner), 1u);
  ASSERT_EQ(ActivateInset(), S_OK);
  const ULONG second = fixture.Context().active3DView;
  ASSERT_NE(second, first);
  EXPECT_EQ(OwnerMenuItems(firstOwner), 0u);
  EXPECT_EQ(OwnerMenuItems(host().View(second)->MenuOwner(0)), 1u);
}

TEST_F(RelaunchTest, UpdateReplacesExactlyOneInsetAtTheOldRectangleWithTheNewCapture) {
  ASSERT_EQ(ActivateInset(), S_OK);
  const vhost::Entity old = markup()->entities.front();
  const std::vector<BYTE> oldImage = Key(old, INSETKEY_RESTORE_DATA);
  View3D* view = host().View(fixture.Context().active3DView);
  view->State().camera.yaw += 60;  // the user turns the model
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  ASSERT_EQ(markup()->entities.size(), 1u);
  const vhost::Entity now = markup()->entities.front();
  EXPECT_NE(now.handle, old.handle);
  EXPECT_DOUBLE_EQ(now.x0, old.x0);
  EXPECT_DOUBLE_EQ(now.y0, old.y0);
  EXPECT_DOUBLE_EQ(now.x1, old.x1);
  EXPECT_DOUBLE_EQ(now.y1, old.y1);
  EXPECT_NE(Key(now, INSETKEY_RESTORE_DATA), oldImage);
  EXPECT_NE(Key(now, INSETKEY_ANN_ID), Key(old, INSETKEY_ANN_ID));
  // A second update, from the relaunched view again, replaces the new inset.
  host().Activate(fixture.Context().active3DView);
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  ASSERT_EQ(markup()->entities.size(), 1u);
  EXPECT_NE(markup()->entities.front().handle, now.handle);
}

TEST_F(RelaunchTest, UpdateWithoutALaunchFails) {
  EXPECT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), E_FAIL);
  EXPECT_EQ(markup()->entities.size(), 1u);
}

// A host failure at any step of the update up to the old inset's removal leaves the document
// with the old inset only (the failing call fails once).
TEST_F(RelaunchTest, AFailureAtAnyStepOfTheUpdateKeepsTheOldInset) {
  const char* steps[] = {
      "IHostViewWindow::GetViewRect",   "IHostViewWindow::SetViewRect", "IView3DImageSource::GrabImage",
      "IHostApplication::ActivateView", "IImageImportTool::ImportFile", "IGRepAttribute::AddValue",
      "IGRepEntity::GetEntityAt",       "IGRepEntity::ReorderEntity",   "IGRepEntity::DeleteEntity",
  };
  ASSERT_EQ(ActivateInset(), S_OK);
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    const std::vector<ULONG> before = [&] {
      std::vector<ULONG> handles;
      for (const vhost::Entity& e : markup()->entities) handles.push_back(e.handle);
      return handles;
    }();
    ASSERT_EQ(before.size(), 1u);
    host().Activate(fixture.Context().active3DView);  // the module answers that its drop target is gone already
    fixture.FailOn(step, E_ACCESSDENIED, 1);
    EXPECT_TRUE(FAILED(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION)));
    fixture.Diagnostics().ClearFailures();
    ASSERT_EQ(markup()->entities.size(), 1u);
    EXPECT_EQ(markup()->entities.front().handle, before.front());
  }
}

TEST_F(RelaunchTest, UpdateInsetRelaunchesUpdatesAndClosesEachMatch) {
  // Two insets of the same annotation identifier: the second a copy of the first one's keys.
  Paste();
  ASSERT_EQ(markup()->entities.size(), 2u);
  vhost::Entity& first = markup()->entities[0];
  vhost::Entity& second = markup()->entities[1];
  const std::vector<BYTE> id = Key(first, INSETKEY_ANN_ID);
  ASSERT_EQ(id.size(), 16u);
  second.Set(GREP_METADATA_ATTR)->Put(INSETKEY_ANN_ID, id.data(), 16);
  const ULONG a = first.handle, b = second.handle;

  qel::ComPtr<IMetaDataReconcile> reconcile;
  ASSERT_EQ(qel::QueryFace(host().ModuleManager(), &reconcile), S_OK);
  const size_t viewsBefore = [&] {
    size_t n = 0;
    for (ULONG h : fixture.Context().Handles()) n += host().View(h) != nullptr;
    return n;
  }();
  EXPECT_EQ(reconcile->UpdateInset(qel::ReadGuidBytes(id.data())), S_OK);
  ASSERT_EQ(markup()->entities.size(), 2u);
  for (const vhost::Entity& e : markup()->entities) {
    EXPECT_NE(e.handle, a);
    EXPECT_NE(e.handle, b);
  }
  size_t viewsAfter = 0;
  for (ULONG h : fixture.Context().Handles()) viewsAfter += host().View(h) != nullptr;
  EXPECT_EQ(viewsAfter, viewsBefore);  // each relaunched view closed again

  // An identifier no inset carries opens nothing.
  GUID none = {};
  none.Data1 = 0x1234;
  EXPECT_EQ(reconcile->UpdateInset(none), S_OK);
  EXPECT_EQ(markup()->entities.size(), 2u);
}

// Which open view a relaunch reuses or closes: the first of the same base model file name (exact
// letters, any folder); a single-model view is reused for a relaunch of at most one model, any
// other is closed.
TEST(PrepareForLaunch, ReusesOrClosesTheOpenViewOfTheSameModel) {
  struct Case {
    const char* name;
    std::vector<std::string> open;
    const char* wanted;
    ULONG count;
    enum { Untouched, Reused, Closed } outcome;
  };
  const Case cases[] = {
      {"SameNameOtherFolder", {"models/Bracket.prt"}, "/elsewhere/Bracket.prt", 1, Case::Reused},
      {"NoModelCountIsReused", {"Bracket.prt"}, "Bracket.prt", 0, Case::Reused},
      {"LetterCaseDiffers", {"bracket.prt"}, "Bracket.prt", 1, Case::Untouched},
      {"OtherModel", {"Bolt.prt"}, "Bracket.prt", 1, Case::Untouched},
      {"OpenViewHasTwoModels", {"Bracket.prt", "Bolt.prt"}, "Bracket.prt", 1, Case::Closed},
      {"RelaunchOfTwoModels", {"Bracket.prt"}, "Bracket.prt", 2, Case::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vhost::HostFixture fixture;
    ASSERT_EQ(fixture.Start(), S_OK);
    ULONG view = 0;
    ASSERT_EQ(fixture.Open3DView(c.open, &view), S_OK);
    qel::ComPtr<ILorimarkModuleManager> manager;
    ASSERT_EQ(qel::QueryFace(fixture.Host().ModuleManager(), &manager), S_OK);
    std::string name = c.wanted;
    EXPECT_EQ(manager->PrepareForLaunch(TRUE, reinterpret_cast<LPWSTR>(name.data()), c.count), S_OK);
    View3D* v = fixture.Host().View(view);
    switch (c.outcome) {
      case Case::Untouched:
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->State().relaunchMode, 0);
        break;
      case Case::Reused:
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->State().relaunchMode, RELAUNCH_MODE_REUSED);
        EXPECT_EQ(fixture.Context().active3DView, view);
        break;
      case Case::Closed:
        EXPECT_EQ(v, nullptr);
        break;
    }
    manager.Reset();
    EXPECT_EQ(fixture.Finish(), "");
  }
}

TEST(PrepareForLaunch, OnlyTheFirstViewInHandleOrderCountsAndAMissingServiceFails) {
  vhost::HostFixture fixture;
  ASSERT_EQ(fixture.Start(), S_OK);
  ULONG first = 0, second = 0;
  ASSERT_EQ(fixture.Open3DView({"Bracket.prt"}, &first), S_OK);
  ASSERT_EQ(fixture.Open3DView({"Bracket.prt"}, &second), S_OK);
  ASSERT_LT(first, second);
  qel::ComPtr<ILorimarkModuleManager> manager;
  ASSERT_EQ(qel::QueryFace(fixture.Host().ModuleManager(), &manager), S_OK);
  std::string name = "Bracket.prt";
  EXPECT_EQ(manager->PrepareForLaunch(TRUE, reinterpret_cast<LPWSTR>(name.data()), 1), S_OK);
  EXPECT_EQ(fixture.Host().View(first)->State().relaunchMode, RELAUNCH_MODE_REUSED);
  EXPECT_EQ(fixture.Host().View(second)->State().relaunchMode, 0);

  fixture.Context().RemoveObject(fixture.Context().relaunchService);
  fixture.Context().relaunchService = 0;
  EXPECT_EQ(manager->PrepareForLaunch(TRUE, reinterpret_cast<LPWSTR>(name.data()), 1), E_FAIL);
  EXPECT_EQ(manager->TerminateActiveLaunch(), S_OK);  // no launch: nothing to end
  manager.Reset();
  EXPECT_EQ(fixture.Finish(), "");
}

TEST_F(RelaunchTest, TheWindowGetsTheInsetsSignedSizeAndTakesItsMagnitude) {
  fixture.Diagnostics().ClearCalls();
  ASSERT_EQ(ActivateInset(), S_OK);
  const auto calls = fixture.Diagnostics().CallsOf("IHostViewWindow::SetViewRect");
  ASSERT_EQ(calls.size(), 1u);
  // The page's y axis points up, the window's down: the height arrives negative.
  EXPECT_NE(calls[0].detail.find(" 160x-120"), std::string::npos) << calls[0].detail;
  EXPECT_EQ(host().View(fixture.Context().active3DView)->State().height, 120);
}

TEST_F(RelaunchTest, TerminatingTwiceRemovesTheMenuOnceAndAnInsetWithoutIdentifierOpensNothing) {
  ASSERT_EQ(ActivateInset(), S_OK);
  const ULONG launched = fixture.Context().active3DView;
  qel::ComPtr<ILorimarkModuleManager> manager;
  ASSERT_EQ(qel::QueryFace(host().ModuleManager(), &manager), S_OK);
  EXPECT_EQ(manager->TerminateActiveLaunch(), S_OK);
  EXPECT_EQ(OwnerMenuItems(host().View(launched)->MenuOwner(0)), 0u);
  fixture.Diagnostics().ClearCalls();
  EXPECT_EQ(manager->TerminateActiveLaunch(), S_OK);
  EXPECT_EQ(fixture.Diagnostics().CallCount("IHostApplication::RemoveMenu"), 0u);
  // After the launch ended the update has nothing to update.
  host().Activate(launched);
  EXPECT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), E_FAIL);

  vhost::AttributeSet* set = markup()->entities.front().Set(GREP_METADATA_ATTR);
  ASSERT_NE(set, nullptr);
  for (auto it = set->values.begin(); it != set->values.end(); ++it)
    if (it->first == INSETKEY_ANN_ID) {
      set->values.erase(it);
      break;
    }
  fixture.Diagnostics().ClearCalls();
  std::string why;
  EXPECT_TRUE(FAILED(vhost::ActivateInset(fixture.Context(), document, 2, 1, &why)));
  EXPECT_EQ(fixture.Diagnostics().CallCount("IHostApplication::OpenView3DFromSession"), 0u);
  EXPECT_EQ(fixture.Diagnostics().CallCount("IHostViewControl::CloseView"), 0u);
}

TEST_F(RelaunchTest, AnInsetOnAHiddenInactiveLayerIsUpdatedThereAndTheLayersPutBack) {
  ASSERT_EQ(ActivateInset(), S_OK);
  const ULONG launched = fixture.Context().active3DView;
  const ULONG old = markup()->entities.front().handle;
  // The user works on another layer and hides the inset's layer before updating.
  qel::ComPtr<IUnknown> other;
  ASSERT_EQ(doc()->AddLayer(&other, u"Other", 0, 3), S_OK);
  ASSERT_EQ(doc()->ActivateLayer(other.Get()), S_OK);
  ASSERT_EQ(doc()->SetLayerVisible(markup(), FALSE), S_OK);
  host().Activate(launched);
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  ASSERT_EQ(markup()->entities.size(), 1u);
  EXPECT_NE(markup()->entities.front().handle, old);
  EXPECT_FALSE(markup()->visible);
  EXPECT_EQ(static_cast<IUnknown*>(doc()->ActiveLayer()), other.Get());
}

TEST_F(RelaunchTest, ABackgroundColourOfAnotherWidthGivesWayToThePreference) {
  ASSERT_EQ(ActivateInset(), S_OK);
  vhost::AttributeSet* set = markup()->entities.front().Set(GREP_METADATA_ATTR);
  ASSERT_NE(set, nullptr);
  const BYTE three[3] = {1, 2, 3};
  set->Put(INSETKEY_BG_COLOR, three, 3);
  ASSERT_EQ(fixture.SendCommand(ID_UPDATE_SOURCE_ANNOTATION), S_OK);
  const std::vector<BYTE> colour = Key(markup()->entities.front(), INSETKEY_BG_COLOR);
  ASSERT_EQ(colour.size(), 4u);
  EXPECT_EQ(qel::LoadLe32(colour.data()), kPreferenceColour);
}

// Activation stops at the first host call that fails, returns its result and leaves nothing
// behind: no launch (the update refuses) and no leak.
TEST_F(RelaunchTest, AFailureAtEachStepOfTheActivationIsReturned) {
  const char* steps[] = {
      "IGRepEntity::GetExtents",           "IDocument2DManager::GetActiveDocument",
      "IPageLayerManager::GetActiveLayer", "IHostApplication::OpenView3DFromSession",
      "IView3DManager::GetActiveView",     "IView3DImageSource::SetImageMode",
      "ILayerPipe::GetLayerTransform",     "ILayerPipe::BeginTransform",
      "ILayerPipe::TransformPoint",        "IHostViewWindow::GetViewRect",
      "IHostViewWindow::SetViewRect",      "IHostApplication::PrepareMenuOwner",
      "IHostApplication::AddMenu",
  };
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    fixture.FailOn(step, E_ACCESSDENIED, 1);
    std::string why;
    const HRESULT hr = vhost::ActivateInset(fixture.Context(), document, 2, 1, &why);
    fixture.Diagnostics().ClearFailures();
    // Image mode and view settings are the host's affair: their failures are passed over.
    if (std::string(step) == "IView3DImageSource::SetImageMode")
      EXPECT_EQ(hr, S_OK);
    else
      EXPECT_EQ(hr, E_ACCESSDENIED);
    // A transform once begun is always ended.
    size_t begun = 0;
    for (const auto& call : fixture.Diagnostics().CallsOf("ILayerPipe::BeginTransform")) begun += call.injected == S_OK;
    EXPECT_EQ(begun, fixture.Diagnostics().CallCount("ILayerPipe::EndTransform"));
  }
  EXPECT_EQ(markup()->entities.size(), 1u);
}

TEST_F(RelaunchTest, UpdateInsetReturnsAFailedActivationAndKeepsThatInset) {
  const vhost::Entity inset = markup()->entities.front();
  const std::vector<BYTE> id = Key(inset, INSETKEY_ANN_ID);
  ASSERT_EQ(id.size(), 16u);
  qel::ComPtr<IMetaDataReconcile> reconcile;
  ASSERT_EQ(qel::QueryFace(host().ModuleManager(), &reconcile), S_OK);
  fixture.FailOn("IHostApplication::OpenView3DFromSession", E_ACCESSDENIED, 1);
  EXPECT_EQ(reconcile->UpdateInset(qel::ReadGuidBytes(id.data())), E_ACCESSDENIED);
  ASSERT_EQ(markup()->entities.size(), 1u);
  EXPECT_EQ(markup()->entities.front().handle, inset.handle);
}

}  // namespace
