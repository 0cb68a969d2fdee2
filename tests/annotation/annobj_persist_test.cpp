// The annotation's memory form: the empty form byte for byte, round trips, the older form, the
// committed fixtures written from the layout table, and hostile forms (every truncation, lying
// lengths, negative counts, failing metadata objects).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "annotation/annobj.h"
#include "platform/tempfolder.h"
#include "tests/annotation/annobj_fixture.h"

namespace annobjtest {
namespace {

using Bytes = std::vector<BYTE>;

constexpr GUID kAnnId = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
const std::u16string kNonAscii = u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600.asm";

Bytes ReadFixture(const char* name) {
  std::ifstream in(std::string(QEL_TEST_DATA) + "/annobj/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutLong(Bytes& form, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) form[at + i] = static_cast<BYTE>(value >> (8 * i));
}

struct Saved {
  HRESULT sizeResult;
  HRESULT saveResult;
  Bytes form;
};

Saved SaveOf(IUnknown* annotation, BOOL clearDirty = FALSE) {
  auto persist = Face<IPersistMemory>(annotation);
  Saved s{};
  ULONG size = 0;
  s.sizeResult = persist->GetSizeMax(&size);
  if (FAILED(s.sizeResult)) return s;
  s.form.assign(size, 0xCD);
  s.saveResult = persist->Save(s.form.data(), clearDirty, size);
  return s;
}

Bytes FormOf(IUnknown* annotation) {
  Saved s = SaveOf(annotation);
  EXPECT_EQ(s.sizeResult, S_OK);
  EXPECT_EQ(s.saveResult, S_OK);
  return s.form;
}

HRESULT LoadInto(IUnknown* annotation, const Bytes& form, ULONG size) {
  return Face<IPersistMemory>(annotation)->Load(const_cast<BYTE*>(form.data()), size);
}

// The annotation that the committed fixture full-v1.bin describes, made through the setters.
qel::ComPtr<IAnnObj> FullAnnotation() {
  qel::ComPtr<IAnnObj> a = NewAnnotation();
  qel::ComPtr<qel::ComObject<TestReconcileManager>> manager;
  EXPECT_EQ(MakeManager(manager), S_OK);
  const std::string session("SESSION-DATA\x00\x01\x02", 15), image("\x89PNG\r\n\x1a\n-not-really-a-picture");
  EXPECT_EQ(a->SetSessionData(reinterpret_cast<const BYTE*>(session.data()), 15), S_OK);
  EXPECT_EQ(a->SetBitmap(reinterpret_cast<const BYTE*>(image.data()), static_cast<ULONG>(image.size()), 640, 480),
            S_OK);
  EXPECT_EQ(a->SetAnnID(kAnnId), S_OK);
  EXPECT_EQ(a->SetBGColor(0x11, 0x22, 0x33), S_OK);
  EXPECT_EQ(a->SetOutlinePrefs(TRUE, 3), S_OK);
  EXPECT_EQ(
      a->SetOutlineData(reinterpret_cast<const BYTE*>("VECS-blob"), 9, reinterpret_cast<const BYTE*>("MARGS-blob"), 10,
                        reinterpret_cast<const BYTE*>("ATTR-blob"), 9, u"not persisted"),
      S_OK);
  EXPECT_EQ(a->SetOutlineAnnoData(reinterpret_cast<const BYTE*>("ATANNOS-blob"), 12), S_OK);
  EXPECT_EQ(Face<ILaunchObj>(a)->SetLaunchClass(CLSID_View3DLauncher), S_OK);
  EXPECT_EQ(a->AddModelData(FALSE, u"base.prt", manager.Get()), S_OK);
  EXPECT_EQ(a->AddModelData(FALSE, kNonAscii.c_str(), nullptr), S_OK);
  EXPECT_EQ(a->AddModelData(FALSE, u"bare.prt", nullptr), S_OK);
  qel::TempFolder folder("qel-annobj-cgm");
  const std::string path = folder.File("outline.cgm");
  std::ofstream(path, std::ios::binary) << "BEGMF-cgm-bytes";
  EXPECT_EQ(Face<IAnnObjOutline>(a)->SetOutlineCGMFile(path.c_str()), S_OK);
  // The second model's metadata as the fixture holds it.
  qel::ComPtr<IReconcileMetaData> second;
  EXPECT_EQ(a->GetModelData(1, &second), S_OK);
  EXPECT_EQ(second.Get(), nullptr);
  return a;
}

TEST_F(AnnObjTest, EmptyAnnotationIsExactlyTheNinetyTwoByteForm) {
  Bytes expected(92, 0);
  expected[0] = 1;                                    // version
  expected[28] = expected[29] = expected[30] = 0xFF;  // white background
  expected[40] = 1;                                   // line thickness
  Saved s = SaveOf(annotation_, TRUE);
  ASSERT_EQ(s.sizeResult, S_OK);
  ASSERT_EQ(s.saveResult, S_OK);
  EXPECT_EQ(s.form, expected);
  EXPECT_EQ(Face<IPersistMemory>(annotation_)->IsDirty(), S_FALSE);
}

TEST_F(AnnObjTest, SaveIntoTooSmallABlockWritesNothing) {
  auto persist = Face<IPersistMemory>(annotation_);
  Bytes block(100, 0xCD);
  EXPECT_EQ(persist->Save(block.data(), TRUE, 91), STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(block, Bytes(100, 0xCD));
  EXPECT_EQ(persist->IsDirty(), S_OK);
  EXPECT_EQ(persist->Save(nullptr, TRUE, 100), E_POINTER);
  EXPECT_EQ(persist->Load(nullptr, 100), E_POINTER);
  EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
  ASSERT_EQ(persist->Save(block.data(), FALSE, 92), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // saved without clearing
  EXPECT_EQ(block[92], 0xCD);
}

// A form written from the layout table alone loads into every field, and saving the loaded
// annotation gives it back byte for byte; the annotation made through the setters saves to it.
TEST_F(AnnObjTest, FullFormRoundTripsByteForByte) {
  const Bytes fixture = ReadFixture("full-v1.bin");
  ASSERT_EQ(fixture.size(), 375u);
  ASSERT_EQ(LoadInto(annotation_, fixture, static_cast<ULONG>(fixture.size())), S_OK);

  INT version = 0, count = 0, thickness = 0;
  BOOL preserve = FALSE, present = FALSE;
  ASSERT_EQ(annotation_->GetSWVersion(&version), S_OK);
  EXPECT_EQ(version, 1);
  GUID id{};
  ASSERT_EQ(annotation_->GetAnnID(&id), S_OK);
  EXPECT_EQ(id, kAnnId);
  BYTE image[64];
  ULONG size = sizeof image;
  INT w = 0, h = 0;
  ASSERT_EQ(annotation_->GetBitmap(image, &size, &w, &h), S_OK);
  EXPECT_EQ(size, 29u);
  EXPECT_EQ((std::vector<INT>{w, h}), (std::vector<INT>{640, 480}));
  BYTE r, g, b;
  ASSERT_EQ(annotation_->GetBGColor(&r, &g, &b), S_OK);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x11, 0x22, 0x33}));
  ASSERT_EQ(annotation_->GetOutlinePrefs(&preserve, &thickness), S_OK);
  EXPECT_EQ(preserve, TRUE);
  EXPECT_EQ(thickness, 3);
  INT v, m, a, t;
  ASSERT_EQ(annotation_->GetOutlineDataInit(&present, &v, &m, &a, &t), S_OK);
  EXPECT_EQ(present, TRUE);
  EXPECT_EQ((std::vector<INT>{v, m, a, t}), (std::vector<INT>{9, 10, 9, 12}));
  CLSID launch{};
  ASSERT_EQ(Face<ILaunchObj>(annotation_)->GetLaunchClass(&launch), S_OK);
  EXPECT_EQ(launch, CLSID_View3DLauncher);
  BYTE cgm[32];
  size = sizeof cgm;
  ASSERT_EQ(Face<IAnnObjOutline>(annotation_)->GetOutlineCGMData(&size, cgm), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cgm), size), "BEGMF-cgm-bytes");

  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  ASSERT_EQ(count, 3);
  const char* contents[] = {"meta:base.prt", "meta:second", ""};
  for (int i = 0; i < 3; ++i) {
    qel::ComPtr<IReconcileMetaData> meta;
    ASSERT_EQ(annotation_->GetModelData(i, &meta), S_OK);
    EXPECT_EQ(ContentOf(meta), contents[i]);
    EXPECT_EQ(meta.Get() == nullptr, i == 2) << "a model saved with 0 metadata bytes has no object";
  }
  char16_t name[64];
  ULONG length = 64;
  ASSERT_EQ(annotation_->GetBaseModelName(&length, name), S_OK);
  EXPECT_EQ(std::u16string(name), u"base.prt");

