// The host's components as a module creates them, through QELCoCreateInstance, and the
// Annotation Palette with its entries.
#include <gtest/gtest.h>

#include <set>

#include "host/viewerhost.h"
#include "platform/com.h"
#include "support/qelcom.h"

using namespace vhost;

namespace {

// An outer object that aggregates a palette entry, as an annotation does.
class Outer : public qel::ComObjectRoot, public IPersist {
 public:
  QEL_BEGIN_COM_MAP(Outer)
    QEL_COM_INTERFACE_ENTRY(IPersist)
    QEL_COM_INTERFACE_ENTRY_AGGREGATE(IID_IPaletteObj, inner_)
  QEL_END_COM_MAP()
  HRESULT FinalConstruct() {
    // COM requires an aggregating caller to ask for IUnknown. What comes back is the entry's own
    // unknown, which counts separately from the outer object; interfaces queried through it
    // delegate to the outer.
    return QELCoCreateInstance(CLSID_PaletteObj, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner_));
  }
  void FinalRelease() {
    // Gives back the one reference taken in FinalConstruct, and does nothing if that creation
    // failed.
    if (inner_) inner_->Release();
  }
  HRESULT GetClassID(CLSID* id) override {
    *id = CLSID_AnnObj;
    return S_OK;
  }
  IUnknown* inner_ = nullptr;

 protected:
  ~Outer() = default;
};

TEST(HostComponents, GuidGeneratorMakesDistinctVersion4Guids) {
  ViewerHost host;
  qel::ComPtr<IGuidGenerator> generator;
  ASSERT_EQ(QELCoCreateInstance(CLSID_GuidGenerator, nullptr, CLSCTX_INPROC_SERVER, IID_IGuidGenerator,
                                generator.ReleaseAndGetVoidAddress()),
            S_OK);
  std::set<GUID> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g;
    ASSERT_EQ(generator->CreateGuid(&g), S_OK);
    // A version 4 GUID has 4 in the top four bits of Data3, and the bits 10 at the top of
    // Data4[0]: 0xA7 & 0xC0 is 0x80.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(g);
  }
  // The set drops duplicates, so a single repeated GUID would leave 99.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(generator->CreateGuid(nullptr), E_POINTER);
}

TEST(HostComponents, CgmWriterIsCreatedThroughTheClassTable) {
  ViewerHost host;
  qel::ComPtr<ICGMWriter> writer;
  ASSERT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                writer.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::ComPtr<IDrawingSink> sink;
  // The same object must also answer for the drawing sink interface.
  EXPECT_EQ(writer->QueryInterface(IID_IDrawingSink, sink.ReleaseAndGetVoidAddress()), S_OK);
  // Creation can be made to fail like any host call.
  host.Diagnostics().FailOn("Create::CGMWriter", E_OUTOFMEMORY, 1);
  qel::ComPtr<ICGMWriter> second;
  EXPECT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                second.ReleaseAndGetVoidAddress()),
            E_OUTOFMEMORY);
  // A failed creation must leave the caller's pointer empty.
  EXPECT_FALSE(second);
}

TEST(HostComponents, AggregatedPaletteEntryIsOneObjectWithItsOuter) {
  ViewerHost host;
  qel::ComPtr<qel::ComObject<Outer>> outer;
  ASSERT_EQ(qel::ComObject<Outer>::Create(&outer), S_OK);
  qel::ComPtr<IPaletteObj> entry;
  ASSERT_EQ(outer->QueryInterface(IID_IPaletteObj, entry.ReleaseAndGetVoidAddress()), S_OK);
  // Queries on the entry reach the outer object.
  qel::ComPtr<IPersist> persist;
  ASSERT_EQ(entry->QueryInterface(IID_IPersist, persist.ReleaseAndGetVoidAddress()), S_OK);
  // COM identity is decided by comparing IUnknown pointers, so the entry has to hand out the
  // outer's unknown, not its own.
  EXPECT_TRUE(entry.IsEqualObject(outer.Get()->GetControllingUnknown()));

  ASSERT_EQ(entry->SetName(u"Front view"), S_OK);
  ULONG length = 3;
  char16_t small[3];
  EXPECT_EQ(entry->GetName(&length, small), E_FAIL);
  // The needed length counts the terminator: ten characters of "Front view" plus one. The caller
  // can allocate that and ask again.
  EXPECT_EQ(length, 11u);
  char16_t name[32];
  length = 32;
  ASSERT_EQ(entry->GetName(&length, name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Front view");

  const BYTE icon[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(entry->SetIconBitmap(icon, sizeof icon), S_OK);
  BYTE out[6] = {};
  ULONG size = 4;
  EXPECT_EQ(entry->GetIconBitmap(out, &size), E_FAIL);
  EXPECT_EQ(size, 6u);
  // A buffer that is too small is left untouched, not partly filled; only the needed size is
  // reported.
  EXPECT_EQ(out[0], 0);
  size = 6;
  ASSERT_EQ(entry->GetIconBitmap(out, &size), S_OK);
  EXPECT_EQ(out[5], 6);

  // The palette holds the entry, and with it the whole outer object.
  AnnotationPalette* palette = host.Palette();
  ASSERT_EQ(palette->Add(entry.Get()), S_OK);
  entry.Reset();
  persist.Reset();
  outer.Reset();
  // All local pointers are gone, so the palette's reference to the entry alone keeps the Outer
  // alive, because counting on the entry is passed to its outer.
  EXPECT_EQ(qel::LiveObjectCount<Outer>(), 1);
  LONG count = 0;
  ASSERT_EQ(palette->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1);

  // Preset to TRUE, so FALSE afterwards shows that the call wrote the value.
  BOOL selected = TRUE;
  palette->HasSelection(&selected);
  EXPECT_FALSE(selected);
  qel::ComPtr<IPaletteObj> chosen;
  EXPECT_EQ(palette->GetSelected(&chosen), E_FAIL);
  // With one entry, index 1 is just past the end; it is refused and selects nothing.
  EXPECT_FALSE(palette->Select(1));
  ASSERT_TRUE(palette->Select(0));
  ASSERT_EQ(palette->GetSelected(&chosen), S_OK);
  EXPECT_EQ(palette->GetItem(1, &chosen), E_INVALIDARG);
  // A reference held here would count on the outer too, and the live count after Clear could not
  // reach 0.
  chosen.Reset();
  ASSERT_EQ(palette->Clear(), S_OK);
  EXPECT_EQ(qel::LiveObjectCount<Outer>(), 0);
  palette->HasSelection(&selected);
  EXPECT_FALSE(selected);
}

}  // namespace
