// The palette entry object inside an annotation: its inner unknown is its own, every face
// delegates to the outer object.
#include <gtest/gtest.h>

#include "host/viewerhost.h"
#include "platform/com.h"
#include "support/qelcom.h"

using namespace vhost;

namespace {

class Annotation : public qel::ComObjectRoot, public IPersist {
 public:
  QEL_BEGIN_COM_MAP(Annotation)
    QEL_COM_INTERFACE_ENTRY(IPersist)
    QEL_COM_INTERFACE_ENTRY_AGGREGATE(IID_IPaletteObj, inner)
  QEL_END_COM_MAP()
  HRESULT FinalConstruct() {
    return QELCoCreateInstance(CLSID_PaletteObj, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner));
  }
  void FinalRelease() {
    if (inner) inner->Release();
  }
  HRESULT GetClassID(CLSID* id) override {
    *id = CLSID_AnnObj;
    return S_OK;
  }
  IUnknown* inner = nullptr;

 protected:
  ~Annotation() = default;
};

LONG PaletteObjReferences(ViewerHost& host) {
  for (const LiveHostObject& o : LiveHostObjects(&host.Context()))
    if (o.kind == "PaletteObj") return o.references;
  return -1;
}

TEST(PaletteObjAggregation, FacesReachTheOuterObjectAndNeverTheInnerUnknown) {
  ViewerHost host;
  qel::ComPtr<qel::ComObject<Annotation>> outer;
  ASSERT_EQ(qel::ComObject<Annotation>::Create(&outer), S_OK);
  IUnknown* inner = outer->inner;
  ASSERT_NE(inner, nullptr);
  IUnknown* controlling = outer->GetControllingUnknown();
  EXPECT_EQ(PaletteObjReferences(host), 1);  // the annotation's one reference on the inner unknown

  qel::ComPtr<IPaletteObj> face;
  ASSERT_EQ(controlling->QueryInterface(IID_IPaletteObj, face.ReleaseAndGetVoidAddress()), S_OK);
  // The face's IUnknown is the annotation's, not the inner one.
  qel::ComPtr<IUnknown> identity;
  ASSERT_EQ(face->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(identity.Get(), controlling);
  EXPECT_NE(identity.Get(), inner);
  // References taken through the face count on the annotation; the inner count stays.
  const LONG before = outer->DebugRefCount();
  face->AddRef();
  EXPECT_EQ(outer->DebugRefCount(), before + 1);
  EXPECT_EQ(PaletteObjReferences(host), 1);
  face->Release();
  // The face answers for the annotation's other faces.
  qel::ComPtr<IPersist> persist;
  EXPECT_EQ(face->QueryInterface(IID_IPersist, persist.ReleaseAndGetVoidAddress()), S_OK);
  // The inner unknown answers IUnknown with itself and IPaletteObj with the delegating face.
  qel::ComPtr<IUnknown> self;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, self.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(self.Get(), inner);
  self.Reset();
  EXPECT_EQ(PaletteObjReferences(host), 1);

  // Dropping every outside reference takes both objects.
  persist.Reset();
  identity.Reset();
  face.Reset();
  outer.Reset();
  EXPECT_EQ(PaletteObjReferences(host), -1);
  EXPECT_EQ(qel::LiveObjectCount<Annotation>(), 0);
}

TEST(PaletteObjAggregation, AnOuterObjectMustAskForTheInnerUnknown) {
  ViewerHost host;
  qel::ComPtr<qel::ComObject<Annotation>> outer;
  ASSERT_EQ(qel::ComObject<Annotation>::Create(&outer), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(QELCoCreateInstance(CLSID_PaletteObj, outer->GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IPaletteObj,
                                &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // Alone it is an ordinary object.
  qel::ComPtr<IPaletteObj> alone;
  ASSERT_EQ(QELCoCreateInstance(CLSID_PaletteObj, nullptr, CLSCTX_INPROC_SERVER, IID_IPaletteObj,
                                alone.ReleaseAndGetVoidAddress()),
            S_OK);
  ASSERT_EQ(alone->SetName(u"A"), S_OK);
}

}  // namespace
