/*
 * Checks how a path is cut into folder, name, title and extension, purely as text. The folder
 * keeps its last separator or drive colon and the extension keeps its dot, so folder plus name, or
 * folder plus title plus extension, gives the input back.
 */
#include "support/fileparts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileSpec, SplitsPathsWithEitherSeparator) {
  struct Case {
    const char* text;
    const char* path;
    const char* name;
    const char* title;
    const char* ext;
  };
  // The last separator of either kind ends the folder, and the last dot of the name starts the
  // extension: tail.v2.prt gives the title tail.v2 and the extension .prt.
  const Case cases[] = {
      {"C:\\models\\wing.prt", "C:\\models\\", "wing.prt", "wing", ".prt"},
      {"/data/models/wing.prt", "/data/models/", "wing.prt", "wing", ".prt"},
      {"C:\\mixed/dir\\tail.v2.prt", "C:\\mixed/dir\\", "tail.v2.prt", "tail.v2", ".prt"},
      {"wing.prt", "", "wing.prt", "wing", ".prt"},
      {"README", "", "README", "README", ""},
      {"C:wing.prt", "C:", "wing.prt", "wing", ".prt"},
      {"/data/models/", "/data/models/", "", "", ""},
      {"/data.d/models", "/data.d/", "models", "models", ""},  // a dot in a folder is no extension
      {"front.", "", "front.", "front", "."},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFileSpec parts(c.text);
    EXPECT_EQ(parts.GetFileSpec().str(), c.text);
    EXPECT_EQ(parts.GetPath().str(), c.path);
    EXPECT_EQ(parts.GetName().str(), c.name);
    EXPECT_EQ(parts.GetTitle().str(), c.title);
    EXPECT_EQ(parts.GetExt().str(), c.ext);
  }
  CFileSpec empty;
  EXPECT_TRUE(empty.GetFileSpec().IsEmpty());
  EXPECT_TRUE(empty.GetExt().IsEmpty());
}

TEST(FileSpec, NamesCompareWhateverTheirFolders) {
  CFileSpec a("C:\\one\\wing.prt"), b("/two/wing.prt"), c("/two/Wing.prt");
  EXPECT_EQ(a.GetName().Compare(b.GetName()), 0);
  EXPECT_NE(a.GetName().Compare(c.GetName()), 0);  // letter case matters
}

}  // namespace
