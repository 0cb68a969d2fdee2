// The host's session file: what "save session" writes and "load session" reads back, namely
// the open 3D views (each as its viewer session data, which restores models and camera) and the
// session store (the byte blocks modules keep per class identifier and two keys).
//
// Form, little-endian: "QHS1", u32 version 1, u32 view count, per view a u32 byte count and
// the view's session data; u32 block count, per block the class identifier (u32, two u16,
// eight bytes), the two keys (u32 each), a u32 byte count and the bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/hostcontext.h"
#include "host/view3d.h"

namespace vhost {

struct HostSession {
  std::vector<View3DState> views;
  std::map<SessionKey, std::vector<BYTE>> streams;
};

constexpr size_t kSessionMaxViews = 256;
constexpr size_t kSessionMaxStreams = 4096;
constexpr size_t kSessionMaxFileBytes = 512u * 1024u * 1024u;

std::vector<BYTE> SerializeHostSession(const HostSession& session);
// False (session untouched) on anything malformed, truncated or over the limits.
bool ParseHostSession(const BYTE* data, size_t size, HostSession* session);

// The session of a host now: its open 3D views in handle order and its session store.
HostSession CaptureHostSession(HostContext& context);

bool WriteHostSessionFile(const std::string& path, const HostSession& session, std::string* error);
bool ReadHostSessionFile(const std::string& path, HostSession* session, std::string* error);

}  // namespace vhost
