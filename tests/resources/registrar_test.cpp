// The registry-script registrar on its own, against the registry stand-in in a temporary file.
#include "platform/registrar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "platform/resource.h"
#include "platform/tempfolder.h"

namespace {

namespace fs = std::filesystem;

class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.Path();
    qel::SetRegistryFile((dir_ / "registry").string());
    qel::ReloadRegistry();
  }
  void TearDown() override {
    EXPECT_EQ(qel::OpenRegistryKeyCount(), 0u);
    qel::SetRegistryFile("");
    qel::ReloadRegistry();
  }

  static bool KeyExists(HKEY root, const char* path) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // The string value (null name: the default value), or nothing.
  static std::optional<std::string> String(HKEY root, const char* path, const char* name = nullptr) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    char buffer[1024] = {};
    DWORD size = sizeof(buffer) - 1, type = 0;
    LONG e = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(buffer);
  }
  static std::optional<DWORD> Dword(HKEY root, const char* path, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    BYTE b[4] = {};
    DWORD size = 4, type = 0;
    LONG e = RegQueryValueExA(key, name, nullptr, &type, b, &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_DWORD || size != 4) return std::nullopt;
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
  }
  static void Write(HKEY root, const char* path, const char* name, const char* value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::string RegistryBytes() const {
    std::ifstream in(dir_ / "registry", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  qel::TempFolder folder_{"qel-registrar"};
  fs::path dir_;
};

// A class registration in the shape the module's scripts use.
constexpr char kClassScript[] = R"(HKCR
{
	Widget.Widget.1 = s 'Widget Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove '%PRODUCT%'
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Widget Class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
				val Flags = d 0x1F
				val Count = d 42
			}
			ForceRemove 'Programmable'
		}
	}
	NoRemove 'Shared Key'
	{
		val Note = s 'kept'
		Owned
	}
}
)";

TEST_F(RegistrarTest, RegisterWritesKeysStringAndDwordValuesWithReplacements) {
  CRegObject reg;
  ASSERT_EQ(reg.AddReplacement("PRODUCT", "Prod Key"), S_OK);
  // The replacement lands inside a quoted text of the script, so a quote in the path has to be
  // doubled. The check on InprocServer32 below expects a single one: /opt/it's/Lorimark.so.
  ASSERT_EQ(reg.AddReplacement(u"module", u"/opt/it''s/Lorimark.so"), S_OK);  // names ignore case
  ASSERT_EQ(reg.StringRegister(kClassScript), S_OK);

  // A value written directly after a key name becomes the default value of that key, which String
  // reads when it gets no name.
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Widget.Widget.1"), "Widget Class");
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Widget.Widget.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
  const char* cls = "Prod Key\\{11111111-2222-3333-4444-555555555555}";
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, cls), "Widget Class");
  std::string server = std::string(cls) + "\\InprocServer32";
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, server.c_str()), "/opt/it's/Lorimark.so");
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, server.c_str(), "ThreadingModel"), "Apartment");
  // The script writes one number in hexadecimal and one in decimal, and both must end up as
  // four-byte REG_DWORD values.
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, server.c_str(), "Flags"), 0x1Fu);
  EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, server.c_str(), "Count"), 42u);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (std::string(cls) + "\\Programmable").c_str()));
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Shared Key", "Note"), "kept");
}

TEST_F(RegistrarTest, ForceRemoveDropsStaleContentBeforeWriting) {
  const char* cls = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  // With PRODUCT replaced by CLSID, the script's ForceRemove key is this very key. One old subkey
  // and one old named value are planted, since both kinds of content have to go.
  Write(HKEY_CLASSES_ROOT, (std::string(cls) + "\\Stale").c_str(), nullptr, "old");
  Write(HKEY_CLASSES_ROOT, cls, "StaleValue", "old");
  CRegObject reg;
  reg.AddReplacement("PRODUCT", "CLSID");
  reg.AddReplacement("MODULE", "/m.so");
  ASSERT_EQ(reg.StringRegister(kClassScript), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, (std::string(cls) + "\\Stale").c_str()));
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, cls, "StaleValue"), std::nullopt);
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, cls), "Widget Class");
}

TEST_F(RegistrarTest, UnregisterKeepsNoRemoveKeysAndKeysOthersStillUse) {
  // A neighbour below the same NoRemove key. It has to survive when the script's own class is
  // taken away.
  Write(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}", nullptr, "Other Class");
  CRegObject reg;
  reg.AddReplacement("PRODUCT", "CLSID");
  reg.AddReplacement("MODULE", "/m.so");
  ASSERT_EQ(reg.StringRegister(kClassScript), S_OK);
  // Someone else hangs a key below one of ours: ours must not take it along.
  Write(HKEY_CLASSES_ROOT, "Widget.Widget.1\\Foreign", nullptr, "theirs");

  ASSERT_EQ(reg.StringUnregister(kClassScript), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"));
  // Widget.Widget.1 carries no flag. Its own subkey CLSID goes, but the key itself has to stay as
  // long as Foreign hangs below it.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Widget.Widget.1\\CLSID"));
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Widget.Widget.1\\Foreign"), "theirs");
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}"), "Other Class");
  // NoRemove: the key and its values stay, its ordinary subkeys go.
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Shared Key", "Note"), "kept");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Shared Key\\Owned"));

  // Unregistering what is not there is no failure.
  EXPECT_EQ(reg.StringUnregister(kClassScript), S_OK);
}

