// The host's 2D document file: a document's page, layers (names, ids, flags), entities with
// their extents, attribute sets and decoded pictures or CGM bytes, and the stream forms of its
// reconcile target's annotations. Little-endian throughout:
//
//   "QEL2DOC" 0, u32 version 1, text title, u32 page width, u32 page height (view pixels),
//   f64 pixels per sheet unit, u8 locked, u8 reconcile target, u32 layer count, u32 active layer
//   (1-based); per layer: text name, u32 id, u8 visible, u8 writable, u8 skip, u32 options,
//   u32 entity count; per entity: text kind, text source, f64 x0 y0 x1 y1, u32 set count, per
//   set: text name, u32 value count, per value: text key, bytes; u32 pixel width, u32 pixel
//   height, bytes of R,G,B,A rows (top first), bytes of CGM; then u32 annotation count, per
//   annotation: GUID id, GUID class, bytes of its stream form. The file ends there.
//   A text or bytes is a u32 count and that many bytes (UTF-8 for texts).
//
// Reading refuses, with the reason, anything malformed, truncated, followed by more bytes, or
// over the limits below; counts are checked against the bytes left before anything is reserved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostcontext.h"
#include "host/markup.h"

namespace vhost {

constexpr size_t kDocFileMaxText = 64u * 1024u;
constexpr size_t kDocFileMaxLayers = 4096;
constexpr LONG kDocFileMaxPageSide = 16384;

struct DocumentFileContent {
  Document2D::Options options;  // title, page, flags, layer names and flags, active layer
  std::vector<LONG> layerIds;   // by layer index
  std::vector<ULONG> layerOptions;
  std::vector<std::vector<Entity>> entities;  // by layer index; handles are made on opening
  std::vector<MarkupDocumentObject::StoredForm> annotations;
};

// The file's bytes for a document; E_FAIL (or an annotation's save failure) with the reason.
HRESULT SerializeDocumentFile(HostContext& context, Document2D& document, std::vector<BYTE>* bytes, std::string* why);
bool ParseDocumentFile(const BYTE* data, size_t size, DocumentFileContent* content, std::string* why);

// Writes beside the path and renames over it, so a failed save leaves the old file whole.
HRESULT SaveDocumentFile(HostContext& context, Document2D& document, const std::string& path, std::string* why);
// Reads a file into content (at most the limit of bytes); false with the reason.
bool ReadDocumentFile(const std::string& path, DocumentFileContent* content, std::string* why);
// Puts the file's layers, entities and annotations into a document just made from its options.
// Annotations whose class cannot load their form are kept as they are; each is named in *notes.
void FillDocument(const std::shared_ptr<HostContext>& context, Document2D& document, const DocumentFileContent& content,
                  std::vector<std::string>* notes);

}  // namespace vhost
