#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/afxstate.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "platform/tempfolder.h"
#include "tests/testmodule/testmodule.h"

namespace {

namespace fs = std::filesystem;

TEST(FileAttributes, ReadOnlyComesFromThePermissionBits) {
  qel::TempFolder folder("qel-attr");
  ASSERT_TRUE(folder.Made());
  fs::path dir = folder.Path();
  fs::path file = dir / "f.txt";
  std::ofstream(file) << "x";

  EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  chmod(file.c_str(), 0444);  // root could still write; the bits say read-only
  EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_READONLY);
  // Mode 0200 has a write bit but no read bit, so the result must come from the write permission
  // and not from whether the file can be opened.
  chmod(file.c_str(), 0200);  // writable by the owner only: not read-only
  EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA((dir / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(Environment, ReadsWithThePlatformSizeRules) {
  ASSERT_EQ(SetEnvironmentVariableA("QEL_TEST_VAR", "value"), TRUE);
  char buffer[16];
  // On success the count leaves out the terminating NUL, but when the buffer is too small it is
  // the size needed including the NUL. "value" thus gives 5 with 16 bytes of room and 6 with only
  // 5.
  EXPECT_EQ(GetEnvironmentVariableA("QEL_TEST_VAR", buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(GetEnvironmentVariableA("QEL_TEST_VAR", buffer, 5), 6u);  // needs room for the NUL
  EXPECT_EQ(qel::GetEnv("QEL_TEST_VAR"), std::optional<std::string>("value"));
  // A null value removes the variable.
  ASSERT_EQ(SetEnvironmentVariableA("QEL_TEST_VAR", nullptr), TRUE);
  EXPECT_EQ(GetEnvironmentVariableA("QEL_TEST_VAR", buffer, sizeof buffer), 0u);
  // A return of 0 could also mean an empty value; the error code tells the two apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(qel::GetEnv("QEL_TEST_VAR"));
}

TEST(Interlocked, CountsOnThirtyTwoBits) {
  LONG v = 0x7FFFFFFE;
  EXPECT_EQ(InterlockedIncrement(&v), 0x7FFFFFFF);
  EXPECT_EQ(InterlockedDecrement(&v), 0x7FFFFFFE);
  // The old value is returned whether or not the exchange happens. It happens here because v
  // equals the third argument; two lines below v is 5, not 4, so 5 comes back and 9 is not stored.
  EXPECT_EQ(InterlockedCompareExchange(&v, 5, 0x7FFFFFFE), 0x7FFFFFFE);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
  EXPECT_EQ(v, 5);
}

TEST(Mutex, RecursiveAndOwnedByItsThread) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(ReleaseMutex(m), FALSE);  // not owned yet
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  // The owner gets the mutex again at once, but each successful wait needs its own ReleaseMutex,
  // hence the two releases further down.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, by the owner
  DWORD other = WAIT_FAILED;
  BOOL otherRelease = TRUE;
  // Ownership belongs to a thread, so the refusal can only be seen from another one. The wait is
  // limited to 10 ms because the main thread holds the mutex until after the join.
  std::thread t([&] {
    other = WaitForSingleObject(m, 10);
    otherRelease = ReleaseMutex(m);
  });
  t.join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_EQ(otherRelease, FALSE);
  EXPECT_EQ(ReleaseMutex(m), TRUE);
  EXPECT_EQ(ReleaseMutex(m), TRUE);
  std::thread u([&] {
    // This wait may be endless because both releases have already been made.
    other = WaitForSingleObject(m, INFINITE);
    otherRelease = ReleaseMutex(m);
  });
  u.join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  EXPECT_EQ(otherRelease, TRUE);
  EXPECT_EQ(CloseHandle(m), TRUE);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
  EXPECT_EQ(CloseHandle(m), FALSE);
}

TEST(Modules, LoadFindAndFree) {
  HMODULE m = LoadLibraryA(QEL_TEST_MODULE);
  ASSERT_NE(m, 0u);
  // Loading again returns the same handle and adds to its load count, so two FreeLibrary calls are
  // needed before the module goes away.
  EXPECT_EQ(LoadLibraryA(QEL_TEST_MODULE), m);  // the same module, one more load
  EXPECT_EQ(GetModuleHandleA("qel_test_module.so"), m);

  char path[4096];
  DWORD n = GetModuleFileNameA(m, path, sizeof path);
  EXPECT_EQ(std::string(path, n), fs::canonical(QEL_TEST_MODULE).string());
  char small[8];
  // A path that does not fit is cut to 7 characters plus the NUL, and the return value is the
  // buffer size, 8.
  EXPECT_EQ(GetModuleFileNameA(m, small, sizeof small), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(path, 7));

  auto lockCount = GetProcAddressAs<LONG (*)()>(m, "TestModuleLockCount");
  ASSERT_NE(lockCount, nullptr);
  EXPECT_EQ(lockCount(), 0);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // The module finds its own handle from an address inside it.
  auto getClassObject = GetProcAddressAs<HRESULT (*)(REFCLSID, REFIID, void**)>(m, "DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  EXPECT_EQ(QelModuleFromAddress(reinterpret_cast<const void*>(getClassObject)), m);

  EXPECT_EQ(FreeLibrary(m), TRUE);
  EXPECT_EQ(GetProcAddress(m, "DllCanUnloadNow") != nullptr, true);  // one load is left
  EXPECT_EQ(FreeLibrary(m), TRUE);
  // Unloaded: the token is dead and a new load gets a new one.
  EXPECT_EQ(FreeLibrary(m), FALSE);
  EXPECT_EQ(GetProcAddress(m, "DllCanUnloadNow"), nullptr);
  HMODULE again = LoadLibraryA(QEL_TEST_MODULE);
  ASSERT_NE(again, 0u);
  // The token is not reused, so a stale handle cannot come to mean the newly loaded module.
  EXPECT_NE(again, m);
  EXPECT_EQ(FreeLibrary(again), TRUE);

  EXPECT_EQ(LoadLibraryA("/nonexistent/lib.so"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, TheProgramItself) {
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, 0u);
  // A static variable lies inside the program's own image, which makes its address a way to look
  // up the program's module.
  static int marker;
  EXPECT_EQ(QelModuleFromAddress(&marker), self);
  char path[4096];
  DWORD n = GetModuleFileNameA(0, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(fs::path(std::string(path, n)).filename(), "test_platform");
  EXPECT_EQ(QelModuleFromAddress(nullptr), 0u);
}

TEST(ModuleState, GuardMakesTheModuleResourcesCurrent) {
  HINSTANCE programResources = AfxGetResourceHandle();
  AFX_MODULE_STATE state;
  // The handles in this test are plain numbers that are stored and compared, with no module loaded
  // behind them.
  AfxInitModuleState(&state, 0x1234);
  {
    AFX_MANAGE_STATE(&state);
    EXPECT_EQ(AfxGetInstanceHandle(), 0x1234u);
    EXPECT_EQ(AfxGetResourceHandle(), 0x1234u);
    // This changes the state that is current, so 0x5678 is written to the local state. It survives
    // the nested guard and is still stored there after the outer block ends.
    AfxSetResourceHandle(0x5678);  // e.g. a resource library
    EXPECT_EQ(AfxGetResourceHandle(), 0x5678u);
    AFX_MODULE_STATE inner;
    AfxInitModuleState(&inner, 0x9999);
    {
      qel::ModuleStateGuard nested(&inner);
      EXPECT_EQ(AfxGetResourceHandle(), 0x9999u);
    }
    EXPECT_EQ(AfxGetResourceHandle(), 0x5678u);
  }
  EXPECT_EQ(AfxGetResourceHandle(), programResources);
  EXPECT_EQ(state.resource, 0x5678u);  // kept for the module's next call
}

}  // namespace
