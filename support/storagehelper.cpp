/*
 * Writes and reads the fixed header before a stream body, turning fields into bytes itself so that
 * the layout does not depend on the host.
 */
#include "support/storagehelper.h"

namespace {
void PutU32(uint8_t* out, DWORD v) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}
DWORD GetU32(const uint8_t* in) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
  // fit.
  return static_cast<DWORD>(in[0]) | (static_cast<DWORD>(in[1]) << 8) |
         (static_cast<DWORD>(in[2]) << 16) | (static_cast<DWORD>(in[3]) << 24);
}
}  // namespace

HRESULT CStorageHelper::SaveHeader(IStream* stream, DWORD tag, DWORD version, DWORD bodySize) {
  if (stream == nullptr) return E_POINTER;
  uint8_t header[kHeaderSize];
  PutU32(header, tag);
  PutU32(header + 4, version);
  PutU32(header + 8, bodySize);
  ULONG written = 0;
  HRESULT hr = stream->Write(header, kHeaderSize, &written);
  if (FAILED(hr)) return hr;
  return written == kHeaderSize ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT CStorageHelper::LoadHeader(IStream* stream, DWORD tag, DWORD* version, DWORD* bodySize) {
  if (stream == nullptr || version == nullptr || bodySize == nullptr) return E_POINTER;
  uint8_t header[kHeaderSize];
  ULONG read = 0;
  HRESULT hr = stream->Read(header, kHeaderSize, &read);
  if (FAILED(hr)) return hr;
  // The length is tested first, so a short read never has its unfilled bytes compared.
  if (read != kHeaderSize || GetU32(header) != tag) return STG_E_DOCFILECORRUPT;
  *version = GetU32(header + 4);
  *bodySize = GetU32(header + 8);
  return S_OK;
}
