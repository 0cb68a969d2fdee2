/*
 * Checks the platform layer's OLE services: drop target registration, initialisation counts, task
 * memory, streams over global memory and storage media. The common thread is ownership, so the
 * cases compare reference counts and live handle counts before and after the calls.
 * CountingDropTarget exposes its counters for this purpose. StreamTest gives its cases a new
 * stream and afterwards requires that its last reference goes away and that no global memory
 * handle is left over.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/ole.h"

namespace {

// A drop target that counts its references and drops.
class CountingDropTarget final : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *ppv = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero does not delete the object, because the tests keep it on the stack. refs starts
  // at 1 for the test's own hold, so a registration raises it to 2.
  ULONG Release() override { return --refs; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return S_OK; }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject*, DWORD, POINTL pt, DWORD* effect) override {
    ++drops;
    lastX = pt.x;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  ULONG refs = 1;
  int drops = 0;
  LONG lastX = 0;
};

TEST(DragDropTable, RegistrationHoldsAReferenceUntilRevoked) {
  CountingDropTarget target, second;
  // Any nonzero number serves as the window handle here; no window is created for it.
  const HWND window = 0x4711;
  ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
  EXPECT_EQ(target.refs, 2u);
  EXPECT_EQ(RegisterDragDrop(window, &second), DRAGDROP_E_ALREADYREGISTERED);
  // The refused registration must not keep a reference to the second target.
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(RegisterDragDrop(0, &second), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RegisterDragDrop(window + 1, nullptr), E_INVALIDARG);

  // The host finds the target and delivers a drop.
  {
    // The smart pointer may hold a reference of its own, so it lives in an inner block and is gone
    // before refs is checked after the revoke.
    qel::ComPtr<IDropTarget> found = qel::FindDropTarget(window);
    ASSERT_EQ(found.Get(), &target);
    DWORD effect = DROPEFFECT_NONE;
    EXPECT_EQ(found->Drop(nullptr, MK_LBUTTON, POINTL{12, 34}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
  }
  EXPECT_EQ(target.drops, 1);
  EXPECT_EQ(target.lastX, 12);
  EXPECT_FALSE(qel::FindDropTarget(window + 1));

  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
  EXPECT_FALSE(qel::FindDropTarget(window));
  // A window can be registered again after a revoke.
  EXPECT_EQ(RegisterDragDrop(window, &second), S_OK);
  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(qel::RegisteredDropTargetCount(), 0u);
}

TEST(OleInitialize, CountsEveryCall) {
  LONG com = qel::ComInitializeCount(), ole = qel::OleInitializeCount();
  // S_OK is returned only for the call that raises the count from zero; further calls return
  // S_FALSE but still count and need their own OleUninitialize.
  EXPECT_EQ(OleInitialize(nullptr), ole == 0 ? S_OK : S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(qel::OleInitializeCount(), ole + 2);
  EXPECT_EQ(qel::ComInitializeCount(), com + 2);  // OLE initialises COM
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(qel::OleInitializeCount(), ole);
  EXPECT_EQ(qel::ComInitializeCount(), com);
  // The extra call is tried only when nothing else had OLE initialised. Otherwise it would take
  // away a count that belongs to someone else.
  if (ole == 0) {
    OleUninitialize();  // unbalanced: ignored
    EXPECT_EQ(qel::OleInitializeCount(), 0);
  }
}

TEST(TaskMemory, AllocReallocFree) {
  auto* p = static_cast<uint8_t*>(CoTaskMemAlloc(4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  // The block may move when it grows, so the old pointer is replaced. Its first four bytes must
  // survive the move.
  p = static_cast<uint8_t*>(CoTaskMemRealloc(p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  // Resizing to 0 frees the block and returns null, so p must not be freed again afterwards.
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr) << "a zero-sized block is still a block";
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handlesBefore_ = qel::LiveHandleCount(qel::HandleKind::GlobalMemory);
    // Handle 0 lets the stream allocate its own block, and TRUE makes it free that block on its
    // last release. The handle count in TearDown depends on this.
    ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, &stream_), S_OK);
  }
  void TearDown() override {
    if (stream_) {
      // A result other than 0 means that a test has kept a reference to the stream.
      EXPECT_EQ(stream_->Release(), 0u);
    }
    EXPECT_EQ(qel::LiveHandleCount(qel::HandleKind::GlobalMemory), handlesBefore_);
  }
  // Returns the new position. When a refusal is expected the result has no meaning, so those
  // callers ignore it and ask for the position with a separate seek.
  ULONGLONG Seek(LONGLONG to, DWORD origin, HRESULT expected = S_OK) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(stream_->Seek(MakeLargeInteger(to), origin, &pos), expected);
    return pos.QuadPart;
  }
  IStream* stream_ = nullptr;
  size_t handlesBefore_ = 0;
};

TEST_F(StreamTest, WriteSeekReadAndSize) {
  ULONG n = 0;
  ASSERT_EQ(stream_->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  // Five bytes back from the end of 11 is position 6, the start of "world".
  EXPECT_EQ(Seek(-5, STREAM_SEEK_END), 6u);
  char buffer[16] = {};
  ASSERT_EQ(stream_->Read(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(n, 5u);  // a short read reports the count
  EXPECT_STREQ(buffer, "world");
  ASSERT_EQ(stream_->Read(buffer, 4, &n), S_OK);
  // Reading at the end is not an error: the call succeeds and the count is 0.
  EXPECT_EQ(n, 0u);

  // Writing past the end after a seek fills the gap with zeros.
  EXPECT_EQ(Seek(14, STREAM_SEEK_SET), 14u);
  // The stream held 11 bytes, so a byte written at position 14 makes it 15 long and leaves a gap
  // at 11 to 13.
  ASSERT_EQ(stream_->Write("!", 1, &n), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 15u);
  EXPECT_EQ(Seek(11, STREAM_SEEK_SET), 11u);
  ASSERT_EQ(stream_->Read(buffer, 4, &n), S_OK);
  EXPECT_EQ(std::memcmp(buffer, "\0\0\0!", 4), 0);

  // Seeks before the start or with a bad origin are refused and leave the position.
  EXPECT_EQ(Seek(2, STREAM_SEEK_SET), 2u);
  Seek(-3, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  Seek(0, 7, STG_E_INVALIDFUNCTION);
  // From position 2 this sum exceeds the signed 64-bit range, so it must be caught before it wraps
  // to a negative position.
  Seek(0x7FFFFFFFFFFFFFFFll, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 2u);

  ASSERT_EQ(stream_->SetSize(MakeULargeInteger(4)), S_OK);
  ASSERT_EQ(stream_->Read(buffer, 10, &n), S_OK);
  // The position is still 2 after the cut to 4 bytes, which leaves 2 to read.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(stream_->SetSize(MakeULargeInteger(1ull << 40)), STG_E_MEDIUMFULL);

  // Starts as a non-null dummy to prove that the failing Clone sets the pointer to null.
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(stream_->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);

  qel::ComPtr<ISequentialStream> sequential;
  EXPECT_EQ(stream_->QueryInterface(IID_ISequentialStream, sequential.ReleaseAndGetVoidAddress()), S_OK);
  qel::ComPtr<IUnknown> none;
  EXPECT_EQ(stream_->QueryInterface(IID_IPersist, none.ReleaseAndGetVoidAddress()), E_NOINTERFACE);
}

TEST_F(StreamTest, StreamOverAGivenBlock) {
  HGLOBAL block = GlobalAlloc(GHND, 3);
  ASSERT_NE(block, 0u);
  std::memcpy(GlobalLock(block), "xyz", 3);
  GlobalUnlock(block);
  qel::ComPtr<IStream> over;
  // FALSE leaves the block with the caller, who must free it after the stream is gone.
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &over), S_OK);
  char buffer[4] = {};
  ULONG n = 0;
  ASSERT_EQ(over->Read(buffer, 3, &n), S_OK);
  EXPECT_STREQ(buffer, "xyz");
  // The read left the position at 3, so these two bytes are appended and the block grows from 3 to
  // 5 bytes. Its handle must stay the same even if the memory behind it moves.
  ASSERT_EQ(over->Write("!!", 2, &n), S_OK);
  HGLOBAL same = 0;
  EXPECT_EQ(GetHGlobalFromStream(over, &same), S_OK);
  EXPECT_EQ(same, block);
  over.Reset();
  // The block outlives the stream and holds what was written.
  EXPECT_EQ(GlobalSize(block), 5u);
  EXPECT_EQ(std::memcmp(GlobalLock(block), "xyz!!", 5), 0);
  // GlobalFree returns 0 on success and the handle itself on failure, the reverse of most calls
  // here.
  EXPECT_EQ(GlobalFree(block), 0u);
  EXPECT_EQ(GlobalFree(block), block);  // already gone
  EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &over), E_INVALIDARG);
}

TEST_F(StreamTest, CopyToAnotherStream) {
  ULONG n = 0;
  ASSERT_EQ(stream_->Write("abcdef", 6, &n), S_OK);
  Seek(1, STREAM_SEEK_SET);
  qel::ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, &target), S_OK);
  ULARGE_INTEGER read{}, written{};
  // Copying starts at the current position, 1, and stops at the end of the source: 5 bytes,
  // although 100 were asked for.
  ASSERT_EQ(stream_->CopyTo(target, MakeULargeInteger(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  STATSTG stat;
  target->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
}

TEST(StgMedium, ReleaseFreesTheBlock) {
  size_t before = qel::LiveHandleCount(qel::HandleKind::GlobalMemory);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GPTR, 8);
  EXPECT_EQ(qel::LiveHandleCount(qel::HandleKind::GlobalMemory), before + 1);
  ReleaseStgMedium(&medium);
  // The type is reset together with the release, so the medium no longer claims to hold a block.
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  EXPECT_EQ(qel::LiveHandleCount(qel::HandleKind::GlobalMemory), before);
}

}  // namespace
