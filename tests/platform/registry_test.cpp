/*
 * Runs the Windows registry calls against a text file in a temporary folder and checks both what
 * the calls return and what the file then holds. The fixture points the registry at that file
 * before each test; SetString and GetString open, use and close a key in one go, so a test can
 * look at results rather than handles. Tests of storage call qel::ReloadRegistry between writing
 * and reading, so that the answer has to come from the file. A test must close each handle it
 * opens, because TearDown expects none to be left.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tempfolder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and NULs as stored, which the byte-for-byte comparisons need. A file
// that cannot be opened gives an empty string, the same as an empty file, so a test that relies on
// the content has to check for that itself.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content. The stream is flushed and closed when it goes out of scope on
// return, so a registry call made next sees the complete text.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// GoogleTest builds a new fixture object for each test, so folder_ and the registry file in it are
// not shared between tests. The registry setting and the open-key count belong to the process,
// which is why TearDown has to look after both.
class RegistryTest : public ::testing::Test {
 protected:
  // The file is only named here, not made: the first successful write of a test creates it. If the
  // folder could not be made, the fatal assertion also keeps the test body from running against
  // some other registry file.
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.Path();
    file_ = dir_ / "registry";
    qel::SetRegistryFile(file_.string());
  }
  // Runs after a failed test body too, so a test that stops at an ASSERT while holding a key
  // reports the open handle here as well.
  void TearDown() override {
    EXPECT_EQ(qel::OpenRegistryKeyCount(), 0u);
    qel::SetRegistryFile("");
  }

  // Creates the key, with missing parents on its path, then sets one REG_SZ value; a null name
  // means the key's default value. The size includes the closing NUL, so "red" is stored as 4
  // bytes. The first call that fails decides the result, and the key is closed whether or not the
  // value could be set.
  static LONG SetString(HKEY root, const char* path, const char* name, const std::string& value) {
    HKEY key = 0;
    LONG rc = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
  }
  // Opens without creating, so a missing key and a missing value both give ERROR_FILE_NOT_FOUND.
  // The value argument is assigned only on success; after a failure it still holds what an earlier
  // call left there. Text is taken up to its first NUL, and data over 256 bytes fails with
  // ERROR_MORE_DATA.
  static LONG GetString(HKEY root, const char* path, const char* name, std::string& value) {
    HKEY key = 0;
    LONG rc = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char buffer[256] = {};
    DWORD size = sizeof buffer, type = 0;
    rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS) value = buffer;
    return rc;
  }

  qel::TempFolder folder_{"qel-registry"};
  fs::path dir_;
  fs::path file_;
};

// Lookups that ignore case cannot show which spelling was stored, so this test enumerates the key
// and the value to read their names back.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Lorimark", "BackgroundColor", "red"), ERROR_SUCCESS);
  std::string v;
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "SOFTWARE\\lorimark", "backgroundcolor", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "red");
  // Writing under another spelling changes the same value, and the first spelling stays.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "software\\LORIMARK", "BACKGROUNDCOLOR", "blue"), ERROR_SUCCESS);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Lorimark");
  // The returned length leaves out the NUL: 8 for "Lorimark", though 9 bytes of the buffer were
  // written.
  EXPECT_EQ(size, 8u);
  // The size goes in as the buffer's capacity and comes out as the name's length, so it has to be
  // set again before each call. Left at 8, it would offer less room than this name and its NUL
  // need.
  size = sizeof name;
  // Nothing at index 1 proves that the upper-case write reused the first key instead of adding a
  // second one.
  EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lorimark", 0, KEY_READ, &key), ERROR_SUCCESS);
  size = sizeof name;
  DWORD type = 0;
  char data[16];
  DWORD dataSize = sizeof data;
  ASSERT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "BackgroundColor");
  EXPECT_STREQ(data, "blue");
  RegCloseKey(key);
  // The roots are apart.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "Software\\Lorimark", "BackgroundColor", v), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EmptyPathSegmentsAreSkipped) {
  // The path holds two doubled backslashes and a trailing one. Each would name an empty key if the
  // path were simply split at every backslash.
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "CLSID\\\\{ABC}\\\\InprocServer32\\", nullptr, "/x.so"), ERROR_SUCCESS);
  std::string v;
  // Reads the same value through a leading, a tripled, a doubled and a trailing separator, none of
  // which matches the spelling used for the write. One path also has the braces' content in lower
  // case.
  for (const char* path :
       {"CLSID\\{ABC}\\InprocServer32", "\\CLSID\\{abc}\\\\\\InprocServer32", "CLSID\\\\{ABC}\\InprocServer32\\\\"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, path, nullptr, v), ERROR_SUCCESS);
    EXPECT_EQ(v, "/x.so");
  }
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "{ABC}");  // one key, not an empty-named one in between
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

// Stores a number, raw bytes and strings under two roots, drops what is in memory, and reads them
// back under other spellings. This covers the path from a value to file text and back.
TEST_F(RegistryTest, ValuesPersistAcrossAReload) {
  HKEY key = 0;
  DWORD disposition = 0;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Q\\Outline", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  // The disposition tells a new key from one that was already there; the file starts out absent,
  // so this one must be new.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  DWORD thickness = 3;
  ASSERT_EQ(RegSetValueExA(key, "Line Thickness", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&thickness), 4),
            ERROR_SUCCESS);
  // Names and bytes that need escaping in the file.
  const BYTE binary[] = {0, 1, 0x7F, 0xFF, '\n', '\t', '\\'};
  // The name holds a tab, a backslash and a line break, and the 7 data bytes include a NUL and a
  // line break. Written without escaping, either could end its line in the file early.
  ASSERT_EQ(RegSetValueExA(key, "odd\tname\\with\nbreaks", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("def"), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Root\\Key", "v", "machine"), ERROR_SUCCESS);

  // From here on the values can only come from the file, so an error in writing or parsing shows
  // up in the queries below.
  qel::ReloadRegistry();

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\q\\outline", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "line thickness", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 3u);
  BYTE back[16];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(key, "ODD\tNAME\\with\nbreaks", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  // Fatal on purpose: comparing the bytes means something only once the length is known to be 7.
  ASSERT_EQ(size, sizeof binary);
  EXPECT_EQ(std::memcmp(back, binary, sizeof binary), 0);
  RegCloseKey(key);
  std::string v;
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Q\\Outline", nullptr, v), ERROR_SUCCESS);
  EXPECT_EQ(v, "def");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "root\\key", "V", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "machine");
  // The file is the only state: no temporary file is left beside it.
  int files = 0;
  // Counts what is in the folder, whatever its name, so a leftover is found without knowing what a
  // temporary file is called.
  for (auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// Pins down the size protocol that callers depend on: ask for the size, allocate, then read. The
// size is in/out, so the test sets it again before each call that passes a buffer.
TEST_F(RegistryTest, QuerySizesFollowThePlatform) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "K", "s", "hello"), ERROR_SUCCESS);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null buffer asks for type and size only and succeeds. "hello" was stored with its NUL, hence
  // 6.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);
  char small[3] = {'x', 'x', 'x'};
  size = sizeof small;
  // With 3 bytes of room for 6, the call reports the size needed and leaves the buffer alone; the
  // 'x' in its first byte is still there. A caller can allocate 6 bytes and try again.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, &type, reinterpret_cast<LPBYTE>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A string stored without its NUL reads back terminated when there is room.
  ASSERT_EQ(RegSetValueExA(key, "raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  char buffer[8];
  // Filling the buffer with 'z' means a NUL after "abc" can only have come from the query. The
  // size still says 3, the bytes stored, so the added NUL is not counted.
  std::memset(buffer, 'z', sizeof buffer);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(key, "raw", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buffer, "abc");
  // Deletion ignores case like lookup does: "RAW" removes "raw", and the second call finds
  // nothing.
  EXPECT_EQ(RegDeleteValueA(key, "RAW"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "raw"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // A closed handle is refused rather than accepted twice, so a second close does not disturb the
  // open-key count.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K\\none", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(0x1234, "K", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

// Four-byte values are read only when they hold exactly four bytes, whatever their type; the
// result stays untouched otherwise.
TEST_F(RegistryTest, DwordsAreReadOnlyFromFourByteValues) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "K", &key), ERROR_SUCCESS);
  // The value has four different bytes, so the raw read below shows their order: lowest first,
  // 0x44 at index 0 and 0x11 at index 3.
  ASSERT_EQ(qel::RegSetDword(key, "d", 0x11223344u), ERROR_SUCCESS);
  BYTE raw[4] = {};
  DWORD type = 0, size = sizeof raw;
  ASSERT_EQ(RegQueryValueExA(key, "d", nullptr, &type, raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(raw[0], 0x44);
  EXPECT_EQ(raw[3], 0x11);
  const BYTE two[2] = {1, 2}, five[5] = {1, 2, 3, 4, 5}, four[4] = {1, 0, 0, 0};
  // RegSetValueExA does not hold a REG_DWORD to four bytes, so values of the wrong length can be
  // stored and the reader has to cope with them.
  ASSERT_EQ(RegSetValueExA(key, "short", 0, REG_DWORD, two, sizeof two), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "long", 0, REG_DWORD, five, sizeof five), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "binary", 0, REG_BINARY, four, sizeof four), ERROR_SUCCESS);
  // The value field is what the caller's variable holds after the call. It starts at 7, so 7 in
  // the table means the call did not touch it; "binary" holds 1, 0, 0, 0 and reads as 1.
  struct Case {
    const char* name;
    LSTATUS rc;
    DWORD value;
  } cases[] = {
      {"d", ERROR_SUCCESS, 0x11223344u}, {"binary", ERROR_SUCCESS, 1},         {"short", ERROR_INVALID_DATA, 7},
      {"long", ERROR_MORE_DATA, 7},      {"missing", ERROR_FILE_NOT_FOUND, 7},
  };
  for (const Case& c : cases) {
    DWORD value = 7;
    // The two wrong lengths give different errors: 2 bytes are ERROR_INVALID_DATA, while 5 bytes
    // do not fit the four-byte result and give ERROR_MORE_DATA.
    EXPECT_EQ(qel::RegQueryDword(key, c.name, &value), c.rc) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  type = 0;
  DWORD value = 0;
  // The optional last argument reports the stored type, so a caller that cares can tell a
  // REG_BINARY from a true REG_DWORD.
  EXPECT_EQ(qel::RegQueryDword(key, "binary", &value, &type), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(qel::RegQueryDword(key, "d", nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

// RegDeleteKeyA removes one key and only if it has no subkeys; RegDeleteTreeA takes everything
// below as well. The test walks one small tree through both.
TEST_F(RegistryTest, DeletingKeysAndTrees) {
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "Product\\{C}\\InprocServer32", nullptr, "m"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "Product\\{C}\\ProgID", nullptr, "A.A.1"), ERROR_SUCCESS);
  HKEY held = 0;
  // Opened before the deletions and kept through them, to see what a handle does once its key is
  // gone.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Product\\{C}\\ProgID", 0, KEY_READ, &held), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Product\\{C}"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Product\\{C}\\InprocServer32"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Product\\{C}\\InprocServer32"), ERROR_FILE_NOT_FOUND);
  // InprocServer32 has gone by now, but ProgID is still below {C}, so a plain delete would be
  // refused again. The tree delete removes ProgID and {C} itself.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "product\\{c}"), ERROR_SUCCESS);
  std::string v;
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "Product\\{C}\\ProgID", nullptr, v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "Product", nullptr, v), ERROR_FILE_NOT_FOUND);  // no default value
  HKEY product = 0;
  // Product lost its only subkey and has no values, yet it stays: deleting a key does not prune
  // its parents.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Product", 0, KEY_READ, &product), ERROR_SUCCESS);
  RegCloseKey(product);
  // A handle to a deleted key fails cleanly.
  DWORD size = 0;
  // ERROR_KEY_DELETED differs from ERROR_FILE_NOT_FOUND, which would mean that the key exists and
  // only the value is missing.
  EXPECT_EQ(RegQueryValueExA(held, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(held, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4), ERROR_KEY_DELETED);
  // A handle to a deleted key still counts as open and has to be closed like the others.
  RegCloseKey(held);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_INVALID_PARAMETER);  // a root stays
  // A tree delete without a subkey clears the key but keeps it.
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "Product\\A", "v", "1"), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Product", 0, KEY_ALL_ACCESS, &product), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(product, nullptr), ERROR_SUCCESS);
  char name[16];
  DWORD n = sizeof name;
  // Enumerating through the same handle shows two things at once: subkey A is gone, and the handle
  // still refers to a live key.
  EXPECT_EQ(RegEnumKeyExA(product, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(product);
}

// For each broken text, reading, creating and deleting must all fail with ERROR_BADDB and the file
// must stay byte for byte as it was. A registry that took a broken file for an empty one would
// lose the user's data at its next write.
TEST_F(RegistryTest, AMalformedFileIsRefusedAndKeptAsItIs) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Keep", "v", "1"), ERROR_SUCCESS);
  // Text the registry wrote itself serves as the base of the cut cases and as the good file
  // restored at the end. The check for emptiness matters because ReadFile also returns an empty
  // string for a missing file.
  const std::string good = ReadFile(file_);
  ASSERT_FALSE(good.empty());

  struct Case {
    const char* what;
    std::string text;
  };
  // Texts built from head and end have a proper header and end line, so the flaw named in the case
  // is what must cause the refusal.
  const std::string head = "REGEDIT4\n\n";
  const std::string end = "; end of registry\n";
  // Cutting 2 characters leaves "; end of registr", which would pass for a comment if the end line
  // were not required in full. "v" and "V" clash because names ignore case. The doubled backslash
  // between A and B is refused here although paths given to the calls may contain one.
  const Case cases[] = {
      {"cut at a line: no end line", good.substr(0, good.rfind("; end"))},
      {"cut inside a line", good.substr(0, good.size() - 2)},
      {"wrong header", "REGEDIT5\n\n" + end},
      {"the old form", "QEL-REGISTRY 1\nEND\t0\n"},
      {"bad hex", head + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:4g\n\n" + end},
      {"hex list ending in a comma", head + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:00,\n\n" + end},
      {"short dword", head + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\n\n" + end},
      {"value before any key", head + "\"v\"=\"x\"\n" + end},
      {"value named twice", head + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n\"V\"=\"2\"\n" + end},
      {"unknown root", head + "[HKEY_SOMEWHERE\\A]\n\n" + end},
      {"empty key name", head + "[HKEY_CURRENT_USER\\A\\\\B]\n\n" + end},
      {"no closing bracket", head + "[HKEY_CURRENT_USER\\A\n\n" + end},
      {"bad escape", head + "[HKEY_CURRENT_USER\\A]\n\"v\\q\"=\"x\"\n" + end},
      {"unclosed quote", head + "[HKEY_CURRENT_USER\\A]\n\"v=\"x\n" + end},
      {"text after the end line", good + "[HKEY_CURRENT_USER\\B]\n"},
      {"binary garbage", std::string("\x89PNG\r\n\x1a\n", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file_, c.text);
    qel::ReloadRegistry();
    std::string v;
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Keep", "v", v), ERROR_BADDB);
    HKEY key = 0;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "New", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_BADDB);
    // The failed create leaves the handle at 0, so there is nothing to close.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_BADDB);
    EXPECT_EQ(ReadFile(file_), c.text);  // nothing overwrote it
  }
  // Once the file is good again, so is the registry.
  WriteFile(file_, good);
  // ReloadRegistry is not called after the good text is written, so the refusal must not stick:
  // the next call has to look at the file again.
  std::string v;
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Keep", "v", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "1");
}

// A write that fails has to leave the old value both in memory and on disk. The registry is moved
// to a subfolder so that its folder can be renamed away while the fixture's own folder stays.
TEST_F(RegistryTest, AFailedWriteChangesNothing) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "old"), ERROR_SUCCESS);
  const std::string before = ReadFile(file_);
  // Make the folder refuse new files: the temporary file cannot be made. Root ignores mode bits,
  // so take the folder away instead and leave a file where the registry was.
  fs::path elsewhere = dir_ / "sub" / "registry";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(file_, elsewhere);
  qel::SetRegistryFile(elsewhere.string());
  std::string v;
  // Confirms that the copy is in use and readable before its folder goes, so the later failure can
  // only come from the rename.
  ASSERT_EQ(GetString(HKEY_CURRENT_USER, "A", "v", v), ERROR_SUCCESS);
  fs::path moved = dir_ / "moved";
  fs::rename(elsewhere.parent_path(), moved);  // the registry's folder is gone
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "new"), ERROR_CANTWRITE);
  fs::rename(moved, elsewhere.parent_path());
  // With the folder back, "old" shows that the rejected value was not kept in memory, and the file
  // comparison that it was not written.
  ASSERT_EQ(GetString(HKEY_CURRENT_USER, "A", "v", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "old");
  EXPECT_EQ(ReadFile(elsewhere), before);
}

// The file is the registry editor's export text, which a person can read and edit.
TEST_F(RegistryTest, TheFileIsRegistryEditorText) {
  // Compares the whole file with a literal text, so a change in order, spacing or escaping fails
  // here, even one the parser would still read correctly.
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Q\\Lorimark", &key), ERROR_SUCCESS);
  const DWORD ten = 10;
  const BYTE blob[] = {0x00, 0x01, 0xFF};
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Default"), 8), ERROR_SUCCESS);
  // Quotes in a name and backslashes in data are both escaped with a backslash in the file. The 7
  // bytes are the six characters of the path and its NUL.
  ASSERT_EQ(RegSetValueExA(key, "Say \"hi\"", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\dir"), 7), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
  // Not plain text with one closing NUL: kept byte for byte as a hex list of its type.
  ASSERT_EQ(RegSetValueExA(key, "Two\nlines", 0, REG_SZ, reinterpret_cast<const BYTE*>("a\nb"), 3), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Empty", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Each key gets its own section, parents included even when they hold no values.
  // HKEY_CLASSES_ROOT comes first although it was written last, while values keep the order in
  // which they were set. 10 is written as 0000000a, and the string without a closing NUL becomes
  // hex(1), 1 being REG_SZ.
  EXPECT_EQ(ReadFile(file_),
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\Empty]\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Q]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Q\\Lorimark]\n"
            "@=\"Default\"\n"
            "\"Say \\\"hi\\\"\"=\"C:\\\\dir\"\n"
            "\"Count\"=dword:0000000a\n"
            "\"Blob\"=hex:00,01,ff\n"
            "\"Two\\nlines\"=hex(1):61,0a,62\n\n"
            "; end of registry\n");

  // Written by hand: Windows line ends, comments, a section without its parents, a long list
  // broken over lines.
  WriteFile(file_,
            "REGEDIT4\r\n\r\n; written by hand\r\n[HKEY_CURRENT_USER\\A\\B]\r\n\"v\"=dword:00000102\r\n"
            "\"h\"=hex(2):25,00,\\\r\n  41,00\r\n\r\n; end of registry\r\n");
  qel::ReloadRegistry();
  // Only A\B has a section in the text, so opening it shows that the missing parent A is supplied
  // on loading.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a\\b", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
  // The digits after dword: are hexadecimal, so 00000102 is 258 and not 102.
  EXPECT_EQ(value, 0x102u);
  BYTE bytes[8] = {};
  size = sizeof bytes;
  EXPECT_EQ(RegQueryValueExA(key, "h", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // The list continues after the backslash at the line end: 25,00 and 41,00 join into 4 bytes.
  // Both strings are built with a length because the data contains NULs.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), std::string("%\0A\0", 4));
  RegCloseKey(key);

  // A long value is written over lines of the editor's width and reads back whole.
  std::vector<BYTE> big(1000);
  // The pattern wraps at 256 (index 37 gives 259, stored as 3) and neighbouring bytes differ, so a
  // line lost or joined wrongly shows in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Big", &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "b", 0, REG_BINARY, big.data(), 1000), ERROR_SUCCESS);
  RegCloseKey(key);
  std::istringstream lines(ReadFile(file_));
  // getline drops the line break, so the limit of 80 is for the visible characters, including the
  // backslash of a continued line.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  qel::ReloadRegistry();
  std::vector<BYTE> back(1000);
  size = 1000;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Big", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "b", nullptr, &type, back.data(), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(back, big);
  // A key name the file could not hold on its line is refused.
  EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "bad\nname", &key), ERROR_INVALID_PARAMETER);
}

// Tests run as root, whom the kernel lets write anything: the registry reads the mode bits.
TEST_F(RegistryTest, AFileItsUserMayNotWriteIsRefusedAndKeepsItsMode) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "old"), ERROR_SUCCESS);
  const std::string before = ReadFile(file_);
  ASSERT_EQ(chmod(file_.c_str(), 0400), 0);
  // The refusal is ERROR_ACCESS_DENIED, not the ERROR_CANTWRITE of a write that was tried and
  // failed.
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(file_), before);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  std::string v;
  // Mode 0400 still allows reading, and "old" shows that the refused change did not stay in
  // memory.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "v", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "old");
  // A file its user may write keeps the permissions it was given.
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  // Replacing a file through a temporary one gives it the new file's mode unless the old mode is
  // carried over; 0640 must survive that.
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "new"), ERROR_SUCCESS);
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write cut short (here by the file-size limit) is never renamed over the stored registry.
TEST_F(RegistryTest, AShortWriteLeavesTheFileAndNoTemporary) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "A", "v", "old"), ERROR_SUCCESS);
  const std::string before = ReadFile(file_);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error that the registry can report.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // Lowers the soft limit only, so that it can be raised again afterwards. The old content plus 64
  // bytes fits, but 64 KiB of data does not, and as hex digits it takes at least twice that space.
  limit.rlim_cur = before.size() + 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  HKEY key = 0;
  const std::vector<BYTE> big(64 * 1024, 0x5A);
  // From here until the limit is restored nothing asserts: an early return would leave the limit
  // and the ignored signal in force for the rest of the process.
  LONG rc = RegCreateKeyA(HKEY_CURRENT_USER, "A", &key);
  if (rc == ERROR_SUCCESS) rc = RegSetValueExA(key, "big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
  // The limit goes back before the signal handler, so there is no moment when a low limit meets
  // the default action.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  if (key) RegCloseKey(key);
  EXPECT_EQ(rc, ERROR_CANTWRITE);
  EXPECT_EQ(ReadFile(file_), before);
  // Drops the state in memory, so the "old" read below comes from the file that survived the short
  // write.
  qel::ReloadRegistry();
  std::string v;
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "v", v), ERROR_SUCCESS);
  EXPECT_EQ(v, "old");
  int files = 0;
  for (auto& entry : fs::directory_iterator(dir_)) files += entry.path() != file_ ? 1 : 0;
  EXPECT_EQ(files, 0);
}

TEST_F(RegistryTest, PathComesFromTheSettingThenTheEnvironment) {
  EXPECT_EQ(qel::RegistryFilePath(), file_.string());
  qel::SetRegistryFile("");
  // The environment belongs to the process, so the test removes the variable again before it ends;
  // otherwise later tests would inherit it.
  setenv("QEL_REGISTRY_FILE", (dir_ / "env-registry").c_str(), 1);
  EXPECT_EQ(qel::RegistryFilePath(), (dir_ / "env-registry").string());
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "E", "v", "x"), ERROR_SUCCESS);
  // Finding the file at the path from the environment shows that writes go there too, and not only
  // that RegistryFilePath reports it.
  EXPECT_TRUE(fs::exists(dir_ / "env-registry"));
  unsetenv("QEL_REGISTRY_FILE");
  qel::SetRegistryFile(file_.string());
}

}  // namespace
