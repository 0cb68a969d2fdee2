// Registration through the built module's exports, against the registry stand-in in a
// temporary file: the keys of the four classes, where the product key comes from, and what
// unregistration leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "resources/typelib/identifiers.h"
#include "support/qelcom.h"
#include "tests/module/moduleloader.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ModuleLoader;
using qeltest::ScopedEnv;

// One class with what the tests expect of it. The name yields both program ids and the title, the
// id is compared with the registry letter by letter, so its case counts, and classId is compared
// with the recorded registration calls.
struct ClassRow {
  const char* name;
  const char* id;  // as the script writes it
  CLSID classId;
};
// The order is part of the checks: row 0 is the one expected to have "Programmable" and the
// category, row 1 the one expected to lack "Programmable", and the recorded calls are compared
// with the rows by index.
const ClassRow kClasses[] = {
    {"LorimarkModuleManager", "{402568EC-D524-11D1-AD93-0060B0A4ACFE}", CLSID_LorimarkModuleManager},
    {"AnnObj", "{949CC4B4-78DA-11D2-A225-00105A1B06C1}", CLSID_AnnObj},
    {"KGTAnnObj", "{679F3CE0-F7F7-11d2-A246-00105A1B06C1}", CLSID_KGTAnnObj},
    {"InsetImageAct", "{D01089F4-864C-11D2-A229-00105A1B06C1}", CLSID_InsetImageAct},
};
constexpr char kCategory[] = "{d32d6794-0e6e-11d1-8866-006097d423fb}";

