/*
 * Converts outline polylines, extents, attribute records and annotation records to and from four
 * byte blobs. Each blob opens with its own magic and a shared version; three then carry a record
 * count, while the extents blob goes straight on to four doubles. Unpacking runs one reader per
 * blob in a fixed order and stops at the first failure, so the output containers may then hold
 * part of the data. Packing measures first, builds the blobs in vectors and hands out heap copies
 * once all four exist. Readers and writer mirror each other field by field, so a layout change
 * must be made in both.
 */
#include "annotation/outlineblobs.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/byteform.h"
#include "platform/kernel.h"
#include "support/kx.h"

using namespace outlineblob;

namespace {

// Reinterprets the stored bits without numeric conversion: 0x3F800000 becomes 1.0f, where a plain
// cast would give 1065353216.0f.
float FloatFromBits(UI4 bits) { return std::bit_cast<float>(bits); }
UI4 BitsFromFloat(float f) { return std::bit_cast<UI4>(f); }

// A storage refusal of the toolkit vectors leaves a pending toolkit error; it is answered here.
HRESULT VectorRefused() {
  // The vectors return 0 and leave the error recorded. It is cleared because the HRESULT now
  // carries the failure.
  KxErrorState::clearError();
  return E_OUTOFMEMORY;
}

// Magic, then version: a wrong magic is corrupt, a wrong version an old format.
HRESULT ReadHeader(qel::ByteCursor& in, UI4 magic) {
  UI4 value = 0;
  // A blob too short for either word is corrupt; STG_E_OLDFORMAT needs a complete header.
  if (!in.U32(&value) || value != magic) return STG_E_DOCFILECORRUPT;
  if (!in.U32(&value)) return STG_E_DOCFILECORRUPT;
  return value == kVersion ? S_OK : STG_E_OLDFORMAT;
}

// A count of records of at least `minBytes` each must fit the bytes left (and an int).
HRESULT ReadCount(qel::ByteCursor& in, size_t minBytes, int* count) {
  UI4 n = 0;
  if (!in.U32(&n)) return STG_E_DOCFILECORRUPT;
  // The product is taken in 64 bits so that it does not wrap at 32. With minBytes 8 and 20 bytes
  // left, a count of 2 passes (16) and 3 is refused (24), before any storage is reserved for it.
  if (n > INT_MAX || uint64_t{n} * minBytes > in.Left()) return STG_E_DOCFILECORRUPT;
  *count = static_cast<int>(n);
  return S_OK;
}

// UTF-16 units up to their NUL, at most kMaxTextUnits before it, into narrow text.
HRESULT ReadText(qel::ByteCursor& in, CQELString* text) {
  std::u16string units;
  for (;;) {
    UI2 unit = 0;
    if (!in.U16(&unit)) return STG_E_DOCFILECORRUPT;
    if (unit == 0) break;
    // Tested after the NUL, so a text of exactly kMaxTextUnits units is accepted when its NUL
    // follows, and one unit more is corrupt.
    if (units.size() == kMaxTextUnits) return STG_E_DOCFILECORRUPT;
    units.push_back(static_cast<char16_t>(unit));
  }
  *text = qel::Utf16ToUtf8(units).c_str();
  return S_OK;
}

HRESULT ReadVecs(const BYTE* data, size_t size, OutlinePolylines& polylines) {
  qel::ByteCursor in(data, size);
  if (HRESULT hr = ReadHeader(in, kVecsMagic); FAILED(hr)) return hr;
  int count = 0;
  // 8 is the least a polyline takes: its magic and its point count, with no points.
  if (HRESULT hr = ReadCount(in, 8, &count); FAILED(hr)) return hr;
  // Taking room for all polylines here spares the growToIndex calls below any further storage.
  if (count > polylines.capacity() && !polylines.reallocMem(count, true, true)) return VectorRefused();
  for (int i = 0; i < count; ++i) {
    UI4 magic = 0;
    if (!in.U32(&magic) || magic != kPolylineMagic) return STG_E_DOCFILECORRUPT;
    int points = 0;
    // Here 8 is the size of one point, two 32-bit words.
    if (HRESULT hr = ReadCount(in, 8, &points); FAILED(hr)) return hr;
    OutlinePolyline line;
    // reallocMem provides exactly `points` slots but no elements; growToIndex then constructs
    // them, as line[k] is valid only below the count. An empty line must skip this, because
    // growToIndex takes -1 as index 0 and would create a point.
    if (points > 0 && (!line.reallocMem(points, false, true) || !line.growToIndex(points - 1))) return VectorRefused();
    for (int k = 0; k < points; ++k) {
      UI4 x = 0, y = 0;
      in.U32(&x);  // bounded by the count check above
      in.U32(&y);
      line[k].x = FloatFromBits(x);
      line[k].y = FloatFromBits(y);
    }
    if (!polylines.growToIndex(i)) return VectorRefused();
    // The new slot holds an empty polyline, and the move hands it the line's storage without
    // copying points.
    polylines[i] = std::move(line);
  }
  return S_OK;
}

HRESULT ReadMargs(const BYTE* data, size_t size, OutlineExtents& extents) {
  qel::ByteCursor in(data, size);
  if (HRESULT hr = ReadHeader(in, kMargsMagic); FAILED(hr)) return hr;
  // Read into locals first, so `extents` changes only when all four values were present.
  double bottom = 0, left = 0, right = 0, top = 0;
  if (!in.Double(&bottom) || !in.Double(&left) || !in.Double(&right) || !in.Double(&top)) return STG_E_DOCFILECORRUPT;
  extents.bottom = bottom;
  extents.left = left;
  extents.right = right;
  extents.top = top;
  return S_OK;
}

HRESULT ReadAttr(const BYTE* data, size_t size, SimpleArray<OutlineAttrRecord>& attributes) {
  qel::ByteCursor in(data, size);
  if (HRESULT hr = ReadHeader(in, kAttrMagic); FAILED(hr)) return hr;
  int count = 0;
  if (HRESULT hr = ReadCount(in, kAttrRecordBytes, &count); FAILED(hr)) return hr;
  if (count > attributes.GetCapacity()) attributes.Reallocate(count, true);
  for (int i = 0; i < count; ++i) {
    UI4 word[34] = {};
    for (UI4& w : word) in.U32(&w);  // bounded by the count check above
    if (word[0] != kAttrRecordMagic) return STG_E_DOCFILECORRUPT;
    // Words 1 to 11 repeat the bits of the flags word; the word itself is what counts.
    OutlineAttrRecord r;
    // Word 0 is the magic, 12 the flags, 13 to 32 the signed fields and 33 the polyline count, in
    // the order Pack writes them.
    r.flags = word[12];
    r.carried1 = static_cast<int32_t>(word[13]);
    for (int k = 0; k < 3; ++k) r.colour[k] = static_cast<int32_t>(word[14 + k]);
    for (int k = 0; k < 4; ++k) r.carried5to8[k] = static_cast<int32_t>(word[17 + k]);
    // Only the low byte counts, read as signed: 0xFFFFFFFE gives 0xFE, which is -2. Pack widens it
    // back to the same word.
    r.carried9 = static_cast<int8_t>(static_cast<uint8_t>(word[21]));
    for (int k = 0; k < 11; ++k) r.carried10to20[k] = static_cast<int32_t>(word[22 + k]);
    r.polylineCount = static_cast<int32_t>(word[33]);
    attributes.Add(r);
  }
  return S_OK;
}

HRESULT ReadAnnos(const BYTE* data, size_t size, SimpleArray<OutlineAnnoRecord>& annotations) {
  qel::ByteCursor in(data, size);
  if (HRESULT hr = ReadHeader(in, kAnnosMagic); FAILED(hr)) return hr;
  int count = 0;
  // The fixed size leaves out the text units, so this check bounds the count but not the later
  // reads; each of those is tested on its own.
  if (HRESULT hr = ReadCount(in, kAnnoRecordFixedBytes, &count); FAILED(hr)) return hr;
  // Records are added behind those already in the array, so the room needed is counted from its
  // present length.
  if (annotations.GetCapacity() - annotations.GetCount() < count)
    annotations.Reallocate(annotations.GetCount() + count, true);
  for (int i = 0; i < count; ++i) {
    UI4 magic = 0;
    if (!in.U32(&magic) || magic != kAnnoRecordMagic) return STG_E_DOCFILECORRUPT;
    UI4 f[6] = {};
    for (UI4& v : f)
      if (!in.U32(&v)) return STG_E_DOCFILECORRUPT;
    OutlineAnnoRecord r;
    r.leaderStartX = FloatFromBits(f[0]);
    r.leaderStartY = FloatFromBits(f[1]);
    r.boxX1 = FloatFromBits(f[2]);
    r.boxY1 = FloatFromBits(f[3]);
    r.leaderEndX = FloatFromBits(f[4]);
    r.leaderEndY = FloatFromBits(f[5]);
    if (HRESULT hr = ReadText(in, &r.text); FAILED(hr)) return hr;
    if (HRESULT hr = ReadText(in, &r.fontName); FAILED(hr)) return hr;
    // The second group follows the two texts. It holds boxX2 and boxY2 as words 10 and 11, apart
    // from boxX1 and boxY1, which stand before the texts.
    UI4 w[15] = {};
    for (UI4& v : w)
      if (!in.U32(&v)) return STG_E_DOCFILECORRUPT;
    for (int k = 0; k < 4; ++k) r.carried[k] = static_cast<int32_t>(w[k]);
    r.textHeight = static_cast<int32_t>(w[4]);
    for (int k = 0; k < 3; ++k) r.textColour[k] = static_cast<int32_t>(w[5 + k]);
    r.frameKind = static_cast<int32_t>(w[8]);
    r.carriedAfterFrame = static_cast<int32_t>(w[9]);
    r.boxX2 = FloatFromBits(w[10]);
    r.boxY2 = FloatFromBits(w[11]);
    for (int k = 0; k < 3; ++k) r.lineColour[k] = static_cast<int32_t>(w[12 + k]);
    annotations.Add(r);
  }
  return S_OK;
}

// The extents blob has no count, so Pack writes its magic and version directly instead of calling
// this.
void PutHeader(std::vector<BYTE>& out, UI4 magic, UI4 count) {
  qel::PutU32(out, magic);
  qel::PutU32(out, kVersion);
  qel::PutU32(out, count);
}

void PutText(std::vector<BYTE>& out, const std::u16string& units) {
  for (char16_t u : units) qel::PutU16(out, static_cast<UI2>(u));
  // No length is stored; this NUL is what ends the text in ReadText.
  qel::PutU16(out, 0);
}

BYTE* HandOut(const std::vector<BYTE>& bytes) {
  // The caller becomes the owner, and the block must go back through delete[].
  BYTE* p = new BYTE[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), p);
  return p;
}

