/*
 * Turns a host's open 3D views and session store into one byte block and back, and moves that
 * block to and from a file. Saving goes from CaptureHostSession through SerializeHostSession to a
 * file; loading reads the whole file into memory and gives it to ParseHostSession. The parser
 * bounds each count and length by the bytes that remain, and fills the caller's session only when
 * the entire block is valid.
 */
#include "host/viewingsession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/cgmout.h"
#include "host/fdio.h"
#include "platform/byteform.h"

namespace vhost {
namespace {

// Four characters without a terminating zero, so it is compared with memcmp and not as a string.
constexpr BYTE kMagic[4] = {'Q', 'H', 'S', '1'};
constexpr UI4 kVersion = 1;

}  // namespace

std::vector<BYTE> SerializeHostSession(const HostSession& session) {
  std::vector<BYTE> out(kMagic, kMagic + 4);
  qel::PutU32(out, kVersion);
  qel::PutU32(out, static_cast<UI4>(session.views.size()));
  for (const View3DState& v : session.views) {
    // Serialized on its own first, because its length must be written ahead of it.
    const std::vector<BYTE> data = SerializeViewSession(v);
    qel::PutU32(out, static_cast<UI4>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  qel::PutU32(out, static_cast<UI4>(session.streams.size()));
  // The map is walked in key order, so equal sessions give equal bytes. A session with no views
  // and one 10-byte block takes 16 bytes of header and counts, 28 for the block's fields and 10
  // for its data: 54.
  for (const auto& [key, bytes] : session.streams) {
    // Written field by field so that the byte order does not depend on the machine; the parser
    // reads the fields in the same order.
    qel::PutU32(out, key.classId.Data1);
    qel::PutU16(out, key.classId.Data2);
    qel::PutU16(out, key.classId.Data3);
    out.insert(out.end(), key.classId.Data4, key.classId.Data4 + 8);
    qel::PutU32(out, key.key1);
    qel::PutU32(out, key.key2);
    qel::PutU32(out, static_cast<UI4>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

bool ParseHostSession(const BYTE* data, size_t size, HostSession* session) {
  if (!data || !session) return false;
  qel::ByteCursor in(data, size);
  const BYTE* magic = nullptr;
  UI4 version = 0, views = 0, streams = 0;
  if (!in.Bytes(4, &magic) || std::memcmp(magic, kMagic, 4) != 0 || !in.U32(&version) || version != kVersion)
    return false;
  HostSession parsed;
  // A view takes at least its 4-byte length, so a count of 200 with 100 bytes left fails here,
  // before the loop starts.
  if (!in.U32(&views) || views > kSessionMaxViews || static_cast<size_t>(views) * 4 > in.Left()) return false;
  for (UI4 i = 0; i < views; ++i) {
    UI4 n = 0;
    const BYTE* bytes = nullptr;
    View3DState state;
    if (!in.U32(&n) || !in.Bytes(n, &bytes) || !ParseViewSession(bytes, n, &state)) return false;
    parsed.views.push_back(std::move(state));
  }
  // 28 is the least a block can take: 16 bytes of class identifier, two keys and a length of 4
  // bytes each.
  if (!in.U32(&streams) || streams > kSessionMaxStreams || static_cast<size_t>(streams) * 28 > in.Left()) return false;
  for (UI4 i = 0; i < streams; ++i) {
    SessionKey key{};
    const BYTE* tail = nullptr;
    UI4 n = 0;
    const BYTE* bytes = nullptr;
    if (!in.U32(&key.classId.Data1) || !in.U16(&key.classId.Data2) || !in.U16(&key.classId.Data3) ||
        !in.Bytes(8, &tail))
      return false;
    std::memcpy(key.classId.Data4, tail, 8);
    if (!in.U32(&key.key1) || !in.U32(&key.key2) || !in.U32(&n) || !in.Bytes(n, &bytes)) return false;
    // A block stored twice is a file no host wrote.
    if (!parsed.streams.emplace(key, std::vector<BYTE>(bytes, bytes + n)).second) return false;
  }
  // Leftover bytes mean the counts do not describe the file. The caller's session is assigned only
  // after this last test.
  if (in.Left() != 0) return false;
  *session = std::move(parsed);
  return true;
}

// Open 2D documents are not captured. The store is copied, so the host goes on with its own.
HostSession CaptureHostSession(HostContext& context) {
  HostSession session;
  for (ULONG h : context.Handles())
    if (View3D* view = FindView3D(context, h)) session.views.push_back(view->State());
  session.streams = context.sessionStreams;
  return session;
}

bool WriteHostSessionFile(const std::string& path, const HostSession& session, std::string* error) {
  return WriteFileReplacing(path, SerializeHostSession(session), error);
}

bool ReadHostSessionFile(const std::string& path, HostSession* session, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // O_NOCTTY keeps a path that names a terminal from becoming the controlling one, and O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  // Type and size are checked before the buffer is allocated, so a directory, a device or an
  // oversized file costs no memory.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kSessionMaxFileBytes) {
    ::close(fd);
    return fail("not a session file of at most " + std::to_string(kSessionMaxFileBytes) + " bytes: " + path);
  }
  std::vector<BYTE> bytes(static_cast<size_t>(info.st_size));
  const size_t got = ReadFully(fd, bytes.data(), bytes.size());
  ::close(fd);
  // Catches a file that shrank after its size was taken.
  if (got != bytes.size()) return fail("short read of " + path);
  if (!ParseHostSession(bytes.data(), bytes.size(), session)) return fail("malformed session file " + path);
  return true;
}

}  // namespace vhost