TEST_F(RegistrarTest, ForceRemoveKeyGoesWithForeignSubkeysOnUnregister) {
  CRegObject reg;
  reg.AddReplacement("PRODUCT", "CLSID");
  reg.AddReplacement("MODULE", "/m.so");
  ASSERT_EQ(reg.StringRegister(kClassScript), S_OK);
  // Unlike the unflagged key in the test before, a ForceRemove key is deleted with everything
  // below it, even a subkey the script never names. Its parent CLSID stays because it is marked
  // NoRemove.
  Write(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Extra", nullptr, "x");
  ASSERT_EQ(reg.StringUnregister(kClassScript), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
}

TEST_F(RegistrarTest, PercentSignsAndCurrentUserRoot) {
  CRegObject reg;
  // A doubled percent sign stands for one, so '100%%' is stored as 100% and is not taken for the
  // start of a replacement. The script also shows that line breaks are not needed and that a
  // quoted key name may hold a space.
  ASSERT_EQ(reg.StringRegister("HKEY_CURRENT_USER { 'Soft ware' { val Rate = s '100%%' } }"), S_OK);
  EXPECT_EQ(String(HKEY_CURRENT_USER, "Soft ware", "Rate"), "100%");
  EXPECT_EQ(reg.StringRegister("HKCU { Later = s 'x' }"), S_OK);
  EXPECT_EQ(reg.ClearReplacements(), S_OK);
}

// Each of these must fail as a whole and leave the registry exactly as it was.
TEST_F(RegistrarTest, MalformedScriptFailsWithoutWriting) {
  Write(HKEY_CLASSES_ROOT, "Before", nullptr, "unchanged");
  const std::string before = RegistryBytes();
  const char* const kBad[] = {
      "HKCR { A = s 'x' ",                     // block never closed
      "HKCR { A = s 'unterminated }",          // text never closed
      "HKLX { A = s 'x' }",                    // unknown root
      "HKCR A = s 'x'",                        // no block after the root
      "HKCR { A = b '00' }",                   // value type not supported
      "HKCR { A = s bare }",                   // string value without quotes
      "HKCR { A = d 0x1FFFFFFFF }",            // number does not fit 32 bits
      "HKCR { A = d 12z }",                    // not a number
      "HKCR { A = }",                          // '=' without a value
      "HKCR { val = s 'x' }",                  // named value without a name
      "HKCR { NoRemove }",                     // flag without a key
      "HKCR { A { B = s 'x' } } }",            // stray closing brace
      "HKCR { A = s '%UNKNOWN%' }",            // replacement nobody gave
      "HKCR { A = s '50% off' }",              // lone percent sign
      "HKCR { Good = s 'x' } HKCR { Bad = }",  // the second half is bad: the first is not run
  };
  for (const char* script : kBad) {
    CRegObject reg;
    EXPECT_EQ(reg.StringRegister(script), E_FAIL) << script;
    EXPECT_EQ(reg.StringUnregister(script), E_FAIL) << script;
  }
  EXPECT_EQ(RegistryBytes(), before);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Good"));
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "Before"), "unchanged");

  CRegObject reg;
  EXPECT_EQ(reg.StringRegister(static_cast<const char*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(reg.AddReplacement("", "x"), E_INVALIDARG);
}

TEST_F(RegistrarTest, DeeplyNestedScriptIsRefusedNotOverflowed) {
  std::string script = "HKCR {";
  // One hundred thousand blocks are opened and none is closed. The missing braces would be an
  // error in any case, so the point is that the call returns at all and does not use up the stack
  // on the way down.
  for (int i = 0; i < 100000; ++i) script += " K {";
  CRegObject reg;
  EXPECT_EQ(reg.StringRegister(script.c_str()), E_FAIL);
}

TEST_F(RegistrarTest, ScriptResourceOfAHandle) {
  static const ScriptResource kScripts[] = {
      {301, "REGISTRY", "HKCR { FromResource = s 'yes' }"},
  };
  static const ResourceTable kTable = {kResourceTableMagic,
                                       kResourceTableVersion,
                                       nullptr,
                                       0,
                                       nullptr,
                                       0,
                                       nullptr,
                                       0,
                                       nullptr,
                                       0,
                                       kScripts,
                                       1,
                                       nullptr,
                                       0};
  const HINSTANCE instance = 0x7A000001;
  ASSERT_TRUE(RegisterResourceTable(instance, &kTable));
  CRegObject reg;
  EXPECT_EQ(reg.ResourceRegister(instance, 301, "registry"), S_OK);
  EXPECT_EQ(String(HKEY_CLASSES_ROOT, "FromResource"), "yes");
  EXPECT_EQ(reg.ResourceRegister(instance, 302, "REGISTRY"), E_FAIL);
  EXPECT_EQ(reg.ResourceRegister(instance, 301, "TYPELIB"), E_FAIL);
  EXPECT_EQ(reg.ResourceUnregister(instance, 301, "REGISTRY"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "FromResource"));
  RevokeResourceTable(instance);
}

}  // namespace