  EXPECT_EQ(FormOf(annotation_), fixture);

  // Built through the setters: the same bytes but for the second model's metadata (none here).
  auto built = FullAnnotation();
  Bytes expected = fixture;
  Saved s = SaveOf(built);
  ASSERT_EQ(s.sizeResult, S_OK);
  ASSERT_EQ(s.saveResult, S_OK);
  // fixture: ... name, k = 51, the record of "meta:second" ...; built: ... name, k = 0 ...
  const size_t k = 0x117;  // offset of the second model's metadata length in the fixture
  ASSERT_EQ(expected[k], 51);
  expected.erase(expected.begin() + k + 4, expected.begin() + k + 4 + 51);
  expected[k] = 0;
  EXPECT_EQ(s.form, expected);
}

// A model without metadata (captured in web mode, or before a reconcile manager ran) saves with
// a metadata size of 0 and loads back without one; the palette stays saveable.
TEST_F(AnnObjTest, ModelsWithoutMetadataSaveAndLoad) {
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"ABCDEFG", nullptr), S_OK);  // 7 characters
  Saved s = SaveOf(annotation_);
  ASSERT_EQ(s.sizeResult, S_OK);
  ASSERT_EQ(s.saveResult, S_OK);
  ASSERT_EQ(s.form.size(), 92u + 16 + 4);
  EXPECT_EQ(s.form[84], 1);  // model count
  EXPECT_EQ(s.form[88], 'A');
  EXPECT_EQ(s.form[89], 0);
  EXPECT_EQ(Bytes(s.form.begin() + 102, s.form.begin() + 108), Bytes(6, 0));  // the NUL, then k = 0

  auto again = NewAnnotation();
  ASSERT_EQ(SaveOf(again, TRUE).saveResult, S_OK);
  ASSERT_EQ(LoadInto(again, s.form, static_cast<ULONG>(s.form.size())), S_OK);
  EXPECT_EQ(Face<IPersistMemory>(again)->IsDirty(), S_FALSE);  // a load leaves the flag alone
  INT count = 0;
  ASSERT_EQ(again->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  qel::ComPtr<IReconcileMetaData> meta;
  ASSERT_EQ(again->GetModelData(0, &meta), S_OK);
  EXPECT_EQ(meta.Get(), nullptr);
  EXPECT_EQ(FormOf(again), s.form);
}

