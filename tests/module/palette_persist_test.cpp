// The palette's block in the host session data, through the module loaded in the stand-in host:
// its layout, a byte-exact save/load/save, a load of every truncation, oversized icons and
// unterminated names, and the stored block surviving a save that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/module/capture_hostfixture.h"

namespace capturetest {
namespace {

const vhost::SessionKey kPaletteKey{CLSID_LorimarkModuleManager, 0, 0};

uint32_t U32(const std::vector<BYTE>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void PutU32(std::vector<BYTE>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// One entry of a stored block, read independently of the module.
struct StoredEntry {
  size_t start = 0, end = 0;
  size_t iconStart = 0, iconSize = 0;
  uint32_t reportedNameSize = 0;
  std::u16string name;
  size_t objectStart = 0, objectSize = 0;
};

std::vector<StoredEntry> ParseBlock(const std::vector<BYTE>& block) {
  std::vector<StoredEntry> entries;
  size_t at = 4;
  for (uint32_t i = 0, n = U32(block, 0); i < n; ++i) {
    StoredEntry e;
    e.start = at;
    e.reportedNameSize = U32(block, at);
    at += 4;
    while (char16_t c = static_cast<char16_t>(block[at] | block[at + 1] << 8)) {
      e.name.push_back(c);
      at += 2;
    }
    at += 2;
    e.iconSize = U32(block, at);
    e.iconStart = at + 4;
    at = e.iconStart + e.iconSize;
    e.objectSize = U32(block, at);
    e.objectStart = at + 4;
    at = e.objectStart + e.objectSize;
    e.end = at;
    entries.push_back(e);
  }
  return entries;
}

// The memory form of an annotation with nothing in it: 92 bytes.
std::vector<BYTE> EmptyAnnotationForm() {
  std::vector<BYTE> form(92, 0);
  form[0] = 1;                            // version
  form[28] = form[29] = form[30] = 0xFF;  // white background
  form[40] = 1;                           // line thickness
  return form;
}

class PalettePersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Start(), S_OK);
    view = host.OpenView({}, RGB(255, 255, 255), 9, 5);
  }
  // Captures the active view into a new entry with the given name.
  void Capture(const char16_t* name) {
    ASSERT_EQ(host.Command(ID_CAPTURE_CURRENT_VIEW), S_OK);
    ASSERT_TRUE(host.Shown().empty());
    ASSERT_EQ(host.Host().Palette()->Entry(host.PaletteCount() - 1)->SetName(name), S_OK);
  }
  HRESULT Save() { return host.Host().SaveSession(host.Context().active3DView, 0); }
  HRESULT Load() { return host.Host().LoadSession(); }
  std::vector<BYTE>* Stored() {
    auto it = host.Context().sessionStreams.find(kPaletteKey);
    return it == host.Context().sessionStreams.end() ? nullptr : &it->second;
  }
  std::u16string NameOf(size_t index) {
    char16_t name[PALETTE_NAME_MAX] = {};
    ULONG room = PALETTE_NAME_MAX;
    host.Host().Palette()->Entry(index)->GetName(&room, name);
    return name;
  }
  qel::ComPtr<IPersistMemory> ManagerMemory() {
    qel::ComPtr<IPersistMemory> memory;
    qel::QueryFace(host.Host().ModuleManager(), &memory);
    return memory;
  }
  void TearDown() override { EXPECT_EQ(host.Finish(), ""); }

