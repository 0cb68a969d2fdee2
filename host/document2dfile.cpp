/*
 * Turns a 2D document into one binary file and back. Saving flattens the page options, the layers
 * with their entities and the markup object's annotation forms into a buffer, which goes to a
 * temporary file that is then renamed over the target. Loading reads the whole file into memory
 * and parses it into a DocumentFileContent, without touching a live document. FillDocument then
 * pours that content into a document already created with the same layers. Writer and parser spell
 * out the same field order separately, so a change to one needs the same change in the other, and
 * in the minimum sizes below.
 */
#include "host/document2dfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "host/fdio.h"
#include "host/insetpicture.h"
#include "platform/byteform.h"

namespace vhost {
namespace {

constexpr BYTE kMagic[8] = {'Q', 'E', 'L', '2', 'D', 'O', 'C', 0};
constexpr UI4 kVersion = 1;
// Smallest encodings, so that a count can be checked against the bytes left.
constexpr size_t kMinLayer = 4 + 4 + 3 + 4 + 4;
// The fixed part of an entity with empty strings and no sets: two text lengths, four 8-byte
// extents, the set count, the width, the height and two block lengths, 60 bytes in all. A new
// field must be added here too; a minimum above the real size would make Count refuse good files.
constexpr size_t kMinEntity = 4 + 4 + 32 + 4 + 4 + 4 + 4 + 4;
constexpr size_t kMinSet = 4 + 4;
constexpr size_t kMinValue = 4 + 4;
constexpr size_t kMinAnnotation = 16 + 16 + 4;
// Both directions use this limit: SerializeDocumentFile refuses to produce more, and
// ReadDocumentFile refuses to load more.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

void PutText(std::vector<BYTE>& out, const std::string& text) {
  qel::PutU32(out, static_cast<UI4>(text.size()));
  qel::PutBytes(out, text.data(), text.size());
}
// The length is cut to 32 bits, but the bytes are appended in full, so a block too long for its
// prefix also pushes the buffer past kMaxFileBytes and SerializeDocumentFile rejects it.
void PutBlock(std::vector<BYTE>& out, const std::vector<BYTE>& bytes) {
  qel::PutU32(out, static_cast<UI4>(bytes.size()));
  qel::PutBytes(out, bytes.data(), bytes.size());
}
// Written field by field, 4 + 2 + 2 + 8 = 16 bytes, to match Reader::Guid and the two 16s in
// kMinAnnotation.
void PutGuid(std::vector<BYTE>& out, const GUID& g) {
  qel::PutU32(out, g.Data1);
  qel::PutU16(out, g.Data2);
  qel::PutU16(out, g.Data3);
  qel::PutBytes(out, g.Data4, 8);
}

// A reader that remembers the first reason it stopped for.
class Reader {
 public:
  Reader(const BYTE* data, size_t size, std::string* why) : in_(data, size), why_(why) {}

  // Returns false so that a caller can end with "return in.Fail(...)". Later failures leave the
  // first reason in place, since they would only be consequences of it.
  bool Fail(const std::string& reason) {
    if (ok_) *why_ = reason + " (at byte " + std::to_string(in_.Position()) + ")";
    ok_ = false;
    return false;
  }
  bool Ok() const { return ok_; }
  size_t Left() const { return in_.Left(); }