TEST_F(AnnObjTest, OlderFormLoadsWithoutCgmAndSavesAsVersionZero) {
  const Bytes fixture = ReadFixture("old-v0.bin");
  ASSERT_FALSE(fixture.empty());
  ASSERT_EQ(LoadInto(annotation_, fixture, static_cast<ULONG>(fixture.size())), S_OK);
  INT version = -1, count = 0;
  ASSERT_EQ(annotation_->GetSWVersion(&version), S_OK);
  EXPECT_EQ(version, 0);
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  char16_t name[64];
  ULONG length = 64;
  ASSERT_EQ(annotation_->GetBaseModelName(&length, name), S_OK);
  ULONG size = 99;
  ASSERT_EQ(Face<IAnnObjOutline>(annotation_)->GetOutlineCGMData(&size, nullptr), S_OK);
  EXPECT_EQ(size, 0u);

  Bytes expected = fixture;
  expected.insert(expected.end(), 4, 0);  // the CGM block is always written
  EXPECT_EQ(FormOf(annotation_), expected);

  // The older form stops before the CGM block: what follows it is not read.
  Bytes trailing = fixture;
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF, 0x7F});
  auto other = NewAnnotation();
  EXPECT_EQ(LoadInto(other, trailing, static_cast<ULONG>(trailing.size())), S_OK);
}

