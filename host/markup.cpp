/*
 * Holds the annotations of a 2D document and turns them into stored forms and back, hands out that
 * holder by document handle, and runs the tools that place imported files on a layer. A tool comes
 * from MarkupEditor::CreateTool and needs SetTarget before ImportFile; GetCreatedEntity then tells
 * what was made. The change sinks live in the shared context, not in the editor. Interface methods
 * call Enter first and, save for IsDocumentLocked, return its failure as their own.
 */
#include "host/markup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "host/document2d.h"
#include "host/hostcontext.h"
#include "host/insetpicture.h"
#include "host/script.h"
#include "support/qelcom.h"

namespace vhost {

// --- MarkupDocumentObject ---------------------------------------------------------------------------

HRESULT MarkupDocumentObject::AddAnnotation(GUID AnnID, IUnknown* pAnnotation) {
  if (HRESULT hr = Enter("IReconcileDocument::AddAnnotation", GuidText(AnnID)); FAILED(hr)) return hr;
  if (!pAnnotation) return E_POINTER;
  // A second object under the same identifier replaces the first.
  annotations_[AnnID] = pAnnotation;
  return S_OK;
}

HRESULT MarkupDocumentObject::RemoveAnnotation(GUID AnnID) {
  if (HRESULT hr = Enter("IReconcileDocument::RemoveAnnotation", GuidText(AnnID)); FAILED(hr)) return hr;
  // An identifier can be in both maps, when a live object was added over a form kept unread, so
  // both are erased.
  const size_t gone = annotations_.erase(AnnID) + kept_.erase(AnnID);
  return gone ? S_OK : S_FALSE;
}

// Starts from the forms kept unread and lets live objects overwrite those with the same
// identifier. The output is filled only after every object has saved, so a failure leaves it
// empty. Both pointers must be valid.
HRESULT MarkupDocumentObject::SaveForms(std::vector<StoredForm>* out, std::string* why) {
  out->clear();
  std::map<GUID, StoredForm> all = kept_;
  for (const auto& [id, object] : annotations_) {
    StoredForm stored;
    stored.id = id;
    qel::ComPtr<IPersistStreamInit> persist;
    HRESULT hr = qel::QueryFace(object.Get(), &persist);
    // Each step runs only while hr is a success, so the first failure falls through to the single
    // check at the end of the chain.
    if (SUCCEEDED(hr) && !persist) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = persist->GetClassID(&stored.classId);
    qel::ComPtr<IStream> stream;
    if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(0, TRUE, &stream);
    if (SUCCEEDED(hr)) hr = persist->Save(stream.Get(), FALSE);
    ULARGE_INTEGER end = MakeULargeInteger(0);
    // The position after Save is the length of the form: after 120 bytes written, moving 0 from
    // the current place gives 120. The stream is then rewound so that Read starts at the first
    // byte.
    if (SUCCEEDED(hr)) hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &end);
    if (SUCCEEDED(hr) && end.QuadPart > 0x7FFFFFFFu) hr = STG_E_MEDIUMFULL;
    if (SUCCEEDED(hr)) hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
      stored.form.resize(static_cast<size_t>(end.QuadPart));
      ULONG got = 0;
      hr = stream->Read(stored.form.data(), static_cast<ULONG>(stored.form.size()), &got);
      if (SUCCEEDED(hr) && got != stored.form.size()) hr = STG_E_READFAULT;
    }
    if (FAILED(hr)) {
      *why = "the reconcile annotation " + GuidText(id) + " could not be saved (" + ResultName(hr) + ")";
      return hr;
    }
    all[id] = std::move(stored);
  }
  for (auto& [id, stored] : all) out->push_back(std::move(stored));
  return S_OK;
}

HRESULT MarkupDocumentObject::RestoreForm(const StoredForm& stored, std::string* why) {
  qel::ComPtr<IPersistStreamInit> persist;
  HRESULT hr = QELCoCreateInstance(stored.classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStreamInit,
                                   persist.ReleaseAndGetVoidAddress());
  if (SUCCEEDED(hr) && !persist) hr = E_NOINTERFACE;
  qel::ComPtr<IStream> stream;
  if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(0, TRUE, &stream);
  if (SUCCEEDED(hr) && !stored.form.empty()) {
    ULONG written = 0;
    hr = stream->Write(stored.form.data(), static_cast<ULONG>(stored.form.size()), &written);
    // Write leaves the position at the end, where Load would find nothing to read. An empty form
    // skips both calls and Load gets an empty stream.
    if (SUCCEEDED(hr)) hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  }
  if (SUCCEEDED(hr)) hr = persist->Load(stream.Get());
  if (FAILED(hr)) {
    *why = "the reconcile annotation " + GuidText(stored.id) + " of class " + GuidText(stored.classId) +
           " is kept unread (" + ResultName(hr) + ")";
    // Has and AnnotationCount include a kept form, while Annotation looks only at live objects.
    kept_[stored.id] = stored;
    return hr;
  }
  annotations_[stored.id] = qel::ComPtr<IUnknown>(static_cast<IUnknown*>(persist.Get()));
  return S_OK;
}

