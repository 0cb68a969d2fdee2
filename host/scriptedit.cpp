// The user's edits of 2D documents in the viewerhost script: drag the selected palette entry onto
// a document at a screen point, delete an entity, copy or remove a layer, lock a document; the
// module manager's page-loader face.
#include <cstdio>
#include <string>

#include "host/imageview.h"
#include "host/script.h"
#include "host/useractions.h"

namespace vhost {
namespace {

// Accepts one to nine decimal digits, which std::stoul can always hold. Zero passes, so the
// callers that count from 1 test for it themselves.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoul(text);
  return *value <= limit;
}

// Screen points left of or above the primary monitor are negative, so one leading minus is taken
// off before ParseNumber, which knows digits alone. "-120" gives -120; a lone "-" leaves an empty
// text and is refused, as is "+5". The range is 1000000 either way.
bool ParseCoordinate(const std::string& text, LONG* value) {
  const bool negative = !text.empty() && text[0] == '-';
  unsigned long magnitude = 0;
  if (!ParseNumber(negative ? text.substr(1) : text, 1000000, &magnitude)) return false;
  *value = negative ? -static_cast<LONG>(magnitude) : static_cast<LONG>(magnitude);
  return true;
}

}  // namespace

// Has to agree with the branches of EditAction, which returns true without a word for an action it
// does not know.
bool ScriptRunner::IsEditAction(const std::string& action) {
  return action == "drop" || action == "deleteentity" || action == "copylayer" || action == "removelayer" ||
         action == "lock" || action == "loader";
}

