// The reconcile module manager and its metadata objects: their memory and stream forms, where
// GetSizeMax must equal what Save writes and Load reads.
#include "host/reconcile.h"

#include <gtest/gtest.h>

#include "host/viewerhost.h"
#include "platform/ole.h"
#include "support/qelcom.h"

using namespace vhost;

namespace {

// Checks the reconcile manager and the two saved forms of its metadata objects, one in memory and
// one in a stream. MetaFor fetches an object from the manager for a model name, and RecordOf
// reaches the record behind it, so that a loaded object can be compared field by field with the
// one that was saved. The form tests save, load into a newly created object and compare, then feed
// in cut or altered bytes, which must be refused without touching the record. MetaFor reports a
// failure without stopping the test and may then return an empty pointer.
qel::ComPtr<IReconcileMetaData> MetaFor(ViewerHost& host, const char16_t* model, BOOL partData) {
  qel::ComPtr<IReconcileModuleMgrEx> manager;
  EXPECT_EQ(host.Context().GetInterface(host.Context().reconcileManager, &manager), S_OK);
  qel::ComPtr<IReconcileMetaData> meta;
  if (manager) {
    EXPECT_EQ(manager->GetModelMetaData(model, partData, 1, meta.GetAddressOf()), S_OK);
  }
  return meta;
}

// Relies on the object being the host's own class in the same process. The record belongs to the
// object, so the caller must hold the object for as long as it uses the reference.
const ModelMetaRecord& RecordOf(IReconcileMetaData* meta) { return dynamic_cast<ReconcileMetaData*>(meta)->Record(); }

TEST(ReconcileManager, HandsEachCallerAMetadataObjectOfItsOwn) {
  ViewerHost host;
  qel::ComPtr<INQReconcileModuleMgr> nq;
  ASSERT_EQ(host.Context().GetInterface(host.Context().reconcileManager, &nq), S_OK);
  qel::ComPtr<IReconcileModuleMgrEx> ex;
  ASSERT_EQ(qel::QueryFace(nq.Get(), &ex), S_OK);

  // The same model is asked for with and without part data: the objects differ, the objectId is
  // shared, and only the second has sub-items.
  auto a = MetaFor(host, u"Bracket.prt", FALSE);
  auto b = MetaFor(host, u"Bracket.prt", TRUE);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(RecordOf(a.Get()).fileName, "Bracket.prt");
  EXPECT_EQ(RecordOf(a.Get()).objectId, RecordOf(b.Get()).objectId);  // one model, one record
  EXPECT_TRUE(RecordOf(a.Get()).subItems.empty());
  EXPECT_FALSE(RecordOf(b.Get()).subItems.empty());

  // A non-null marker that is never dereferenced; it shows that the call itself clears the output.
  IReconcileMetaData* none = reinterpret_cast<IReconcileMetaData*>(8);
  // An empty name is not an error: S_FALSE passes SUCCEEDED, so a caller must also check the
  // pointer. A null name, below, is refused as E_INVALIDARG.
  EXPECT_EQ(ex->GetModelMetaData(u"", FALSE, 1, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ex->GetModelMetaData(nullptr, FALSE, 1, &none), E_INVALIDARG);
  EXPECT_EQ(ex->GetModelMetaData(u"x", FALSE, 1, nullptr), E_POINTER);
  // The arguments of the next call are valid, so the E_ACCESSDENIED can only come from this
  // injected failure.
  host.Diagnostics().FailOn("IReconcileModuleMgrEx::GetModelMetaData", E_ACCESSDENIED, 1);
  EXPECT_EQ(ex->GetModelMetaData(u"x", FALSE, 1, &none), E_ACCESSDENIED);

  // The manager can be stopped, so that the broker no longer lists it.
  ASSERT_TRUE(host.SetReconcileManagerRunning(false));
  EXPECT_TRUE(host.Context().RunningObjects(CLSID_ReconcileModuleMgr).empty());
  ASSERT_TRUE(host.SetReconcileManagerRunning(true));
  // Exactly one entry: starting again must not leave a second registration beside the first.
  EXPECT_EQ(host.Context().RunningObjects(CLSID_ReconcileModuleMgr).size(), 1u);
}

TEST(ReconcileMetaForm, MemoryFormSizeIsExactlyWhatSaveWritesAndLoadReads) {
  ViewerHost host;
  auto meta = MetaFor(host, u"Gear \u00E9.prt", TRUE);
  qel::ComPtr<IPersistMetaDataMemory> memory;
  ASSERT_EQ(qel::QueryFace(meta.Get(), &memory), S_OK);
  ULONG size = 0;
  ASSERT_EQ(memory->GetSizeMax(&size), S_OK);
  // The eight spare bytes of 0xCC act as a guard, and any write past the reported size changes one
  // of them.
  std::vector<BYTE> buffer(size + 8, 0xCC);
  // One byte too few must be refused before anything is written, which is why the first byte is
  // still 0xCC.
  EXPECT_EQ(memory->Save(buffer.data(), FALSE, size - 1), STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(buffer[0], 0xCC);
  // The full buffer length is passed, so an overrun would show in the guard bytes rather than be
  // refused. TRUE asks Save to clear the dirty flag, hence the S_FALSE from IsDirty.
  ASSERT_EQ(memory->Save(buffer.data(), TRUE, size + 8), S_OK);
  for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xCC) << "Save wrote past GetSizeMax";
  EXPECT_EQ(memory->IsDirty(), S_FALSE);
  EXPECT_EQ(SerializeMetaRecord(RecordOf(meta.Get())).size(), size);

  // A new object from the class, as an annotation makes one when it loads.
  qel::ComPtr<IReconcileMetaData> fresh;
  ASSERT_EQ(QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IReconcileMetaData,
                                fresh.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::ComPtr<IPersistMetaDataMemory> freshMemory;
  ASSERT_EQ(qel::QueryFace(fresh.Get(), &freshMemory), S_OK);
  ASSERT_EQ(freshMemory->Load(buffer.data(), size), S_OK);
  EXPECT_EQ(RecordOf(fresh.Get()), RecordOf(meta.Get()));
  ULONG again = 0;
  ASSERT_EQ(freshMemory->GetSizeMax(&again), S_OK);
  EXPECT_EQ(again, size);
  CLSID id{};
  ASSERT_EQ(freshMemory->GetClassID(&id), S_OK);
  EXPECT_EQ(id, CLSID_ReconcileMetaData);

  // Every truncation and a damaged magic are refused, and the record stays as it was.
  const ModelMetaRecord before = RecordOf(fresh.Get());
  // Runs from 0 to size - 1, so the empty form and the form missing only its last byte are both
  // covered.
  for (ULONG cut = 0; cut < size; ++cut)
    ASSERT_EQ(freshMemory->Load(buffer.data(), cut), STG_E_DOCFILECORRUPT) << "cut at " << cut;
  buffer[0] = 'X';
  EXPECT_EQ(freshMemory->Load(buffer.data(), size), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(RecordOf(fresh.Get()), before);
  EXPECT_EQ(freshMemory->Load(nullptr, 4), E_POINTER);
}

TEST(ReconcileMetaForm, LyingCountsAreRefusedBeforeMemoryIsTaken) {
  // The texts are one byte each, so the offsets altered below can be worked out by hand.
  ModelMetaRecord r;
  r.fileName = "a";
  r.subItems = {"s"};
  std::vector<BYTE> form = SerializeMetaRecord(r);
  ModelMetaRecord back;
  size_t used = 0;
  ASSERT_TRUE(ParseMetaRecord(form.data(), form.size(), &back, &used));
  EXPECT_EQ(used, form.size());
  EXPECT_EQ(back, r);
  std::vector<BYTE> lyingText = form;
  // The length is little-endian, so these bytes claim 0x7FFFFFFF, about two billion bytes, in a
  // form of a few dozen.
  lyingText[8] = 0xFF, lyingText[9] = 0xFF, lyingText[10] = 0xFF, lyingText[11] = 0x7F;  // file name length
  EXPECT_FALSE(ParseMetaRecord(lyingText.data(), lyingText.size(), &back, nullptr));
  std::vector<BYTE> lyingCount = form;
  // Counted back from the end: the text "s" takes 1 byte, its length 4 and the count 4, so the
  // count starts 9 bytes before the end. Setting its two low bytes turns 1 into 0xFFFF, or 65535
  // sub-items.
  const size_t countAt = form.size() - 4 - 1 - 4;  // before the one sub-item ("s")
  lyingCount[countAt] = 0xFF, lyingCount[countAt + 1] = 0xFF;
  EXPECT_FALSE(ParseMetaRecord(lyingCount.data(), lyingCount.size(), &back, nullptr));
  // back still holds the first, good parse, so neither refused form wrote a partial result into
  // it.
  EXPECT_EQ(back, r);
}

TEST(ReconcileMetaForm, StreamFormsFollowOneAnotherAndSizeMatchesTheBytesWritten) {
  ViewerHost host;
  auto first = MetaFor(host, u"Bracket.prt", FALSE);
  auto second = MetaFor(host, u"Bolt.prt", TRUE);
  qel::ComPtr<IStream> stream;
  // A zero handle makes the stream allocate its own memory, and TRUE frees that memory with the
  // last release.
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, stream.GetAddressOf()), S_OK);
  uint64_t expected = 0;
  for (auto* meta : {first.Get(), second.Get()}) {
    qel::ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(qel::QueryFace(meta, &persist), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    expected += size.QuadPart;
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    ULARGE_INTEGER at{};
    // Moving by 0 from the current place only reads the position. It is compared with the running
    // total, so the second object must start where the first ended.
    ASSERT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, expected);
  }
  // Read back in order, each load taking exactly its own bytes.
  ASSERT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
  for (auto* original : {first.Get(), second.Get()}) {
    qel::ComPtr<IReconcileMetaData> fresh;
    ASSERT_EQ(QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IReconcileMetaData,
                                  fresh.ReleaseAndGetVoidAddress()),
              S_OK);
    qel::ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(qel::QueryFace(fresh.Get(), &persist), S_OK);
    // There is no seek between the loads: if the first took a byte too many or too few, the second
    // would start in the wrong place and fail.
    ASSERT_EQ(persist->Load(stream.Get()), S_OK);
    EXPECT_EQ(RecordOf(fresh.Get()), RecordOf(original));
  }
  // At the end of the stream there is nothing more to read.
  qel::ComPtr<IReconcileMetaData> extra;
  ASSERT_EQ(QELCoCreateInstance(CLSID_ReconcileMetaData, nullptr, CLSCTX_INPROC_SERVER, IID_IReconcileMetaData,
                                extra.ReleaseAndGetVoidAddress()),
            S_OK);
  qel::ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(qel::QueryFace(extra.Get(), &persist), S_OK);
  // An exhausted stream gives the same error as a memory form cut to 0 bytes, not an empty record.
  EXPECT_EQ(persist->Load(stream.Get()), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

}  // namespace
