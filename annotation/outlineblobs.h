// The outline drawing in its older stored form: four blobs (OutlineVecs, OutlineMargs,
// OutlineAttr, ATAnnos), each opened by its magic number and version 1, little-endian throughout.
// Annotations of data-form version 0 and the insets pasted from them still carry them.
#pragma once

#include <cstddef>

#include "annotation/outlinetypes.h"
#include "annotation/simplearray.h"
#include "platform/wintypes.h"

namespace outlineblob {
constexpr UI4 kVecsMagic = 0x32012477;
constexpr UI4 kPolylineMagic = 0x20188042;
constexpr UI4 kMargsMagic = 0x21001299;
constexpr UI4 kAttrMagic = 0x43023488;
constexpr UI4 kAttrRecordMagic = 0x30299053;
constexpr UI4 kAnnosMagic = 0x54023488;
constexpr UI4 kAnnoRecordMagic = 0x30377064;  // "dp70"
constexpr UI4 kVersion = 1;
constexpr size_t kMargsBytes = 40;
constexpr size_t kAttrRecordBytes = 136;
constexpr size_t kAnnoRecordFixedBytes = 92;  // without the text units
constexpr size_t kMaxTextUnits = 1023;        // before the NUL
}  // namespace outlineblob

// Reads the four blobs into the outputs. The polylines and attribute records are emptied first;
// annotation records are appended. ATAnnos may be null (no text annotations). Every count is
// checked against the bytes left before anything is reserved for it. Results: S_OK; E_POINTER
// for a missing or empty blob; STG_E_DOCFILECORRUPT for a wrong magic, a blob shorter than its
// counts or a text of 1024 units or more; STG_E_OLDFORMAT for a version other than 1;
// E_OUTOFMEMORY when storage cannot be had. A failure leaves in the outputs what was read
// before it. Nothing is thrown.
HRESULT UnpackOutlineData(const BYTE* vecs, size_t cbVecs, const BYTE* margs, size_t cbMargs, const BYTE* attr,
                          size_t cbAttr, const BYTE* annos, size_t cbAnnos, OutlinePolylines& polylines,
                          OutlineExtents& extents, SimpleArray<OutlineAttrRecord>& attributes,
                          SimpleArray<OutlineAnnoRecord>& annotations);

// The exact inverse of UnpackOutlineData: four new blobs (new BYTE[], the caller frees them with
// delete[]) and their sizes. E_POINTER when an out pointer is null; E_INVALIDARG when a text is
// longer than the reader takes or a blob would not fit a 32-bit size; E_OUTOFMEMORY. On failure
// every out pointer that was given is left null with size 0.
HRESULT PackOutlineData(const OutlinePolylines& polylines, const OutlineExtents& extents,
                        const SimpleArray<OutlineAttrRecord>& attributes,
                        const SimpleArray<OutlineAnnoRecord>& annotations, BYTE** vecs, ULONG* cbVecs, BYTE** margs,
                        ULONG* cbMargs, BYTE** attr, ULONG* cbAttr, BYTE** annos, ULONG* cbAnnos);