TEST_F(AnnObjTest, NonAsciiNamesAndEveryFieldSurviveASaveAndLoad) {
  auto source = FullAnnotation();
  const Bytes form = FormOf(source);
  Bytes padded = form;
  padded.insert(padded.end(), 7, 0x5A);  // bytes after the form are ignored
  ASSERT_EQ(LoadInto(annotation_, padded, static_cast<ULONG>(padded.size())), S_OK);
  EXPECT_EQ(FormOf(annotation_), form);
  char16_t name[64];
  ULONG length = 64;
  std::vector<std::u16string> names;
  INT count = 0;
  ASSERT_EQ(annotation_->GetModelCount(&count), S_OK);
  ASSERT_EQ(count, 3);
  // The base model's name comes back; the second is checked through the form itself.
  ASSERT_EQ(annotation_->GetBaseModelName(&length, name), S_OK);
  EXPECT_EQ(std::u16string(name), u"base.prt");
  const std::u16string wanted = kNonAscii + u'\0';
  const Bytes utf16(reinterpret_cast<const BYTE*>(wanted.data()),
                    reinterpret_cast<const BYTE*>(wanted.data() + wanted.size()));
  EXPECT_NE(std::search(form.begin(), form.end(), utf16.begin(), utf16.end()), form.end());
}

// Where each model name of a well-formed form lies: from its first unit to past its NUL.
std::vector<std::pair<size_t, size_t>> NameSpans(const Bytes& form) {
  auto longAt = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{form[at + i]} << (8 * i);
    return v;
  };
  size_t at = 60;
  for (int block = 0; block < 6; ++block) at += 4 + longAt(at);  // session data, five blocks
  const uint32_t models = longAt(at);
  at += 4;
  std::vector<std::pair<size_t, size_t>> spans;
  for (uint32_t m = 0; m < models; ++m) {
    size_t end = at;
    while (form[end] != 0 || form[end + 1] != 0) end += 2;
    spans.emplace_back(at, end + 2);
    at = end + 2;
    at += 4 + longAt(at);
  }
  return spans;
}

// Cut anywhere, a valid form fails and never reads past the end: with the short-block result,
// or, cut inside a model name, as a name without its NUL.
TEST_F(AnnObjTest, TruncationAtEveryOffsetIsReported) {
  for (const char* fixture : {"full-v1.bin", "old-v0.bin"}) {
    const Bytes form = ReadFixture(fixture);
    const auto names = NameSpans(form);
    ASSERT_FALSE(names.empty()) << fixture;
    for (size_t cut = 0; cut < form.size(); ++cut) {
      SCOPED_TRACE(std::string(fixture) + " cut at " + std::to_string(cut));
      Bytes exact(form.begin(), form.begin() + cut);  // a heap block of exactly the bytes given
      if (cut == 0) exact.reserve(1);                 // still a block, not a null pointer
      const bool inName = std::any_of(names.begin(), names.end(),
                                      [&](const auto& span) { return cut >= span.first && cut < span.second; });
      auto a = NewAnnotation();
      ASSERT_EQ(LoadInto(a, exact, static_cast<ULONG>(cut)), inName ? E_FAIL : STG_E_INSUFFICIENTMEMORY);
    }
  }
}

