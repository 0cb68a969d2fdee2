// Helpers of the inset placements (module/insets/placement.cpp), shared with the outline
// placement.
#pragma once

#include <string>

#include "platform/comptr.h"
#include "platform/wintypes.h"
#include "resources/typelib/all.h"

namespace lorimark {

// Writes the bytes as a temporary file the way the capture writes its files (owner-only, no
// link followed, regular files only). E_FAIL when the file cannot be made or a write or the
// close falls short: a partial file is never imported.
HRESULT WriteTemporaryBytes(const std::string& path, const BYTE* bytes, ULONG size);

// A window coordinate for the import tool: truncated toward zero after clamping to the 32-bit
// range; E_INVALIDARG (and 0) for a value that is not finite.
HRESULT WindowCoordinate(double value, LONG* out);

// The markup editor's image import tool with its two faces.
HRESULT InsetImportTool(IMarkupEditor* editor, qel::ComPtr<IMarkupTool>& markupTool,
                        qel::ComPtr<IImageImportTool>& importTool);

// The handles of the entity the tool's last import made, its "GRepMetaDataAttr" set and its
// attribute face (each handed out as soon as it is known; ppAttribute may be null).
HRESULT CreatedInsetHandles(IImageImportTool* tool, ULONG* pInsetEntity, ULONG* pAttrSet, IGRepAttribute** ppAttribute);

}  // namespace lorimark
