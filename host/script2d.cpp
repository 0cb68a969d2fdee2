// The 2D document actions of the viewerhost script: open (by options or from a document file),
// save, list entities, dump an inset's keys, render a page.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/document2dfile.h"
#include "host/hostactions.h"
#include "host/pagerender.h"
#include "host/script.h"

namespace vhost {
namespace {

// Empty items in the middle are kept, but an empty text gives no items and a separator at the very
// end adds none: "A,,B" at ',' gives "A", "", "B", while "A," gives "A" alone. The callers' checks
// for missing parts rest on this.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

// Takes plain decimal digits, with no sign or space. Nine digits at most keep std::stoul from
// overflowing, since 999999999 fits a 32-bit unsigned long. Zero passes, so a caller that counts
// from 1 must refuse it itself, and *value is written even when the limit then refuses it.
bool ParseCount(const std::string& text, unsigned long limit, unsigned long* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoul(text);
  return *value <= limit;
}

// "Name[:hidden][:readonly][:skip]"
bool ParseLayer(const std::string& layerWord, std::string* name, Document2D::LayerFlags* flags, std::string* error) {
  std::vector<std::string> parts = Split(layerWord, ':');
  // An empty word gives no parts at all and ":hidden" gives an empty first part, so both tests are
  // needed before parts[0] is taken as the name.
  if (parts.empty() || parts[0].empty()) {
    *error = "a layer without a name in " + layerWord;
    return false;
  }
  *name = parts[0];
  // Flags add up in any order on top of the defaults in LayerFlags: "C:readonly:skip" gives the
  // name C with writable false and skip true, and leaves visible as it was.
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "hidden") {
      flags->visible = false;
    } else if (parts[i] == "readonly") {
      flags->writable = false;
    } else if (parts[i] == "skip") {
      flags->skip = true;
    } else {
      *error = "unknown layer flag " + parts[i] + " (hidden, readonly, skip)";
      return false;
    }
  }
  return true;
}

// Shows at most the given number of bytes, separated by spaces, and ends with " ..." when bytes
// were left out: 01 FF 20 with a limit of 2 gives "01 FF ...".
std::string Hex(const std::vector<BYTE>& bytes, size_t most) {
  std::string out;
  // Room for the space, two hexadecimal digits and the terminating zero, which is the longest
  // piece the format below makes.
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
    out += b;
  }
  if (bytes.size() > most) out += " ...";
  return out;
}

std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

}  // namespace

// Must name the same actions as the branches of Document2DAction: a word listed here without a
// branch there would fall through to the final return and pass as done without doing anything.
bool ScriptRunner::IsDocument2DAction(const std::string& action) {
  return action == "open2d" || action == "open2dfile" || action == "save2d" || action == "entities" ||
         action == "keys" || action == "render" || action == "paste" || action == "outlineall" ||
         action == "restoreall" || action == "loadannotation";
}

