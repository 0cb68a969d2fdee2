// The host's markup services: the markup service with its per-document objects (the
// reconcile target), the markup editor (tool manager, tool site, tool selector and the 2D
// annotation change source) and its tools (the default tool and the image import tool).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/hostcore.h"
#include "resources/typelib/all.h"

namespace vhost {

// The reconcile target of one 2D document: model metadata kept per annotation identifier.
class MarkupDocumentObject : public HostObject, public IReconcileDocument {
 public:
  QEL_BEGIN_COM_MAP(MarkupDocumentObject)
    QEL_COM_INTERFACE_ENTRY(IReconcileDocument)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(AddAnnotation)(GUID AnnID, IUnknown* pAnnotation) override;
  STDMETHOD(RemoveAnnotation)(GUID AnnID) override;

  size_t AnnotationCount() const { return annotations_.size() + kept_.size(); }
  bool Has(REFGUID id) const { return annotations_.count(id) != 0 || kept_.count(id) != 0; }
  IUnknown* Annotation(REFGUID id) const {
    auto it = annotations_.find(id);
    return it == annotations_.end() ? nullptr : it->second.Get();
  }
  void Clear() {
    annotations_.clear();
    kept_.clear();
  }

  // What the document file keeps of one annotation: the class of its object and its stream form.
  struct StoredForm {
    GUID id{};
    CLSID classId{};
    std::vector<BYTE> form;
  };
  // Every annotation's stream form, in identifier order; an object without a working stream face
  // fails the save with its result and the reason in *why.
  HRESULT SaveForms(std::vector<StoredForm>* out, std::string* why);
  // Makes the object of its class and loads it from its form; a form that does not load is kept
  // as it is (saved again unchanged) and the reason goes to *why.
  HRESULT RestoreForm(const StoredForm& stored, std::string* why);

 protected:
  MarkupDocumentObject() = default;
  ~MarkupDocumentObject() = default;

 private:
  std::map<GUID, qel::ComPtr<IUnknown>> annotations_;
  std::map<GUID, StoredForm> kept_;  // forms read from a file whose class was not at hand
};

class MarkupService : public HostObject, public IMarkupService {
 public:
  QEL_BEGIN_COM_MAP(MarkupService)
    QEL_COM_INTERFACE_ENTRY(IMarkupService)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(GetDocumentObject)(ULONG hDocument, IUnknown** pp_Object_o) override;
  STDMETHOD_(INT, IsDocumentLocked)(ULONG hDocument) override;

 protected:
  MarkupService() = default;
  ~MarkupService() = default;
};

// A tool the editor makes; its class tells what it is.
class MarkupTool : public HostObject, public IMarkupTool, public IImageImportTool {
 public:
  QEL_BEGIN_COM_MAP(MarkupTool)
    QEL_COM_INTERFACE_ENTRY(IMarkupTool)
    if (classId_ == CLSID_ImageImportTool) {
      QEL_COM_INTERFACE_ENTRY(IImageImportTool)
    }
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  STDMETHOD(SetTarget)(ILayerPipe* pTarget) override;
  STDMETHOD(ImportFile)(LPCSTR szPath, LONG lLeft, LONG lTop, LONG lRight, LONG lBottom) override;
  STDMETHOD(GetCreatedEntity)(ULONG* p_hEntity_o, IUnknown** pp_EntityObject_o) override;

  void SetClass(REFCLSID classId) { classId_ = classId; }
  const CLSID& ClassId() const { return classId_; }

 protected:
  MarkupTool() = default;
  ~MarkupTool() = default;

 private:
  CLSID classId_ = GUID_NULL;
  qel::ComPtr<ILayerPipe> target_;
  ULONG created_ = 0;
  qel::ComPtr<IUnknown> createdLayer_;
};

class MarkupEditor : public HostObject,
                     public IMarkupEditor,
                     public IMarkupToolManager,
                     public IMarkupToolSite,
                     public IToolSelector,
                     public IAnnotation2DChangeSource {
 public:
  QEL_BEGIN_COM_MAP(MarkupEditor)
    QEL_COM_INTERFACE_ENTRY(IMarkupEditor)
    QEL_COM_INTERFACE_ENTRY(IMarkupToolManager)
    QEL_COM_INTERFACE_ENTRY(IMarkupToolSite)
    QEL_COM_INTERFACE_ENTRY(IToolSelector)
    QEL_COM_INTERFACE_ENTRY(IAnnotation2DChangeSource)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()

  // IMarkupEditor and IMarkupToolManager share CreateTool.
  STDMETHOD(CreateTool)(CLSID clsidTool, IUnknown** pp_Tool_o) override;
  STDMETHOD(GetActiveToolObject)(IUnknown** pp_Tool_o) override;
  STDMETHOD(EndActiveTool)() override;
  STDMETHOD(GetActiveTool)(CLSID* p_clsidTool_o) override;
  STDMETHOD(SelectTool)(IMarkupTool* pTool) override;
  STDMETHOD(Advise)(INQAnnotation2DChangedSink* pSink) override;
  STDMETHOD(Unadvise)(INQAnnotation2DChangedSink* pSink) override;

  void Close() { activeTool_.Reset(); }

 protected:
  MarkupEditor() = default;
  ~MarkupEditor() = default;

 private:
  qel::ComPtr<IMarkupTool> activeTool_;
  CLSID activeClass_ = GUID_NULL;
};

}  // namespace vhost
