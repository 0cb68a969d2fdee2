// Helpers of the inset placements (module/insets/placement.cpp), shared with the outline
// placement.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lorimark {

// Writes the bytes as a temporary file the way the capture writes its files (owner-only, no
// link followed, regular files only). E_FAIL when the file cannot be made or a write or the
// close falls short: a partial file is never imported.
HRESULT WriteTemporaryBytes(const std::string& path, const BYTE* bytes, ULONG size);

// A window coordinate for the import tool: truncated toward zero after clamping to the 32-bit
// range; E_INVALIDARG (and 0) for a value that is not finite.
HRESULT WindowCoordinate(double value, LONG* out);

}  // namespace lorimark
