// Save Palette View (commands 207 and 208): a palette entry's viewer session data written to a
// session file the user picks (LorimarkModuleManager::SavePaletteViewToSessionFile lives in
// module/savepaletteview.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "platform/wintypes.h"

namespace lorimark {

// The entry name offered as the file name: path separators become '_' so the proposal stays a
// name in the folder the dialog shows.
std::string ProposedSessionFileName(const std::string& entryName);

// Writes exactly the bytes to the file, replacing it. A regular file (or a new one) is written
// beside it and renamed over, so a failed write leaves what was there; anything else (a device)
// is written in place. S_OK, or E_FAIL on any failure (a short write or a failed close included).
HRESULT WriteSessionFile(const std::string& path, const BYTE* bytes, size_t size);

}  // namespace lorimark
