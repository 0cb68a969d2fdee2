// Class objects: DllGetClassObject and DllCanUnloadNow of the built module, and the class table
// behind them with a class of the test's own.
#include <gtest/gtest.h>

#include "module/classtable.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "resources/typelib/identifiers.h"
#include "support/qelcom.h"
#include "tests/module/moduleloader.h"

namespace {

constexpr CLSID kUnknownClass = MakeGuid("{0BADC0DE-0000-4000-8000-000000000001}");
const CLSID kModuleClasses[] = {CLSID_LorimarkModuleManager, CLSID_AnnObj, CLSID_KGTAnnObj, CLSID_InsetImageAct};

TEST(FrameClassObject, ErrorsOfTheBuiltModule) {
  qeltest::ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  EXPECT_EQ(module.getClassObject(CLSID_AnnObj, IID_IClassFactory, nullptr), E_POINTER);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(module.getClassObject(kUnknownClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

// A class of the module either serves a class factory that holds the module while the caller
// does, or (not built yet) is not available; the reference remap reaches it under another name.
TEST(FrameClassObject, ModuleClassesAndTheirLocks) {
  qeltest::ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  for (const CLSID& classId : kModuleClasses) {
    SCOPED_TRACE(qel::GuidToString(classId));
    void* out = reinterpret_cast<void*>(1);
    HRESULT hr = module.getClassObject(classId, IID_IClassFactory, &out);
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(out, nullptr);
    auto factory = qel::AttachComPtr(static_cast<IClassFactory*>(out));
    const void* served = out;
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);

    qel::SetReferenceGUID(kUnknownClass, classId);
    qel::ComPtr<IClassFactory> remapped;
    EXPECT_EQ(module.getClassObject(kUnknownClass, IID_IClassFactory, remapped.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(remapped.Get(), served);  // the same cached class object
    remapped.Reset();
    qel::ClearReferenceGUIDs();
  }
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

// --- the class table with a class of the test's own -----------------------------------------

constexpr IID IID_ITestThing = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000A1}");
constexpr CLSID kThingClass = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000C1}");
constexpr CLSID kAlias = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000C2}");
constexpr CLSID kPending = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000C3}");
constexpr CLSID kBroken = MakeGuid("{0BADC0DE-0000-4000-8000-0000000000C4}");

struct ITestThing : IUnknown {};

qel::ComModule& TestModule() {
  static qel::ComModule module;
  return module;
}

class TestThing : public qel::ComObjectRoot, public ITestThing {
 public:
  QEL_BEGIN_COM_MAP(TestThing)
    QEL_COM_INTERFACE_ENTRY(ITestThing)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return TestModule(); }

 protected:
  ~TestThing() = default;
};

int brokenCalls = 0;
qel::ComPtr<IClassFactory> MakeNothing() {
  ++brokenCalls;
  return {};
}

const lorimark::ClassEntry kTestClasses[] = {
    {&kPending, 0, nullptr},
    {&kThingClass, 0, nullptr},  // a match without a creator is passed over
    {&kThingClass, 0, &qel::ClassFactory<TestThing>::Make},
    {&kBroken, 0, &MakeNothing},
};

class ClassTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    qel::ClearReferenceGUIDs();
    table_.ReleaseClassObjects();
    EXPECT_EQ(TestModule().GetLockCount(), 0);
    EXPECT_EQ(qel::LiveObjectCount<TestThing>(), 0);
  }
  lorimark::ClassTable table_{kTestClasses, 4};
};

TEST_F(ClassTableTest, ServesOneCachedClassObjectThatLocksWhileHeld) {
  void* first = nullptr;
  ASSERT_EQ(table_.GetClassObject(kThingClass, IID_IClassFactory, &first), S_OK);
  EXPECT_EQ(TestModule().GetLockCount(), 1);  // the caller's reference, not the cache's
  void* second = nullptr;
  ASSERT_EQ(table_.GetClassObject(kThingClass, IID_IUnknown, &second), S_OK);
  EXPECT_EQ(first, second);

  auto factory = qel::AttachComPtr(static_cast<IClassFactory*>(first));
  auto again = qel::AttachComPtr(static_cast<IUnknown*>(second));
  qel::ComPtr<ITestThing> thing;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, thing.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<TestThing>(), 1);
  again.Reset();
  factory.Reset();
  EXPECT_EQ(TestModule().GetLockCount(), 1);  // the object still holds the module
  thing.Reset();
  EXPECT_EQ(TestModule().GetLockCount(), 0);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(table_.GetClassObject(kThingClass, IID_ITestThing, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ClassTableTest, UnavailableClasses) {
  struct Case {
    const char* name;
    CLSID classId;
  };
  const Case kCases[] = {
      {"not in the table", kUnknownClass},
      {"no creator yet", kPending},
      {"creator yields nothing", kBroken},
  };
  for (const Case& c : kCases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(table_.GetClassObject(c.classId, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  EXPECT_EQ(table_.GetClassObject(kThingClass, IID_IClassFactory, nullptr), E_POINTER);
  // A creator that yields nothing is asked again next time rather than cached as a failure.
  brokenCalls = 0;
  void* out = nullptr;
  table_.GetClassObject(kBroken, IID_IClassFactory, &out);
  table_.GetClassObject(kBroken, IID_IClassFactory, &out);
  EXPECT_EQ(brokenCalls, 2);
}

TEST_F(ClassTableTest, ReferenceRemapServesTheMappedClassInstead) {
  qel::SetReferenceGUID(kAlias, kThingClass);
  qel::ComPtr<IUnknown> served;
  ASSERT_EQ(table_.GetClassObject(kAlias, IID_IClassFactory, served.ReleaseAndGetVoidAddress()), S_OK);
  served.Reset();
  void* out = nullptr;

  // Remapped away, the class is no longer served under its own identifier.
  qel::SetReferenceGUID(kThingClass, kUnknownClass);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(table_.GetClassObject(kThingClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
