/*
 * Packs and reads the header through a local byte buffer, so neither struct padding nor host byte
 * order reaches the stream.
 */
#include "support/storagehelper.h"

#include "platform/byteform.h"

HRESULT CStorageHelper::SaveHeader(IStream* stream, DWORD tag, DWORD version, DWORD bodySize) {
  if (stream == nullptr) return E_POINTER;
  uint8_t header[kHeaderSize];
  qel::StoreLe32(header, tag);
  qel::StoreLe32(header + 4, version);
  qel::StoreLe32(header + 8, bodySize);
  ULONG written = 0;
  HRESULT hr = stream->Write(header, kHeaderSize, &written);
  if (FAILED(hr)) return hr;
  // A stream may report success after a short write, so the count is checked too.
  return written == kHeaderSize ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CStorageHelper::LoadHeader(IStream* stream, DWORD tag, DWORD* version, DWORD* bodySize) {
  if (stream == nullptr || version == nullptr || bodySize == nullptr) return E_POINTER;
  uint8_t header[kHeaderSize];
  ULONG read = 0;
  HRESULT hr = stream->Read(header, kHeaderSize, &read);
  if (FAILED(hr)) return hr;
  // The count is tested first because a short read leaves the rest of the buffer unset.
  if (read != kHeaderSize || qel::LoadLe32(header) != tag) return STG_E_DOCFILECORRUPT;
  *version = qel::LoadLe32(header + 4);
  *bodySize = qel::LoadLe32(header + 8);
  return S_OK;
}
