// The module's growable array. Exactly the first `count` slots hold constructed elements; the
// rest of the storage is raw. Elements are copied (never moved bytewise) when storage is
// replaced, so element types holding strings or interface references stay balanced.
//
// Allocation failure is std::bad_alloc; an element copy that throws is passed on. Either way
// the array keeps the elements it had.
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "annotation/valuealloc.h"

template <class T>
class SimpleArray {
 public:
  explicit SimpleArray(int initialCapacity = 0) {
    if (initialCapacity > 0) {
      m_items = Allocate(initialCapacity);
      m_capacity = initialCapacity;
    }
  }

  SimpleArray(const SimpleArray& src) {
    if (src.m_count > 0) {
      T* items = Allocate(src.m_count);
      try {
        CopyInto(items, src.m_items, src.m_count);
      } catch (...) {
        qel::FreeElements(items);  // no destructor runs for a constructor that throws
        throw;
      }
      m_items = items;
      m_count = m_capacity = src.m_count;
    }
  }

  SimpleArray& operator=(const SimpleArray& src) {
    if (this != &src) {
      SimpleArray copy(src);
      Swap(copy);
    }
    return *this;
  }

  ~SimpleArray() {
    DestroyRange(m_items, 0, m_count);
    qel::FreeElements(m_items);
  }

  // Appends a copy of item (which may be an element of this array); returns the new count.
  int Add(const T& item) {
    if (m_count < m_capacity) {
      new (m_items + m_count) T(item);
      return ++m_count;
    }
    if (m_count == INT_MAX) throw std::bad_alloc();
    int newCapacity = GrownCapacity(m_count + 1);
    T* items = Allocate(newCapacity);
    try {
      // The new element first: item may live in the storage about to go.
      new (items + m_count) T(item);
    } catch (...) {
      qel::FreeElements(items);
      throw;
    }
    try {
      CopyInto(items, m_items, m_count);
    } catch (...) {
      items[m_count].~T();
      qel::FreeElements(items);
      throw;
    }
    Replace(items, newCapacity);
    return ++m_count;
  }

  // Makes element i exist (a negative i counts as 0), default-constructing new elements;
  // returns i.
  int GrowToIndex(int i) {
    if (i < 0) i = 0;
    if (i < m_count) return i;
    if (i == INT_MAX) throw std::bad_alloc();
    if (i >= m_capacity) Relocate(GrownCapacity(i + 1));
    ConstructDefaults(i + 1);
    return i;
  }

  T& ElementAt(int i) {
    int k = GrowToIndex(i);  // first: growing replaces the storage
    return m_items[k];
  }

  // Count := n (a negative n counts as 0): storage grows to exactly n when short, new elements
  // are value-initialised (zero for plain values), surplus elements are destroyed.
  void SetSize(int n) {
    if (n < 0) n = 0;
    if (n > m_capacity) Relocate(n);
    if (n > m_count) {
      ConstructDefaults(n);
    } else {
      DestroyRange(m_items, n, m_count);
      m_count = n;
    }
  }

  // New storage of newCapacity elements. With `copy` the elements are copied over; without it
  // they are destroyed and the array is left empty, so no slot is counted that holds nothing.
  // A capacity below the count (or negative) is refused: false, nothing changed.
  bool Reallocate(int newCapacity, bool copy) {
    if (newCapacity < 0 || newCapacity < m_count) return false;
    T* items = Allocate(newCapacity);
    if (copy) {
      try {
        CopyInto(items, m_items, m_count);
      } catch (...) {
        qel::FreeElements(items);
        throw;
      }
    } else {
      DestroyRange(m_items, 0, m_count);
      m_count = 0;
    }
    Replace(items, newCapacity);
    return true;
  }

  int GetCount() const { return m_count; }
  int GetSize() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_count == 0; }

  T& operator[](int i) {
    assert(i >= 0 && i < m_count);
    return m_items[i];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < m_count);
    return m_items[i];
  }
  T* GetData() { return m_items; }
  const T* GetData() const { return m_items; }
  T* begin() { return m_items; }
  T* end() { return m_items + m_count; }
  const T* begin() const { return m_items; }
  const T* end() const { return m_items + m_count; }

  void Swap(SimpleArray& other) noexcept {
    std::swap(m_items, other.m_items);
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  static T* Allocate(int n) { return static_cast<T*>(qel::AllocateElements(n, sizeof(T))); }

  static void DestroyRange(T* items, int from, int to) noexcept {
    for (int k = from; k < to; ++k) items[k].~T();
  }

  // Copy-constructs n elements into raw storage; on a throw the copies made are destroyed.
  static void CopyInto(T* to, const T* from, int n) {
    int done = 0;
    try {
      for (; done < n; ++done) new (to + done) T(from[done]);
    } catch (...) {
      DestroyRange(to, 0, done);
      throw;
    }
  }

  // Doubling, at least `needed`, never past INT_MAX.
  int GrownCapacity(int needed) const {
    int64_t doubled = int64_t{m_capacity} * 2;
    return static_cast<int>(std::min<int64_t>(INT_MAX, std::max<int64_t>(doubled, needed)));
  }

  // The elements go to new storage of newCapacity; the old elements and storage go.
  void Relocate(int newCapacity) {
    T* items = Allocate(newCapacity);
    try {
      CopyInto(items, m_items, m_count);
    } catch (...) {
      qel::FreeElements(items);
      throw;
    }
    Replace(items, newCapacity);
  }

  // Takes over storage that already holds copies of the count elements.
  void Replace(T* items, int newCapacity) noexcept {
    DestroyRange(m_items, 0, m_count);
    qel::FreeElements(m_items);
    m_items = items;
    m_capacity = newCapacity;
  }

  // Value-initialises the slots from count up to n (within capacity); count := n.
  void ConstructDefaults(int n) {
    int k = m_count;
    try {
      for (; k < n; ++k) new (m_items + k) T();
    } catch (...) {
      DestroyRange(m_items, m_count, k);
      throw;
    }
    m_count = n;
  }

  T* m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};
