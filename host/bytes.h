// The host's persisted forms use the platform's little-endian toolkit.
#pragma once

#include "platform/byteform.h"

namespace vhost {
using qel::ByteCursor;
using qel::PutDouble;
using qel::PutU16;
using qel::PutU32;
}  // namespace vhost
