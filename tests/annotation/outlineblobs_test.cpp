// The outline blobs against fixtures written from the layout tables (tests/data/outline), their
// refusals of damaged and lying blobs, and the packer as the reader's exact inverse.
#include "annotation/outlineblobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "annotation/valuealloc.h"
#include "platform/byteform.h"
#include "support/kx.h"

namespace {

using Bytes = std::vector<BYTE>;

// The extra parentheses around the first iterator keep this from being parsed as a function
// declaration. A missing file gives an empty result, which is reported by name.
Bytes Fixture(const char* name) {
  std::ifstream in(std::string(QEL_TEST_DATA) + "/outline/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The fixtures are read again for each object, so a test can damage its copy without affecting
// another.
struct Blobs {
  Bytes vecs = Fixture("vecs.bin"), margs = Fixture("margs.bin"), attr = Fixture("attr.bin"),
        annos = Fixture("annos.bin");
};

struct Outline {
  OutlinePolylines polylines;
  OutlineExtents extents;
  SimpleArray<OutlineAttrRecord> attributes;
  SimpleArray<OutlineAnnoRecord> annotations;

  // A null `t` means that no annotation blob is given, which is allowed; the other three are
  // required.
  HRESULT Unpack(const Bytes& v, const Bytes& m, const Bytes& a, const Bytes* t) {
    return UnpackOutlineData(v.data(), v.size(), m.data(), m.size(), a.data(), a.size(), t ? t->data() : nullptr,
                             t ? t->size() : 0, polylines, extents, attributes, annotations);
  }
  HRESULT Unpack(const Blobs& b) { return Unpack(b.vecs, b.margs, b.attr, &b.annos); }

  HRESULT Pack(Bytes out[4]) const {
    BYTE* p[4] = {};
    ULONG n[4] = {};
    HRESULT hr = PackOutlineData(polylines, extents, attributes, annotations, &p[0], &n[0], &p[1], &n[1], &p[2], &n[2],
                                 &p[3], &n[3]);
    // Runs whatever the result was, so buffers returned along with a failure are freed too. The
    // caller owns them and frees them with delete[]. A null buffer leaves its output vector
    // untouched.
    for (int i = 0; i < 4; ++i) {
      if (p[i]) out[i].assign(p[i], p[i] + n[i]);
      delete[] p[i];
    }
    return hr;
  }
};

// The planned allocation failure and the Kx error state outlive a test, so they are reset in a
// destructor, which also runs when an ASSERT returns early.
struct AllocationFailureOff {
  ~AllocationFailureOff() {
    qel::FailElementAllocationAt(0);
    KxErrorState::clearError();
  }
};

TEST(OutlineBlobs, FixturesReadAsTheirLayoutTablesSay) {
  Blobs b;
  Outline o;
  ASSERT_EQ(o.Unpack(b), S_OK);
  ASSERT_EQ(o.polylines.count(), 4);
  EXPECT_EQ(o.polylines[0].count(), 3);
  // Exact comparison is sound here, as these coordinates are all representable in a float without
  // rounding.
  EXPECT_EQ(o.polylines[0][2].x, 90.0f);
  EXPECT_EQ(o.polylines[0][2].y, 60.0f);
  EXPECT_EQ(o.polylines[1].count(), 0);  // a polyline without points reads as empty
  EXPECT_EQ(o.polylines[2][1].y, 35.5f);
  EXPECT_EQ(o.polylines[3][0].x, -1.25f);
  EXPECT_EQ(o.extents.left, 0.0);
  EXPECT_EQ(o.extents.right, 100.0);
  EXPECT_EQ(o.extents.top, 70.0);
  EXPECT_EQ(o.extents.bottom, 0.0);

  ASSERT_EQ(o.attributes.GetCount(), 2);
  const OutlineAttrRecord& r = o.attributes[0];
  EXPECT_EQ(r.flags, 0x0405u);
  EXPECT_EQ(r.carried1, 7);
  EXPECT_EQ(r.colour[0], 255);
  EXPECT_EQ(r.colour[2], 0);
  EXPECT_EQ(r.carried5to8[3], 8);
  EXPECT_EQ(r.carried9, -2);
  EXPECT_EQ(r.carried10to20[0], 10);
  EXPECT_EQ(r.carried10to20[10], 20);
  EXPECT_EQ(r.polylineCount, 2);
  EXPECT_EQ(o.attributes[1].carried9, 127);
  EXPECT_EQ(o.attributes[1].colour[2], 255);

  ASSERT_EQ(o.annotations.GetCount(), 2);
  const OutlineAnnoRecord& a = o.annotations[0];
  EXPECT_EQ(a.leaderStartX, 20.0f);
  EXPECT_EQ(a.leaderEndY, 50.0f);
  EXPECT_STREQ(a.text.c_str(), "Bolt\rM8 \xC3\x97 20");  // UTF-16 into the narrow code page
  EXPECT_STREQ(a.fontName.c_str(), "DejaVu Sans");
  EXPECT_EQ(a.carried[3], 4);
  EXPECT_EQ(a.textHeight, 10);
  EXPECT_EQ(a.textColour[1], 128);
  EXPECT_EQ(a.frameKind, 2);
  EXPECT_EQ(a.carriedAfterFrame, 99);
  EXPECT_EQ(a.boxX2, 80.0f);
  EXPECT_EQ(a.boxY2, 45.0f);
  EXPECT_TRUE(o.annotations[1].text.IsEmpty());
}

TEST(OutlineBlobs, PackingWhatWasReadGivesTheFixturesByteForByte) {
  Blobs b;
  Outline o;
  ASSERT_EQ(o.Unpack(b), S_OK);
  Bytes packed[4];
  ASSERT_EQ(o.Pack(packed), S_OK);
  EXPECT_EQ(packed[0], b.vecs);
  EXPECT_EQ(packed[1], b.margs);
  EXPECT_EQ(packed[2], b.attr);
  EXPECT_EQ(packed[3], b.annos);
  // The empty annotation record is 92 bytes: the last one of the fixture.
  EXPECT_EQ(b.annos.size(), 12u + (92 + 2 * (12 + 11)) + 92u);
  // Flags 0x0405 spread as 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1; field 9 of -2 as FE FF FF FF.
  const UI4 bits[11] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
  // The blob header takes 12 bytes and the record's magic 4, so bit k is the word at 16 + 4k; bit
  // 2, for example, is at offset 24.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(qel::LoadLe32(&packed[2][16 + 4 * k]), bits[k]) << k;
  EXPECT_EQ(qel::LoadLe32(&packed[2][12 + 4 * 21]), 0xFFFFFFFEu);
}

TEST(OutlineBlobs, RoundTripKeepsEveryValueAndString) {
  Outline o;
  for (int i = 0; i < 3; ++i) {
    // growToIndex answers 1 on success. Polyline i gets i + 1 points of (1.5 * i, -k), so the last
    // point of the last one is (3, -2), which is checked after reading back.
    ASSERT_EQ(o.polylines.growToIndex(i), 1);
    for (int k = 0; k <= i; ++k) {
      ASSERT_EQ(o.polylines[i].growToIndex(k), 1);
      o.polylines[i][k] = {float(i) * 1.5f, -float(k)};
    }
  }
  // 1e300 does not fit in a float, so it comes back only if the extents are stored as doubles.
  o.extents = {-1.5, 2.25, 1e300, -0.0};
  OutlineAttrRecord r;
  // These are edge values for the unsigned, narrow signed and full signed fields. The polyline
  // count of -5 also shows that neither direction checks it against the polylines present.
  r.flags = 0xFFFFFFFF;
  r.carried9 = -128;
  r.polylineCount = -5;
  r.colour[1] = INT32_MIN;
  o.attributes.Add(r);
  OutlineAnnoRecord a;
  a.text = "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\rzwei";  // a pair of surrogates among them
  a.fontName = std::string(1023, 'f').c_str();                 // the longest a reader takes
  a.boxX2 = -3.5f;
  a.lineColour[2] = 42;
  o.annotations.Add(a);
  Bytes packed[4];
  ASSERT_EQ(o.Pack(packed), S_OK);
  Outline back;
  ASSERT_EQ(back.Unpack(packed[0], packed[1], packed[2], &packed[3]), S_OK);
  ASSERT_EQ(back.polylines.count(), 3);
  EXPECT_EQ(back.polylines[2][2].x, 3.0f);
  EXPECT_EQ(back.polylines[2][2].y, -2.0f);
  EXPECT_EQ(back.extents.top, 1e300);
  // -0.0 compares equal to 0.0, so the sign bit has to be tested on its own.
  EXPECT_TRUE(std::signbit(back.extents.bottom));
  EXPECT_EQ(back.attributes[0].flags, 0xFFFFFFFFu);
  EXPECT_EQ(back.attributes[0].carried9, -128);
  EXPECT_EQ(back.attributes[0].polylineCount, -5);
  EXPECT_EQ(back.attributes[0].colour[1], INT32_MIN);
  EXPECT_EQ(back.annotations[0].text, a.text);
  EXPECT_EQ(back.annotations[0].fontName, a.fontName);
  EXPECT_EQ(back.annotations[0].boxX2, -3.5f);
  EXPECT_EQ(back.annotations[0].lineColour[2], 42);
  // Packing the result again and comparing bytes also covers packed fields that have no check of
  // their own above.
  Bytes again[4];
  ASSERT_EQ(back.Pack(again), S_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(again[i], packed[i]) << i;
}

TEST(OutlineBlobs, HeadersAreCheckedMagicFirstThenVersion) {
  struct Case {
    int blob;
    size_t offset;
    UI4 value;
    HRESULT expected;
  };
  // Blob numbers follow the order vecs, margs, attr, annos. Offset 0 is a blob's magic, 4 its
  // version and 12 the magic of its first record.
  const Case cases[] = {
      {0, 4, 1, S_OK},  // version 1 is the one version
      {0, 4, 2, STG_E_OLDFORMAT},
      {1, 4, 0, STG_E_OLDFORMAT},
      {2, 4, 2, STG_E_OLDFORMAT},
      {3, 4, 7, STG_E_OLDFORMAT},
      {0, 0, 0x32012478, STG_E_DOCFILECORRUPT},
      {1, 0, 0, STG_E_DOCFILECORRUPT},
      {2, 0, 0x43023489, STG_E_DOCFILECORRUPT},
      {3, 0, 0x43023488, STG_E_DOCFILECORRUPT},
      {0, 12, 0x20188043, STG_E_DOCFILECORRUPT},  // the first polyline's magic
      {2, 12, 0x30299054, STG_E_DOCFILECORRUPT},  // the first attribute record's magic
      {3, 12, 0x30377065, STG_E_DOCFILECORRUPT},  // the first annotation record's magic
      {2, 16, 0, S_OK},                           // a bit word that disagrees with the flags is not used
  };
  for (const Case& c : cases) {
    Blobs b;
    Bytes* blob[4] = {&b.vecs, &b.margs, &b.attr, &b.annos};
    qel::StoreLe32(blob[c.blob]->data() + c.offset, c.value);
    Outline o;
    EXPECT_EQ(o.Unpack(b), c.expected) << "blob " << c.blob << " offset " << c.offset;
    // The record holds its flags as one word and again spread over bit words. After the first bit
    // word is set to 0 the result is still 0x0405, so the value comes from the flags word.
    if (c.expected == S_OK) {
      EXPECT_EQ(o.attributes[0].flags, 0x0405u);
    }
  }
}

TEST(OutlineBlobs, EveryCutIsCorruptAndMissingBlobsAreRefused) {
  const Blobs whole;
  for (int blob = 0; blob < 4; ++blob) {
    const Bytes* source[4] = {&whole.vecs, &whole.margs, &whole.attr, &whole.annos};
    // Starts at 1 because an empty blob gives E_POINTER instead, as checked below. A cut that
    // falls exactly between two records is corrupt as well, since the header still claims the full
    // number.
    for (size_t cut = 1; cut < source[blob]->size(); ++cut) {
      Blobs b;
      Bytes* target[4] = {&b.vecs, &b.margs, &b.attr, &b.annos};
      target[blob]->resize(cut);
      Outline o;
      EXPECT_EQ(o.Unpack(b), STG_E_DOCFILECORRUPT) << "blob " << blob << " cut at " << cut;
    }
  }
  Blobs b;
  Outline o;
  const Bytes none;
  EXPECT_EQ(o.Unpack(none, b.margs, b.attr, &b.annos), E_POINTER);
  EXPECT_EQ(o.Unpack(b.vecs, none, b.attr, &b.annos), E_POINTER);
  EXPECT_EQ(o.Unpack(b.vecs, b.margs, none, &b.annos), E_POINTER);
  EXPECT_EQ(UnpackOutlineData(b.vecs.data(), b.vecs.size(), b.margs.data(), b.margs.size(), b.attr.data(),
                              b.attr.size(), b.annos.data(), 0, o.polylines, o.extents, o.attributes, o.annotations),
            E_POINTER);  // given, but empty
  // A null pointer is refused even with a size that is not zero.
  EXPECT_EQ(UnpackOutlineData(nullptr, 4, b.margs.data(), b.margs.size(), b.attr.data(), b.attr.size(), nullptr, 0,
                              o.polylines, o.extents, o.attributes, o.annotations),
            E_POINTER);
  // Without ATAnnos there are no text annotations.
  ASSERT_EQ(o.Unpack(b.vecs, b.margs, b.attr, nullptr), S_OK);
  EXPECT_EQ(o.annotations.GetCount(), 0);
  EXPECT_EQ(o.attributes.GetCount(), 2);
}

TEST(OutlineBlobs, LyingCountsAreRefusedBeforeAnythingIsReserved) {
  struct Case {
    int blob;
    size_t offset;
    UI4 value;
  };
  // The large values also target size arithmetic: 0x80000000 times 8, or 0x40000000 times 92,
  // wraps to 0 in 32 bits and would seem to fit. The small ones are just too large: 10 points of 8
  // bytes need 80 of the 72 left, and the attribute and annotation blobs hold 2 records, not 3.
  const Case cases[] = {
      {0, 8, 0xFFFFFFFF},  {0, 8, 0x80000000}, {0, 8, 11},  // polylines: 11 need 88 of the 80 bytes left
      {0, 16, 0x7FFFFFFF}, {0, 16, 10},                     // points of the first polyline: 72 left
      {2, 8, 0xFFFFFFFF},  {2, 8, 3},                       // attribute records
      {3, 8, 0x40000000},  {3, 8, 3},                       // annotation records
  };
  AllocationFailureOff off;
  for (const Case& c : cases) {
    Blobs b;
    Bytes* blob[4] = {&b.vecs, &b.margs, &b.attr, &b.annos};
    qel::StoreLe32(blob[c.blob]->data() + c.offset, c.value);
    Outline o;
    // The platform object may not exist before the first call, in which case counting starts from
    // 0.
    const uint64_t before = KxSingleton<KxPlatform>::_pInstance ? KxSingleton<KxPlatform>::_pInstance->bytesAdded() : 0;
    EXPECT_EQ(o.Unpack(b), STG_E_DOCFILECORRUPT) << "blob " << c.blob << " count " << c.value;
    if (KxSingleton<KxPlatform>::_pInstance) {
      EXPECT_LT(KxSingleton<KxPlatform>::_pInstance->bytesAdded() - before, 4096u) << c.value;
    }
    // 4 and 2 are the fixture's true counts, so room for the intact parts is allowed but none for
    // the false claim.
    EXPECT_LE(o.polylines.capacity(), 4);
    EXPECT_LE(o.attributes.GetCapacity(), 2);
  }
}

TEST(OutlineBlobs, TextsLongerThanTheirLimitAreCorruptNotCut) {
  // Builds an annotation blob with one record by hand, independently of the packer. With both
  // strings empty the record is 4 + 24 + 2 + 2 + 60 = 92 bytes, the size of the fixture's empty
  // record.
  auto blobWith = [](const std::u16string& text, bool terminated) {
    Bytes out;
    qel::PutU32(out, outlineblob::kAnnosMagic);
    qel::PutU32(out, 1);
    qel::PutU32(out, 1);
    qel::PutU32(out, outlineblob::kAnnoRecordMagic);
    for (int i = 0; i < 6; ++i) qel::PutU32(out, 0);
    for (char16_t u : text) qel::PutU16(out, u);
    if (terminated) qel::PutU16(out, 0);
    qel::PutU16(out, 0);  // the empty font name
    for (int i = 0; i < 15; ++i) qel::PutU32(out, 0);
    return out;
  };
  Blobs b;
  Outline o;
  // The limit of 1023 units does not include the NUL.
  const Bytes longest = blobWith(std::u16string(1023, u'x'), true);
  EXPECT_EQ(o.Unpack(b.vecs, b.margs, b.attr, &longest), S_OK);
  EXPECT_EQ(o.annotations[0].text.GetLength(), 1023);
  const Bytes tooLong = blobWith(std::u16string(1024, u'x'), true);
  Outline refused;
  EXPECT_EQ(refused.Unpack(b.vecs, b.margs, b.attr, &tooLong), STG_E_DOCFILECORRUPT);
  // A record joins the array after it has been read completely, so a refused one leaves no partial
  // entry.
  EXPECT_EQ(refused.annotations.GetCount(), 0);
  // Without its NUL the text runs into the font name and the numbers: still no overrun.
  const Bytes unterminated = blobWith(u"abc", false);
  // The text ends at the NUL meant for the font name, and the font name at the first zero unit of
  // the numbers. That leaves 58 bytes for 15 numbers that need 60, so the record is refused.
  EXPECT_EQ(refused.Unpack(b.vecs, b.margs, b.attr, &unterminated), STG_E_DOCFILECORRUPT);
  // The packer refuses what the reader would refuse.
  Outline longText;
  OutlineAnnoRecord a;
  a.text = std::string(1024, 't').c_str();
  longText.annotations.Add(a);
  Bytes packed[4];
  EXPECT_EQ(longText.Pack(packed), E_INVALIDARG);
  // The polylines are valid in themselves, yet no blob comes back for them: a refusal yields no
  // partial output.
  EXPECT_TRUE(packed[0].empty());
}

TEST(OutlineBlobs, AFailureKeepsWhatWasReadBeforeItAndOutputsAreReset) {
  Blobs b;
  Outline o;
  ASSERT_EQ(o.Unpack(b), S_OK);
  // The blob header is 12 bytes and an attribute record 136, so the second record starts at offset
  // 148.
  qel::StoreLe32(b.attr.data() + 12 + 136, 0);  // the second attribute record's magic
  EXPECT_EQ(o.Unpack(b), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(o.polylines.count(), 4);       // read again from the start, not appended
  EXPECT_EQ(o.attributes.GetCount(), 1);   // the first record stays
  EXPECT_EQ(o.annotations.GetCount(), 2);  // from the first call: annotations are appended to
  EXPECT_EQ(o.extents.top, 70.0);
}

TEST(OutlineBlobs, StorageFailuresAreResultsNotExceptions) {
  AllocationFailureOff off;
  Blobs b;
  bool succeeded = false;
  // Fails the first allocation, then the second and so on, until n is beyond the number an unpack
  // makes and the call succeeds. This reaches each allocation in turn without knowing how many
  // there are.
  for (int n = 1; n < 200 && !succeeded; ++n) {
    Outline o;
    qel::FailElementAllocationAt(n);
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = o.Unpack(b));
    // Disarmed before the next round, because in the successful one the planned failure was not
    // used up.
    qel::FailElementAllocationAt(0);
    KxErrorState::clearError();
    if (hr == S_OK)
      succeeded = true;
    else
      EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
  }
  // Without this the loop could end at its limit of 200 with some allocations untested.
  EXPECT_TRUE(succeeded);
}

TEST(OutlineBlobs, PackRefusesMissingOutPointers) {
  Outline o;
  BYTE* p[4] = {};
  ULONG n[4] = {};
  EXPECT_EQ(PackOutlineData(o.polylines, o.extents, o.attributes, o.annotations, &p[0], &n[0], &p[1], &n[1], &p[2],
                            &n[2], nullptr, &n[3]),
            E_POINTER);
  // The size pointers are required just as the buffer pointers are.
  EXPECT_EQ(PackOutlineData(o.polylines, o.extents, o.attributes, o.annotations, &p[0], &n[0], &p[1], nullptr, &p[2],
                            &n[2], &p[3], &n[3]),
            E_POINTER);
  // An empty outline still writes all four blobs; ATAnnos is 12 bytes.
  Bytes packed[4];
  ASSERT_EQ(o.Pack(packed), S_OK);
  // The 12 bytes are the magic, the version and a count of 0. The extents blob has no count: 8
  // bytes of header and four doubles make 40.
  EXPECT_EQ(packed[0].size(), 12u);
  EXPECT_EQ(packed[1].size(), 40u);
  EXPECT_EQ(packed[2].size(), 12u);
  EXPECT_EQ(packed[3].size(), 12u);
}

}  // namespace