// Works in two passes. The first converts the texts, adds up sizes and may refuse with
// E_INVALIDARG while the blobs are still empty; the second only appends.
HRESULT Pack(const OutlinePolylines& polylines, const OutlineExtents& extents,
             const SimpleArray<OutlineAttrRecord>& attributes, const SimpleArray<OutlineAnnoRecord>& annotations,
             std::vector<BYTE> blobs[4]) {
  // Sizes in 64 bits first: the blobs carry 32-bit sizes.
  uint64_t vecsSize = 12;
  // 8 bytes for magic and count, then 8 per point: a single polyline of 3 points makes the blob 12
  // + 8 + 24 = 44 bytes.
  for (const OutlinePolyline& line : polylines) vecsSize += 8 + 8 * uint64_t(line.count());
  const uint64_t attrSize = 12 + kAttrRecordBytes * uint64_t(attributes.GetCount());
  std::vector<std::u16string> texts;
  uint64_t annosSize = 12;
  for (const OutlineAnnoRecord& r : annotations) {
    texts.push_back(qel::Utf8ToUtf16(r.text.str()));
    texts.push_back(qel::Utf8ToUtf16(r.fontName.str()));
    // Lengths are those of the UTF-16 forms just pushed, since the limit and the blob both count
    // 16-bit units, not narrow characters.
    const size_t t = texts[texts.size() - 2].size(), f = texts.back().size();
    // The reader refuses longer texts, so the pack would not be read back.
    if (t > kMaxTextUnits || f > kMaxTextUnits) return E_INVALIDARG;
    annosSize += kAnnoRecordFixedBytes + 2 * (t + f);
  }
  // The extents blob has a fixed size and needs no test.
  if (vecsSize > UINT32_MAX || attrSize > UINT32_MAX || annosSize > UINT32_MAX) return E_INVALIDARG;

  std::vector<BYTE>& vecs = blobs[0];
  vecs.reserve(vecsSize);
  PutHeader(vecs, kVecsMagic, static_cast<UI4>(polylines.count()));
  for (const OutlinePolyline& line : polylines) {
    qel::PutU32(vecs, kPolylineMagic);
    qel::PutU32(vecs, static_cast<UI4>(line.count()));
    for (const OutlinePoint& p : line) {
      qel::PutU32(vecs, BitsFromFloat(p.x));
      qel::PutU32(vecs, BitsFromFloat(p.y));
    }
  }

  std::vector<BYTE>& margs = blobs[1];
  qel::PutU32(margs, kMargsMagic);
  qel::PutU32(margs, kVersion);
  // ReadMargs takes the values in this same order: bottom, left, right, top.
  for (double d : {extents.bottom, extents.left, extents.right, extents.top}) qel::PutDouble(margs, d);

  std::vector<BYTE>& attr = blobs[2];
  attr.reserve(attrSize);
  PutHeader(attr, kAttrMagic, static_cast<UI4>(attributes.GetCount()));
  for (const OutlineAttrRecord& r : attributes) {
    qel::PutU32(attr, kAttrRecordMagic);
    // Writes the low 11 flag bits as a word each, lowest first: flags of 5 give 1, 0, 1 and then
    // eight zeros. The full word follows and is the one ReadAttr uses.
    for (int bit = 0; bit < 11; ++bit) qel::PutU32(attr, (r.flags >> bit) & 1u);
    qel::PutU32(attr, r.flags);
    qel::PutU32(attr, static_cast<UI4>(r.carried1));
    for (int32_t v : r.colour) qel::PutU32(attr, static_cast<UI4>(v));
    for (int32_t v : r.carried5to8) qel::PutU32(attr, static_cast<UI4>(v));
    qel::PutU32(attr, static_cast<UI4>(int32_t{r.carried9}));  // sign-extended
    for (int32_t v : r.carried10to20) qel::PutU32(attr, static_cast<UI4>(v));
    qel::PutU32(attr, static_cast<UI4>(r.polylineCount));
  }

  std::vector<BYTE>& annos = blobs[3];
  annos.reserve(annosSize);
  PutHeader(annos, kAnnosMagic, static_cast<UI4>(annotations.GetCount()));
  // Indexes `texts`, which holds text then font name for each record. Both loops must walk the
  // annotations in the same order, two entries per record.
  int k = 0;
  for (const OutlineAnnoRecord& r : annotations) {
    qel::PutU32(annos, kAnnoRecordMagic);
    for (float f : {r.leaderStartX, r.leaderStartY, r.boxX1, r.boxY1, r.leaderEndX, r.leaderEndY})
      qel::PutU32(annos, BitsFromFloat(f));
    PutText(annos, texts[k++]);
    PutText(annos, texts[k++]);
    for (int32_t v : r.carried) qel::PutU32(annos, static_cast<UI4>(v));
    qel::PutU32(annos, static_cast<UI4>(r.textHeight));
    for (int32_t v : r.textColour) qel::PutU32(annos, static_cast<UI4>(v));
    qel::PutU32(annos, static_cast<UI4>(r.frameKind));
    qel::PutU32(annos, static_cast<UI4>(r.carriedAfterFrame));
    qel::PutU32(annos, BitsFromFloat(r.boxX2));
    qel::PutU32(annos, BitsFromFloat(r.boxY2));
    for (int32_t v : r.lineColour) qel::PutU32(annos, static_cast<UI4>(v));
  }
  return S_OK;
}

}  // namespace

