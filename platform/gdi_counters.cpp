/*
 * Exposes the live counts and sets the switches in the shared GDI state that other calls read,
 * such as the failure counters that bitmap and DC creation count down.
 */
#include "platform/gdi_internal.h"

using namespace qel::win::gdi;

// ---- counters and failure switches ------------------------------------------------------------

namespace qel {

size_t LiveGdiObjectCount() { return TheGdiState().liveObjects; }
size_t LiveDcCount() { return TheGdiState().dcs.size(); }

// A negative count becomes 0, which cancels pending failures.
void FailNextGdiCreations(GdiFailPoint point, int count) {
  (point == GdiFailPoint::Bitmap ? TheGdiState().failBitmaps : TheGdiState().failDcs) = count < 0 ? 0 : count;
}

void SetDefaultPaletteReadable(BOOL readable) {
  GetStockObject(DEFAULT_PALETTE);
  TheGdiState().defaultPaletteReadable = readable != FALSE;
}

void SetPaletteDisplay(BOOL palette) { TheGdiState().paletteDisplay = palette != FALSE; }

}  // namespace qel
