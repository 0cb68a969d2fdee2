// The capture preferences and outline settings in the registry stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "module/preferences.h"
#include "platform/registry.h"
#include "tests/module/moduleloader.h"

namespace {

using lorimark::CapturePreferences;
using lorimark::OutlinePreferences;

// Gives each test a registry file in its own temporary folder, so no value carries over from
// another test.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::SetRegistryFile((folder_.Path() / "registry").string()); }
  void TearDown() override {
    // Counts key handles left open by the code under test as well as by the helpers, while the
    // test's registry file is still set.
    EXPECT_EQ(qel::OpenRegistryKeyCount(), 0u);
    qel::SetRegistryFile("");
  }
  // Creates the key when it is missing and stores the bytes with whatever type and size the caller
  // names, so tests can write malformed values. A failed ASSERT leaves only this helper, not the
  // calling test.
  void Set(const char* key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  void SetDword(const char* key, const char* name, DWORD value) { Set(key, name, REG_DWORD, &value, 4); }
  // True only for a value of exactly four bytes: a longer one fails the query because the buffer
  // holds four, and a shorter one fails the size check. The type is handed back for the caller to
  // judge.
  bool Read(const char* key, const char* name, DWORD* type, DWORD* value) {
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD size = 4;
    LSTATUS s = RegQueryValueExA(h, name, nullptr, type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    return s == ERROR_SUCCESS && size == 4;
  }

  qeltest::ScopedEnv root_{"QEL_REG_ROOT", std::nullopt};
  qel::TempFolder folder_;
};

constexpr char kKey[] = "Software\\Tarrow\\Orlodesk\\4.1\\Lorimark";
constexpr char kOutlineKey[] = "Software\\Tarrow\\Orlodesk\\4.1\\Outline";

TEST_F(PreferencesTest, MissingKeysGiveTheDefaults) {
  CapturePreferences p = lorimark::LoadCapturePreferences();
  EXPECT_EQ(p.backgroundColorMatch, 1);
  EXPECT_EQ(p.backgroundColor, 0xFFFFFFu);
  EXPECT_EQ(p.partData, 1);
  OutlinePreferences o = lorimark::LoadOutlinePreferences();
  EXPECT_EQ(o.featureAngle, 15.0f);
  EXPECT_EQ(o.preserveColors, 1);
  EXPECT_EQ(o.removeHiddenLines, 1);
  EXPECT_EQ(o.planeLines, 0);
  EXPECT_EQ(o.lineThickness, 1);
}

// Only a value of exactly four bytes is taken, whatever its type; a missing one keeps its default.
TEST_F(PreferencesTest, TakesOnlyFourByteValues) {
  // Two zero bytes taken as a value would turn the match setting to 0, so the 1 expected below
  // proves that they were refused.
  const BYTE two[2] = {0, 0};
  // Cut down to four bytes this would read as 16, which differs from both defaults it is tested
  // against, 1 and 0.
  const BYTE eight[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};
  // Read as a little-endian number, FF 00 00 00 is 0x000000FF, although the type is REG_BINARY.
  const BYTE binaryRed[4] = {0xFF, 0, 0, 0};
  Set(kKey, "BackgroundColorMatch", REG_BINARY, two, 2);
  Set(kKey, "GetVerificationPartData", REG_QWORD, eight, 8);
  Set(kKey, "BackgroundColor", REG_BINARY, binaryRed, 4);
  CapturePreferences p = lorimark::LoadCapturePreferences();
  EXPECT_EQ(p.backgroundColorMatch, 1);
  EXPECT_EQ(p.partData, 1);
  EXPECT_EQ(p.backgroundColor, 0xFFu);

  float angle = 30.5f;
  // The angle is stored as the raw bits of the float, not as a converted number: 30.5f is written
  // as 0x41F40000.
  Set(kOutlineKey, "Default Feature Angle", REG_DWORD, &angle, 4);
  SetDword(kOutlineKey, "Preserve Colors", 0);
  SetDword(kOutlineKey, "Line Thickness", 3);
  Set(kOutlineKey, "Plane Lines", REG_BINARY, eight, 8);
  OutlinePreferences o = lorimark::LoadOutlinePreferences();
  EXPECT_EQ(o.featureAngle, 30.5f);
  EXPECT_EQ(o.preserveColors, 0);
  EXPECT_EQ(o.lineThickness, 3);
  EXPECT_EQ(o.planeLines, 0);
  // Never written, though its key now exists: defaults apply value by value, not key by key.
  EXPECT_EQ(o.removeHiddenLines, 1);
}

TEST_F(PreferencesTest, WrittenValuesAreDwordsReadBack) {
  CapturePreferences p;
  p.backgroundColorMatch = 0;
  p.backgroundColor = 0xFF;  // red
  p.partData = 0;
  lorimark::StoreCapturePreferences(p);
  // 7 is none of the stored values, so a read that wrote nothing would show.
  DWORD type = 0, value = 7;
  ASSERT_TRUE(Read(kKey, "BackgroundColor", &type, &value));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0xFFu);
  ASSERT_TRUE(Read(kKey, "BackgroundColorMatch", &type, &value));
  EXPECT_EQ(value, 0u);
  // The reload stands between storing and loading, so the values have to survive it.
  qel::ReloadRegistry();
  CapturePreferences back = lorimark::LoadCapturePreferences();
  EXPECT_EQ(back.backgroundColor, 0xFFu);
  EXPECT_EQ(back.backgroundColorMatch, 0);
  EXPECT_EQ(back.partData, 0);
}

TEST_F(PreferencesTest, RootComesFromTheEnvironment) {
  // The built key has a doubled separator before its last part, while kKey has a single one. The
  // other tests write through kKey and load through this key, so both spellings must reach the
  // same place.
  EXPECT_EQ(lorimark::CapturePreferencesKey(), "Software\\Tarrow\\Orlodesk\\4.1\\\\Lorimark");
  {
    qeltest::ScopedEnv empty("QEL_REG_ROOT", "");
    EXPECT_EQ(lorimark::OutlinePreferencesKey(), "Software\\Tarrow\\Orlodesk\\4.1\\\\Outline");
  }
  qeltest::ScopedEnv root("QEL_REG_ROOT", "Software\\Test");
  // Different colours under the two roots make the loaded value tell which root was read: 0x123456
  // means the one from the environment.
  SetDword("Software\\Test\\Lorimark", "BackgroundColor", 0x123456);
  SetDword(kKey, "BackgroundColor", 0x654321);
  EXPECT_EQ(lorimark::LoadCapturePreferences().backgroundColor, 0x123456u);
  CapturePreferences p;
  p.partData = 0;
  lorimark::StoreCapturePreferences(p);
  DWORD type = 0, value = 9;
  ASSERT_TRUE(Read("Software\\Test\\Lorimark", "GetVerificationPartData", &type, &value));
  EXPECT_EQ(value, 0u);
  ASSERT_TRUE(Read(kKey, "BackgroundColor", &type, &value));
  EXPECT_EQ(value, 0x654321u);  // the default root is left alone
}

}  // namespace