// Returns false, with *error set, for a line that cannot be carried out as written: a wrong word
// count, a malformed value or a name that is no document. An action that ran and failed is
// reported through Result or StepFailed and still returns true, so it counts as a failed step and
// not as a script that could not be read.
bool ScriptRunner::Document2DAction(const std::vector<std::string>& w, std::string* error) {
  const std::string& action = w[0];
  const size_t n = w.size();
  auto needs = [&](size_t least, size_t most, const char* usage) { return WordCount(n, least, most, usage, error); };
  auto document = [&](const std::string& name) { return NamedDocument(name, error); };

  if (action == "open2d") {
    if (!needs(3, 10,
               "open2d NAME TITLE [layers=A,B:hidden,C:readonly:skip] [active=N] [size=WxH] [locked] "
               "[noreconcile]"))
      return false;
    Document2D::Options options;
    options.name = w[2];
    for (size_t i = 3; i < n; ++i) {
      if (w[i].rfind("layers=", 0) == 0) {
        // The layers named in the script take the place of those the options start with, instead
        // of being added to them.
        options.layers.clear();
        for (const std::string& layerWord : Split(w[i].substr(7), ',')) {
          std::string name;
          Document2D::LayerFlags flags;
          if (!ParseLayer(layerWord, &name, &flags, error)) return false;
          options.layers.push_back(name);
          options.layerFlags.push_back(flags);
        }
        // Reached when nothing follows "layers=", because Split then returns no items and the loop
        // never ran. An empty item between commas was already refused by ParseLayer.
        if (options.layers.empty()) {
          *error = "no layers in " + w[i];
          return false;
        }
      } else if (w[i].rfind("active=", 0) == 0) {
        unsigned long active = 0;
        // Layers count from 1 here, so 0 is refused. The 4096 is a first bound; the comparison
        // with the real number of layers waits until all options are read.
        if (!ParseCount(w[i].substr(7), 4096, &active) || active == 0) {
          *error = "bad active layer " + w[i];
          return false;
        }
        options.activeLayer = static_cast<LONG>(active);
      } else if (w[i].rfind("size=", 0) == 0) {
        std::vector<std::string> wh = Split(w[i].substr(5), 'x');
        unsigned long width = 0, height = 0;
        // "800x" gives one part and fails the count, "x600" gives an empty first part and fails
        // ParseCount, and "0x600" fails the zero test, so a page always gets two sides from 1 to
        // kDocFileMaxPageSide.
        if (wh.size() != 2 || !ParseCount(wh[0], kDocFileMaxPageSide, &width) ||
            !ParseCount(wh[1], kDocFileMaxPageSide, &height) || width == 0 || height == 0) {
          *error = "bad size " + w[i];
          return false;
        }
        options.pageWidth = static_cast<LONG>(width);
        options.pageHeight = static_cast<LONG>(height);
      } else if (w[i] == "locked") {
        options.locked = true;
      } else if (w[i] == "noreconcile") {
        options.reconcileTarget = false;
      } else {
        *error = "unknown option " + w[i];
        return false;
      }
    }
    // Tested after the loop because active= may stand before layers=. With "active=3 layers=A,B"
    // the error reads "active layer 3 of 2".
    if (options.activeLayer > static_cast<LONG>(options.layers.size())) {
      *error = "active layer " + std::to_string(options.activeLayer) + " of " + std::to_string(options.layers.size());
      return false;
    }
    ULONG handle = 0;
    HRESULT hr = host_.Open2DDocument(options, &handle);
    // A name is bound only to a real handle, so a failed open leaves an earlier document of that
    // name reachable. A successful one rebinds the name to the new document.
    if (handle != 0) names_[w[1]] = handle;
    Result("open2d " + w[1] + " (handle " + std::to_string(handle) + ")", hr);
  } else if (action == "open2dfile") {
    if (!needs(3, 3, "open2dfile NAME FILE")) return false;
    // save2d sends its FILE through OutputPath as well, so a document saved under a relative name
    // is found again here under the same name.
    const std::string path = OutputPath(w[2]);
    ULONG handle = 0;
    std::string why;
    std::vector<std::string> notes;
    HRESULT hr = OpenDocument2DFile(host_.SharedContext(), path, &handle, &why, &notes);
    if (handle != 0) names_[w[1]] = handle;
    Result("open2dfile " + w[1] + " from " + path + " (handle " + std::to_string(handle) + ")", hr);
    if (!why.empty()) Line("  refused: " + why);
    for (const std::string& note : notes) Line("  " + note);
  } else if (action == "save2d") {
    if (!needs(3, 3, "save2d NAME FILE")) return false;
    Document2D* d = document(w[1]);
    if (!d) return false;
    const std::string path = OutputPath(w[2]);
    std::string why;
    HRESULT hr = SaveDocumentFile(host_.Context(), *d, path, &why);
    Result("save2d " + w[1] + " to " + path, hr);
    if (!why.empty()) Line("  " + why);
  } else if (action == "entities") {
    if (!needs(2, 2, "entities NAME")) return false;
    Document2D* d = document(w[1]);
    if (!d) return false;
    Line("entities of " + w[1] + ":");
    for (size_t i = 0; i < d->LayerCount(); ++i) {
      const Layer* layer = d->LayerAt(i);
      // The script counts layers from 1 and LayerAt from 0, hence i + 1. The printed number is the
      // one that the layer actions, such as deleteentity, expect.
      Line("  layer " + std::to_string(i + 1) + " \"" + layer->name + "\" id " + std::to_string(layer->id) +
           (layer->base ? " base" : "") + (layer->visible ? "" : " hidden") + (layer->writable ? "" : " readonly") +
           (layer->skip ? " skip" : "") + (i == d->ActiveIndex() ? " active" : "") + ": " +
           std::to_string(layer->entities.size()) + " entities");
      for (const Entity& e : layer->entities) {
        // Stays null for an entity without the metadata set, which is then listed with 0 keys.
        const AttributeSet* set = nullptr;
        for (const AttributeSet& s : e.sets)
          if (s.name == GREP_METADATA_ATTR) set = &s;
        Line("    entity " + std::to_string(e.handle) + " " + e.kind + " at " + RectText(EntityClientRect(*d, e)) +
             (e.kind == "image" ? ", picture " + std::to_string(e.pixelWidth) + " x " + std::to_string(e.pixelHeight)
                                : ", " + std::to_string(e.cgm.size()) + " CGM bytes") +
             ", " + std::to_string(set ? set->values.size() : 0) + " keys");
      }
    }
    if (auto* target = dynamic_cast<MarkupDocumentObject*>(d->MarkupObject().Get()))
      Line("  reconcile target: " + std::to_string(target->AnnotationCount()) + " annotations");
  } else if (action == "keys") {
    if (!needs(2, 3, "keys NAME [ENTITY|last]")) return false;
    Document2D* d = document(w[1]);
    if (!d) return false;
    // Zero means that no particular entity was asked for; it stays so when the third word is
    // missing or is "last".
    unsigned long wanted = 0;
    if (n == 3 && w[2] != "last" && !ParseCount(w[2], 0xFFFFFFF, &wanted)) {
      *error = "bad entity " + w[2];
      return false;
    }
    const Entity* found = nullptr;
    // With a wanted handle the entity that matches it is taken from whichever layer holds it.
    // Without one the greatest handle over all layers wins: of 12, 15 and 13 it is 15.
    for (size_t i = 0; i < d->LayerCount(); ++i)
      for (const Entity& e : d->LayerAt(i)->entities)
        if (wanted ? e.handle == wanted : (!found || e.handle > found->handle)) found = &e;
    // The line itself was readable, so a missing entity is a failed step and the script goes on.
    if (!found) {
      Line("keys of " + w[1] + ": no such entity");
      StepFailed("keys " + w[1] + ": no such entity");
      return true;
    }
    const AttributeSet* set = nullptr;
    for (const AttributeSet& s : found->sets)
      if (s.name == GREP_METADATA_ATTR) set = &s;
    Line("keys of entity " + std::to_string(found->handle) + " in " + w[1] + ": " +
         std::to_string(set ? set->values.size() : 0) + ", in the order written");
    // The size in brackets is that of the whole value, while the dump after it stops at 16 bytes.
    // An empty value shows its size alone.
    if (set)
      for (const auto& [key, value] : set->values)
        Line("  " + key + " (" + std::to_string(value.size()) + " bytes)" +
             (value.empty() ? "" : ": " + Hex(value, 16)));
  } else if (action == "render") {
    if (!needs(3, 3, "render NAME FILE.png")) return false;
    Document2D* d = document(w[1]);
    if (!d) return false;
    const std::string path = OutputPath(w[2]);
    std::vector<std::string> notes;
    HRESULT hr = RenderPageToPng(*d, path, &notes);
    Result("render " + w[1] + " to " + path + " (" + std::to_string(d->GetOptions().pageWidth) + " x " +
               std::to_string(d->GetOptions().pageHeight) + ")",
           hr);
    for (const std::string& note : notes) Line("  " + note);
  } else if (action == "paste") {
    if (!needs(1, 1, "paste")) return false;
    // Both lists keep growing over the run, so their lengths are noted before the command is sent;
    // the loops below then print just the texts and boxes that it added.
    const size_t shown = host_.Context().statusTexts.size();
    const size_t boxes = host_.Context().messageBoxes.size();
    Result("paste: command 171", host_.SendCommand(171));
    const auto& texts = host_.Context().statusTexts;
    for (size_t i = shown; i < texts.size(); ++i) Line("  status shown: " + texts[i]);
    const auto& shownBoxes = host_.Context().messageBoxes;
    for (size_t i = boxes; i < shownBoxes.size(); ++i) Line("  message box: " + shownBoxes[i].text);
    // Brings out what the host gave as reasons even when the command returned success.
    HostReasons();
  } else if (action == "outlineall" || action == "restoreall") {
    if (!needs(1, 1, action == "outlineall" ? "outlineall" : "restoreall")) return false;
    const UINT id = action == "outlineall" ? 190 : 191;
    Result(action + ": command " + std::to_string(id), host_.SendCommand(id));
    HostReasons();
  } else if (action == "loadannotation") {
    if (!needs(2, 2, "loadannotation FILE")) return false;
    // A file that exists as named is read from there, else from the output folder.
    std::string path = w[1];
    // This stream is opened just to learn whether the path can be read as it stands.
    if (!std::ifstream(path, std::ios::binary)) path = OutputPath(w[1]);
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> form((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened leaves the stream failed and gets this reason. One that
    // opened but held no bytes gets the next reason, so the two tests together cover all the ways
    // to end with an empty form.
    std::string why = in || in.eof() ? std::string() : "cannot read " + path;
    if (form.empty() && why.empty()) why = path + " is empty or missing";
    // The host is asked to load only when there are bytes to hand over. Otherwise the step fails
    // with STG_E_FILENOTFOUND, also for a file that exists but is empty, and the reason line tells
    // which it was.
    HRESULT hr = why.empty() ? host_.LoadAnnotation(form, &why) : STG_E_FILENOTFOUND;
    Result("loadannotation " + path, hr);
    if (FAILED(hr)) Line("  " + why);
  }
  return true;
}

}  // namespace vhost
