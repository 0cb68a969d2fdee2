/*
 * Checks three building blocks of the platform layer: length-prefixed BSTR strings, GUID text and
 * byte conversion, and the table that maps integer tokens to shared objects. The string test pairs
 * its raw allocations with frees by hand and ends with a handover between an owning wrapper and a
 * raw pointer. The GUID test takes one value through each form and back, with malformed texts in
 * between. The handle test follows tokens from allocation through lookup to close, where kind and
 * type act as guards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bstr.h"
#include "platform/guid.h"
#include "platform/handles.h"

namespace {

TEST(Bstr, LengthsAndTermination) {
  BSTR s = SysAllocString(u"h\u00E9llo");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  EXPECT_EQ(s[5], 0);
  // Five UTF-16 units of two bytes each; the terminating zero is not counted.
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<uint8_t*>(s) - 4, 4);
  EXPECT_EQ(prefix, 10u);  // the byte length sits right before the text
  SysFreeString(s);

  // Embedded NULs count; a null source gives zeroed characters.
  const char16_t withNul[] = {u'a', 0, u'b'};
  s = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[2], u'b');
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  s = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(s[0], 0);
  SysFreeString(s);

  // An odd byte length: the characters round down, the bytes do not.
  s = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  EXPECT_EQ(SysStringLen(s), 1u);
  SysFreeString(s);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // At two bytes per unit this comes to 2^32 bytes, one more than the 32-bit length prefix can
  // express.
  EXPECT_EQ(SysAllocStringLen(u"x", 0x80000000u), nullptr);  // a length that cannot be held

  qel::OwnedBstr owned(qel::BstrFromUtf8("\xE6\x97\xA5"));
  EXPECT_EQ(owned.Length(), 1u);
  EXPECT_EQ(owned.ToUtf8(), "\xE6\x97\xA5");
  BSTR text = owned.Get();
  // Reallocation frees the old string and changes only the local pointer, so the wrapper is left
  // with a stale one. It must be detached, not destroyed as owner, and the new string freed by
  // hand.
  EXPECT_EQ(SysReAllocString(&text, u"longer text"), TRUE);
  EXPECT_EQ(SysStringLen(text), 11u);
  (void)owned.Detach();
  SysFreeString(text);
}

TEST(Guid, TextFormAndByteOrder) {
  constexpr GUID g = MakeGuid("{402568ec-d524-11d1-ad93-0060b0a4acfe}");
  EXPECT_EQ(qel::GuidToString(g), "{402568EC-D524-11D1-AD93-0060B0A4ACFE}");
  char16_t wide[39];
  EXPECT_EQ(StringFromGUID2(g, wide, 39), 39);
  EXPECT_EQ(std::u16string(wide), u"{402568EC-D524-11D1-AD93-0060B0A4ACFE}");
  // The text has 38 characters and needs a 39th place for its zero; with less room the result is
  // 0.
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
  EXPECT_EQ(back, g);
  // In turn: no braces, a digit short, a digit too many, a wrong separator, a non-hex digit and an
  // empty text.
  for (const char16_t* bad : {u"402568EC-D524-11D1-AD93-0060B0A4ACFE", u"{402568EC-D524-11D1-AD93-0060B0A4ACF}",
                              u"{402568EC-D524-11D1-AD93-0060B0A4ACFEX}", u"{402568EC+D524-11D1-AD93-0060B0A4ACFE}",
                              u"{G02568EC-D524-11D1-AD93-0060B0A4ACFE}", u""}) {
    EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING);
  }
  // This parser also takes the form without braces, but not an opening brace without its partner.
  EXPECT_EQ(qel::GuidFromString("402568EC-D524-11D1-AD93-0060B0A4ACFE"), g);
  EXPECT_FALSE(qel::GuidFromString("{402568EC-D524-11D1-AD93-0060B0A4ACFE"));

  uint8_t bytes[16];
  qel::WriteGuidBytes(g, bytes);
  // The first three fields are stored little-endian, so 402568EC becomes EC 68 25 40; the last
  // eight bytes keep their text order.
  const uint8_t expected[16] = {0xEC, 0x68, 0x25, 0x40, 0x24, 0xD5, 0xD1, 0x11,
                                0xAD, 0x93, 0x00, 0x60, 0xB0, 0xA4, 0xAC, 0xFE};
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
  EXPECT_EQ(qel::ReadGuidBytes(expected), g);
  EXPECT_TRUE(GUID_NULL < g);
  EXPECT_NE(g, GUID_NULL);
}

struct Thing {
  int value;
};
// Has the same layout as Thing, so a refused lookup shows that the type itself is compared.
struct OtherThing {
  int value;
};

TEST(HandleTable, ZeroIsNeverValidAndClosedTokensAreNotReused) {
  EXPECT_FALSE(qel::LookupHandle<Thing>(0, qel::HandleKind::Window));
  EXPECT_FALSE(qel::CloseHandleToken(0, qel::HandleKind::Window));
  EXPECT_EQ(qel::AllocHandle<Thing>(qel::HandleKind::Window, nullptr), 0u);

  uint32_t a = qel::AllocHandle(qel::HandleKind::Window, std::make_shared<Thing>(Thing{1}));
  ASSERT_NE(a, 0u);
  EXPECT_LT(a, qel::kHandleTokenLimit);
  EXPECT_EQ(qel::LookupHandle<Thing>(a, qel::HandleKind::Window)->value, 1);
  // The kind and the type must both match.
  EXPECT_FALSE(qel::LookupHandle<Thing>(a, qel::HandleKind::Menu));
  EXPECT_FALSE(qel::LookupHandle<OtherThing>(a, qel::HandleKind::Window));
  EXPECT_FALSE(qel::CloseHandleToken(a, qel::HandleKind::Menu));

  EXPECT_TRUE(qel::CloseHandleToken(a, qel::HandleKind::Window));
  EXPECT_FALSE(qel::CloseHandleToken(a, qel::HandleKind::Window));
  EXPECT_FALSE(qel::LookupHandle<Thing>(a, qel::HandleKind::Window));
  for (int i = 0; i < 100; ++i) {
    uint32_t b = qel::AllocHandle(qel::HandleKind::Window, std::make_shared<Thing>(Thing{i}));
    // Tokens keep growing after a close, so an old token cannot come to mean a newer object.
    EXPECT_GT(b, a);
    EXPECT_TRUE(qel::CloseHandleToken(b, qel::HandleKind::Window));
  }
  EXPECT_FALSE(qel::IsHandleOfKind(a, qel::HandleKind::Window));

  // The object lives while a looked-up reference does, even past the close.
  uint32_t c = qel::AllocHandle(qel::HandleKind::Menu, std::make_shared<Thing>(Thing{9}));
  auto held = qel::LookupHandle<Thing>(c, qel::HandleKind::Menu);
  EXPECT_TRUE(qel::CloseHandleToken(c, qel::HandleKind::Menu));
  EXPECT_EQ(held->value, 9);
}

}  // namespace
