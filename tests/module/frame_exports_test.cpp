// What the built module hands out beside its four entry points: the helper library's inline
// members and the two-blank separator, defined in the module itself (not merely found through
// the support library it links).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/module/moduleloader.h"

namespace {

TEST(FrameExports, HelperInlineMembersAndTheSeparatorComeFromTheModule) {
  qeltest::ModuleLoader module;
  ASSERT_TRUE(module.Ok());
  const char* const kSymbols[] = {
      "_ZN9CFileSpecC1Ev",              // CFileSpec::CFileSpec()
      "_ZNK9CFileSpec11GetFileSpecEv",  // the five getters
      "_ZNK9CFileSpec7GetNameEv",
      "_ZNK9CFileSpec8GetTitleEv",
      "_ZNK9CFileSpec7GetPathEv",
      "_ZNK9CFileSpec6GetExtEv",
      "_ZNK5CGuid7GetGuidEv",                          // CGuid::GetGuid() const
      "_ZNK5CGuid9GetStringEi",                        // CGuid::GetString(int) const
      "_ZNK5CGuid15GetBase32StringEv",                 // CGuid::GetBase32String() const
      "_ZN13CStatusHelper5ResetENS_13DefaultStatusE",  // CStatusHelper::Reset(DefaultStatus)
      "_ZN13CStatusHelper9SetStatusERK10CQELString",   // CStatusHelper::SetStatus(const CQELString&)
      "_ZN13CStatusHelper9AddStatusERK7CString",       // CStatusHelper::AddStatus(const CString&)
      "kStatusSeparator",
  };
  const auto modulePath = std::filesystem::canonical(module.Path());
  for (const char* name : kSymbols) {
    SCOPED_TRACE(name);
    void* address = reinterpret_cast<void*>(GetProcAddress(module.Handle(), name));
    ASSERT_NE(address, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0);
    EXPECT_EQ(std::filesystem::canonical(info.dli_fname), modulePath);
  }
  auto separator = reinterpret_cast<const char*>(GetProcAddress(module.Handle(), "kStatusSeparator"));
  ASSERT_NE(separator, nullptr);
  EXPECT_STREQ(separator, "  ");
}

}  // namespace
