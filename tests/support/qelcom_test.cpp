#include "support/qelcom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/tempfolder.h"
#include "tests/testmodule/testmodule.h"

namespace {

namespace fs = std::filesystem;

// LocalWidget is registered in process under the first identifier. No class is ever offered under
// the second.
constexpr CLSID CLSID_Local = MakeGuid("{7C3E0F20-1111-4A2B-9C3D-00000000A001}");
constexpr CLSID CLSID_Missing = MakeGuid("{7C3E0F20-1111-4A2B-9C3D-00000000A002}");

// A class the host would register in process.
class LocalWidget : public qel::ComObjectRoot, public ITestWidget {
 public:
  QEL_BEGIN_COM_MAP(LocalWidget)
    QEL_COM_INTERFACE_ENTRY(ITestWidget)
  QEL_END_COM_MAP()
  HRESULT GetValue(LONG* value) override {
    *value = 7;
    return S_OK;
  }
  HRESULT GetModuleInstance(HINSTANCE* instance) override {
    *instance = 0;
    return S_OK;
  }

 protected:
  // Not public, so a test cannot delete a widget directly or put it on the stack instead of
  // releasing its references.
  ~LocalWidget() = default;
};

class QelComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.Path();
    qel::SetRegistryFile((dir_ / "registry").string());
    qel::SetProductKey("");
  }
  void TearDown() override {
    qel::RevokeAllInProcessClasses();
    qel::ClearReferenceGUIDs();
    qel::ClearClassRegistrations();
    qel::FreeUnusedLibraries();
    qel::SetProductKey("");
    qel::SetRegistryFile("");
    EXPECT_EQ(qel::LiveObjectCount<LocalWidget>(), 0);
  }
  static void RegisterServer(const std::string& root, REFCLSID classId, const std::string& path) {
    std::string key = root + "\\" + qel::GuidToString(classId) + "\\InprocServer32";
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, path.c_str(), 0), ERROR_SUCCESS);
  }
  static LONG ValueOf(ITestWidget* w) {
    LONG v = 0;
    EXPECT_EQ(w->GetValue(&v), S_OK);
    return v;
  }
  qel::TempFolder folder_{"qel-com"};
  fs::path dir_;
};

TEST_F(QelComTest, InProcessClassesComeFirst) {
  // The same class identifier in the registry and in process: the in-process one wins.
  RegisterServer("CLSID", CLSID_TestWidget, QEL_TEST_MODULE);
  qel::ComPtr<IClassFactory> factory = qel::ClassFactory<LocalWidget>::Make();
  ASSERT_EQ(qel::RegisterInProcessClass(CLSID_TestWidget, factory), S_OK);
  qel::ComPtr<ITestWidget> w;
  ASSERT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                w.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(ValueOf(w), 7);
  w.Reset();

  // A creator function serves as well; revoking falls back to the registry.
  ASSERT_EQ(qel::RegisterInProcessClass(CLSID_Local, qel::ClassCreator(&qel::CreateInstance<LocalWidget>)), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, w.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(ValueOf(w), 7);
  w.Reset();
  EXPECT_EQ(qel::RevokeInProcessClass(CLSID_Local), S_OK);
  EXPECT_EQ(qel::RevokeInProcessClass(CLSID_Local), S_FALSE);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(QELCoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(qel::RevokeInProcessClass(CLSID_TestWidget), S_OK);
  ASSERT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                w.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(ValueOf(w), 42);  // now from the loaded module
}

TEST_F(QelComTest, RegistryNamesTheModuleUnderTheProductKey) {
  qel::SetProductKey("Product");
  RegisterServer("Product", CLSID_TestWidget, QEL_TEST_MODULE);
  qel::ComPtr<ITestWidget> w;
  ASSERT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                w.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(ValueOf(w), 42);
  // The object's module finds its own handle, and the host sees the same module.
  HINSTANCE instance = 0;
  ASSERT_EQ(w->GetModuleInstance(&instance), S_OK);
  EXPECT_NE(instance, 0u);
  EXPECT_EQ(GetModuleHandleA(QEL_TEST_MODULE), instance);
  // This function lies inside the module. It may be called only until FreeUnusedLibraries has
  // unloaded it, so the last call comes before that.
  auto lockCount = GetProcAddressAs<LONG (*)()>(instance, "TestModuleLockCount");
  ASSERT_NE(lockCount, nullptr);
  EXPECT_EQ(lockCount(), 1);  // the live object

  // While an object lives the module stays; afterwards it may go.
  EXPECT_EQ(qel::FreeUnusedLibraries(), 0);
  w.Reset();
  EXPECT_EQ(lockCount(), 0);
  EXPECT_EQ(qel::FreeUnusedLibraries(), 1);
  EXPECT_EQ(GetModuleHandleA(QEL_TEST_MODULE), 0u);
}

TEST_F(QelComTest, ProductKeyFallsBackToTheStandardPlace) {
  qel::SetProductKey("Product");
  // The product key is set, but the server stands only under CLSID, so the lookup must go on there
  // after finding nothing under Product.
  RegisterServer("CLSID", CLSID_TestWidget, QEL_TEST_MODULE);
  qel::ComPtr<ITestWidget> w;
  EXPECT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                                w.ReleaseAndGetVoidAddress()),
            S_OK);
}

