// viewerhost against the built module under each source of the product key: the module
// registers its classes under the key, and its capture creates them from there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script.h"
#include "platform/tempfolder.h"
#include "tests/host/hosttest.h"

namespace {

namespace fs = std::filesystem;

using hosttest::ReadText;

#ifdef QEL_VIEWERHOST
TEST(ViewerHostProductKey, CaptureFindsTheClassesUnderTheKeyTheyWereRegisteredUnder) {
  struct Case {
    const char* source;
    const char* environment;  // QEL_DEVELOPER_ENV, or null
    const char* dllprod;      // DLLPROD.TXT beside the module, or null
    const char* key;
  };
  const Case cases[] = {
      {"environment", "Dev", nullptr, "Dev"},
      {"DLLPROD.TXT", nullptr, "Prod\r\n", "Prod"},
      {"default", nullptr, nullptr, "CLSID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    qel::TempFolder scratch("qel-productkey");
    ASSERT_TRUE(scratch.Made());
    const fs::path folder = scratch.Path();
    // A copy of the module in a folder of its own, so that its DLLPROD.TXT is the one read.
    const fs::path module = folder / "Lorimark.so";
    fs::copy_file(vhost::DefaultModulePath(), module);
    if (c.dllprod) std::ofstream(folder / "DLLPROD.TXT", std::ios::binary) << c.dllprod;
    std::ofstream(folder / "script.txt") << "module\nregister\ncreate\nbind\nopen3d v cube.prt\ncapture v\n"
                                            "unbind\nrelease\ncanunload\nunload\n";
    std::string command = "env -u TMP -u QEL_REGISTRY_FILE ";
    command += c.environment ? std::string("QEL_DEVELOPER_ENV=") + c.environment : std::string("-u QEL_DEVELOPER_ENV");
    command += " '" QEL_VIEWERHOST "' --module '" + module.string() + "' --out '" + (folder / "out").string() + "' '" +
               (folder / "script.txt").string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    const std::string report = ReadText(folder / "out" / "report.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_NE(report.find("palette entries: 0 -> 1"), std::string::npos) << report;
    EXPECT_EQ(report.find("status shown"), std::string::npos) << report;
    // The annotation class was registered under the key, nowhere else.
    const std::string registry = ReadText(folder / "out" / "registry.dat");
    const std::string annObj = "{949CC4B4-78DA-11D2-A225-00105A1B06C1}\\InprocServer32]";
    EXPECT_NE(registry.find(std::string("[HKEY_CLASSES_ROOT\\") + c.key + "\\" + annObj), std::string::npos)
        << registry;
    if (std::string(c.key) != "CLSID") {
      EXPECT_EQ(registry.find("[HKEY_CLASSES_ROOT\\CLSID\\" + annObj), std::string::npos) << registry;
    }
  }
}
#endif

}  // namespace
