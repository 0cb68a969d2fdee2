// The relaunch actions of the viewerhost script: activate an inset, turn a view's model, update
// the source annotation (command 194), update insets by their annotation identifier, write a PNG
// of a 3D view.
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/relaunch.h"
#include "host/script.h"
#include "host/viewpng.h"
#include "platform/guid.h"

namespace vhost {
namespace {

// Accepts 1 up to the limit, so zero is refused here and the callers need no test of their own.
// The nine-digit bound keeps std::stoul within range.
bool ParseIndex(const std::string& text, unsigned long limit, unsigned long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoul(text);
  return *value >= 1 && *value <= limit;
}

// The whole word must be a number: strtod stops at the "d" of "30deg", which is then refused. An
// empty text needs its own test, because there strtod stops on the terminating zero just as after
// a good number. "nan" and "inf" are read by strtod but fail isfinite.
bool ParseAngle(const std::string& text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != 0 || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
  *value = v;
  return true;
}

}  // namespace

// Keep in step with the branches of RelaunchAction; an action without a branch there would pass as
// done.
bool ScriptRunner::IsRelaunchAction(const std::string& action) {
  return action == "activateinset" || action == "turn" || action == "updatesource" || action == "updateinsets" ||
         action == "png3d";
}

// As with the other action groups, false is for a line that cannot be used and true for a step
// that ran, whether or not it succeeded.
bool ScriptRunner::RelaunchAction(const std::vector<std::string>& w, std::string* error) {
  const std::string& action = w[0];
  const size_t n = w.size();
  auto needs = [&](size_t least, size_t most, const char* usage) { return WordCount(n, least, most, usage, error); };
  // A document and the place of an inset on it.
  auto inset = [&](ULONG* document, INT* layer, size_t* index) {
    *document = Named(w[1], error);
    if (*document == 0) return false;
    // Names are shared by documents and 3D views, so a known name can still stand for a view.
    if (!host_.Document(*document)) {
      *error = w[1] + " is not a 2D document";
      return false;
    }
    unsigned long l = 0, i = 0;
    if (!ParseIndex(w[2], 4096, &l) || !ParseIndex(w[3], 0xFFFFFF, &i)) {
      *error = "bad layer or index " + w[2] + " " + w[3] + " (both count from 1)";
      return false;
    }
    *layer = static_cast<INT>(l);
    *index = i;
    return true;
  };
  // A named 3D view, or "active" for the active one.
  auto view = [&](const std::string& name) -> View3D* {
    // "active" is matched before the names, so a window given that name in the script cannot be
    // reached through it here.
    ULONG handle = name == "active" ? host_.Context().active3DView : Named(name, error);
    if (handle == 0) {
      // Named has already given its reason for an unknown name; the text is still empty only when
      // "active" found no view.
      if (error->empty()) *error = "no active 3D view";
      return nullptr;
    }
    View3D* v = host_.View(handle);
    if (!v) *error = name + " is not a 3D view";
    return v;
  };

  if (action == "activateinset") {
    if (!needs(4, 4, "activateinset DOCUMENT LAYER INDEX")) return false;
    ULONG document = 0;
    INT layer = 0;
    size_t index = 0;
    if (!inset(&document, &layer, &index)) return false;
    std::string why;
    HRESULT hr = ActivateInset(host_.Context(), document, layer, index, &why);
    // Read after ActivateInset, so that it gives the view that is active once the launch is done.
    const ULONG launched = host_.Context().active3DView;
    std::string text = "activateinset " + w[1] + " layer " + w[2] + " inset " + w[3];
    if (SUCCEEDED(hr) && launched != 0) {
      const View3DState& s = host_.View(launched)->State();
      text += " -> view " + std::to_string(launched) + " at (" + std::to_string(s.x) + "," + std::to_string(s.y) +
              ") size " + std::to_string(s.width) + " x " + std::to_string(s.height);
      // Lets later lines use the new view by a fixed name, as in "turn launched yaw=30". The next
      // successful activation moves the name to its own view.
      names_["launched"] = launched;
    }
    Result(text, hr);
    if (FAILED(hr) && !why.empty()) Line("  " + why);
  } else if (action == "turn") {
    if (!needs(3, 5, "turn VIEW|active [yaw=D] [pitch=D] [zoom=F]")) return false;
    View3D* v = view(w[1]);
    if (!v) return false;
    // The changes are made on a copy and stored after the loop, so a bad word late in the line
    // leaves the view as it was.
    Camera camera = v->State().camera;
    for (size_t i = 2; i < n; ++i) {
      const size_t eq = w[i].find('=');
      const std::string key = w[i].substr(0, eq);
      double value = 0;
      // A word without "=" must be caught first: eq is then npos, and eq + 1 would wrap round to
      // 0.
      if (eq == std::string::npos || !ParseAngle(w[i].substr(eq + 1), &value)) {
        *error = "bad camera change " + w[i];
        return false;
      }
      // Angles add and zoom multiplies, also when a key is repeated: from yaw 30 and zoom 2,
      // "yaw=15 zoom=1.5" gives 45 and 3. A zoom factor outside 0.001 to 1000, zero and negative
      // ones included, ends in the error below.
      if (key == "yaw") {
        camera.yaw += value;
      } else if (key == "pitch") {
        camera.pitch += value;
      } else if (key == "zoom" && value >= 1e-3 && value <= 1e3) {
        camera.zoom *= value;
      } else {
        *error = "bad camera change " + w[i] + " (yaw=D and pitch=D add degrees, zoom=F multiplies)";
        return false;
      }
    }
    v->State().camera = camera;
    Line("turn " + w[1] + ": yaw " + std::to_string(camera.yaw) + ", pitch " + std::to_string(camera.pitch) +
         ", zoom " + std::to_string(camera.zoom));
  } else if (action == "updatesource") {
    if (!needs(1, 1, "updatesource")) return false;
    Result("updatesource: command 194", host_.SendCommand(194));
    HostReasons();
  } else if (action == "updateinsets") {
    if (!needs(4, 4, "updateinsets DOCUMENT LAYER INDEX")) return false;
    ULONG document = 0, entity = 0, attrSet = 0;
    INT layer = 0;
    size_t index = 0;
    if (!inset(&document, &layer, &index)) return false;
    // Turns the layer and index into the entity's handle, which the search below needs. No inset
    // at that place is a failed step and does not stop the script.
    if (!FindInset(host_.Context(), document, layer, index, &entity, &attrSet)) {
      StepFailed("updateinsets " + w[1] + ": no annotation inset at layer " + w[2] + " index " + w[3]);
      return true;
    }
    const std::vector<BYTE>* id = nullptr;
    Document2D* d = host_.Document(document);
    // The layer counts from 1 and LayerAt from 0, so layer 1 is LayerAt(0). FindInset has by now
    // found an inset on this layer.
    for (Entity& e : d->LayerAt(static_cast<size_t>(layer) - 1)->entities)
      if (e.handle == entity && e.Set(GREP_METADATA_ATTR)) id = e.Set(GREP_METADATA_ATTR)->Value("KGT_AnnId");
    // The length must match exactly, because ReadGuidBytes below gets a bare pointer and no size.
    if (!id || id->size() != qel::kGuidBytes) {
      StepFailed("updateinsets " + w[1] + ": the inset carries no annotation identifier");
      return true;
    }
    qel::ComPtr<IMetaDataReconcile> reconcile;
    HRESULT hr = host_.ModuleManager() ? qel::QueryFace(host_.ModuleManager(), &reconcile) : E_FAIL;
    if (SUCCEEDED(hr) && !reconcile) hr = E_NOINTERFACE;
    // The identifier is copied out before UpdateInset runs, since id merely points at bytes it
    // does not own.
    const GUID guid = qel::ReadGuidBytes(id->data());
    // Called only when the module manager exists and gave a usable face; otherwise hr still holds
    // the earlier failure and that is what gets reported.
    if (SUCCEEDED(hr)) hr = reconcile->UpdateInset(guid);
    Result("updateinsets " + qel::GuidToString(guid), hr);
    HostReasons();
  } else if (action == "png3d") {
    if (!needs(3, 3, "png3d VIEW|active FILE.png")) return false;
    View3D* v = view(w[1]);
    if (!v) return false;
    const std::string path = OutputPath(w[2]);
    std::string why;
    HRESULT hr = WriteViewPng(*v, path, &why);
    Result("png3d " + w[1] + " to " + path + " (" + std::to_string(v->State().width) + " x " +
               std::to_string(v->State().height) + ")",
           hr);
    if (FAILED(hr)) Line("  " + why);
  }
  return true;
}

}  // namespace vhost