  CaptureHost host;
  ULONG view = 0;
};

TEST_F(PalettePersistTest, AnEmptyPaletteIsFourZeroBytesAndLoadsBackEmpty) {
  ASSERT_EQ(Save(), S_OK);
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(*Stored(), (std::vector<BYTE>{0, 0, 0, 0}));
  Capture(u"Stale");
  ASSERT_EQ(Load(), S_OK);
  EXPECT_EQ(host.PaletteCount(), 0u);
}

TEST_F(PalettePersistTest, NothingStoredLeavesThePaletteAlone) {
  Capture(u"Kept");
  ASSERT_EQ(Stored(), nullptr);
  ASSERT_EQ(Load(), S_OK);
  EXPECT_EQ(host.PaletteCount(), 1u);
}

TEST_F(PalettePersistTest, LayoutOfAnEntryNamedA) {
  Capture(u"A");
  qel::ComPtr<IPersistMemory> annotation;
  ASSERT_EQ(qel::QueryFace(host.Annotation(0).Get(), &annotation), S_OK);
  ULONG objectSize = 0;
  ASSERT_EQ(annotation->GetSizeMax(&objectSize), S_OK);
  std::vector<BYTE> object(objectSize);
  ASSERT_EQ(annotation->Save(object.data(), FALSE, objectSize), S_OK);

  ASSERT_EQ(Save(), S_OK);
  const std::vector<BYTE>& block = *Stored();
  ASSERT_GE(block.size(), 4u + 4 + 4 + 4 + 12288 + 4 + objectSize);
  EXPECT_EQ(U32(block, 0), 1u);
  EXPECT_EQ(U32(block, 4), 2u);  // the size the host's entry reported: "A" and its zero
  EXPECT_EQ(std::vector<BYTE>(block.begin() + 8, block.begin() + 12), (std::vector<BYTE>{0x41, 0, 0, 0}));
  EXPECT_EQ(U32(block, 12), 12288u);
  const size_t objectAt = 16 + 12288;
  EXPECT_EQ(U32(block, objectAt), objectSize);
  EXPECT_EQ(std::vector<BYTE>(block.begin() + objectAt + 4, block.begin() + objectAt + 4 + objectSize), object);
  // The bound: count, then name size and object size fields, the name, the largest icon with its
  // size, the object. Nothing after the entry but zeros.
  EXPECT_EQ(block.size(), 4u + 8 + 4 + (4 + 12288) + objectSize);
  EXPECT_TRUE(std::all_of(block.begin() + objectAt + 4 + objectSize, block.end(), [](BYTE b) { return b == 0; }));
}

// The bound allows the largest icon; with a smaller one the rest of the stored block is zeros,
// never what the buffer held before.
TEST_F(PalettePersistTest, ASmallIconLeavesAZeroTail) {
  Capture(u"Small");
  const std::vector<BYTE> icon(100, 0xAB);
  ASSERT_EQ(host.Host().Palette()->Entry(0)->SetIconBitmap(icon.data(), 100), S_OK);
  ASSERT_EQ(Save(), S_OK);
  const std::vector<BYTE>& block = *Stored();
  const std::vector<StoredEntry> entries = ParseBlock(block);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].iconSize, 100u);
  EXPECT_EQ(block.size(), entries[0].end + 12288 - 100);
  EXPECT_TRUE(
      std::all_of(block.begin() + static_cast<ptrdiff_t>(entries[0].end), block.end(), [](BYTE b) { return b == 0; }));
  // The caller's own buffer gets the same: Save overwrites whatever was in its tail.
  qel::ComPtr<IPersistMemory> memory = ManagerMemory();
  ULONG size = 0;
  ASSERT_EQ(memory->GetSizeMax(&size), S_OK);
  ASSERT_EQ(size, block.size());
  std::vector<BYTE> dirty(size, 0xEE);
  ASSERT_EQ(memory->Save(dirty.data(), FALSE, size), S_OK);
  EXPECT_EQ(dirty, block);
  // The entry's own bytes are room enough; one byte fewer is not.
  std::vector<BYTE> exact(entries[0].end, 0xEE);
  EXPECT_EQ(memory->Save(exact.data(), FALSE, static_cast<ULONG>(exact.size())), S_OK);
  EXPECT_EQ(memory->Save(exact.data(), FALSE, static_cast<ULONG>(exact.size() - 1)), STG_E_INSUFFICIENTMEMORY);
}

TEST_F(PalettePersistTest, SaveLoadSaveIsByteExact) {
  Capture(u"Front");
  host.OpenView({}, RGB(255, 255, 255), 14, 3);
  Capture(u"Side \u00e9");
  qel::ComPtr<IPersistMemory> memory = ManagerMemory();
  EXPECT_EQ(memory->IsDirty(), S_FALSE);
  ASSERT_EQ(Save(), S_OK);
  EXPECT_EQ(memory->IsDirty(), S_FALSE);
  const std::vector<BYTE> first = *Stored();
  const std::vector<BYTE> firstBitmap = Bitmap(host.Annotation(1).Get());

  ASSERT_EQ(Load(), S_OK);
  ASSERT_EQ(host.PaletteCount(), 2u);
  EXPECT_EQ(NameOf(0), u"Front");
  EXPECT_EQ(NameOf(1), u"Side \u00e9");
  EXPECT_EQ(Bitmap(host.Annotation(1).Get()), firstBitmap);
  host.Context().sessionStreams.clear();
  ASSERT_EQ(Save(), S_OK);
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(*Stored(), first);
}

