// Symbols that a library or the loadable module hands out; everything else stays hidden.
#pragma once

#define QEL_EXPORT __attribute__((visibility("default")))
// An inline member that every library and module including its header hands out itself (as
// the helper library's inline members are exported by the modules built against it): emitted
// in each of them even when none calls it, and visible.
#define QEL_EXPORT_INLINE __attribute__((visibility("default"), used))
