// libFuzzer target: arbitrary bytes as the OutlineVecs blob. What reads must pack and read back alike.
#include "fuzz/outlinekit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return outlinekit::Run(0, data, size); }
