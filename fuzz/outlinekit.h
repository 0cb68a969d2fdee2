// Shared part of the outline blob fuzz targets: one blob from the fuzzer, the other three valid,
// and a blob set that reads must pack and read back to the same packing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "annotation/outlineblobs.h"
#include "platform/byteform.h"

namespace outlinekit {

inline std::vector<BYTE> ValidBlob(int which) {
  std::vector<BYTE> b;
  const UI4 magics[4] = {outlineblob::kVecsMagic, outlineblob::kMargsMagic, outlineblob::kAttrMagic,
                         outlineblob::kAnnosMagic};
  qel::PutU32(b, magics[which]);
  qel::PutU32(b, 1);
  if (which == 1) {
    for (int i = 0; i < 4; ++i) qel::PutDouble(b, i * 10.0);
  } else if (which == 0) {
    qel::PutU32(b, 1);  // one polyline of one point
    qel::PutU32(b, outlineblob::kPolylineMagic);
    qel::PutU32(b, 1);
    qel::PutU32(b, 0);
    qel::PutU32(b, 0);
  } else {
    qel::PutU32(b, 0);
  }
  return b;
}

// Blob `which` is the fuzzer's bytes, in a block of exactly that size.
inline int Run(int which, const uint8_t* data, size_t size) {
  std::vector<BYTE> blobs[4] = {ValidBlob(0), ValidBlob(1), ValidBlob(2), ValidBlob(3)};
  blobs[which].assign(data, data + size);
  blobs[which].shrink_to_fit();
  OutlinePolylines polylines;
  OutlineExtents extents;
  SimpleArray<OutlineAttrRecord> attributes;
  SimpleArray<OutlineAnnoRecord> annotations;
  const HRESULT hr =
      UnpackOutlineData(blobs[0].data(), blobs[0].size(), blobs[1].data(), blobs[1].size(), blobs[2].data(),
                        blobs[2].size(), blobs[3].data(), blobs[3].size(), polylines, extents, attributes, annotations);
  if (hr != S_OK) return 0;
  std::vector<BYTE> packed[2][4];
  for (int round = 0; round < 2; ++round) {
    BYTE* p[4] = {};
    ULONG n[4] = {};
    if (PackOutlineData(polylines, extents, attributes, annotations, &p[0], &n[0], &p[1], &n[1], &p[2], &n[2], &p[3],
                        &n[3]) != S_OK)
      std::abort();
    for (int i = 0; i < 4; ++i) {
      packed[round][i].assign(p[i], p[i] + n[i]);
      delete[] p[i];
    }
    annotations.SetSize(0);  // the reader appends to it
    if (UnpackOutlineData(packed[round][0].data(), packed[round][0].size(), packed[round][1].data(),
                          packed[round][1].size(), packed[round][2].data(), packed[round][2].size(),
                          packed[round][3].data(), packed[round][3].size(), polylines, extents, attributes,
                          annotations) != S_OK)
      std::abort();
  }
  for (int i = 0; i < 4; ++i)
    if (packed[0][i] != packed[1][i]) std::abort();
  return 0;
}

}  // namespace outlinekit
