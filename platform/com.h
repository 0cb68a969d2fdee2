// The component base: reference counting, interface maps, creation with FinalConstruct and
// FinalRelease, aggregation, class factories and the module lock count.
//
// A component class derives from ComObjectRoot and its interfaces, and lists its interfaces in
// a map; it never implements QueryInterface/AddRef/Release itself:
//
//   class Widget : public qel::ComObjectRoot, public IWidget, public IPersistMemory {
//    public:
//     QEL_BEGIN_COM_MAP(Widget)
//       QEL_COM_INTERFACE_ENTRY(IWidget)            // the first entry also answers IUnknown
//       QEL_COM_INTERFACE_ENTRY(IPersistMemory)
//       QEL_COM_INTERFACE_ENTRY2(IPersist, IPersistMemory)
//       QEL_COM_INTERFACE_ENTRY_AGGREGATE(IID_IPaletteObj, palette_)
//     QEL_END_COM_MAP()
//     QEL_DECLARE_NOT_AGGREGATABLE()                 // default: aggregatable
//     static qel::ComModule& ObjectModule() { return g_module; }  // default: DefaultComModule()
//     HRESULT FinalConstruct();                      // optional
//     void FinalRelease();                           // optional
//    protected:
//     ~Widget();                                     // never deleted by hand
//   };
//
// The object itself is a ComObject<Widget> (alone) or an AggObject<Widget> (inside an outer
// object); CreateInstance<Widget> picks one, ClassFactory<Widget> serves it to a host.
// QEL_COM_INTERFACE_ENTRY(I) names the identifier IID_I, which must be in scope.
#pragma once

#include <atomic>
#include <exception>
#include <new>
#include <type_traits>

#include "platform/comptr.h"
#include "platform/ole.h"
#include "platform/unknwn.h"

namespace qel {

// The lock count of one loadable module: every live object of its classes and every
// LockServer(TRUE) holds one lock. DllCanUnloadNow answers S_OK only at zero.
class ComModule {
 public:
  ComModule() = default;
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  LONG Lock() { return ++locks_; }
  LONG Unlock() { return --locks_; }
  LONG GetLockCount() const { return locks_.load(); }
  // Live objects of this module's classes (a part of the lock count).
  LONG GetObjectCount() const { return objects_.load(); }

  HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

  void ObjectCreated() {
    ++objects_;
    Lock();
  }
  void ObjectDestroyed() {
    --objects_;
    Unlock();
  }

