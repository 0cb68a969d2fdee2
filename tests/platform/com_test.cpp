#include "platform/com.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

constexpr IID IID_IAlpha = MakeGuid("{6B1D0A10-0000-4000-8000-0000000000A1}");
constexpr IID IID_IBeta = MakeGuid("{6B1D0A10-0000-4000-8000-0000000000B2}");
constexpr IID IID_IOther = MakeGuid("{6B1D0A10-0000-4000-8000-0000000000C3}");

struct IAlpha : IUnknown {
  virtual HRESULT Ping(LONG* out) = 0;
};
struct IBeta : IUnknown {
  virtual HRESULT Pong() = 0;
};

qel::ComModule g_testModule;

// A small class with two faces; its behaviour on construction can be steered.
struct Steering {
  static inline HRESULT finalConstructResult = S_OK;
  static inline bool throwInFinalConstruct = false;
  static inline int finalReleases = 0;
};

class Widget : public qel::ComObjectRoot, public IAlpha, public IBeta {
 public:
  QEL_BEGIN_COM_MAP(Widget)
    QEL_COM_INTERFACE_ENTRY(IAlpha)
    QEL_COM_INTERFACE_ENTRY(IBeta)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return g_testModule; }

  HRESULT FinalConstruct() {
    if (Steering::throwInFinalConstruct) throw std::bad_alloc();
    return Steering::finalConstructResult;
  }
  void FinalRelease() { ++Steering::finalReleases; }

  HRESULT Ping(LONG* out) override {
    return qel::CatchToHResult([&]() -> HRESULT {
      if (out == nullptr) throw std::bad_alloc();  // stands for an allocation failing inside
      *out = 7;
      return S_OK;
    });
  }
  HRESULT Pong() override { return S_OK; }

 protected:
  ~Widget() = default;
};

class Lonely : public qel::ComObjectRoot, public IBeta {
 public:
  QEL_BEGIN_COM_MAP(Lonely)
    QEL_COM_INTERFACE_ENTRY(IBeta)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()
  static qel::ComModule& ObjectModule() { return g_testModule; }
  HRESULT Pong() override { return S_OK; }

 protected:
  ~Lonely() = default;
};

// An outer object that aggregates a Widget and answers IOther itself. It counts its own
// references so that a test sees where the inner object's faces send their calls.
class Outer final : public IUnknown {
 public:
  Outer() = default;
  HRESULT Init() { return qel::CreateInstance<Widget>(this, IID_IUnknown, reinterpret_cast<void**>(&inner_)); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOther) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 0) {
      // As an outer object does: guard its count while the inner object goes.
      refs = 1;
      if (inner_) inner_->Release();
      inner_ = nullptr;
      refs = 0;
    }
    return left;
  }
  IUnknown* inner_ = nullptr;
  ULONG refs = 1;
};

class ComBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Steering::finalConstructResult = S_OK;
    Steering::throwInFinalConstruct = false;
    Steering::finalReleases = 0;
  }
  void TearDown() override {
    EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);
    EXPECT_EQ(qel::LiveObjectCount<Lonely>(), 0);
    EXPECT_EQ(g_testModule.GetLockCount(), 0);
  }
};

TEST_F(ComBaseTest, ReferenceCountingAndIdentity) {
  qel::ComPtr<IAlpha> alpha;
  ASSERT_EQ(qel::CreateInstance<Widget>(nullptr, IID_IAlpha, alpha.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 1);
  EXPECT_EQ(g_testModule.GetObjectCount(), 1);
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_FALSE);

  qel::ComPtr<IBeta> beta;
  ASSERT_EQ(alpha.QueryInterface(IID_IBeta, &beta), S_OK);
  // Every face answers IUnknown with the same pointer.
  qel::ComPtr<IUnknown> u1, u2;
  ASSERT_EQ(alpha.QueryInterface(IID_IUnknown, &u1), S_OK);
  ASSERT_EQ(beta.QueryInterface(IID_IUnknown, &u2), S_OK);
  EXPECT_EQ(u1.Get(), u2.Get());
  EXPECT_EQ(static_cast<void*>(u1.Get()), static_cast<void*>(alpha.Get()));

  qel::ComPtr<IUnknown> none;
  EXPECT_EQ(alpha.QueryInterface(IID_IOther, &none), E_NOINTERFACE);
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_EQ(alpha->QueryInterface(IID_IBeta, nullptr), E_POINTER);

  EXPECT_EQ(alpha->AddRef(), 5u);  // alpha, beta, u1, u2 and this one
  EXPECT_EQ(alpha->Release(), 4u);
  alpha.Reset();
  beta.Reset();
  u1.Reset();
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 1);
  u2.Reset();
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);
  EXPECT_EQ(Steering::finalReleases, 1);
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);
}

