// The capture of the active 3D view (LorimarkModuleManager::CaptureView, the capture commands and
// the reconcile connection live in module/capture.cpp) and the module's temporary files.
//
// Temporary files ("capture.png", "outline.cgm", ...) sit in the module's temporary folder
// ("TMP", else "TMPDIR", else /tmp). A name there that is a symbolic link, or anything but a
// regular file, is refused rather than followed: the folder is shared with other users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace lorimark {

// "<temporary folder>/<name>".
std::string TemporaryFilePath(const char* name);

// Opens the file for writing, created owner-only (0600) or emptied, without following a
// symbolic link at its name; only a regular file is accepted. The descriptor, or -1.
int OpenTemporaryForWriting(const std::string& path);

// Opens a regular file for reading without following a symbolic link at its name; -1 on failure.
int OpenTemporaryForReading(const std::string& path);

// A path that reaches exactly the file open on the descriptor ("/proc/self/fd/N"), for code that
// opens by name; the given fallback when the system offers no such path.
std::string DescriptorPath(int fd, const std::string& fallback);

// The whole of a regular temporary file. False on any file error: missing, a symbolic link, not
// a regular file, empty, over 4 GiB, or a short read.
bool ReadTemporaryFile(const std::string& path, std::vector<BYTE>* bytes);

// The bytes a 24-bit grab of width x height takes with rows padded to 4 bytes; 0 when the grab
// cannot hold a picture: no buffer, a size that is not positive, a byte count past 2^31 - 1, or
// more bytes than the count the host handed out.
uint64_t GrabByteCount(const BYTE* pixels, ULONG count, LONG width, LONG height);

}  // namespace lorimark
