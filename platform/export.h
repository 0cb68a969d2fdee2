// Symbols that a library or the loadable module hands out; everything else stays hidden.
#pragma once

#define QEL_EXPORT __attribute__((visibility("default")))