// False means the line was not usable and *error says why. A drop with nothing selected, or an
// edit that the document refused, is a failed step and returns true.
bool ScriptRunner::EditAction(const std::vector<std::string>& w, std::string* error) {
  const std::string& action = w[0];
  const size_t n = w.size();
  auto needs = [&](size_t least, size_t most, const char* usage) { return WordCount(n, least, most, usage, error); };
  auto document = [&](const std::string& name) { return NamedDocument(name, error); };
  // Checks the number alone, from 1 to 4096. Whether the document has such a layer is not tested
  // here; the number goes on to the edit call as given.
  auto layerNumber = [&](const std::string& text, INT* layer) {
    unsigned long l = 0;
    if (!ParseNumber(text, 4096, &l) || l == 0) {
      *error = "bad layer " + text + " (layers count from 1)";
      return false;
    }
    *layer = static_cast<INT>(l);
    return true;
  };
  // Looks a name up by its handle, the reverse of what names_ is keyed for. When two names share a
  // handle, the first in alphabetical order is given; a handle without a name prints as, say,
  // "document 7", and 0 stands for a window that is no document.
  auto documentName = [&](ULONG handle) {
    for (const auto& [name, h] : names_)
      if (h == handle) return name;
    return handle ? "document " + std::to_string(handle) : std::string("a window that is no document");
  };

  if (action == "drop") {
    if (!needs(3, 3, "drop X Y")) return false;
    POINT screen{};
    if (!ParseCoordinate(w[1], &screen.x) || !ParseCoordinate(w[2], &screen.y)) {
      *error = "bad screen point " + w[1] + " " + w[2];
      return false;
    }
    const std::string what = "drop at screen (" + w[1] + ", " + w[2] + ")";
    qel::ComPtr<IPaletteObj> entry;
    AnnotationPalette* palette = host_.Palette();
    // No palette, a failed query and an empty selection all count as nothing selected. The palette
    // pointer has to be tested first, because the second test calls through it.
    if (!palette || FAILED(palette->GetSelected(&entry)) || !entry) {
      Line(what + ": nothing selected on the palette");
      StepFailed(what + ": nothing selected");
      return true;
    }
    qel::ComPtr<IDataObject> data;
    // The returned result is not needed, since the pointer stays null when the entry does not
    // offer IDataObject and the next test relies on that.
    qel::QueryFace(entry.Get(), &data);
    if (!data) {
      Line(what + ": the selected entry is no data object");
      StepFailed(what + ": no data object");
      return true;
    }
    DropOutcome outcome;
    std::string why;
    HRESULT hr = DragAndDrop(host_.Context(), data.Get(), screen, &outcome, &why);
    // Without a window under the point there are no DragEnter or DragOver results to show, so just
    // the result and the reason are written.
    if (outcome.window == 0) {
      Result(what, hr);
      Line("  " + why);
      return true;
    }
    Result(what + " on " + documentName(outcome.document) + ", client (" + std::to_string(outcome.client.x) + ", " +
               std::to_string(outcome.client.y) + ")",
           hr);
    // The drop result is printed only if DragOver left an effect other than DROPEFFECT_NONE. With
    // that effect OLE does not deliver a drop, and the line ends in "no drop" instead.
    Line("  DragEnter " + ResultName(outcome.enter) + " " + DropEffectName(outcome.enterEffect) + ", DragOver " +
         ResultName(outcome.over) + " " + DropEffectName(outcome.overEffect) +
         (outcome.overEffect == DROPEFFECT_NONE
              ? ", no drop"
              : ", Drop " + ResultName(outcome.drop) + " " + DropEffectName(outcome.dropEffect)));
  } else if (action == "deleteentity") {
    if (!needs(4, 4, "deleteentity DOCUMENT LAYER INDEX")) return false;
    Document2D* d = document(w[1]);
    INT layer = 0;
    unsigned long index = 0;
    // The order matters for the message: with an unknown document the layer is not parsed, so the
    // error about the name is not overwritten.
    if (!d || !layerNumber(w[2], &layer)) return false;
    if (!ParseNumber(w[3], 0xFFFFFF, &index) || index == 0) {
      *error = "bad index " + w[3] + " (entities count from 1)";
      return false;
    }
    std::string why;
    Result("deleteentity " + w[1] + " layer " + w[2] + " entity " + w[3], DeleteEntityByUser(*d, layer, index, &why));
    if (!why.empty()) Line("  " + why);
  } else if (action == "copylayer") {
    if (!needs(3, 4, "copylayer DOCUMENT LAYER [NAME]")) return false;
    Document2D* d = document(w[1]);
    INT layer = 0;
    if (!d || !layerNumber(w[2], &layer)) return false;
    // Stays 0 unless CopyLayer reports the new layer's number, in which case the number is added
    // to the report line.
    INT copy = 0;
    HRESULT hr = d->CopyLayer(layer, n == 4 ? w[3] : std::string(), &copy);
    Result("copylayer " + w[1] + " layer " + w[2] + (copy ? " as layer " + std::to_string(copy) : std::string()), hr);
  } else if (action == "removelayer") {
    if (!needs(3, 3, "removelayer DOCUMENT LAYER")) return false;
    Document2D* d = document(w[1]);
    INT layer = 0;
    if (!d || !layerNumber(w[2], &layer)) return false;
    std::string why;
    Result("removelayer " + w[1] + " layer " + w[2], RemoveLayerByUser(*d, layer, &why));
    if (!why.empty()) Line("  " + why);
  } else if (action == "lock") {
    if (!needs(3, 3, "lock DOCUMENT on|off")) return false;
    Document2D* d = document(w[1]);
    if (!d) return false;
    // Any other word is refused before SetLocked, so a misspelt "on" cannot unlock the document.
    if (w[2] != "on" && w[2] != "off") {
      *error = "lock " + w[2] + ": on or off";
      return false;
    }
    d->SetLocked(w[2] == "on");
    // Prints the state read back from the document and not the word from the script.
    Line("lock " + w[1] + ": " + (d->Locked() ? "locked" : "unlocked"));
  } else if (action == "loader") {
    if (!needs(1, 1, "loader")) return false;
    qel::ComPtr<ILoader> loader;
    HRESULT hr = host_.ModuleManager() ? qel::QueryFace(host_.ModuleManager(), &loader) : E_UNEXPECTED;
    // A success without a pointer becomes a failure here, so the FAILED test below is enough to
    // guard all the calls through loader.
    if (SUCCEEDED(hr) && !loader) hr = E_NOINTERFACE;
    Result("loader face of the module manager", hr);
    if (FAILED(hr)) return true;
    // The getters' results are not tested, so these starting values are what prints for anything a
    // getter leaves untouched; page -1 cannot be mistaken for the first page, 0.
    ULONG capabilities = 0, version = 0;
    LONG pages = 0, units = 0, page = -1;
    double left = 0, right = 0, top = 0, bottom = 0, dx = 0, dy = 0;
    loader->get_Capabilities(&capabilities);
    loader->get_TotalPages(&pages);
    loader->get_Version(&version);
    loader->get_Units(&units);
    loader->get_PageNumber(&page);
    loader->getExtents(&left, &right, &top, &bottom);
    loader->getDensity(&dx, &dy);
    char text[256];
    std::snprintf(text, sizeof text,
                  "  capabilities 0x%08X, %d page(s), version %u, units %d, page %d, extents %g %g %g %g, density "
                  "%g x %g",
                  capabilities, pages, version, units, page, left, right, top, bottom, dx, dy);
    Line(text);
    auto loadee = MakeHostObject<Loadee>(host_.SharedContext(), "Loadee");
    if (!loadee) return true;
    // The loader outline is empty: the page ends with E_FAIL after one group, as it should.
    hr = loader->LoadPage(static_cast<IDrawingSink*>(loadee.Get()), 0);
    // Joins the calls the loadee recorded, in order, to show how far the page got.
    std::string calls;
    for (const std::string& call : loadee->Calls()) calls += (calls.empty() ? "" : ", ") + call;
    // Written with Line and not Result, because the expected E_FAIL must not count as a failed
    // step.
    Line("  LoadPage into a loadee -> " + ResultName(hr) + ", drawing calls: " + (calls.empty() ? "none" : calls) +
         (hr == E_FAIL ? " (the loader outline has nothing to draw after its group)" : ""));
  }
  return true;
}

}  // namespace vhost
