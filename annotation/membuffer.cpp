/*
 * Implements the owning array, replacing its block as a whole and never resizing it in place.
 */
#include "annotation/membuffer.h"

#include <utility>

#include "annotation/valuealloc.h"

template <class T>
CMemBuffer<T>::CMemBuffer(uint32_t n) {
  // The member initialisers have already set m_data to null, so the free inside Allocate has
  // nothing to release.
  Allocate(n);
}

template <class T>
CMemBuffer<T>::~CMemBuffer() {
  Deallocate();
}

template <class T>
void CMemBuffer<T>::Allocate(uint32_t n) {
  T* block = static_cast<T*>(qel::AllocateElements(n, sizeof(T)));
  qel::FreeElements(m_data);
  m_data = block;
  m_count = block ? n : 0;
}

template <class T>
void CMemBuffer<T>::Deallocate() {
  qel::FreeElements(m_data);
  m_data = nullptr;
  m_count = 0;
}

template <class T>
void CMemBuffer<T>::Swap(CMemBuffer& other) noexcept {
  std::swap(m_data, other.m_data);
  std::swap(m_count, other.m_count);
}

// The member bodies are visible only here, so another element type needs its own instantiation in
// this list to link.
template class CMemBuffer<unsigned char>;
template class CMemBuffer<unsigned short>;
template class CMemBuffer<uint32_t>;
