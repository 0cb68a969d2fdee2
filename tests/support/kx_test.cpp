#include "support/kx.h"

#include <gtest/gtest.h>

namespace {

TEST(Kx, InitAndFiniAreCounted) {
  const int before = Kx::initCount();
  Kx::init();
  Kx::init();
  EXPECT_EQ(Kx::initCount(), before + 2);
  EXPECT_TRUE(Kx::isRunning());
  Kx::fini();
  Kx::fini();
  EXPECT_EQ(Kx::initCount(), before);
  if (before == 0) {
    Kx::fini();  // an unmatched fini does not go below zero
    EXPECT_EQ(Kx::initCount(), 0);
    EXPECT_FALSE(Kx::isRunning());
  }
}

TEST(Kx, PlatformAccountsMemoryAndGoesWithItsLastReference) {
  KxPlatform* platform = KxPlatform::_createInstance();
  ASSERT_NE(platform, nullptr);
  platform->ref();
  platform->ref();
  platform->addToMemory(uint64_t{5} << 32);  // 64-bit counts
  platform->addToMemory(12);
  platform->removeFromMemory(8);
  EXPECT_EQ(platform->memoryInUse(), (uint64_t{5} << 32) + 4);
  EXPECT_EQ(platform->bytesAdded(), (uint64_t{5} << 32) + 12);
  EXPECT_EQ(platform->bytesRemoved(), 8u);
  platform->unref();
  EXPECT_EQ(platform->refCount(), 1);
  platform->unref();  // deleted here; the sanitizer build proves nothing leaks
}

TEST(Kx, ErrorStateRecordsAndRethrowRaises) {
  KxErrorState::clearError();
  EXPECT_FALSE(KxErrorState::hasError());
  KxErrorState::throwStdError("KxVecBase", "reallocMem", "Allocation failed", 20);
  ASSERT_TRUE(KxErrorState::hasError());
  try {
    KxErrorState::rethrowError();
    FAIL() << "rethrowError returned";
  } catch (const KxError& e) {
    EXPECT_EQ(e.className(), "KxVecBase");
    EXPECT_EQ(e.methodName(), "reallocMem");
    EXPECT_STREQ(e.what(), "Allocation failed");
    EXPECT_EQ(e.code(), 20);
  }
  EXPECT_FALSE(KxErrorState::hasError());
  // Raising with nothing recorded still raises, so a caller never carries on after a failure.
  EXPECT_THROW(KxErrorState::rethrowError(), KxError);
  EXPECT_THROW(KxErrorState::rethrowError(), std::exception);
}

}  // namespace
