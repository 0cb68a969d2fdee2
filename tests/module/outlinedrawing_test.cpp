// The module manager's outline drawing: the settings in use steer it, the outline preferences
// are read again first, and a module without a CGM writer (web mode) writes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "host/cgmout.h"
#include "host/viewerhost.h"
#include "module/modulemanager.h"
#include "platform/registry.h"
#include "support/qelcom.h"
#include "tests/module/moduleloader.h"

namespace {

TEST(ModuleOutlineDrawing, WritesWithTheSettingsInUseAfterRereadingThePreferences) {
  qel::TempFolder folder;
  qeltest::ScopedEnv root{"QEL_REG_ROOT", std::nullopt};
  qel::SetRegistryFile((folder.Path() / "registry").string());
  HKEY h = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarrow\\Orlodesk\\4.1\\Outline", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const DWORD five = 5;
  RegSetValueExA(h, "Line Thickness", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4);
  RegCloseKey(h);

  vhost::ViewerHost host;
  qel::ComPtr<qel::ComObject<lorimark::LorimarkModuleManager>> manager;
  ASSERT_EQ(qel::ComObject<lorimark::LorimarkModuleManager>::Create(&manager), S_OK);
  lorimark::OutlineDrawingData& data = manager->outline_;
  ASSERT_EQ(data.polylines.growToIndex(0), 1);
  ASSERT_EQ(data.polylines[0].growToIndex(1), 1);
  data.polylines[0][1] = {10, 10};
  data.extents = {0, 10, 10, 0};
  const CQELString path = (folder.Path() / "outline.cgm").string().c_str();

  // Web mode: no writer, no file.
  EXPECT_FALSE(manager->WriteOutlineCGM(data.polylines, data.extents, data.attributes, data.annotations, path));

  ASSERT_EQ(QELCoCreateInstance(CLSID_CGMWriter, nullptr, CLSCTX_INPROC_SERVER, IID_ICGMWriter,
                                manager->cgmWriter_.ReleaseAndGetVoidAddress()),
            S_OK);
  manager->preserveColorsInUse_ = FALSE;
  manager->lineThicknessInUse_ = 3;
  ASSERT_TRUE(manager->WriteOutlineCGM(data.polylines, data.extents, data.attributes, data.annotations, path));
  EXPECT_EQ(manager->lineThickness_, 5);  // read again, but the inset's own thickness draws
  std::ifstream in(path.c_str(), std::ios::binary);
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<vhost::CgmElement> elements;
  std::string error;
  ASSERT_TRUE(vhost::ReadCgmElements(bytes, &elements, &error)) << error;
  int widths = 0, lines = 0;
  for (const vhost::CgmElement& e : elements) {
    if (e.elementClass == 5 && e.id == 3 && widths++ == 0) {
      EXPECT_EQ(e.params[0] << 8 | e.params[1], 3);
    }
    lines += e.elementClass == 4 && e.id == 1;
  }
  EXPECT_EQ(lines, 1);
  // Without polylines the drawing fails and the writer is left open; the next drawing opens anew.
  lorimark::OutlineDrawingData empty;
  EXPECT_FALSE(manager->WriteOutlineCGM(empty.polylines, empty.extents, empty.attributes, empty.annotations, path));
  EXPECT_TRUE(manager->WriteOutlineCGM(data.polylines, data.extents, data.attributes, data.annotations, path));
  manager->cgmWriter_ = nullptr;
  manager.Reset();
  qel::SetRegistryFile("");
}

}  // namespace