TEST_F(ComBaseTest, FailingOrThrowingFinalConstructLeavesNothingAlive) {
  void* p = reinterpret_cast<void*>(1);
  Steering::finalConstructResult = E_ACCESSDENIED;
  EXPECT_EQ(qel::CreateInstance<Widget>(nullptr, IID_IAlpha, &p), E_ACCESSDENIED);
  EXPECT_EQ(p, nullptr);
  Steering::finalConstructResult = S_OK;
  Steering::throwInFinalConstruct = true;
  EXPECT_EQ(qel::CreateInstance<Widget>(nullptr, IID_IAlpha, &p), E_OUTOFMEMORY);
  EXPECT_EQ(p, nullptr);
  // An unknown interface also destroys the new object.
  Steering::throwInFinalConstruct = false;
  EXPECT_EQ(qel::CreateInstance<Widget>(nullptr, IID_IOther, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);
}

TEST_F(ComBaseTest, ExceptionInsideMethodBecomesOutOfMemory) {
  qel::ComPtr<qel::ComObject<Widget>> w;
  ASSERT_EQ(qel::ComObject<Widget>::Create(&w), S_OK);
  LONG v = 0;
  EXPECT_EQ(w->Ping(&v), S_OK);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(w->Ping(nullptr), E_OUTOFMEMORY);
}

TEST_F(ComBaseTest, AggregatedFacesReachTheOuterObjectButNeverTheInnerUnknown) {
  auto* outer = new Outer;
  ASSERT_EQ(outer->Init(), S_OK);
  ASSERT_NE(outer->inner_, nullptr);
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 1);

  // The outer object hands out the inner object's face.
  IAlpha* alpha = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IAlpha, reinterpret_cast<void**>(&alpha)), S_OK);
  EXPECT_EQ(outer->refs, 2u);  // the face's reference is the outer object's

  // From the face: IUnknown is the outer object, and so is an interface only the outer has.
  IUnknown* fromFace = nullptr;
  ASSERT_EQ(alpha->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFace)), S_OK);
  EXPECT_EQ(fromFace, static_cast<IUnknown*>(outer));
  EXPECT_NE(fromFace, outer->inner_);
  fromFace->Release();
  IUnknown* other = nullptr;
  ASSERT_EQ(alpha->QueryInterface(IID_IOther, reinterpret_cast<void**>(&other)), S_OK);
  EXPECT_EQ(other, static_cast<IUnknown*>(outer));
  other->Release();

  // AddRef and Release on a face count on the outer object.
  alpha->AddRef();
  EXPECT_EQ(outer->refs, 3u);
  alpha->Release();
  alpha->Release();
  EXPECT_EQ(outer->refs, 1u);

  // The inner unknown answers IUnknown with itself and knows nothing of the outer's interfaces.
  IUnknown* innerSelf = nullptr;
  ASSERT_EQ(outer->inner_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerSelf)), S_OK);
  EXPECT_EQ(innerSelf, outer->inner_);
  innerSelf->Release();
  void* p = nullptr;
  EXPECT_EQ(outer->inner_->QueryInterface(IID_IOther, &p), E_NOINTERFACE);

  outer->Release();
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);
  EXPECT_EQ(Steering::finalReleases, 1);
  delete outer;
}