// --- MarkupService ------------------------------------------------------------------------------------

HRESULT MarkupService::GetDocumentObject(ULONG hDocument, IUnknown** pp_Object_o) {
  if (HRESULT hr = Enter("IMarkupService::GetDocumentObject", std::to_string(hDocument)); FAILED(hr)) return hr;
  if (!pp_Object_o) return E_POINTER;
  *pp_Object_o = nullptr;
  Document2D* document = FindDocument2D(*context_, hDocument);
  if (!document) return E_HANDLE;
  // S_OK with a null object is the answer for a document without a reconcile target, so callers
  // must test the pointer as well as the result.
  if (!document->HasReconcileTarget()) return S_OK;
  // Made on the first request and stored in the document, so later calls give the same object with
  // its annotations.
  if (!document->MarkupObject()) {
    auto object = MakeHostObject<MarkupDocumentObject>(context_, "MarkupDocumentObject");
    if (!object) return E_OUTOFMEMORY;
    document->MarkupObject() = qel::ComPtr<IUnknown>(static_cast<IReconcileDocument*>(object.Get()));
  }
  return document->MarkupObject().CopyTo(pp_Object_o);
}

INT MarkupService::IsDocumentLocked(ULONG hDocument) {
  // A planned failure of this call reads as "locked": the call has no result of its own.
  if (FAILED(Enter("IMarkupService::IsDocumentLocked", std::to_string(hDocument)))) return 1;
  Document2D* document = FindDocument2D(*context_, hDocument);
  // An unknown handle also reads as locked.
  if (!document) return 1;
  return document->Locked() ? 1 : 0;
}

// --- MarkupTool -----------------------------------------------------------------------------------------

HRESULT MarkupTool::SetTarget(ILayerPipe* pTarget) {
  if (HRESULT hr = Enter("IMarkupTool::SetTarget"); FAILED(hr)) return hr;
  target_ = pTarget;
  return S_OK;
}

HRESULT MarkupTool::ImportFile(LPCSTR szPath, LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) {
  if (HRESULT hr = Enter("IImageImportTool::ImportFile", std::string(szPath ? szPath : "") + " " +
                                                             std::to_string(lLeft) + "," + std::to_string(lTop) + "," +
                                                             std::to_string(lRight) + "," + std::to_string(lBottom));
      FAILED(hr))
    return hr;
  if (!szPath || !*szPath) return E_INVALIDARG;
  // Only a Document2D will do as target: another ILayerPipe, or none at all, gives null here.
  auto* document = dynamic_cast<Document2D*>(target_.Get());
  if (!document) return E_UNEXPECTED;
  Layer* layer = document->TargetLayer();
  if (!layer) return E_FAIL;
  if (!layer->writable) return E_ACCESSDENIED;
  struct stat info {};
  if (stat(szPath, &info) != 0 || !S_ISREG(info.st_mode)) {
    context_->diagnostics.Fail("IImageImportTool::ImportFile", std::string("no regular file ") + szPath);
    return STG_E_FILENOTFOUND;
  }
  Entity entity;
  entity.handle = context_->NextPartHandle();
  std::string path = szPath;
  // Only the last four characters count: PLAN.CGM gives .cgm, while photo.jpeg gives jpeg and,
  // like every other ending, is taken as an image. The unsigned char keeps tolower defined for
  // bytes above 127.
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  entity.kind = ext == ".cgm" ? "cgm" : "image";
  entity.source = path;
  std::string why;
  // The caller gets only a result code, so the reason goes to the diagnostics. The layer has not
  // been touched yet.
  if (!LoadInsetContent(path, &entity, &why)) {
    context_->diagnostics.Fail("IImageImportTool::ImportFile", why);
    return STG_E_DOCFILECORRUPT;
  }
  // Every inset starts with an empty metadata set, so its set handle is never 0.
  entity.sets.push_back(AttributeSet{context_->NextPartHandle(), GREP_METADATA_ATTR, {}});
  double x0, y0, x1, y1;
  // Sorting the corners makes the direction of the drag irrelevant: left 200, top 50, right 100,
  // bottom 150 sends (100, 150) to x0, y0 and (200, 50) to x1, y1.
  document->ClientToSheet(std::min(lLeft, lRight), std::max(lTop, lBottom), &x0, &y0);
  document->ClientToSheet(std::max(lLeft, lRight), std::min(lTop, lBottom), &x1, &y1);
  entity.x0 = x0;
  entity.y0 = y0;
  entity.x1 = x1;
  entity.y1 = y1;
  layer->entities.push_back(std::move(entity));
  // The entity is remembered by handle, not by address, since later additions can move the
  // vector's elements. The reference on the layer keeps it alive for GetCreatedEntity. An import
  // that fails earlier leaves the previous pair in place.
  created_ = layer->entities.back().handle;
  createdLayer_ = qel::ComPtr<IUnknown>(static_cast<IUnknown*>(layer));
  return S_OK;
}