TEST_F(AnnObjTest, HostileFormsFailCleanly) {
  const Bytes good = ReadFixture("full-v1.bin");
  ASSERT_EQ(good.size(), 375u);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    HRESULT expected;
  };
  const Case cases[] = {
      {"version 2", 0, 2, E_FAIL},
      {"session length past the end", 60, 0xFFFFFFF0u, STG_E_INSUFFICIENTMEMORY},
      {"session length one past the bytes left", 60, 375 - 64 + 1, STG_E_INSUFFICIENTMEMORY},
      {"image length huge", 79, 0x7FFFFFFFu, STG_E_INSUFFICIENTMEMORY},
      {"negative model count", 0xA8, 0xFFFFFFFFu, E_FAIL},
      {"model count beyond the bytes", 0xA8, 0x7FFFFFFFu, STG_E_INSUFFICIENTMEMORY},
      {"metadata length past the end", 0xBE, 0xFFFFFFFFu, STG_E_INSUFFICIENTMEMORY},
      {"CGM length with the sign bit", 0x164, 0x80000000u, STG_E_INSUFFICIENTMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes form = good;
    PutLong(form, c.at, c.value);
    auto a = NewAnnotation();
    EXPECT_EQ(LoadInto(a, form, static_cast<ULONG>(form.size())), c.expected);
  }
  // A refused version stays readable as the annotation's version.
  Bytes v2 = good;
  PutLong(v2, 0, 2);
  ASSERT_EQ(LoadInto(annotation_, v2, static_cast<ULONG>(v2.size())), E_FAIL);
  INT version = 0;
  ASSERT_EQ(annotation_->GetSWVersion(&version), S_OK);
  EXPECT_EQ(version, 2);

  // A field cut short keeps no length without its bytes.
  auto a = NewAnnotation();
  Bytes form = good;
  PutLong(form, 60, 1000);
  ASSERT_EQ(LoadInto(a, form, static_cast<ULONG>(form.size())), STG_E_INSUFFICIENTMEMORY);
  ULONG length = 99;
  ASSERT_EQ(a->GetSessionDataLen(&length), S_OK);
  EXPECT_EQ(length, 0u);
}

// A name read back holds at most 1023 units before its NUL; a longer one, or one whose NUL is
// not within the form, is refused as a bad name, not as a short block.
TEST_F(AnnObjTest, NamesLongerThan1023UnitsOrWithoutTheirNulAreRefused) {
  struct Case {
    size_t units;
    bool cutBeforeNul;
    HRESULT expected;
  };
  const Case cases[] = {
      {1023, false, S_OK}, {1024, false, E_FAIL}, {1100, false, E_FAIL}, {5000, false, E_FAIL}, {10, true, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + (c.cutBeforeNul ? " cut before its NUL" : ""));
    auto source = NewAnnotation();
    const std::u16string longName(c.units, u'n');
    ASSERT_EQ(source->AddModelData(FALSE, longName.c_str(), nullptr), S_OK);
    const Bytes form = FormOf(source);
    ASSERT_EQ(form.size(), 92u + 2 * (c.units + 1) + 4);
    // The form ends with the name (at 88), its k and the CGM length.
    const Bytes given = c.cutBeforeNul ? Bytes(form.begin(), form.begin() + 88 + 2 * c.units) : form;
    auto a = NewAnnotation();
    ASSERT_EQ(LoadInto(a, given, static_cast<ULONG>(given.size())), c.expected);
    if (c.expected != S_OK) continue;
    std::vector<char16_t> name(2000);
    ULONG length = 2000;
    ASSERT_EQ(a->GetBaseModelName(&length, name.data()), S_OK);
    EXPECT_EQ(length, c.units);
  }
}