TEST_F(ComBaseTest, AggregationRules) {
  Outer outer;
  void* p = nullptr;
  // Inside an outer object only IUnknown may be asked for.
  EXPECT_EQ(qel::CreateInstance<Widget>(&outer, IID_IAlpha, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(qel::CreateInstance<Lonely>(&outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // A failing FinalConstruct of an aggregated object also leaves nothing behind.
  Steering::finalConstructResult = E_FAIL;
  EXPECT_EQ(qel::CreateInstance<Widget>(&outer, IID_IUnknown, &p), E_FAIL);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(qel::CreateInstance<Widget>(nullptr, IID_IAlpha, nullptr), E_POINTER);
}

TEST_F(ComBaseTest, ClassFactoryAndLockServerHoldTheModule) {
  qel::ComPtr<IClassFactory> cache = qel::ClassFactory<Widget>::Make();
  ASSERT_TRUE(cache);
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);  // the cache's own reference does not lock

  qel::ComPtr<IClassFactory> handedOut;
  ASSERT_EQ(cache.QueryInterface(IID_IClassFactory, &handedOut), S_OK);
  EXPECT_EQ(g_testModule.GetLockCount(), 1);

  qel::ComPtr<IBeta> beta;
  ASSERT_EQ(handedOut->CreateInstance(nullptr, IID_IBeta, beta.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(g_testModule.GetLockCount(), 2);
  handedOut.Reset();
  EXPECT_EQ(g_testModule.GetLockCount(), 1);

  EXPECT_EQ(cache->LockServer(TRUE), S_OK);
  beta.Reset();
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(cache->LockServer(FALSE), S_OK);
  EXPECT_EQ(g_testModule.DllCanUnloadNow(), S_OK);

  void* p = nullptr;
  Outer outer;
  EXPECT_EQ(cache->CreateInstance(&outer, IID_IBeta, &p), CLASS_E_NOAGGREGATION);
}

// An object built on the same base that aggregates a Widget from its FinalConstruct, with its own
// controlling unknown as the outer object, and passes IAlpha queries to it.
class Holder : public qel::ComObjectRoot, public IBeta {
 public:
  QEL_BEGIN_COM_MAP(Holder)
    QEL_COM_INTERFACE_ENTRY(IBeta)
    QEL_COM_INTERFACE_ENTRY_AGGREGATE(IID_IAlpha, inner_)
  QEL_END_COM_MAP()
  QEL_DECLARE_NOT_AGGREGATABLE()
  static qel::ComModule& ObjectModule() { return g_testModule; }

  HRESULT FinalConstruct() {
    return qel::CreateInstance<Widget>(GetControllingUnknown(), IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  void FinalRelease() {
    if (inner_) inner_->Release();
    inner_ = nullptr;
  }
  HRESULT Pong() override { return S_FALSE; }

 protected:
  ~Holder() = default;
  IUnknown* inner_ = nullptr;
};

TEST_F(ComBaseTest, AggregationBetweenTwoObjectsOfTheBase) {
  qel::ComPtr<IBeta> beta;
  ASSERT_EQ(qel::CreateInstance<Holder>(nullptr, IID_IBeta, beta.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 1);
  EXPECT_EQ(beta->Pong(), S_FALSE);

  // IAlpha comes from the inner Widget; from there, IBeta is the holder's, not the Widget's own.
  qel::ComPtr<IAlpha> alpha;
  ASSERT_EQ(beta.QueryInterface(IID_IAlpha, &alpha), S_OK);
  LONG v = 0;
  EXPECT_EQ(alpha->Ping(&v), S_OK);
  qel::ComPtr<IBeta> backToBeta;
  ASSERT_EQ(alpha.QueryInterface(IID_IBeta, &backToBeta), S_OK);
  EXPECT_EQ(backToBeta.Get(), beta.Get());
  EXPECT_EQ(backToBeta->Pong(), S_FALSE);
  EXPECT_TRUE(alpha.IsEqualObject(beta));

  // The holder lives as long as any face does, the inner one included.
  beta.Reset();
  backToBeta.Reset();
  EXPECT_EQ(qel::LiveObjectCount<Holder>(), 1);
  alpha.Reset();
  EXPECT_EQ(qel::LiveObjectCount<Holder>(), 0);
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);

  // When the inner object cannot be made, neither is the holder.
  Steering::finalConstructResult = E_ACCESSDENIED;
  EXPECT_EQ(qel::CreateInstance<Holder>(nullptr, IID_IBeta, beta.ReleaseAndGetVoidAddress()), E_ACCESSDENIED);
  EXPECT_FALSE(beta);
  EXPECT_EQ(qel::LiveObjectCount<Holder>(), 0);
}

// Takes and gives back references while it is being released; with `extraRelease` it gives back
// one it never took.
class SelfReleasing : public qel::ComObjectRoot, public IBeta {
 public:
  QEL_BEGIN_COM_MAP(SelfReleasing)
    QEL_COM_INTERFACE_ENTRY(IBeta)
  QEL_END_COM_MAP()
  static qel::ComModule& ObjectModule() { return g_testModule; }
  static inline bool extraRelease = false;

  void FinalRelease() {
    ++Steering::finalReleases;
    AddRef();
    Release();
    if (extraRelease) Release();
  }
  HRESULT Pong() override { return S_OK; }

 protected:
  ~SelfReleasing() = default;
};

TEST_F(ComBaseTest, ReferencesTakenInFinalReleaseDoNotReleaseTwice) {
  SelfReleasing::extraRelease = false;
  qel::ComObject<SelfReleasing>* p = nullptr;
  ASSERT_EQ(qel::ComObject<SelfReleasing>::CreateWithReference(&p), S_OK);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(Steering::finalReleases, 1);
  EXPECT_EQ(qel::LiveObjectCount<SelfReleasing>(), 0);
}

#ifndef NDEBUG
TEST(ComBaseDeathTest, DebugBuildsStopAtAReleaseBelowZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SelfReleasing::extraRelease = true;
        qel::ComObject<SelfReleasing>* p = nullptr;
        if (SUCCEEDED(qel::ComObject<SelfReleasing>::CreateWithReference(&p))) p->Release();
      },
      "ComObject::FinalRelease: Release below zero");
}
#else
TEST_F(ComBaseTest, AReleaseNeverTakenInFinalReleaseStillDeletesOnce) {
  SelfReleasing::extraRelease = true;
  qel::ComObject<SelfReleasing>* p = nullptr;
  ASSERT_EQ(qel::ComObject<SelfReleasing>::CreateWithReference(&p), S_OK);
  p->Release();
  SelfReleasing::extraRelease = false;
  EXPECT_EQ(Steering::finalReleases, 1);
  EXPECT_EQ(qel::LiveObjectCount<SelfReleasing>(), 0);
}
#endif

TEST_F(ComBaseTest, ComPtrOwnsOneReference) {
  qel::ComPtr<qel::ComObject<Widget>> w;
  ASSERT_EQ(qel::ComObject<Widget>::Create(&w), S_OK);
  EXPECT_EQ(w->DebugRefCount(), 1);
  {
    qel::ComPtr<qel::ComObject<Widget>> copy = w;
    EXPECT_EQ(w->DebugRefCount(), 2);
    qel::ComPtr<qel::ComObject<Widget>> moved = std::move(copy);
    EXPECT_EQ(w->DebugRefCount(), 2);
    EXPECT_FALSE(copy);
    moved = w;  // self-equal assignment keeps the count
    EXPECT_EQ(w->DebugRefCount(), 2);
  }
  EXPECT_EQ(w->DebugRefCount(), 1);
  qel::ComObject<Widget>* raw = w.Detach();
  EXPECT_FALSE(w);
  w.Attach(raw);
  EXPECT_EQ(w->DebugRefCount(), 1);
  qel::ComPtr<IAlpha> alpha;
  ASSERT_EQ(w.QueryInterface(IID_IAlpha, &alpha), S_OK);
  EXPECT_TRUE(alpha.IsEqualObject(static_cast<IBeta*>(w.Get())));
  alpha.Reset();
  w.Reset();
  EXPECT_EQ(qel::LiveObjectCount<Widget>(), 0);
}

}  // namespace