class FrameRegistration : public ::testing::Test {
 protected:
  // An empty temporary folder stops the test here, since the file name would otherwise become a
  // plain "registry" in the current folder. The file is chosen before the reload.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    qel::SetRegistryFile((temp_.Path() / "registry").string());
    qel::ReloadRegistry();
    qel::ClearClassRegistrations();
  }
  // Runs before temp_ is destroyed, so the registry is switched away while its folder still
  // exists. The settings belong to the process and would otherwise carry over into the next test.
  void TearDown() override {
    qel::SetRegistryFile("");
    qel::ReloadRegistry();
    qel::ClearClassRegistrations();
  }

  // Any failure to open counts as absent, so the result does not tell a missing key from one that
  // cannot be read.
  static bool KeyExists(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  // Reads a string value, or the key's default value when name is null. A missing key, a missing
  // value and a value of another type all give nullopt, which equals no expected string, not even
  // an empty one.
  static std::optional<std::string> String(const std::string& path, const char* name = nullptr) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::vector<char> buffer(8192, '\0');
    // One byte less than the buffer is offered, so the last of the 8192 zeros stays in place and
    // the text built from buffer.data() always ends.
    DWORD size = static_cast<DWORD>(buffer.size() - 1), type = 0;
    LONG e = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(buffer.data());
  }

  // Every key and value of the four classes under the product key.
  void ExpectRegistered(const std::string& product, const std::string& modulePath) {
    for (const ClassRow& c : kClasses) {
      SCOPED_TRACE(c.name);
      // For AnnObj this gives "AnnObj.AnnObj", the version-independent id; the versioned one is
      // "AnnObj.AnnObj.1", and the two keys refer to each other through CurVer and the class key.
      const std::string progId = std::string(c.name) + "." + c.name;
      const std::string title = std::string(c.name) + " Class";
      EXPECT_EQ(String(progId + ".1"), title);
      EXPECT_EQ(String(progId + ".1\\CLSID"), c.id);
      EXPECT_EQ(String(progId), title);
      EXPECT_EQ(String(progId + "\\CurVer"), progId + ".1");
      const std::string cls = product + "\\" + c.id;
      EXPECT_EQ(String(cls), title);
      EXPECT_EQ(String(cls + "\\ProgID"), progId + ".1");
      EXPECT_EQ(String(cls + "\\VersionIndependentProgID"), progId);
      EXPECT_EQ(String(cls + "\\InprocServer32"), modulePath);
      EXPECT_EQ(String(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    }
    const std::string manager = product + "\\" + kClasses[0].id;
    EXPECT_TRUE(KeyExists(manager + "\\Programmable"));
    EXPECT_TRUE(KeyExists(manager + "\\Implemented Categories\\" + kCategory));
    EXPECT_EQ(String(std::string("Component Categories\\") + kCategory, "409"), "QEL Secondary Object");
    // AnnObj stands for the classes without this key, which shows that the manager's extra keys do
    // not come from something common to all four.
    EXPECT_FALSE(KeyExists(product + "\\" + kClasses[1].id + "\\Programmable"));
  }

  // The class keys and both program ids must be gone, while the product key and the component
  // category stay. The product key may hold other classes, as "CLSID" does.
  void ExpectUnregistered(const std::string& product) {
    for (const ClassRow& c : kClasses) {
      SCOPED_TRACE(c.name);
      const std::string progId = std::string(c.name) + "." + c.name;
      EXPECT_FALSE(KeyExists(progId + ".1"));
      EXPECT_FALSE(KeyExists(progId));
      EXPECT_FALSE(KeyExists(product + "\\" + c.id));
    }
    EXPECT_TRUE(KeyExists(product));
    EXPECT_EQ(String(std::string("Component Categories\\") + kCategory, "409"), "QEL Secondary Object");
  }

  // A copy of the module in a folder of its own, so that a DLLPROD.TXT can sit beside it.
  std::string CopyModule(const std::string& folderName) {
    fs::path folder = temp_.Path() / folderName;
    fs::create_directories(folder);
    fs::path copy = folder / "Lorimark.so";
    fs::copy_file(qeltest::BuiltModulePath(), copy, fs::copy_options::overwrite_existing);
    // The tests load the module by this same string and then expect it unchanged in
    // InprocServer32.
    return copy.string();
  }

  qel::TempFolder temp_;
};

TEST_F(FrameRegistration, RegistersUnderTheDeveloperProductKeyAndUnregistersKeepingIt) {
  // Set before the module is loaded and, being declared first, put back only after it is unloaded.
  ScopedEnv product("QEL_DEVELOPER_ENV", "QEL Dev Classes");
  ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  ASSERT_EQ(module.registerServer(), S_OK);
  ExpectRegistered("QEL Dev Classes", module.Path());
  // With a product key given, the class must not appear in the usual place as well.
  EXPECT_FALSE(KeyExists(std::string("CLSID\\") + kClasses[1].id));

  // First every class is unregistered with the component-creation library, then registered.
  std::vector<qel::ClassRegistration> calls = qel::ClassRegistrations();
  // An assertion that ends the test, because the loop reads up to index 7. With i = 1, calls[1]
  // must be the removal of AnnObj and calls[5] its registration.
  ASSERT_EQ(calls.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(calls[i].registered);
    EXPECT_TRUE(calls[i + 4].registered);
    EXPECT_EQ(calls[i].classId, kClasses[i].classId);
    EXPECT_EQ(calls[i + 4].classId, kClasses[i].classId);
    EXPECT_EQ(calls[i + 4].module, module.Handle());
  }

  // Registering again rewrites the class keys, dropping what was left in them.
  HKEY stale = 0;
  ASSERT_EQ(
      RegCreateKeyA(HKEY_CLASSES_ROOT, (std::string("QEL Dev Classes\\") + kClasses[1].id + "\\Stale").c_str(), &stale),
      ERROR_SUCCESS);
  RegCloseKey(stale);
  ASSERT_EQ(module.registerServer(), S_OK);
  EXPECT_FALSE(KeyExists(std::string("QEL Dev Classes\\") + kClasses[1].id + "\\Stale"));

  // Empties the record of both registrations, so that the four calls counted below come from
  // unregistration alone.
  qel::ClearClassRegistrations();
  EXPECT_EQ(module.unregisterServer(), S_OK);
  ExpectUnregistered("QEL Dev Classes");
  EXPECT_EQ(qel::ClassRegistrations().size(), 4u);
  EXPECT_EQ(module.unregisterServer(), S_OK);  // nothing left to remove is no failure
}

TEST_F(FrameRegistration, ProductKeyFromDllprodBesideTheModuleOrTheStandardPlace) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> dllprod;  // file contents; nullopt: no file
    const char* key;
  };
  const Case kCases[] = {
      {"first line", std::nullopt, std::string("Product\nSecond line\n"), "Product"},
      {"windows line end", std::nullopt, std::string("Product\r\n"), "Product"},
      {"no line end", std::nullopt, std::string("Plain"), "Plain"},
      {"empty file", std::nullopt, std::string(""), "CLSID"},
      {"empty first line", std::nullopt, std::string("\nProduct\n"), "CLSID"},
      {"no file", std::nullopt, std::nullopt, "CLSID"},
      {"environment wins", std::string("FromEnv"), std::string("Product\n"), "FromEnv"},
      {"empty environment", std::string(""), std::nullopt, "CLSID"},
      {"quote in the key", std::string("It's Ours"), std::nullopt, "It's Ours"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A case without a value unsets the variable, so a setting in the surrounding environment
    // cannot win over DLLPROD.TXT.
    ScopedEnv env("QEL_DEVELOPER_ENV", c.env);
    // A folder for each case keeps one case's DLLPROD.TXT from being found by the next, which
    // matters most for "no file".
    std::string path = CopyModule("case" + std::to_string(n++));
    // The stream is a temporary that closes at the end of this statement, so the contents are on
    // disk before the module is loaded. Binary mode keeps the line ends as the table gives them.
    if (c.dllprod) std::ofstream(fs::path(path).parent_path() / "DLLPROD.TXT", std::ios::binary) << *c.dllprod;
    ModuleLoader module(path);
    ASSERT_TRUE(module.Ok());
    ASSERT_EQ(module.registerServer(), S_OK);
    ExpectRegistered(c.key, path);
    EXPECT_EQ(module.unregisterServer(), S_OK);
    ExpectUnregistered(c.key);
  }
}

