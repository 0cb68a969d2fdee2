// The module manager's side of a relaunch: making room for the view an inset reopens, and the
// end of a launch.
#include <string>

#include "module/brokercalls.h"
#include "module/insets/insetcalls.h"
#include "module/modulemanager.h"
#include "resources/resourceids.h"
#include "support/fileparts.h"

namespace lorimark {
namespace {

// A reused view: reset through the relaunch-view service, activated and put in relaunch mode.
HRESULT BringViewForward(ULONG view) {
  ModuleWideState& s = Shared();
  ULONG serviceHandle = 0;
  {
    // count goes in as the room in serviceHandle, a single handle, and comes back as the number
    // found.
    ULONG count = 1;
    HRESULT hr = s.broker->EnumRunningObjectsByClass(CLSID_RelaunchViewService, &count, &serviceHandle);
    if (FAILED(hr)) return hr;
    if (count == 0) return E_FAIL;
  }
  qel::ComPtr<IRelaunchViewService> service;
  HRESULT hr = BrokerInterface(serviceHandle, service);
  if (FAILED(hr)) return hr;
  qel::ComPtr<IView3DControl> control;
  hr = BrokerInterface(view, control);
  if (FAILED(hr)) return hr;
  qel::ComPtr<IRelaunchViewItem> item;
  hr = service->GetViewItem(control.Get(), &item);
  // A success without an item ends here with that success, and the view is neither reset nor
  // activated. The null tests on the later targets work the same way.
  if (FAILED(hr) || !item) return hr;
  qel::ComPtr<IUnknown> resetTarget;
  hr = item->GetResetTarget(&resetTarget);
  if (FAILED(hr) || !resetTarget) return hr;
  qel::ComPtr<IRelaunchViewReset> reset;
  hr = qel::QueryFace(resetTarget.Get(), &reset);
  if (FAILED(hr) || !reset) return hr;
  reset->Reset();
  qel::ComPtr<IView3DImageSource> source;
  hr = Face(control.Get(), source);
  if (FAILED(hr)) return hr;
  qel::ComPtr<IUnknown> modeTarget;
  hr = item->GetModeTarget(&modeTarget);
  if (FAILED(hr) || !modeTarget) return hr;
  qel::ComPtr<IRelaunchViewMode> mode;
  hr = qel::QueryFace(modeTarget.Get(), &mode);
  if (FAILED(hr) || !mode) return hr;
  hr = s.hostApplication->ActivateView(view);
  if (FAILED(hr)) return hr;
  return mode->SetMode(RELAUNCH_MODE_REUSED);
}

}  // namespace

// Looks for an open view whose base model has the wanted name, then closes it or brings it forward
// for reuse. No match is a success, since nothing stands in the way of the launch.
HRESULT LorimarkModuleManager::PrepareForLaunch(LONG bCloseView, LPWSTR szModelName, ULONG ulNumModels) {
  return Guarded([&]() -> HRESULT {
    ModuleWideState& s = Shared();
    if (s.broker == nullptr || s.hostApplication == nullptr) return E_FAIL;
    // The argument carries narrow text, whatever its declared type.
    const char* name = szModelName ? reinterpret_cast<const char*>(szModelName) : "";
    const CFileSpec wanted(name);
    // The match is copied out: closing or activating a view below changes the map.
    bool found = false;
    ULONG view = 0, modelListHandle = 0;
    for (const auto& [handle, entry] : s.openViews) {
      // Only the GetName parts are compared, so the folder plays no role. The first match in map
      // order wins.
      if (CFileSpec(entry.baseModelName.c_str()).GetName().Compare(wanted.GetName().c_str()) == 0) {
        found = true;
        view = handle;
        modelListHandle = entry.modelList;
        break;
      }
    }
    if (!found) return S_OK;

    qel::ComPtr<IModelList> modelList;
    if (FAILED(BrokerInterface(modelListHandle, modelList))) return E_FAIL;
    LONG openCount = 0;
    HRESULT hr = modelList->GetModelCount(&openCount);
    if (FAILED(hr)) return hr;

    // A close request counts only when either side has more than one model. With ulNumModels 1 and
    // openCount 3 the view is closed if bCloseView is set; with 1 and 1 it is reused whatever
    // bCloseView says.
    const bool bothSingle = ulNumModels <= 1 && static_cast<ULONG>(openCount) <= 1;
    if (!bothSingle && bCloseView) {
      qel::ComPtr<IHostViewControl> control;
      hr = Face(s.hostApplication, control);
      if (FAILED(hr)) return hr;
      return control->CloseView(view);
    }
    if (view == 0) return S_OK;
    return BringViewForward(view);
  });
}

HRESULT LorimarkModuleManager::TerminateActiveLaunch() {
  return qel::CatchToHResult([&]() -> HRESULT {
    ModuleWideState& s = Shared();
    LaunchContext& launch = s.launch;
    // Makes a repeated call harmless: once the flag is cleared, the menus are not touched again.
    if (!launch.active) return S_OK;
    qel::ComPtr<IView3DMenuOwners> owners;
    HRESULT hr = BrokerInterface(launch.launchedView, owners);
    // Without the view's menu owners the removal is skipped, but the launch still ends below.
    if (SUCCEEDED(hr) && s.hostApplication != nullptr) {
      for (LONG index = 0; index < 2; ++index) {
        ULONG owner = 0, ownerData = 0;
        // A failure for one index does not keep the other owner's menu from being removed.
        if (FAILED(owners->GetMenuOwner(&owner, &ownerData, index))) continue;
        s.hostApplication->RemoveMenu(owner, s.ownHandle, IDR_MENU_RELAUNCH);
        s.hostApplication->RefreshMenuOwner(owner, ownerData);
      }
    }
    launch.active = FALSE;
    // A failure to reach the view is not reported, because the launch has ended all the same.
    return SUCCEEDED(hr) ? hr : S_OK;
  });
}

}  // namespace lorimark
