// One search criterion on the "GRepMetaDataAttr" attribute of insets: a key and the exact
// value it must have. The value block is not owned: a copy shares its source's pointer and
// whoever allocated the block frees it.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "support/qelstring.h"

struct InsetAttrSpec {
  CQELString group;  // left empty by the module
  CQELString key;    // "ClassId", "KGT_OutlinePresent", ...
  int32_t cbValue = 0;
  BYTE* pValue = nullptr;
};
