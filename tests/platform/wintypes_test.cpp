/*
 * Checks the sizes, result-code tests and GUID parsing of the Windows-style types in the platform
 * header.
 */
#include "platform/wintypes.h"

#include <gtest/gtest.h>

TEST(WinTypes, WidthsMatchThirtyTwoBitWindows) {
  static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4);
  static_assert(sizeof(HRESULT) == 4 && sizeof(HWND) == 4 && sizeof(WCHAR) == 2);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
}

TEST(WinTypes, GuidFromTextUsesStandardLayout) {
  constexpr GUID g = MakeGuid("{D01089F4-864C-11D2-A229-00105A1B06C1}");
  const uint8_t expected[16] = {0xF4, 0x89, 0x10, 0xD0, 0x4C, 0x86, 0xD2, 0x11,
                                0xA2, 0x29, 0x00, 0x10, 0x5A, 0x1B, 0x06, 0xC1};
  // Data1 D01089F4 is held as F4 89 10 D0 on a little-endian machine, while the last eight bytes
  // keep the text's order.
  EXPECT_EQ(std::memcmp(&g, expected, 16), 0);
  EXPECT_EQ(MakeGuid("D01089F4-864C-11D2-A229-00105A1B06C1"), g);
}
