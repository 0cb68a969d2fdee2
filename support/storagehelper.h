// CStorageHelper: the tagged header in front of a stream form. The header is 12 bytes: tag,
// version and body size, each an unsigned 32-bit value written low byte first.
#pragma once

#include "platform/ole.h"
#include "platform/wintypes.h"

class CStorageHelper {
 public:
  static constexpr ULONG kHeaderSize = 12;

  CStorageHelper() = default;
  ~CStorageHelper() = default;

  // E_POINTER for a null stream; STG_E_MEDIUMFULL when the stream took fewer bytes; the
  // stream's own failure otherwise.
  HRESULT SaveHeader(IStream* stream, DWORD tag, DWORD version, DWORD bodySize);
  // STG_E_DOCFILECORRUPT when fewer than 12 bytes are left or the tag differs (the outputs are
  // then untouched); E_POINTER for a null argument; the stream's own failure otherwise.
  HRESULT LoadHeader(IStream* stream, DWORD tag, DWORD* version, DWORD* bodySize);
};
