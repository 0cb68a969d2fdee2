// An owned array of T with its element count; the element types are unsigned char, unsigned
// short and the 32-bit "unsigned long" (uint32_t). Its members are exported by the module.
#pragma once

#include <cstdint>

#include "platform/export.h"

template <class T>
class QEL_EXPORT CMemBuffer {
 public:
  // n > 0 allocates n uninitialised elements; std::bad_alloc when that fails.
  explicit CMemBuffer(uint32_t n = 0);
  virtual ~CMemBuffer();

  // Owning a raw block, a copy would free it twice.
  CMemBuffer(const CMemBuffer&) = delete;
  CMemBuffer& operator=(const CMemBuffer&) = delete;

  // Drops the present contents and allocates n uninitialised elements (none for 0). The new
  // block is had before the old one goes: on std::bad_alloc the buffer keeps what it held.
  void Allocate(uint32_t n);
  void Deallocate();

  T* GetData() { return m_data; }
  const T* GetData() const { return m_data; }
  uint32_t GetCount() const { return m_count; }
  uint64_t GetByteSize() const { return uint64_t{m_count} * sizeof(T); }
  void Swap(CMemBuffer& other) noexcept;

 private:
  T* m_data = nullptr;
  uint32_t m_count = 0;
};

extern template class CMemBuffer<unsigned char>;
extern template class CMemBuffer<unsigned short>;
extern template class CMemBuffer<uint32_t>;