HRESULT UnpackOutlineData(const BYTE* vecs, size_t cbVecs, const BYTE* margs, size_t cbMargs, const BYTE* attr,
                          size_t cbAttr, const BYTE* annos, size_t cbAnnos, OutlinePolylines& polylines,
                          OutlineExtents& extents, SimpleArray<OutlineAttrRecord>& attributes,
                          SimpleArray<OutlineAnnoRecord>& annotations) {
  // The first three blobs are required. Annotations are optional: a null `annos` is accepted and
  // leaves the annotation array alone, but a non-null one with size 0 is refused.
  if (!vecs || cbVecs == 0 || !margs || cbMargs == 0 || !attr || cbAttr == 0) return E_POINTER;
  if (annos && cbAnnos == 0) return E_POINTER;
  try {
    // Old polylines and attributes go before parsing, so they are lost even when a blob turns out
    // to be corrupt.
    polylines.clear();
    attributes.SetSize(0);
    if (HRESULT hr = ReadVecs(vecs, cbVecs, polylines); FAILED(hr)) return hr;
    if (HRESULT hr = ReadMargs(margs, cbMargs, extents); FAILED(hr)) return hr;
    if (HRESULT hr = ReadAttr(attr, cbAttr, attributes); FAILED(hr)) return hr;
    if (annos) return ReadAnnos(annos, cbAnnos, annotations);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // Drops any error the toolkit still has recorded, as VectorRefused does for failures that are
    // returned.
    KxErrorState::clearError();
    return E_OUTOFMEMORY;  // the containers raise nothing but storage failures
  }
}

