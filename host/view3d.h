// The host's 3D views: the View3DManager class object, the view objects (document, control,
// image source, settings and menu-owner faces) and their model lists. A view is a record of
// its models, camera, background colour, view toggle, settings and size; its pixels are the
// models rendered with a z-buffer (host/render3d.h).
#pragma once

#include <string>
#include <vector>

#include "host/hostcore.h"
#include "host/render3d.h"
#include "resources/typelib/all.h"

namespace vhost {

class View3D;

// The view behind a broker handle (null for anything else); no reference is added.
View3D* FindView3D(HostContext& context, ULONG handle);

struct View3DState {
  std::vector<std::string> models;  // base model first
  Camera camera;
  COLORREF background = RGB(255, 255, 255);
  BOOL toggle = TRUE;
  VIEW3DSETTINGS settings{};
  LONG width = 320;
  LONG height = 240;
  LONG imageMode = 0;
  LONG relaunchMode = 0;  // set by the relaunch-view service on a reused view
  LONG x = 0, y = 0;      // window placement
};

// The viewer session data of a view, and the view state it restores (models, camera, colour,
// toggle, size, settings). Parse fails (false) on anything malformed, truncated or over its
// limits; it also reads the first form, which had no camera (the default camera is taken).
std::vector<BYTE> SerializeViewSession(const View3DState& state);
bool ParseViewSession(const BYTE* data, size_t size, View3DState* state);

class View3D : public HostObject,
               public IView3DDocument,
               public IView3DControl,
               public IView3DImageSource,
               public IView3DSettings,
               public IView3DMenuOwners {
 public:
  QEL_BEGIN_COM_MAP(View3D)
    QEL_COM_INTERFACE_ENTRY(IView3DDocument)
    QEL_COM_INTERFACE_ENTRY(IView3DControl)
    QEL_COM_INTERFACE_ENTRY(IView3DImageSource)
    QEL_COM_INTERFACE_ENTRY(IView3DSettings)
    QEL_COM_INTERFACE_ENTRY(IView3DMenuOwners)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetModelList)(ULONG* p_hModelList_o) override;
  STDMETHOD(GetBackgroundColor)(COLORREF* p_crColor_o) override;
  STDMETHOD(SetBackgroundColor)(COLORREF crColor) override;
  STDMETHOD(GetViewToggle)(BOOL* p_bOn_o) override;
  STDMETHOD(SetViewToggle)(BOOL bOn) override;
  STDMETHOD(GrabImage)(LONG lWidth, LONG lHeight, LONG lFormat, BYTE** pp_Pixels_o, ULONG* p_cbPixels_o,
                       LONG* p_lWidth_o, LONG* p_lHeight_o) override;
  STDMETHOD(SetImageMode)(LONG lMode) override;
  STDMETHOD(GetSettings)(VIEW3DSETTINGS* p_Settings_o) override;
  STDMETHOD(SetSettings)(const VIEW3DSETTINGS* p_Settings_i) override;
  STDMETHOD(GetMenuOwner)(ULONG* p_hOwner_o, ULONG* p_ulOwnerData_o, LONG lIndex) override;

  View3DState& State() { return state_; }
  // The view's picture at that size as GrabImage renders it (the overlay follows the toggle).
  bool Render(LONG width, LONG height, Frame* frame);
  // Models that could not be read, one line each (they show nothing).
  const std::vector<std::string>& ModelErrors();
  // The meshes of the view's models (read again only when the models change).
  const std::vector<Mesh>& Scene();
  ULONG Handle() const { return handle_; }
  // The camera the view was opened with; the relaunch-view service resets a reused view to it.
  const Camera& OpenedCamera() const { return openedCamera_; }
  ULONG ModelListHandle() const { return modelList_; }
  ULONG MenuOwner(int index) const { return owners_[index]; }
  void SetHandles(ULONG self, ULONG modelList, ULONG owner0, ULONG owner1) {
    openedCamera_ = state_.camera;
    handle_ = self;
    modelList_ = modelList;
    owners_[0] = owner0;
    owners_[1] = owner1;
  }

 protected:
  View3D() = default;
  ~View3D() = default;

 private:
  View3DState state_;
  Camera openedCamera_;
  // The meshes of the models last rendered; rebuilt when the models change.
  std::vector<std::string> sceneModels_;
  std::vector<Mesh> scene_;
  std::vector<std::string> sceneErrors_;
  bool sceneBuilt_ = false;
  ULONG handle_ = 0;
  ULONG modelList_ = 0;
  ULONG owners_[2] = {0, 0};
};

// The models of one view; its name is the base model's.
class ModelList : public HostObject, public IModelList {
 public:
  QEL_BEGIN_COM_MAP(ModelList)
    QEL_COM_INTERFACE_ENTRY(IModelList)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetModelCount)(LONG* p_lCount_o) override;
  STDMETHOD(GetModelName)(LONG lIndex, BSTR* p_bstrName_o) override;
  STDMETHOD(GetName)(BSTR* p_bstrName_o) override;

  void SetView(ULONG view) { view_ = view; }

 protected:
  ModelList() = default;
  ~ModelList() = default;

 private:
  const std::vector<std::string>* Models();
  ULONG view_ = 0;
};

class View3DManager : public HostObject, public IView3DManager {
 public:
  QEL_BEGIN_COM_MAP(View3DManager)
    QEL_COM_INTERFACE_ENTRY(IView3DManager)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetActiveView)(ULONG* p_hView_o) override;

 protected:
  View3DManager() = default;
  ~View3DManager() = default;
};

// Opens a view of the models as broker objects (view and model list); 0 on failure.
ULONG CreateView3D(const std::shared_ptr<HostContext>& context, const View3DState& state, const std::string& name);
// Removes the view and its model list from the broker.
bool DestroyView3D(HostContext& context, ULONG view);

}  // namespace vhost