TEST_F(AnnObjTest, MetadataFailuresPassBackUnchanged) {
  qel::ComPtr<qel::ComObject<TestReconcileManager>> manager;
  ASSERT_EQ(MakeManager(manager), S_OK);
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"base.prt", manager.Get()), S_OK);
  const Bytes form = FormOf(annotation_);

  vhost::HostDiagnostics& host = hostClasses_.Diagnostics();
  host.FailOn("IPersistMetaDataMemory::GetSizeMax", STG_E_READFAULT);
  Saved s = SaveOf(annotation_);
  EXPECT_EQ(s.sizeResult, STG_E_READFAULT);
  Bytes block(form.size(), 0xCD);
  EXPECT_EQ(Face<IPersistMemory>(annotation_)->Save(block.data(), TRUE, static_cast<ULONG>(block.size())),
            STG_E_READFAULT);
  host.ClearFailures();

  host.FailOn("IPersistMetaDataMemory::Save", STG_E_WRITEFAULT);
  EXPECT_EQ(Face<IPersistMemory>(annotation_)->Save(block.data(), TRUE, static_cast<ULONG>(block.size())),
            STG_E_WRITEFAULT);
  EXPECT_EQ(block, Bytes(form.size(), 0xCD));  // the caller's block is untouched
  EXPECT_EQ(Face<IPersistMemory>(annotation_)->IsDirty(), S_OK);
  host.ClearFailures();

  host.FailOn("IPersistMetaDataMemory::Load", STG_E_DOCFILECORRUPT);
  auto a = NewAnnotation();
  EXPECT_EQ(LoadInto(a, form, static_cast<ULONG>(form.size())), STG_E_DOCFILECORRUPT);
  host.ClearFailures();

  // The metadata class cannot be created: its failure comes back.
  qel::RevokeInProcessClass(CLSID_ReconcileMetaData);
  qel::RegisterInProcessClass(CLSID_ReconcileMetaData, [](IUnknown*, REFIID, void** ppv) -> HRESULT {
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
  });
  auto b = NewAnnotation();
  EXPECT_EQ(LoadInto(b, form, static_cast<ULONG>(form.size())), REGDB_E_CLASSNOTREG);
}

// The form uses the size the metadata object measured; what its Save leaves unwritten is zero,
// not whatever the block held.
TEST_F(AnnObjTest, MetadataSaveThatWritesLessIsZeroFilled) {
  qel::ComPtr<qel::ComObject<TestReconcileManager>> manager;
  ASSERT_EQ(MakeManager(manager), S_OK);
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"m", manager.Get()), S_OK);  // the record of "meta:m"
  Bytes expected = vhost::SerializeMetaRecord(RecordFor("meta:m", false));
  const size_t n = expected.size();
  std::fill(expected.end() - 4, expected.end(), 0);  // what the short Save leaves unwritten
  hostClasses_.Diagnostics().FailOn("IPersistMetaDataMemory::Save:short", S_OK);
  Saved s = SaveOf(annotation_);
  ASSERT_EQ(s.saveResult, S_OK);
  EXPECT_EQ(hostClasses_.Diagnostics().CallCount("IPersistMetaDataMemory::Save:short"), 1u);
  ASSERT_EQ(s.form.size(), 92u + 4 + 4 + n);
  EXPECT_EQ(s.form[92], n);
  EXPECT_EQ(Bytes(s.form.begin() + 96, s.form.begin() + 96 + n), expected);
  EXPECT_EQ(Bytes(s.form.end() - 4, s.form.end()), Bytes(4, 0));  // the CGM block follows in place
}

// Sizes are summed in 64 bits: two models whose forms together pass 4 GiB give a failure, not
// a wrapped size that a Save would then overrun.
TEST_F(AnnObjTest, FormSizeAboveThirtyTwoBitsFails) {
  qel::ComPtr<qel::ComObject<TestReconcileManager>> manager;
  ASSERT_EQ(MakeManager(manager), S_OK);
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"a", manager.Get()), S_OK);
  ASSERT_EQ(annotation_->AddModelData(FALSE, u"b", manager.Get()), S_OK);
  hostClasses_.Diagnostics().FailOn("IPersistMetaDataMemory::GetSizeMax:oversize", S_OK);
  auto persist = Face<IPersistMemory>(annotation_);
  ULONG size = 7;
  EXPECT_EQ(persist->GetSizeMax(&size), E_FAIL);
  EXPECT_EQ(size, 7u);
  Bytes block(256, 0xCD);
  EXPECT_EQ(persist->Save(block.data(), TRUE, 0xFFFFFFFFu), E_FAIL);
  EXPECT_EQ(block, Bytes(256, 0xCD));
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

}  // namespace
}  // namespace annobjtest
