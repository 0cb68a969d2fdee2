// The 3D toolkit's growable vector, as the module instantiates it for outline points and
// polylines. Every block of storage is reported to the toolkit's memory accounting (the
// platform singleton), counted with the element sizes of the original 32-bit layout.
//
// Exactly the first `count` slots hold constructed elements; the rest is raw storage whose
// slots are default-constructed when they become valid. Storage failures record the toolkit
// error ("KxVecBase", "reallocMem", code 20) and leave the vector as it was; growToIndex and
// reallocMem then return 0, the constructors and assignment raise it as a KxError.
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "annotation/valuealloc.h"
#include "support/kx.h"

template <class T>
class KxVecBase;

// Bytes one element counts for in the accounting: its size in the 32-bit layout.
template <class T>
struct KxAccountedSize {
  static constexpr uint64_t value = sizeof(T);
};
template <class U>
struct KxAccountedSize<KxVecBase<U>> {
  static constexpr uint64_t value = 12;  // data pointer, count, capacity
};

namespace kxdetail {
constexpr int kAllocFailedCode = 20;
constexpr int kBadCapacityCode = 21;  // a capacity below the count was asked for
// The accounting object, created on first use; null while it is being created.
KxPlatform* Accounting();
void RecordAllocFailure();
void RecordBadCapacity();
}  // namespace kxdetail

template <class T>
class KxVecBase {
 public:
  static constexpr uint64_t kElementBytes = KxAccountedSize<T>::value;

  KxVecBase() noexcept = default;

  explicit KxVecBase(int n) {
    if (n > 0) {
      m_data = AllocateOrRaise(n);
      m_capacity = n;
    }
  }

  KxVecBase(const KxVecBase& src) {
    if (src.m_count > 0) {
      T* data = AllocateOrRaise(src.m_count);
      try {
        CopyInto(data, src.m_data, src.m_count);
      } catch (...) {
        Release(data, src.m_count);
        throw;
      }
      m_data = data;
      m_count = m_capacity = src.m_count;
    }
  }

  // Takes the storage over; its accounting moves with it.
  KxVecBase(KxVecBase&& src) noexcept
      : m_data(std::exchange(src.m_data, nullptr)),
        m_count(std::exchange(src.m_count, 0)),
        m_capacity(std::exchange(src.m_capacity, 0)) {}

  // Storage is replaced only when the source has more elements than this vector has room
  // for; surplus elements are destroyed. On failure the vector is unchanged.
  KxVecBase& operator=(const KxVecBase& src) {
    if (this == &src) return *this;
    if (src.m_count > m_capacity) {
      T* data = AllocateOrRaise(src.m_count);
      try {
        CopyInto(data, src.m_data, src.m_count);
      } catch (...) {
        Release(data, src.m_count);
        throw;
      }
      DestroyAll();
      Release(m_data, m_capacity);
      m_data = data;
      m_capacity = src.m_count;
    } else if constexpr (std::is_nothrow_copy_constructible_v<T>) {
      DestroyAll();
      CopyInto(m_data, src.m_data, src.m_count);
    } else {
      KxVecBase copy(src);  // may fail; nothing of ours is touched yet
      DestroyAll();
      for (int k = 0; k < copy.m_count; ++k) new (m_data + k) T(std::move(copy.m_data[k]));
    }
    m_count = src.m_count;
    return *this;
  }

  KxVecBase& operator=(KxVecBase&& src) noexcept {
    if (this != &src) {
      DestroyAll();
      Release(m_data, m_capacity);
      m_data = std::exchange(src.m_data, nullptr);
      m_count = std::exchange(src.m_count, 0);
      m_capacity = std::exchange(src.m_capacity, 0);
    }
    return *this;
  }

  ~KxVecBase() {
    DestroyAll();
    Release(m_data, m_capacity);
  }

  // Makes element i valid (a negative i counts as 0), default-constructing the new elements
  // and doubling the storage when it is short. 1 on success, 0 when storage cannot be had.
  int growToIndex(int i) {
    if (i < 0) i = 0;
    if (i < m_count) return 1;
    if (i == INT_MAX) {
      kxdetail::RecordAllocFailure();
      return 0;
    }
    if (i >= m_capacity) {
      int64_t grown = std::max<int64_t>(int64_t{m_capacity} * 2, int64_t{i} + 1);
      if (!Relocate(static_cast<int>(std::min<int64_t>(grown, INT_MAX)), true)) return 0;
    }
    for (int k = m_count; k <= i; ++k) new (m_data + k) T();
    m_count = i + 1;
    return 1;
  }

  // New storage of n elements; with `copy` the elements move over, without it they are
  // destroyed and the vector is left empty. Slots past the count are built when they become
  // valid, so `construct` needs no work of its own. A capacity below the count is refused.
  // 1 on success, 0 on refusal or when storage cannot be had (the vector is then unchanged).
  int reallocMem(int n, bool copy, bool construct) {
    (void)construct;
    if (n < 0 || n < m_count) {
      kxdetail::RecordBadCapacity();
      return 0;
    }
    return Relocate(n, copy) ? 1 : 0;
  }

  int clampIndex(int i) const {
    if (m_count == 0 || i < 0) return 0;
    return i >= m_count ? m_count - 1 : i;
  }

  // Destroys the elements and keeps the storage.
  void clear() noexcept {
    DestroyAll();
    m_count = 0;
  }

  int count() const { return m_count; }
  int capacity() const { return m_capacity; }
  bool empty() const { return m_count == 0; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T& operator[](int i) {
    assert(i >= 0 && i < m_count);
    return m_data[i];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < m_count);
    return m_data[i];
  }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_count; }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  static_assert(std::is_nothrow_move_constructible_v<T>);

  // Accounted storage for n > 0 elements, or null with the error recorded.
  static T* Allocate(int n) noexcept {
    T* data = static_cast<T*>(qel::TryAllocateElements(n, sizeof(T)));
    if (!data) {
      kxdetail::RecordAllocFailure();
      return nullptr;
    }
    if (KxPlatform* platform = kxdetail::Accounting()) platform->addToMemory(uint64_t(n) * kElementBytes);
    return data;
  }

  static T* AllocateOrRaise(int n) {
    T* data = Allocate(n);
    if (!data) KxErrorState::rethrowError();
    return data;
  }

  static void Release(T* data, int capacity) noexcept {
    if (capacity <= 0) return;
    if (KxPlatform* platform = kxdetail::Accounting()) platform->removeFromMemory(uint64_t(capacity) * kElementBytes);
    qel::FreeElements(data);
  }

  static void CopyInto(T* to, const T* from, int n) {
    int done = 0;
    try {
      for (; done < n; ++done) new (to + done) T(from[done]);
    } catch (...) {
      for (int k = 0; k < done; ++k) to[k].~T();
      throw;
    }
  }

  void DestroyAll() noexcept {
    for (int k = 0; k < m_count; ++k) m_data[k].~T();
  }

  // Moves the elements (or, without `keep`, drops them) into new storage of n; false when the
  // storage cannot be had, leaving everything as it was.
  bool Relocate(int n, bool keep) noexcept {
    T* data = nullptr;
    if (n > 0 && !(data = Allocate(n))) return false;
    if (keep) {
      for (int k = 0; k < m_count; ++k) new (data + k) T(std::move(m_data[k]));
    } else {
      DestroyAll();
      m_count = 0;
    }
    DestroyAll();
    Release(m_data, m_capacity);
    m_data = data;
    m_capacity = n;
    return true;
  }

  T* m_data = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};