HRESULT PackOutlineData(const OutlinePolylines& polylines, const OutlineExtents& extents,
                        const SimpleArray<OutlineAttrRecord>& attributes,
                        const SimpleArray<OutlineAnnoRecord>& annotations, BYTE** vecs, ULONG* cbVecs, BYTE** margs,
                        ULONG* cbMargs, BYTE** attr, ULONG* cbAttr, BYTE** annos, ULONG* cbAnnos) {
  BYTE** out[4] = {vecs, margs, attr, annos};
  ULONG* sizes[4] = {cbVecs, cbMargs, cbAttr, cbAnnos};
  for (int i = 0; i < 4; ++i)
    if (!out[i] || !sizes[i]) return E_POINTER;
  // Cleared only after all eight pointers passed the test, so a later failure leaves the caller
  // with null and 0 in every pair.
  for (int i = 0; i < 4; ++i) *out[i] = nullptr, *sizes[i] = 0;
  BYTE* made[4] = {};
  try {
    std::vector<BYTE> blobs[4];
    if (HRESULT hr = Pack(polylines, extents, attributes, annotations, blobs); FAILED(hr)) return hr;
    // All four copies are made before any is published. If the third allocation throws, the first
    // two are still only in `made`, where the handler frees them.
    for (int i = 0; i < 4; ++i) made[i] = HandOut(blobs[i]);
    for (int i = 0; i < 4; ++i) *out[i] = made[i], *sizes[i] = static_cast<ULONG>(blobs[i].size());
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Entries not reached are still null, and delete[] on null does nothing.
    for (BYTE* p : made) delete[] p;
    return E_OUTOFMEMORY;
  }
}