HRESULT MarkupTool::GetCreatedEntity(ULONG* p_hEntity_o, IUnknown** pp_EntityObject_o) {
  if (HRESULT hr = Enter("IImageImportTool::GetCreatedEntity"); FAILED(hr)) return hr;
  if (!p_hEntity_o || !pp_EntityObject_o) return E_POINTER;
  *p_hEntity_o = 0;
  *pp_EntityObject_o = nullptr;
  auto* document = dynamic_cast<Document2D*>(target_.Get());
  auto* layer = dynamic_cast<Layer*>(createdLayer_.Get());
  // The entity may have left the layer since the import, so it is looked up again.
  if (created_ == 0 || !document || !layer || !layer->FindEntity(created_)) return E_FAIL;
  auto object = document->AttributeObject(layer);
  // The outputs stay 0 and null until the object exists; Detach then hands its reference to the
  // caller.
  if (!object) return E_OUTOFMEMORY;
  *p_hEntity_o = created_;
  *pp_EntityObject_o = object.Detach();
  return S_OK;
}

// --- MarkupEditor ----------------------------------------------------------------------------------------

HRESULT MarkupEditor::CreateTool(CLSID clsidTool, IUnknown** pp_Tool_o) {
  if (HRESULT hr = Enter("IMarkupToolManager::CreateTool", GuidText(clsidTool)); FAILED(hr)) return hr;
  if (!pp_Tool_o) return E_POINTER;
  *pp_Tool_o = nullptr;
  if (clsidTool != CLSID_ImageImportTool && clsidTool != CLSID_DefaultMarkupTool) return CLASS_E_CLASSNOTAVAILABLE;
  auto tool = MakeHostObject<MarkupTool>(context_,
                                         clsidTool == CLSID_ImageImportTool ? "ImageImportTool" : "DefaultMarkupTool");
  if (!tool) return E_OUTOFMEMORY;
  // The class must be set before the tool is handed out, because its interface map offers
  // IImageImportTool only for the import class.
  tool->SetClass(clsidTool);
  *pp_Tool_o = static_cast<IMarkupTool*>(tool.Detach());
  return S_OK;
}

HRESULT MarkupEditor::GetActiveToolObject(IUnknown** pp_Tool_o) {
  if (HRESULT hr = Enter("IMarkupToolManager::GetActiveToolObject"); FAILED(hr)) return hr;
  if (!pp_Tool_o) return E_POINTER;
  *pp_Tool_o = nullptr;
  // SUCCEEDED also accepts S_FALSE, so callers must test the pointer before using it.
  if (!activeTool_) return S_FALSE;
  activeTool_->AddRef();
  *pp_Tool_o = activeTool_.Get();
  return S_OK;
}

HRESULT MarkupEditor::EndActiveTool() {
  if (HRESULT hr = Enter("IMarkupToolSite::EndActiveTool"); FAILED(hr)) return hr;
  // Tool and class are cleared together, so GetActiveTool answers GUID_NULL from here on.
  activeTool_.Reset();
  activeClass_ = GUID_NULL;
  return S_OK;
}

HRESULT MarkupEditor::GetActiveTool(CLSID* p_clsidTool_o) {
  if (HRESULT hr = Enter("IToolSelector::GetActiveTool"); FAILED(hr)) return hr;
  if (!p_clsidTool_o) return E_POINTER;
  *p_clsidTool_o = activeClass_;
  return S_OK;
}

HRESULT MarkupEditor::SelectTool(IMarkupTool* pTool) {
  if (HRESULT hr = Enter("IToolSelector::SelectTool"); FAILED(hr)) return hr;
  if (!pTool) return E_POINTER;
  // A tool that is not a MarkupTool still becomes active, but GetActiveTool then reports GUID_NULL
  // for it.
  auto* tool = dynamic_cast<MarkupTool*>(pTool);
  activeTool_ = pTool;
  activeClass_ = tool ? tool->ClassId() : GUID_NULL;
  return S_OK;
}

HRESULT MarkupEditor::Advise(INQAnnotation2DChangedSink* pSink) {
  if (HRESULT hr = Enter("IAnnotation2DChangeSource::Advise"); FAILED(hr)) return hr;
  if (!pSink) return E_POINTER;
  auto& sinks = context_->annotationSinks;
  // Sinks are compared by interface pointer. A repeated Advise adds no second entry, so one
  // Unadvise is enough to end it.
  for (const auto& s : sinks)
    if (s.Get() == pSink) return S_FALSE;
  sinks.emplace_back(pSink);
  return S_OK;
}

HRESULT MarkupEditor::Unadvise(INQAnnotation2DChangedSink* pSink) {
  if (HRESULT hr = Enter("IAnnotation2DChangeSource::Unadvise"); FAILED(hr)) return hr;
  if (!pSink) return E_POINTER;
  auto& sinks = context_->annotationSinks;
  for (auto it = sinks.begin(); it != sinks.end(); ++it)
    if (it->Get() == pSink) {
      // The reference is moved out first, so that the sink is released only after erase has
      // finished. Should that release destroy the sink and call back here, the list is already
      // consistent.
      qel::ComPtr<INQAnnotation2DChangedSink> gone = std::move(*it);
      sinks.erase(it);
      return S_OK;
    }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace vhost