TEST_F(QelComTest, FailuresNameTheirCause) {
  void* p = nullptr;
  EXPECT_EQ(QELCoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(QELCoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  RegisterServer("CLSID", CLSID_Missing, (dir_ / "gone.so").string());
  EXPECT_EQ(QELCoCreateInstance(CLSID_Missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND);

  // A module that does not serve the class.
  RegisterServer("CLSID", CLSID_Local, QEL_TEST_MODULE);
  EXPECT_EQ(QELCoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  // Only in-process servers are found in the registry.
  RegisterServer("CLSID", CLSID_TestWidget, QEL_TEST_MODULE);
  EXPECT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  // An outer object may only ask for IUnknown.
  qel::ComPtr<IStream> outer;
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, &outer), S_OK);
  EXPECT_EQ(QELCoCreateInstance(CLSID_TestWidget, outer, CLSCTX_INPROC_SERVER, IID_ITestWidget, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // A corrupt registry is a failure, not an unregistered class that a caller would retry.
  std::FILE* f = std::fopen((dir_ / "registry").c_str(), "w");
  std::fputs("garbage", f);
  std::fclose(f);
  EXPECT_EQ(QELCoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_READREGDB);
}

TEST_F(QelComTest, ReferenceGuidRemapAndRegistrationRecord) {
  CLSID out{};
  // Without a mapping the call reports failure but still hands back the identifier it was given,
  // so a caller can use the output either way.
  EXPECT_LT(QELGetReferenceGUID(CLSID_TestWidget, &out), 0);
  EXPECT_EQ(out, CLSID_TestWidget);
  qel::SetReferenceGUID(CLSID_Missing, CLSID_TestWidget);
  EXPECT_EQ(QELGetReferenceGUID(CLSID_Missing, &out), S_OK);
  EXPECT_EQ(out, CLSID_TestWidget);
  EXPECT_EQ(QELGetReferenceGUID(CLSID_Missing, nullptr), E_POINTER);

  // Unregistering a class that was never registered succeeds and is recorded too. The log keeps
  // the order of the calls, so this one is entry 0.
  EXPECT_EQ(QELUnregisterClass(CLSID_Local, 0x55), S_OK);
  EXPECT_EQ(QELRegisterClass(CLSID_Local, 0x55), S_OK);
  auto log = qel::ClassRegistrations();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].classId, CLSID_Local);
  EXPECT_EQ(log[0].module, 0x55u);
  EXPECT_FALSE(log[0].registered);
  EXPECT_TRUE(log[1].registered);
}

}  // namespace