TEST_F(FrameRegistration, ModulePathWithAQuoteIsWrittenWhole) {
  ScopedEnv env("QEL_DEVELOPER_ENV", std::nullopt);
  // The apostrophe is in the folder name and so in the path written to InprocServer32, which must
  // come back uncut and unchanged.
  std::string path = CopyModule("it's here");
  ModuleLoader module(path);
  ASSERT_TRUE(module.Ok());
  ASSERT_EQ(module.registerServer(), S_OK);
  ExpectRegistered("CLSID", path);
}

TEST_F(FrameRegistration, OverlongProductKeyFromTheEnvironmentFailsWithoutRegisteringUnderACutKey) {
  // Key names are made of segments of at most 255 characters, so long keys are paths.
  const std::string seg(255, 'K');
  // Four segments of 255 and three separators: 1020 + 3 = 1023.
  const std::string key1023 = seg + "\\" + seg + "\\" + seg + "\\" + seg;
  // Three full segments with their separators make 768, then 254, a separator and one letter: 768
  // + 254 + 1 + 1 = 1024, one more than fits. Its first 1023 characters end in the separator.
  const std::string longKey = seg + "\\" + seg + "\\" + seg + "\\" + seg.substr(1) + "\\K";
  ASSERT_EQ(key1023.size(), 1023u);
  ASSERT_EQ(longKey.size(), 1024u);
  {
    ScopedEnv env("QEL_DEVELOPER_ENV", longKey);
    ModuleLoader module(CopyModule("long"));
    ASSERT_TRUE(module.Ok());
    qel::ClearClassRegistrations();
    EXPECT_EQ(module.registerServer(), E_INVALIDARG);
    EXPECT_FALSE(KeyExists(longKey.substr(0, 1023)));
    EXPECT_FALSE(KeyExists(longKey));
    EXPECT_FALSE(KeyExists("AnnObj.AnnObj.1"));  // the scripts did not run at all
    // Still registered with the component-creation library, as after any failed script.
    EXPECT_EQ(qel::ClassRegistrations().size(), 8u);
    // The overlong value is still set here, yet unregistering reports success where registering
    // did not.
    EXPECT_EQ(module.unregisterServer(), S_OK);
  }
  // Exactly 1023 characters is still a key.
  ScopedEnv env("QEL_DEVELOPER_ENV", key1023);
  // The built module itself is used this time; the block above has already unloaded its copy and
  // put the variable back.
  ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  EXPECT_EQ(module.registerServer(), S_OK);
  EXPECT_TRUE(KeyExists(key1023 + "\\" + kClasses[0].id));
}

// The file's first line is read into the key's 1023 characters: what is longer is cut there.
TEST_F(FrameRegistration, OverlongFirstLineOfDllprodIsCutToTheKeyBuffer) {
  const std::string seg(255, 'K');
  const std::string key1023 = seg + "\\" + seg + "\\" + seg + "\\" + seg;
  ScopedEnv env("QEL_DEVELOPER_ENV", std::nullopt);
  // Unlike the environment value, an overlong line is no failure. The three endings are text
  // before a line end, a very long line without one, and a line end that starts exactly after
  // character 1023, where nothing of the key is lost.
  for (const std::string& rest : {std::string("EXTRA\n"), std::string(100000, 'X'), std::string("\r\n")}) {
    SCOPED_TRACE(rest.size());
    // The lengths 6, 100000 and 2 differ, so each round gets a folder of its own.
    const std::string path = CopyModule("cut" + std::to_string(rest.size()));
    std::ofstream(fs::path(path).parent_path() / "DLLPROD.TXT", std::ios::binary) << key1023 << rest;
    ModuleLoader module(path);
    ASSERT_TRUE(module.Ok());
    ASSERT_EQ(module.registerServer(), S_OK);
    ExpectRegistered(key1023, path);
    EXPECT_EQ(module.unregisterServer(), S_OK);
  }
}

}  // namespace