  // Once a read has failed, ok_ short-circuits the following ones, so the cursor is not used again
  // and the output keeps its old value.
  bool U8(BYTE* v, const char* what) { return ok_ && (in_.U8(v) || Fail(std::string("truncated ") + what)); }
  bool U32(UI4* v, const char* what) { return ok_ && (in_.U32(v) || Fail(std::string("truncated ") + what)); }
  bool Flag(bool* v, const char* what) {
    BYTE b = 0;
    if (!U8(&b, what)) return false;
    // Only 0 and 1 are accepted, so a reader that has slipped out of step with the fields is
    // likely to be stopped here.
    if (b > 1) return Fail(std::string("bad ") + what);
    *v = b != 0;
    return true;
  }
  bool Double(double* v, const char* what) {
    if (!ok_) return false;
    if (!in_.Double(v)) return Fail(std::string("truncated ") + what);
    // NaN and infinities are refused along with magnitudes above 1e12, so later coordinate
    // arithmetic starts from finite, bounded numbers.
    if (!std::isfinite(*v) || std::fabs(*v) > 1e12) return Fail(std::string("a value out of range in ") + what);
    return true;
  }
  bool Text(std::string* text, const char* what) {
    UI4 n = 0;
    if (!U32(&n, what)) return false;
    if (n > kDocFileMaxText) return Fail(std::string(what) + " longer than " + std::to_string(kDocFileMaxText));
    const BYTE* at = nullptr;
    if (!in_.Bytes(n, &at)) return Fail(std::string("truncated ") + what);
    text->assign(reinterpret_cast<const char*>(at), n);
    return true;
  }
  // There is no limit of its own here: the cursor must supply all n bytes before the vector is
  // sized, so a false length cannot cause a large allocation.
  bool Block(std::vector<BYTE>* bytes, const char* what) {
    UI4 n = 0;
    if (!U32(&n, what)) return false;
    const BYTE* at = nullptr;
    if (!in_.Bytes(n, &at)) return Fail(std::string(what) + " claims more bytes than the file holds");
    bytes->assign(at, at + n);
    return true;
  }
  bool Guid(GUID* g, const char* what) {
    if (!ok_) return false;
    UI4 d1 = 0;
    UI2 d2 = 0, d3 = 0;
    if (!in_.U32(&d1) || !in_.U16(&d2) || !in_.U16(&d3) || !in_.Copy(g->Data4, 8))
      return Fail(std::string("truncated ") + what);
    g->Data1 = d1;
    g->Data2 = d2;
    g->Data3 = d3;
    return true;
  }
  // A count whose items need at least `least` bytes each.
  bool Count(UI4* n, size_t least, size_t limit, const char* what) {
    if (!U32(n, what)) return false;
    if (*n > limit) return Fail(std::string("too many ") + what);
    // The product is taken in 64 bits so that a large count cannot wrap. With 599 bytes left, 10
    // entities of at least 60 bytes are refused before the first is read; 9 pass and may still
    // fail later on their real sizes.
    if (static_cast<uint64_t>(*n) * least > in_.Left())
      return Fail(std::string("more ") + what + " than the file holds");
    return true;
  }
  bool Magic() {
    BYTE magic[8];
    if (!in_.Copy(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return Fail("not a 2D document file");
    return true;
  }

 private:
  qel::ByteCursor in_;
  std::string* why_;
  bool ok_ = true;
};

// Reads fields in the order SerializeDocumentFile writes them. The entity may be half filled on
// failure; ParseDocumentFile then drops it with the rest. Handles stay 0, as the file holds none.
bool ReadEntity(Reader& in, Entity* e) {
  if (!in.Text(&e->kind, "entity kind") || !in.Text(&e->source, "entity source")) return false;
  if (!in.Double(&e->x0, "extents") || !in.Double(&e->y0, "extents") || !in.Double(&e->x1, "extents") ||
      !in.Double(&e->y1, "extents"))
    return false;
  UI4 sets = 0;
  if (!in.Count(&sets, kMinSet, 64, "attribute sets")) return false;
  for (UI4 s = 0; s < sets; ++s) {
    AttributeSet set;
    UI4 values = 0;
    if (!in.Text(&set.name, "set name") || !in.Count(&values, kMinValue, 65536, "attribute values")) return false;
    for (UI4 v = 0; v < values; ++v) {
      std::string key;
      std::vector<BYTE> value;
      if (!in.Text(&key, "key") || !in.Block(&value, "value")) return false;
      if (key.empty()) return in.Fail("an empty key");
      // Sets are looked up by key and entities by set name, so a duplicate would leave one of the
      // two unreachable.
      if (set.Value(key)) return in.Fail("the key " + key + " twice in one set");
      set.values.emplace_back(std::move(key), std::move(value));
    }
    if (e->Set(set.name)) return in.Fail("the set " + set.name + " twice on one entity");
    e->sets.push_back(std::move(set));
  }
  UI4 w = 0, h = 0;
  if (!in.U32(&w, "picture width") || !in.U32(&h, "picture height")) return false;
  // The sides are bounded before the product is formed in 64 bits. Width and height must be both
  // zero, meaning no picture, or both nonzero.
  if (w > static_cast<UI4>(kInsetMaxSide) || h > static_cast<UI4>(kInsetMaxSide) ||
      static_cast<int64_t>(w) * h > kInsetMaxPixels || (w == 0) != (h == 0))
    return in.Fail("a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  if (!in.Block(&e->rgba, "picture")) return false;
  // Four bytes per pixel: 2 x 3 pixels need exactly 24 bytes, and 0 x 0 needs an empty block.
  if (e->rgba.size() != static_cast<size_t>(w) * h * 4) return in.Fail("a picture whose bytes do not match its size");
  e->pixelWidth = static_cast<int32_t>(w);
  e->pixelHeight = static_cast<int32_t>(h);
  return in.Block(&e->cgm, "CGM bytes");
}

}  // namespace

// Output goes to *bytes only on success. Entity and set handles are left out because they mean
// nothing in another run; FillDocument issues new ones.
HRESULT SerializeDocumentFile(HostContext& context, Document2D& document, std::vector<BYTE>* bytes, std::string* why) {
  std::vector<MarkupDocumentObject::StoredForm> forms;
  // A document whose markup object was never made gives a null pointer here and is saved with zero
  // annotations. The forms are collected first, so a failure there ends the save before anything
  // is encoded.
  if (auto* target = dynamic_cast<MarkupDocumentObject*>(document.MarkupObject().Get())) {
    HRESULT hr = target->SaveForms(&forms, why);
    if (FAILED(hr)) return hr;
  }
  const auto& options = document.GetOptions();
  std::vector<BYTE> out(kMagic, kMagic + 8);
  qel::PutU32(out, kVersion);
  PutText(out, options.name);
  qel::PutU32(out, static_cast<UI4>(options.pageWidth));
  qel::PutU32(out, static_cast<UI4>(options.pageHeight));
  qel::PutDouble(out, options.pixelsPerUnit);
  out.push_back(document.Locked() ? 1 : 0);
  out.push_back(document.HasReconcileTarget() ? 1 : 0);
  qel::PutU32(out, static_cast<UI4>(document.LayerCount()));
  // Stored 1-based, like Options::activeLayer, where 0 would mean the last layer: index 0 is
  // written as 1.
  qel::PutU32(out, static_cast<UI4>(document.ActiveIndex() + 1));
  for (size_t i = 0; i < document.LayerCount(); ++i) {
    const Layer* layer = document.LayerAt(i);
    PutText(out, layer->name);
    qel::PutU32(out, static_cast<UI4>(layer->id));
    out.push_back(layer->visible ? 1 : 0);
    out.push_back(layer->writable ? 1 : 0);
    out.push_back(layer->skip ? 1 : 0);
    qel::PutU32(out, layer->options);
    qel::PutU32(out, static_cast<UI4>(layer->entities.size()));
    for (const Entity& e : layer->entities) {
      PutText(out, e.kind);
      PutText(out, e.source);
      for (double d : {e.x0, e.y0, e.x1, e.y1}) qel::PutDouble(out, d);
      qel::PutU32(out, static_cast<UI4>(e.sets.size()));
      for (const AttributeSet& set : e.sets) {
        PutText(out, set.name);
        qel::PutU32(out, static_cast<UI4>(set.values.size()));
        for (const auto& [key, value] : set.values) {
          PutText(out, key);
          PutBlock(out, value);
        }
      }
      qel::PutU32(out, static_cast<UI4>(e.pixelWidth));
      qel::PutU32(out, static_cast<UI4>(e.pixelHeight));
      PutBlock(out, e.rgba);
      PutBlock(out, e.cgm);
    }
  }
  qel::PutU32(out, static_cast<UI4>(forms.size()));
  for (const auto& f : forms) {
    PutGuid(out, f.id);
    PutGuid(out, f.classId);
    PutBlock(out, f.form);
  }
  if (out.size() > kMaxFileBytes) {
    *why = "the document would need more than " + std::to_string(kMaxFileBytes) + " bytes";
    return E_FAIL;
  }
  (void)context;
  *bytes = std::move(out);
  return S_OK;
}

// Everything is built in a local and moved to *content at the very end, so a rejected file leaves
// the caller's content unchanged.
bool ParseDocumentFile(const BYTE* data, size_t size, DocumentFileContent* content, std::string* why) {
  Reader in(data, size, why);
  DocumentFileContent c;
  if (!in.Magic()) return false;
  UI4 version = 0;
  if (!in.U32(&version, "version")) return false;
  if (version != kVersion) return in.Fail("version " + std::to_string(version) + " (only 1 is read)");
  UI4 width = 0, height = 0;
  if (!in.Text(&c.options.name, "title") || !in.U32(&width, "page width") || !in.U32(&height, "page height"))
    return false;
  if (width == 0 || height == 0 || width > static_cast<UI4>(kDocFileMaxPageSide) ||
      height > static_cast<UI4>(kDocFileMaxPageSide))
    return in.Fail("a page of " + std::to_string(width) + " x " + std::to_string(height));
  c.options.pageWidth = static_cast<LONG>(width);
  c.options.pageHeight = static_cast<LONG>(height);
  if (!in.Double(&c.options.pixelsPerUnit, "scale")) return false;
  // The negated comparison makes the lower bound exclusive: 1e-6 itself is refused, while 1e6 is
  // accepted. A zero or negative scale fails here as well.
  if (!(c.options.pixelsPerUnit > 1e-6) || c.options.pixelsPerUnit > 1e6) return in.Fail("a scale out of range");
  bool locked = false, reconcile = true;
  if (!in.Flag(&locked, "locked flag") || !in.Flag(&reconcile, "reconcile flag")) return false;
  c.options.locked = locked;
  c.options.reconcileTarget = reconcile;
  UI4 layers = 0, active = 0;
  if (!in.Count(&layers, kMinLayer, kDocFileMaxLayers, "layers") || !in.U32(&active, "active layer")) return false;
  if (layers == 0) return in.Fail("a document without layers");
  if (active < 1 || active > layers) return in.Fail("an active layer outside the layers");
  c.options.activeLayer = static_cast<LONG>(active);
  // Options starts with one layer named "Base"; without this clear, the file's layers would all
  // sit one position too far along.
  c.options.layers.clear();
  std::set<LONG> ids;
  for (UI4 i = 0; i < layers; ++i) {
    std::string name;
    UI4 id = 0, options = 0, count = 0;
    Document2D::LayerFlags flags;
    if (!in.Text(&name, "layer name") || !in.U32(&id, "layer id") || !in.Flag(&flags.visible, "visible flag") ||
        !in.Flag(&flags.writable, "writable flag") || !in.Flag(&flags.skip, "skip flag") ||
        !in.U32(&options, "layer options") || !in.Count(&count, kMinEntity, 1u << 20, "entities"))
      return false;
    // The upper bound keeps the id positive as a LONG and leaves room for the id + 1 in
    // AdoptLayerId. The range is tested before the insert, so the cast sees only values that fit.
    if (id == 0 || id > 0x7FFFFFF0u || !ids.insert(static_cast<LONG>(id)).second)
      return in.Fail("layer id " + std::to_string(id) + " missing or twice");
    std::vector<Entity> entities;
    for (UI4 k = 0; k < count; ++k) {
      Entity e;
      if (!ReadEntity(in, &e)) return false;
      entities.push_back(std::move(e));
    }
    // These five lists run in parallel by layer index, and FillDocument relies on it; they must
    // grow together.
    c.options.layers.push_back(std::move(name));
    c.options.layerFlags.push_back(flags);
    c.layerIds.push_back(static_cast<LONG>(id));
    c.layerOptions.push_back(options);
    c.entities.push_back(std::move(entities));
  }
  UI4 annotations = 0;
  if (!in.Count(&annotations, kMinAnnotation, 1u << 20, "annotations")) return false;
  std::set<GUID> seen;
  for (UI4 i = 0; i < annotations; ++i) {
    MarkupDocumentObject::StoredForm f;
    if (!in.Guid(&f.id, "annotation id") || !in.Guid(&f.classId, "annotation class") ||
        !in.Block(&f.form, "annotation form"))
      return false;
    if (!seen.insert(f.id).second) return in.Fail("an annotation id twice");
    c.annotations.push_back(std::move(f));
  }
  // The format has no room for unknown trailing data, so leftover bytes mean the file and this
  // reader disagree.
  if (in.Left() != 0) return in.Fail(std::to_string(in.Left()) + " bytes after the end");
  *content = std::move(c);
  return true;
}

// The target path is touched only by the final rename, so a failure before that leaves an existing
// file as it was.
HRESULT SaveDocumentFile(HostContext& context, Document2D& document, const std::string& path, std::string* why) {
  std::vector<BYTE> bytes;
  HRESULT hr = SerializeDocumentFile(context, document, &bytes, why);
  if (FAILED(hr)) return hr;
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  // The temporary file sits beside the target, as rename cannot cross file systems. O_EXCL makes
  // the open fail if that name already exists rather than overwrite it. The saved file ends up
  // with this mode, since rename keeps the new file's permissions.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = "cannot create " + temp + ": " + std::strerror(errno);
    return E_FAIL;
  }
  const size_t done = WriteFully(fd, bytes.data(), bytes.size());
  const int savedErrno = errno;
  const bool written = done == bytes.size() && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when writing
  // failed; its own failure counts as a failed write.
  if (close(fd) != 0 || !written) {
    *why = "cannot write " + temp + ": " + std::strerror(written ? errno : savedErrno);
    unlink(temp.c_str());
    return E_FAIL;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *why = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return E_FAIL;
  }
  return S_OK;
}

bool ReadDocumentFile(const std::string& path, DocumentFileContent* content, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The check uses the open descriptor, so it describes the very file that is read next, even if
  // the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
    close(fd);
    *why = path + " is not a regular file of at most " + std::to_string(kMaxFileBytes) + " bytes";
    return false;
  }
  std::vector<BYTE> bytes(static_cast<size_t>(info.st_size));
  const size_t got = ReadFully(fd, bytes.data(), bytes.size());
  close(fd);
  // Fewer bytes than fstat reported, for instance because the file shrank, is a failure and not a
  // shorter document.
  if (got != bytes.size()) {
    *why = "cannot read all of " + path;
    return false;
  }
  std::string reason;
  if (!ParseDocumentFile(bytes.data(), bytes.size(), content, &reason)) {
    *why = path + ": " + reason;
    return false;
  }
  return true;
}

// Expects a document created from content.options, because layers are matched by position only.
// Entities are appended, so filling the same document twice would double them.
void FillDocument(const std::shared_ptr<HostContext>& context, Document2D& document, const DocumentFileContent& content,
                  std::vector<std::string>* notes) {
  for (size_t i = 0; i < document.LayerCount() && i < content.entities.size(); ++i) {
    Layer* layer = document.LayerAt(i);
    // Also moves the document's id counter past the adopted one: with the next id at 103, adopting
    // 107 makes it 108, and adopting 102 afterwards leaves it at 108.
    document.AdoptLayerId(layer, content.layerIds[i]);
    layer->options = content.layerOptions[i];
    // Copied by value, since content is const and the entity needs fresh handles before it moves
    // into the layer.
    for (Entity e : content.entities[i]) {
      // Handles belong to this run of the host.
      e.handle = context->NextPartHandle();
      for (AttributeSet& set : e.sets) set.handle = context->NextPartHandle();
      layer->entities.push_back(std::move(e));
    }
  }
  // Returning here avoids creating a markup object for a document that has no annotations to
  // restore.
  if (content.annotations.empty()) return;
  auto* target = dynamic_cast<MarkupDocumentObject*>(document.MarkupObject().Get());
  if (!target) {
    if (!document.HasReconcileTarget()) {
      if (notes) notes->push_back("the file's reconcile annotations are dropped: the document has no reconcile target");
      return;
    }
    auto object = MakeHostObject<MarkupDocumentObject>(context, "MarkupDocumentObject");
    if (!object) return;
    // The document's reference keeps the object alive after the local pointer leaves this block;
    // target is a bare pointer still used below.
    document.MarkupObject() = qel::ComPtr<IUnknown>(static_cast<IReconcileDocument*>(object.Get()));
    target = object.Get();
  }
  for (const auto& f : content.annotations) {
    std::string why;
    // RestoreForm must stay on the left of the &&, so that it runs even when the caller passes no
    // notes. A form that fails adds a note and the rest are still restored.
    if (FAILED(target->RestoreForm(f, &why)) && notes) notes->push_back(why);
  }
}

}  // namespace vhost