// Every cut of a two-entry block: the load ends with a failure, keeps the entries that were
// complete before the cut and never reads past the bytes it has; a cut inside the zero tail
// still loads both.
TEST_F(PalettePersistTest, EveryTruncationLoadsTheCompleteEntriesAndFails) {
  Capture(u"One");
  Capture(u"Two");
  ASSERT_EQ(Save(), S_OK);
  const std::vector<BYTE> block = *Stored();
  const std::vector<StoredEntry> entries = ParseBlock(block);
  ASSERT_EQ(entries.size(), 2u);
  for (size_t cut = 0; cut < block.size(); ++cut) {
    // Inside an icon every byte is like the next; sample it.
    bool inIcon = false;
    for (const StoredEntry& e : entries) inIcon |= cut > e.iconStart + 2 && cut + 2 < e.iconStart + e.iconSize;
    if (inIcon && cut % 251 != 0) continue;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    host.Context().sessionStreams[kPaletteKey].assign(block.begin(), block.begin() + cut);
    if (cut == 0) {
      EXPECT_EQ(Load(), S_OK);  // nothing stored
      continue;
    }
    const HRESULT hr = Load();
    const size_t complete = (cut >= entries[0].end) + (cut >= entries[1].end);
    if (complete == 2) {
      EXPECT_EQ(hr, S_OK);
    } else {
      EXPECT_TRUE(FAILED(hr));
    }
    ASSERT_EQ(host.PaletteCount(), complete);
  }
}

TEST_F(PalettePersistTest, AnIconAboveTheLimitIsRefusedOnLoadAfterTheEarlierEntries) {
  Capture(u"Good");
  Capture(u"Bad");
  ASSERT_EQ(Save(), S_OK);
  std::vector<BYTE> block = *Stored();
  const std::vector<StoredEntry> entries = ParseBlock(block);
  // The second entry claims one icon byte more than the limit (and the bytes are there).
  const size_t sizeAt = entries[1].iconStart - 4;
  block[sizeAt] = 0x01;
  block[sizeAt + 1] = 0x30;
  block.insert(block.begin() + static_cast<ptrdiff_t>(entries[1].iconStart), BYTE{0});
  host.Context().sessionStreams[kPaletteKey] = block;
  EXPECT_EQ(Load(), STG_E_DOCFILECORRUPT);
  ASSERT_EQ(host.PaletteCount(), 1u);
  EXPECT_EQ(NameOf(0), u"Good");
}

TEST_F(PalettePersistTest, AnIconAboveTheLimitIsNotSavedAndTheStoredBlockStays) {
  Capture(u"Big");
  ASSERT_EQ(Save(), S_OK);
  const std::vector<BYTE> before = *Stored();
  std::vector<BYTE> big(12289, 7);
  ASSERT_EQ(host.Host().Palette()->Entry(0)->SetIconBitmap(big.data(), static_cast<ULONG>(big.size())), S_OK);
  EXPECT_TRUE(FAILED(Save()));
  EXPECT_EQ(*Stored(), before);
  EXPECT_EQ(host.PaletteCount(), 1u);
}

// Names: 1023 units and the zero load; 1024 units without a zero within the room are refused.
TEST_F(PalettePersistTest, NamesMustEndWithinTheirRoom) {
  for (size_t units : {size_t{1023}, size_t{1024}}) {
    SCOPED_TRACE(units);
    std::vector<BYTE> block;
    PutU32(block, 1);
    PutU32(block, static_cast<uint32_t>(units + 1));
    for (size_t i = 0; i < units; ++i) block.insert(block.end(), {'n', 0});
    block.insert(block.end(), {0, 0});
    PutU32(block, 0);  // no icon
    const std::vector<BYTE> form = EmptyAnnotationForm();
    PutU32(block, static_cast<uint32_t>(form.size()));
    block.insert(block.end(), form.begin(), form.end());
    host.Context().sessionStreams[kPaletteKey] = block;
    if (units == 1023) {
      EXPECT_EQ(Load(), S_OK);
      ASSERT_EQ(host.PaletteCount(), 1u);
      EXPECT_EQ(NameOf(0), std::u16string(1023, u'n'));
    } else {
      EXPECT_EQ(Load(), STG_E_INSUFFICIENTMEMORY);
      EXPECT_EQ(host.PaletteCount(), 0u);
    }
  }
}

