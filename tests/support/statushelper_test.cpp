/*
 * Drives a status object through setting, prepending, resetting and displaying, and checks the
 * text and result it ends up with. The fixture swaps in a display handler that records each call
 * in a vector, so tests can count displays and compare what was shown. The last test skips the
 * fixture and so sees the default output.
 */
#include "support/statushelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Shown {
  std::string text;
  HRESULT result;
};

class StatusHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this fixture, so it must not stay installed after the test; the earlier
    // handler is kept for TearDown to put back.
    previous_ = SetStatusDisplayHandler([this](const char* text, HRESULT result) { shown_.push_back({text, result}); });
  }
  void TearDown() override { SetStatusDisplayHandler(previous_); }
  std::vector<Shown> shown_;
  StatusDisplayHandler previous_;
};

TEST_F(StatusHelperTest, AddStatusPutsTheTextInFrontWithTwoBlanks) {
  CStatusHelper status;
  status.SetStatus(CQELString("A"));
  status.AddStatus(CString("B"));
  EXPECT_EQ(status.GetStatus().str(), "B  A");
  status.AddStatus(CQELString("C"));
  EXPECT_EQ(status.GetStatus().str(), "C  B  A");
  status.SetStatus(CQELString("A"));
  EXPECT_STREQ(kStatusSeparator, "  ");

  // A failed paste: an empty detail, then two texts in front of it.
  status.Reset(CStatusHelper::eDisplay);
  // An empty detail still gets a separator: "" becomes "Failed to paste from annotation object."
  // plus two blanks, which is why the expected text ends in blanks.
  status.SetStatus(E_FAIL, "");
  status.AddStatus("Failed to paste from annotation object.");
  status.AddStatus("Failed to paste 3D annotation.");
  EXPECT_EQ(status.GetStatus().str(), "Failed to paste 3D annotation.  Failed to paste from annotation object.  ");
  EXPECT_EQ(status.GetResult(), E_FAIL);
  status.DisplayStatus();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, status.GetStatus().str());
  EXPECT_EQ(shown_[0].result, E_FAIL);
}

TEST_F(StatusHelperTest, ResetEmptiesAndTheDefaultStatusGatesDisplay) {
  CStatusHelper status;
  EXPECT_EQ(status.GetDefaultStatus(), CStatusHelper::eDisplay);
  status.SetStatus(E_OUTOFMEMORY, "Failed to capture annotation.");
  // The no-display choice outlasts the later SetStatus, so even a failure result does not reach
  // the handler.
  status.Reset(CStatusHelper::eNoDisplay);
  EXPECT_TRUE(status.GetStatus().IsEmpty());
  EXPECT_EQ(status.GetResult(), S_OK);
  status.SetStatus(E_FAIL, "quiet");
  status.DisplayStatus();
  EXPECT_TRUE(shown_.empty());
  // Pins the numeric value: 1 must turn display back on. The single recorded entry also shows that
  // "quiet" was dropped, not queued.
  status.Reset(static_cast<CStatusHelper::DefaultStatus>(1));
  status.SetStatus(E_FAIL, "loud");
  status.DisplayStatus();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "loud");
}

TEST(StatusHelperDefault, WithoutAHandlerTheTextGoesToStandardError) {
  CStatusHelper status;
  status.SetStatus(E_FAIL, "Failed to capture view.");
  testing::internal::CaptureStderr();
  status.DisplayStatus();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to capture view.\n");
}

}  // namespace
