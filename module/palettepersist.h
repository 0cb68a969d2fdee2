// The palette's byte block in the host's session data, stored under the module manager's class
// identifier. LorimarkModuleManager's IPersistMemory face (Load, Save, GetSizeMax) writes and
// reads it, SavePalette and LoadPalette move it to and from the session store
// (module/palettepersist.cpp).
//
// Layout, little-endian, no alignment: the entry count (u32), then per entry the name size the
// entry reported (u32, never read back), the name in UTF-16 with its zero character, the icon
// size (u32, at most 12288) and bytes, the annotation's memory size (u32) and memory form.
#pragma once

#include "platform/wintypes.h"

namespace lorimark {

// The entry name's room, in UTF-16 units with the zero character.
constexpr ULONG kPaletteNameRoom = 1024;
// The largest icon: 64 x 64 pixels of 24 bits.
constexpr ULONG kPaletteIconMax = 12288;

}  // namespace lorimark
