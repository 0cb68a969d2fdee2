// An element type that keeps a ledger of its live objects, so that a test can prove every
// constructed element is destroyed exactly once and nothing unconstructed is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <set>

struct Counted {
  static std::set<const Counted*>& Live() {
    static std::set<const Counted*> live;
    return live;
  }
  static int& FailCopyCountdown() {  // the n-th copy from now throws std::bad_alloc
    static int n = 0;
    return n;
  }
  static inline int badDestroys = 0;

  int value = 0;

  Counted() { Enter(); }
  explicit Counted(int v) : value(v) { Enter(); }
  Counted(const Counted& other) : value(other.value) {
    int& n = FailCopyCountdown();
    if (n > 0 && --n == 0) throw std::bad_alloc();
    Enter();
  }
  Counted(Counted&& other) noexcept : value(other.value) { Enter(); }
  Counted& operator=(const Counted&) = default;
  ~Counted() {
    if (Live().erase(this) != 1) ++badDestroys;
  }

 private:
  void Enter() { Live().insert(this); }
};

// Checks at the end of a test that the ledger balanced.
class CountedLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::Live().clear();
    Counted::badDestroys = 0;
    Counted::FailCopyCountdown() = 0;
  }
  void TearDown() override {
    EXPECT_EQ(Counted::Live().size(), 0u) << "elements never destroyed";
    EXPECT_EQ(Counted::badDestroys, 0) << "destroyed twice or never constructed";
  }
};