// A count far beyond the bytes, and sizes that pass the end, fail without reading further.
TEST_F(PalettePersistTest, LyingCountsAndSizesFailCleanly) {
  Capture(u"Only");
  ASSERT_EQ(Save(), S_OK);
  std::vector<BYTE> block = *Stored();
  const std::vector<StoredEntry> entries = ParseBlock(block);
  struct Lie {
    size_t at;
    uint32_t value;
    HRESULT expected;
  };
  const Lie lies[] = {
      {0, 0xFFFFFFFFu, STG_E_INSUFFICIENTMEMORY},                           // more entries than bytes
      {entries[0].objectStart - 4, 0xFFFFFFF0u, STG_E_INSUFFICIENTMEMORY},  // an object past the end
      {entries[0].iconStart - 4, 0x80000000u, STG_E_DOCFILECORRUPT},        // a huge icon
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.at);
    std::vector<BYTE> lying = block;
    for (int i = 0; i < 4; ++i) lying[lie.at + i] = static_cast<BYTE>(lie.value >> (8 * i));
    host.Context().sessionStreams[kPaletteKey] = lying;
    EXPECT_EQ(Load(), lie.expected);
    EXPECT_EQ(host.PaletteCount(), lie.at == 0 ? 1u : 0u);
  }
}

// Models with the host's metadata objects persist inside each annotation's form.
TEST_F(PalettePersistTest, ModelsWithMetadataComeBackByteExact) {
  host.OpenView({"Cube", "Bolt", "Wedge"}, RGB(255, 255, 255), 12, 7);
  Capture(u"Models");
  ASSERT_EQ(Save(), S_OK);
  ASSERT_NE(Stored(), nullptr);
  const std::vector<BYTE> first = *Stored();
  ASSERT_EQ(Load(), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  qel::ComPtr<IAnnObj> annotation = host.Annotation(0);
  INT models = 0;
  ASSERT_EQ(annotation->GetModelCount(&models), S_OK);
  ASSERT_EQ(models, 3);
  for (INT i = 0; i < models; ++i) {
    qel::ComPtr<IReconcileMetaData> meta;
    ASSERT_EQ(annotation->GetModelData(i, &meta), S_OK);
    EXPECT_TRUE(meta);
  }
  annotation.Reset();
  host.Context().sessionStreams.clear();
  ASSERT_EQ(Save(), S_OK);
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(*Stored(), first);
}

// An entry captured without the reconcile module manager has models without metadata objects;
// the annotation stores them with an empty metadata form, so the palette still goes into the
// session and comes back with its models.
TEST_F(PalettePersistTest, AnEntryWithoutMetadataStillRoundTrips) {
  ASSERT_TRUE(host.Host().SetReconcileManagerRunning(false));
  host.OpenView({"Cube"});
  Capture(u"Bare");
  ASSERT_EQ(Save(), S_OK);
  ASSERT_NE(Stored(), nullptr);
  const std::vector<BYTE> first = *Stored();
  ASSERT_EQ(Load(), S_OK);
  ASSERT_EQ(host.PaletteCount(), 1u);
  INT models = 0;
  ASSERT_EQ(host.Annotation(0)->GetModelCount(&models), S_OK);
  EXPECT_EQ(models, 1);
  EXPECT_EQ(NameOf(0), u"Bare");
  host.Context().sessionStreams.clear();
  ASSERT_EQ(Save(), S_OK);
  EXPECT_EQ(*Stored(), first);
}

// A save that cannot be made (the palette fails) returns the failure and keeps the stored block.
TEST_F(PalettePersistTest, AFailedSaveKeepsTheStoredBlock) {
  Capture(u"Kept");
  ASSERT_EQ(Save(), S_OK);
  const std::vector<BYTE> before = *Stored();
  Capture(u"Second");
  host.Fixture().FailOn("IPaletteObj::GetIconBitmap", E_ACCESSDENIED, 2);
  EXPECT_EQ(Save(), E_ACCESSDENIED);
  ASSERT_NE(Stored(), nullptr);
  EXPECT_EQ(*Stored(), before);
  host.Diagnostics().ClearFailures();
  host.Fixture().FailOn("IHostApplication::WriteSessionStream", STG_E_MEDIUMFULL);
  EXPECT_EQ(Save(), STG_E_MEDIUMFULL);
  EXPECT_EQ(*Stored(), before);
}

// Session save of the active 3D view: mode 1 keeps the palette out of the session.
TEST_F(PalettePersistTest, SaveModeOneStoresNothing) {
  Capture(u"X");
  ASSERT_EQ(host.Host().SaveSession(view, 1), S_OK);
  EXPECT_EQ(Stored(), nullptr);
  ASSERT_EQ(host.Host().SaveSession(view, 0), S_OK);
  EXPECT_NE(Stored(), nullptr);
}

}  // namespace
}  // namespace capturetest
