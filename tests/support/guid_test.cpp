#include "support/guid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr GUID kInsetImageAct = MakeGuid("{D01089F4-864C-11D2-A229-00105A1B06C1}");

TEST(Guid, StandardAndBase32Forms) {
  CGuid g(kInsetImageAct);
  EXPECT_EQ(g.GetGuid(), kInsetImageAct);
  EXPECT_EQ(g.GetString(0).str(), "{D01089F4-864C-11D2-A229-00105A1B06C1}");
  // RFC 4648 base 32 of the persisted bytes F4 89 10 D0 4C 86 D2 11 A2 29 00 10 5A 1B 06 C1.
  EXPECT_EQ(g.GetBase32String().str(), "6SERBUCMQ3JBDIRJAAIFUGYGYE");
  EXPECT_NE(g.GetString(0).str(), g.GetString(1).str());
  // Compares addresses, not texts: index 1 and index 7 must both give the same string object as
  // GetBase32String.
  EXPECT_EQ(&g.GetString(1), &g.GetBase32String());
  EXPECT_EQ(&g.GetString(7), &g.GetBase32String());

  CGuid null;
  EXPECT_EQ(null.GetGuid(), GUID_NULL);
  EXPECT_EQ(null.GetString(0).str(), "{00000000-0000-0000-0000-000000000000}");
  // 16 bytes are 128 bits, and at five bits per character that takes 26 characters. Five zero bits
  // are written as 'A'.
  EXPECT_EQ(null.GetBase32String().str(), std::string(26, 'A'));
}

TEST(Guid, Base32AgreesWithPython) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const char* texts[] = {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{402568EC-D524-11D1-AD93-0060B0A4ACFE}",
                         "{01234567-89AB-CDEF-0123-456789ABCDEF}"};
  for (const char* text : texts) {
    // bytes_le puts the first three fields in little-endian order, as in the persisted bytes. The
    // '=' padding is stripped because our form has none.
    std::string command = std::string("/usr/bin/python3 -c \"import base64,uuid; print(base64.b32encode(uuid.UUID('") +
                          text + "').bytes_le).decode().rstrip('='))\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char out[64] = {};
    ASSERT_NE(std::fgets(out, sizeof out, pipe), nullptr);
    pclose(pipe);
    std::string expected(out);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    EXPECT_EQ(CGuid(MakeGuid(text)).GetBase32String().str(), expected) << text;
  }
}

}  // namespace
