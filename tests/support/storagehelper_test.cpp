/*
 * Checks the header that goes in front of a stored body: tag, version and size as three 32-bit
 * values. Streams are built in memory from given bytes, passed to the helper, and then checked by
 * raw content, returned values and stream position.
 */
#include "support/storagehelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/comptr.h"
#include "platform/kernel.h"

namespace {

// Passing TRUE lets the stream free its memory on the last release. Writing leaves the position at
// the end, hence the rewind before returning.
qel::ComPtr<IStream> StreamWith(const std::vector<uint8_t>& bytes) {
  qel::ComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(0, TRUE, &s), S_OK);
  ULONG n = 0;
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  s->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  return s;
}

// Reads the whole stream whatever its position and leaves it at the end, so a caller must seek
// back before loading.
std::vector<uint8_t> Contents(IStream* s) {
  STATSTG stat;
  s->Stat(&stat, STATFLAG_NONAME);
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  s->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  ULONG n = 0;
  s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  return bytes;
}

TEST(StorageHelper, HeaderIsTwelveLittleEndianBytes) {
  qel::ComPtr<IStream> s = StreamWith({});
  CStorageHelper helper;
  ASSERT_EQ(helper.SaveHeader(s, 0x02BE9656u, 1, 4), S_OK);
  // Low byte first, 0x02BE9656 becomes 56 96 BE 02.
  const std::vector<uint8_t> expected = {0x56, 0x96, 0xBE, 0x02, 1, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(Contents(s), expected);

  s->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr);
  DWORD version = 0, size = 0;
  ASSERT_EQ(helper.LoadHeader(s, 0x02BE9656u, &version, &size), S_OK);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(size, 4u);
  ULARGE_INTEGER pos{};
  // A move of zero from the current position only reports where the stream stands.
  s->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 12u);  // the body follows
}

TEST(StorageHelper, WrongTagOrShortStreamIsCorrupt) {
  CStorageHelper helper;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The first case differs from the expected tag in its lowest byte alone; the second lacks just
  // the last byte of the size.
  const Case cases[] = {
      {"another tag", {0x57, 0x96, 0xBE, 0x02, 1, 0, 0, 0, 4, 0, 0, 0}},
      {"eleven bytes", {0x56, 0x96, 0xBE, 0x02, 1, 0, 0, 0, 4, 0, 0}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qel::ComPtr<IStream> s = StreamWith(c.bytes);
    // Arbitrary starting values reveal any write to the outputs on a failed load.
    DWORD version = 77, size = 88;
    EXPECT_EQ(helper.LoadHeader(s, 0x02BE9656u, &version, &size), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(version, 77u);
    EXPECT_EQ(size, 88u);
  }
  qel::ComPtr<IStream> s = StreamWith({});
  DWORD v = 0;
  EXPECT_EQ(helper.LoadHeader(nullptr, 1, &v, &v), E_POINTER);
  // The stream is empty, so E_POINTER here means the null output takes precedence over the
  // corrupt-stream error.
  EXPECT_EQ(helper.LoadHeader(s, 1, nullptr, &v), E_POINTER);
  EXPECT_EQ(helper.SaveHeader(nullptr, 1, 1, 1), E_POINTER);
}

}  // namespace