 private:
  std::atomic<LONG> locks_{0};
  std::atomic<LONG> objects_{0};
};

// The module of classes that do not name one (the host's, the platform's own, tests').
ComModule& DefaultComModule();

// Runs f and turns an exception that would leave an interface method into a result:
// std::bad_alloc becomes E_OUTOFMEMORY, anything else E_FAIL.
template <typename F>
HRESULT CatchToHResult(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

enum class Aggregation { None, Allowed, Only };

// Live objects of one class, process-wide.
template <typename T>
struct LiveObjects {
  static inline std::atomic<LONG> count{0};
};
template <typename T>
LONG LiveObjectCount() {
  return LiveObjects<T>::count.load();
}

// The state every component holds: its reference count and, when aggregated, its outer object.
class ComObjectRoot {
 public:
  static constexpr Aggregation kAggregation = Aggregation::Allowed;
  static ComModule& ObjectModule() { return DefaultComModule(); }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // The object's controlling unknown: the outer object when aggregated, else the object's own
  // IUnknown. Valid from FinalConstruct on; no reference is added.
  IUnknown* GetControllingUnknown() const { return controlling_; }
  bool IsAggregated() const { return outer_ != nullptr; }

  // Reference count as last seen (for tests; not meaningful while aggregated).
  LONG DebugRefCount() const { return refs_.load(); }

 protected:
  ComObjectRoot() = default;
  ~ComObjectRoot() = default;
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // Calls on the outer object, valid only while aggregated.
  HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return outer_->QueryInterface(riid, ppv); }
  ULONG OuterAddRef() { return outer_->AddRef(); }
  ULONG OuterRelease() { return outer_->Release(); }

 private:
  template <typename T>
  friend class ComObject;
  template <typename T>
  friend class AggObject;
  template <typename T>
  friend class ContainedObject;

  std::atomic<LONG> refs_{0};
  IUnknown* outer_ = nullptr;
  IUnknown* controlling_ = nullptr;
};

namespace detail {
inline void SetOut(void** ppv, void* p) {
  *ppv = p;
  static_cast<IUnknown*>(p)->AddRef();
}

// The count an object holds while its last Release runs FinalRelease and deletes it: far from
// zero, so that a Release that FinalRelease did not balance cannot bring it back there.
constexpr LONG kReleasingRefs = 0x40000000;

// A Release without a reference to give back is a caller's fault that would free the object
// under its other holders; debug builds stop at it and say where.
[[noreturn]] void ReportReleaseBelowZero(const char* where);
#ifndef NDEBUG
inline void CheckRelease(LONG left, const char* where) {
  if (left < 0) ReportReleaseBelowZero(where);
}
inline void CheckReleased(LONG refs, const char* where) {
  if (refs < kReleasingRefs) ReportReleaseBelowZero(where);
}
#else
inline void CheckRelease(LONG, const char*) {}
inline void CheckReleased(LONG, const char*) {}
#endif

// Only the last Release may delete a component, so its destructor is not public.
template <typename T>
constexpr bool kDestructorHidden = !std::is_destructible_v<T>;
}  // namespace detail

// An object on its own: its IUnknown is the first interface of its map.
template <typename T>
class ComObject final : public T {
 public:
  static_assert(std::is_base_of_v<ComObjectRoot, T>, "components derive from qel::ComObjectRoot");
  static_assert(detail::kDestructorHidden<T>,
                "a component's destructor is protected: only its last Release deletes it");

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return CatchToHResult([&] { return this->QelInternalQueryInterface(riid, ppv); });
  }
  ULONG AddRef() override { return static_cast<ULONG>(++this->refs_); }
  ULONG Release() override {
    LONG left = --this->refs_;
    detail::CheckRelease(left, "ComObject::Release");
    if (left == 0) {
      this->refs_ = detail::kReleasingRefs;  // a Release from FinalRelease must not come back here
      this->FinalRelease();
      detail::CheckReleased(this->refs_, "ComObject::FinalRelease");
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // Creates an object with one reference, FinalConstruct run; *out is null on failure.
  // With a ComPtr<ComObject<T>> p: ComObject<T>::Create(&p).
  static HRESULT Create(ComObject** out) noexcept { return CreateWithReference(out); }
  // The same with a raw pointer that owns the one reference.
  static HRESULT CreateWithReference(ComObject** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObject* p = nullptr;
    try {
      p = new ComObject();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    ++p->refs_;  // the count guards the object while FinalConstruct runs
    void* self = nullptr;
    p->QelInternalQueryInterface(IID_IUnknown, &self);
    if (self) --p->refs_;  // only the guard stays
    p->controlling_ = static_cast<IUnknown*>(self);
    HRESULT hr = CatchToHResult([&] { return p->FinalConstruct(); });
    if (FAILED(hr)) {
      p->Release();
      return hr;
    }
    *out = p;
    return S_OK;
  }

 private:
  ComObject() = default;
  ~ComObject() {
    --LiveObjects<T>::count;
    T::ObjectModule().ObjectDestroyed();
  }
  // Counted from here so that the counts balance whatever the constructor of T did.
  struct Counter {
    Counter() {
      ++LiveObjects<T>::count;
      T::ObjectModule().ObjectCreated();
    }
  };
  [[no_unique_address]] Counter counter_;
};

// The aggregated object's faces: every IUnknown call goes to the outer object.
template <typename T>
class ContainedObject final : public T {
  static_assert(detail::kDestructorHidden<T>,
                "a component's destructor is protected: only its last Release deletes it");

 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->outer_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return this->outer_->AddRef(); }
  ULONG Release() override { return this->outer_->Release(); }

 private:
  ContainedObject() = default;
  ~ContainedObject() = default;
  template <typename U>
  friend class AggObject;
};

// An object inside an outer object. This class is the non-delegating (inner) unknown that only
// the outer object holds; the object's interfaces delegate to the outer object, so a query on
// any face reaches the outer object and never hands out the inner unknown.
template <typename T>
class AggObject final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      detail::SetOut(ppv, static_cast<IUnknown*>(this));
      return S_OK;
    }
    return CatchToHResult([&] { return contained_.QelInternalQueryInterface(riid, ppv); });
  }
  ULONG AddRef() override { return static_cast<ULONG>(++contained_.refs_); }
  ULONG Release() override {
    LONG left = --contained_.refs_;
    detail::CheckRelease(left, "AggObject::Release");
    if (left == 0) {
      contained_.refs_ = detail::kReleasingRefs;
      contained_.FinalRelease();
      detail::CheckReleased(contained_.refs_, "AggObject::FinalRelease");
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  T& Object() { return contained_; }

 private:
  explicit AggObject(IUnknown* outer) {
    contained_.outer_ = outer;
    contained_.controlling_ = outer;
    ++LiveObjects<T>::count;
    T::ObjectModule().ObjectCreated();
  }
  ~AggObject() {
    --LiveObjects<T>::count;
    T::ObjectModule().ObjectDestroyed();
  }

 public:
  // Creates an object inside outer with one reference on the inner unknown, FinalConstruct run.
  static HRESULT CreateWithReference(IUnknown* outer, AggObject** out) noexcept {
    *out = nullptr;
    AggObject* p = nullptr;
    try {
      p = new AggObject(outer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    p->AddRef();  // the count guards the object while FinalConstruct runs
    HRESULT hr = CatchToHResult([&] { return p->contained_.FinalConstruct(); });
    if (FAILED(hr)) {
      p->Release();
      return hr;
    }
    *out = p;
    return S_OK;
  }

 private:
  ContainedObject<T> contained_;
};

// Creates an object of class T as CoCreateInstance would: alone when outer is null, else inside
// outer (then riid must be IID_IUnknown and the inner unknown is handed out).
template <typename T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) {
    if constexpr (T::kAggregation == Aggregation::None) {
      return CLASS_E_NOAGGREGATION;
    } else {
      if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
      AggObject<T>* p = nullptr;
      HRESULT hr = AggObject<T>::CreateWithReference(outer, &p);
      if (SUCCEEDED(hr)) *ppv = static_cast<IUnknown*>(p);
      return hr;
    }
  } else {
    if constexpr (T::kAggregation == Aggregation::Only) {
      return CLASS_E_NOAGGREGATION;
    } else {
      ComObject<T>* p = nullptr;
      HRESULT hr = ComObject<T>::CreateWithReference(&p);
      if (FAILED(hr)) return hr;
      hr = p->QueryInterface(riid, ppv);
      p->Release();  // the object goes unless the query kept it
      return hr;
    }
  }
}

// A class factory for T. It does not lock the module for its first reference (the module's
// cache of class objects holds that one); every further reference and LockServer(TRUE) do.
template <typename T>
class ClassFactory final : public IClassFactory {
 public:
  // Makes a factory with one (the cache's) reference.
  static ComPtr<IClassFactory> Make() {
    ComPtr<IClassFactory> result;
    if (auto* p = new (std::nothrow) ClassFactory()) result.Attach(p);
    return result;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      detail::SetOut(ppv, static_cast<IClassFactory*>(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    LONG n = ++refs_;
    if (n == 2) T::ObjectModule().Lock();
    return static_cast<ULONG>(n);
  }
  ULONG Release() override {
    LONG n = --refs_;
    detail::CheckRelease(n, "ClassFactory::Release");
    if (n == 1) T::ObjectModule().Unlock();
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return qel::CreateInstance<T>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      T::ObjectModule().Lock();
    else
      T::ObjectModule().Unlock();
    return S_OK;
  }

 private:
  ClassFactory() { refs_ = 1; }
  ~ClassFactory() = default;
  std::atomic<LONG> refs_{0};
};

}  // namespace qel

// --- interface map macros ----------------------------------------------------------------------
#define QEL_BEGIN_COM_MAP(Class)                                       \
 public:                                                               \
  HRESULT QelInternalQueryInterface(REFIID qel_riid, void** qel_ppv) { \
    using QelComMapClass = Class;                                      \
    (void)sizeof(QelComMapClass);                                      \
    if (!qel_ppv) return E_POINTER;                                    \
    *qel_ppv = nullptr;                                                \
    bool qel_first = true;                                             \
    (void)qel_first;

// The interface I under IID_I; the first entry also answers IUnknown.
#define QEL_COM_INTERFACE_ENTRY(I) QEL_COM_INTERFACE_ENTRY_IID(IID_##I, I)

// The interface I under the identifier iid.
#define QEL_COM_INTERFACE_ENTRY_IID(iid, I)                           \
  if (qel_riid == (iid) || (qel_first && qel_riid == IID_IUnknown)) { \
    ::qel::detail::SetOut(qel_ppv, static_cast<I*>(this));            \
    return S_OK;                                                      \
  }                                                                   \
  qel_first = false;

// The interface I, reached through the base Via where I is an ambiguous base (IPersist).
#define QEL_COM_INTERFACE_ENTRY2(I, Via)                                      \
  if (qel_riid == IID_##I || (qel_first && qel_riid == IID_IUnknown)) {       \
    ::qel::detail::SetOut(qel_ppv, static_cast<I*>(static_cast<Via*>(this))); \
    return S_OK;                                                              \
  }                                                                           \
  qel_first = false;

// A query for iid goes to the inner unknown of an aggregated object (an IUnknown* member).
#define QEL_COM_INTERFACE_ENTRY_AGGREGATE(iid, innerUnknown)  \
  if (qel_riid == (iid) && (innerUnknown) != nullptr) {       \
    return (innerUnknown)->QueryInterface(qel_riid, qel_ppv); \
  }

#define QEL_END_COM_MAP() \
  return E_NOINTERFACE;   \
  }

#define QEL_DECLARE_NOT_AGGREGATABLE() static constexpr ::qel::Aggregation kAggregation = ::qel::Aggregation::None;
#define QEL_DECLARE_AGGREGATABLE() static constexpr ::qel::Aggregation kAggregation = ::qel::Aggregation::Allowed;
#define QEL_DECLARE_ONLY_AGGREGATABLE() static constexpr ::qel::Aggregation kAggregation = ::qel::Aggregation::Only;
