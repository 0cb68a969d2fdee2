// The annotation class served by the built module: through its DllGetClassObject, and through
// the component-creation library after the module registered itself.
#include <gtest/gtest.h>

#include <vector>

#include "platform/registry.h"
#include "resources/typelib/all.h"
#include "support/qelcom.h"
#include "tests/annotation/annobj_testhost.h"
#include "tests/module/moduleloader.h"

namespace annobjtest {
namespace {

// What a host checks on an annotation it got from the module: the faces, the palette entry
// inside it, and the empty memory form.
void ExpectWorkingAnnotation(IAnnObj* annotation) {
  qel::ComPtr<IPaletteObj> palette;
  ASSERT_EQ(qel::QueryFace(annotation, &palette), S_OK);
  ASSERT_EQ(palette->SetName(u"entry"), S_OK);
  qel::ComPtr<IUnknown> fromPalette, fromAnnotation;
  ASSERT_EQ(qel::QueryFace(palette.Get(), &fromPalette), S_OK);
  ASSERT_EQ(qel::QueryFace(annotation, &fromAnnotation), S_OK);
  // COM identity: the palette entry lives inside the annotation, so asking it for IUnknown must
  // give the annotation's pointer, not its own.
  EXPECT_EQ(fromPalette.Get(), fromAnnotation.Get());

  qel::ComPtr<IPersistMemory> persist;
  ASSERT_EQ(qel::QueryFace(annotation, &persist), S_OK);
  ULONG size = 0;
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, 92u);
  std::vector<BYTE> form(size);
  // TRUE asks Save to clear the dirty flag, which the last check relies on.
  ASSERT_EQ(persist->Save(form.data(), TRUE, size), S_OK);
  EXPECT_EQ(form[0], 1);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST(AnnObjModule, BuiltModuleServesTheClass) {
  ScopedHostClasses hostClasses;
  qeltest::ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  qel::ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(CLSID_AnnObj, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);

  qel::ComPtr<IUnknown> outer;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.ReleaseAndGetVoidAddress()), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  qel::ComPtr<IAnnObj> annotation;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAnnObj, annotation.ReleaseAndGetVoidAddress()), S_OK);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);  // the annotations hold the module
  ExpectWorkingAnnotation(annotation.Get());
  annotation.Reset();
  outer.Reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<vhost::PaletteObj>(), 0);
}

TEST(AnnObjModule, ComponentCreationLibraryFindsTheRegisteredModule) {
  ScopedHostClasses hostClasses;
  qeltest::RegisteredModule registered("QEL Annotation Test Classes");
  ASSERT_TRUE(registered.Ok());
  {
    qel::ComPtr<IAnnObj> annotation;
    EXPECT_EQ(QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IAnnObj,
                                  annotation.ReleaseAndGetVoidAddress()),
              S_OK);
    if (annotation) ExpectWorkingAnnotation(annotation.Get());
    annotation.Reset();
  }
}

}  // namespace
}  // namespace annobjtest
