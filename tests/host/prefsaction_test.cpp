// The `prefs` action against the built module: the dialog driven by its steps, the pictures it
// writes (checked by our PNG reader and by pngcheck), what OK stores and what every other ending
// leaves alone.
#include "host/prefsaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script.h"
#include "host/viewerhost.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "platform/tempfolder.h"

using namespace vhost;

namespace {

// Drives the prefs script action end to end and checks three results: the report text, the
// pictures and the values left in the registry. The fixture points the registry file, its root and
// TMP at a scratch folder, so that what Store seeds, the dialog changes and Read returns is one
// set of values per test. Run gives each script a host of its own and destroys it before the test
// looks at anything. DecodePng turns a picture into a list of colours, and the tests count pure
// colours in it to tell whether the popup was open.
constexpr char kRoot[] = "Software\\PrefsActionTest";
// Must stay under kRoot: Store writes straight to this key, while the host is led to the same
// place through QEL_REG_ROOT.
constexpr char kKey[] = "Software\\PrefsActionTest\\Lorimark";

// The tests fill this by position, so the order of the fields matters. colour is a COLORREF with
// red in the lowest byte: pure red is 0x000000FF and pure green 0x0000FF00.
struct Stored {
  DWORD match, colour, partData;
};

// The registry file, the environment and the input script belong to the whole process, so whatever
// SetUp redirects, TearDown has to put back for the tests that follow.
class PrefsAction : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // scratch folder.
    ASSERT_TRUE(scratch_.Made());
    folder_ = scratch_.Dir();
    // Must be read before the next line replaces it; TearDown restores it from here.
    previousRegistry_ = qel::RegistryFilePath();
    qel::SetRegistryFile(folder_ + "/registry.dat");
    setenv("QEL_REG_ROOT", kRoot, 1);
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    // hadTmp_ keeps an unset TMP apart from one set to an empty string, and the comma puts both
    // assignments under the if.
    if (const char* tmp = std::getenv("TMP")) previousTmp_ = tmp, hadTmp_ = true;
    setenv("TMP", folder_.c_str(), 1);
  }
  void TearDown() override {
    // Drops steps a failed test may have left queued, which the next test's dialog would otherwise
    // take as its own input.
    qel::ClearInputScript();
    qel::SetRegistryFile(previousRegistry_);
    unsetenv("QEL_REG_ROOT");
    if (hadTmp_)
      setenv("TMP", previousTmp_.c_str(), 1);
    else
      unsetenv("TMP");
  }

  // Runs a whole host session; the report comes back.
  std::string Run(const std::string& script, ScriptOutcome* outcome = nullptr) {
    // Declared outside the block because the runner holds on to it; the host and runner are gone
    // by the time the text is read.
    std::ostringstream report;
    ScriptOutcome result;
    {
      ViewerHost host;
      ScriptRunner runner(host, report);
      // Relative picture names in a script land here, which is where Path looks for them.
      runner.SetOutputFolder(folder_);
      result = runner.Run(script);
    }
    if (outcome) *outcome = result;
    // Expected of scripts that do not parse as well, since those tests also come through here:
    // stopping early must still leave the module's lifecycle in order.
    EXPECT_TRUE(result.lifecycleOk) << report.str();
    EXPECT_EQ(qel::PendingInputSteps(), 0u) << "input left over for the next dialog";
    return report.str();
  }
  // The steps go into the script between double quotes, so they must not contain any themselves.
  std::string RunPrefs(const std::string& steps, const std::string& png = "prefs.png") {
    return Run("module\ncreate\nbind\nprefs \"" + steps + "\" " + png + "\n");
  }

  // The fatal assertions need a void function, and they leave only Store: the calling test carries
  // on after a failure here.
  static void Store(const Stored& s) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::pair<const char*, DWORD> values[] = {
        {"BackgroundColorMatch", s.match}, {"BackgroundColor", s.colour}, {"GetVerificationPartData", s.partData}};
    for (const auto& [name, value] : values) {
      // REG_DWORD data is little-endian, so the bytes are laid out by hand, low byte first:
      // 0x0000FF00 becomes 00 FF 00 00.
      BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                      static_cast<BYTE>(value >> 24)};
      ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, data, 4), ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  // The three values as the host reads them; a missing one fails the test.
  static Stored Read() {
    Stored s{};
    // Values are matched by position, not by name, so this order must be the one
    // ReadStoredPreferences returns.
    DWORD* fields[] = {&s.match, &s.colour, &s.partData};
    std::vector<StoredPreference> values = ReadStoredPreferences();
    EXPECT_EQ(values.size(), 3u);
    // The size check above does not stop the function, so the loop bounds itself by both the list
    // and the three fields.
    for (size_t i = 0; i < values.size() && i < 3; ++i) {
      EXPECT_TRUE(values[i].present) << values[i].name;
      *fields[i] = values[i].value;
    }
    return s;
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  qel::TempFolder scratch_{"qel-prefs"};
  std::string folder_;
  std::string previousRegistry_;
  std::string previousTmp_;
  bool hadTmp_ = false;
};

// Pixels lie row after row without padding: the one at column x of row y is pixels[y * width + x].
struct Decoded {
  int32_t width = 0, height = 0;
  std::vector<COLORREF> pixels;  // top row first
  // Counts exact matches only; a blended or shaded pixel near the colour is not included.
  size_t Count(COLORREF c) const { return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), c)); }
};

// Reads a picture back through the image library and, when installed, checks it with pngcheck.
bool DecodePng(const std::string& path, Decoded* out) {
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  ImageFile file;
  if (file.Load(path.c_str(), kFormatPNG) != 1) return false;
  ImagePtr* image = file.GetImage();
  // The loop below steps three bytes per pixel, so any other depth is refused instead of being
  // misread.
  if (image == nullptr || image->bitsPerPixel != 24 || image->pixels == nullptr) return false;
  out->width = image->size[0];
  out->height = image->size[1];
  // The image keeps its bottom row first, so counting y down from the last row yields the top row
  // first.
  for (int32_t y = out->height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < out->width; ++x) {
      // Rows are rowBytes apart, which may be more than width * 3 because of padding. With
      // rowBytes 16, the pixel at x = 2, y = 1 starts at byte 16 + 6 = 22.
      const BYTE* p = image->pixels + static_cast<size_t>(y) * image->rowBytes + static_cast<size_t>(x) * 3;
      out->pixels.push_back(image->layout == kImageLayoutBGR ? RGB(p[2], p[1], p[0]) : RGB(p[0], p[1], p[2]));
    }
  }
  if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
    // A complaint fails the test but does not change the return value, so the caller can still
    // compare the pixels.
    EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0) << path;
  }
  return true;
}

TEST_F(PrefsAction, OkStoresWhatTheStepsChoseAndEachRenderIsAPicture) {
  Store({0, RGB(0xFF, 0, 0), 1});
  // Red is selected in the popup; one step right is green.
  const std::string report = RunPrefs("render; click match; click colour; render; key right; key return; click ok");
  EXPECT_NE(report.find("preferences dialog: command 187 -> S_OK"), std::string::npos) << report;
  EXPECT_NE(report.find("dialog steps given: 7 of 7"), std::string::npos) << report;
  // The report prints the COLORREF as a number, so green, the second byte, reads 0x0000FF00.
  EXPECT_NE(report.find("BackgroundColorMatch=1 BackgroundColor=0x0000FF00 GetVerificationPartData=1"),
            std::string::npos)
      << report;
  const Stored s = Read();
  EXPECT_EQ(s.match, 1u);
  EXPECT_EQ(s.colour, static_cast<DWORD>(RGB(0, 0xFF, 0)));
  EXPECT_EQ(s.partData, 1u);

  Decoded closed, open;
  ASSERT_TRUE(DecodePng(Path("prefs.png"), &closed));
  ASSERT_TRUE(DecodePng(Path("prefs-2.png"), &open));
  EXPECT_NE(report.find("prefs.png: "), std::string::npos);
  EXPECT_NE(report.find("prefs-2.png: "), std::string::npos);
  EXPECT_NE(report.find(", dialog and popup"), std::string::npos) << report;
  EXPECT_NE(report.find(std::to_string(open.width) + " x " + std::to_string(open.height)), std::string::npos);
  EXPECT_GT(closed.width, 100);
  EXPECT_GT(closed.height, 100);
  // The popup's grid holds pure blue and green; the dialog alone (a red colour button) neither.
  EXPECT_EQ(closed.Count(RGB(0, 0, 0xFF)), 0u);
  EXPECT_GT(open.Count(RGB(0, 0, 0xFF)), 20u);
  EXPECT_GT(open.Count(RGB(0, 0xFF, 0)), 20u);
  // The colour button shows the stored red in both.
  EXPECT_GT(closed.Count(RGB(0xFF, 0, 0)), 20u);
}

// Cancel, Escape and input that runs out before OK all leave the stored values as they were;
// without a render step the picture is the dialog as it last showed.
TEST_F(PrefsAction, EveryOtherEndingStoresNothing) {
  const Stored before{1, RGB(0, 0, 0xFF), 0};
  // The first case accepts a colour inside the popup before it cancels, so the choice reaches the
  // dialog and must still not reach the registry. The third runs out of steps with the popup open,
  // so its last picture includes the popup.
  const struct {
    const char* steps;
    bool popupLast;
  } cases[] = {
      {"click colour; key left; key return; click partdata; click cancel", false},
      {"click match; key escape", false},
      {"click partdata; click colour; key right", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    Store(before);
    const std::string report = RunPrefs(c.steps, "ended.png");
    // Cancelling also answers S_OK, so the result of the command does not tell whether anything
    // was stored; only Read does.
    EXPECT_NE(report.find("command 187 -> S_OK"), std::string::npos) << report;
    const Stored s = Read();
    EXPECT_EQ(s.match, before.match);
    EXPECT_EQ(s.colour, before.colour);
    EXPECT_EQ(s.partData, before.partData);
    Decoded picture;
    ASSERT_TRUE(DecodePng(Path("ended.png"), &picture));
    // The stored colour is blue, so the dialog alone shows no pure green; green can only come from
    // the popup's grid.
    EXPECT_EQ(picture.Count(RGB(0, 0xFF, 0)) > 0, c.popupLast);
    EXPECT_EQ(report.find(", dialog and popup") != std::string::npos, c.popupLast) << report;
    // Each case writes the same name, so a picture left behind would let the next case pass
    // without writing its own.
    std::filesystem::remove(Path("ended.png"));
  }
}

// A step whose control is not there ends the dialog before anything after it: the OK behind it
// must not store.
TEST_F(PrefsAction, AMissingControlStopsTheSteps) {
  // Nothing is stored beforehand, so the three (none) values prove that neither the first click
  // nor the OK wrote anything. The count is 1 of 3 because the step that stops the run is not
  // counted as given.
  const std::string report = RunPrefs("click match; click 999; click ok");
  EXPECT_NE(report.find("stopped at step 2 (click 999)"), std::string::npos) << report;
  EXPECT_NE(report.find("dialog steps given: 1 of 3"), std::string::npos) << report;
  EXPECT_NE(report.find("BackgroundColorMatch=(none) BackgroundColor=(none) GetVerificationPartData=(none)"),
            std::string::npos)
      << report;
}

TEST_F(PrefsAction, WithoutABoundModuleNothingIsShownAndNoInputIsLeft) {
  // The script has no module line, so the command has nothing to run in. The check in Run for
  // pending input covers the other half: the unused click must not wait for a later dialog.
  const std::string report = Run("prefs \"click ok\" none.png\n");
  EXPECT_NE(report.find("command 187 -> E_UNEXPECTED"), std::string::npos) << report;
  EXPECT_NE(report.find("none.png: not written"), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(Path("none.png")));
}

TEST_F(PrefsAction, StepsComeFromAFileOrTheLineAndBadOnesStopTheScript) {
  {
    // The block closes the stream, so the steps are on disk before the script reads them. Lines
    // and semicolons both separate steps and the # line is skipped, which makes the 4 steps
    // expected below.
    std::ofstream steps(Path("steps.txt"));
    steps << "# open the popup and pick the colour left of white\nclick colour\nkey left; key return\nclick ok\n";
  }
  Store({1, RGB(0xFF, 0xFF, 0xFF), 1});
  const std::string report = Run("module\ncreate\nbind\nprefs @" + Path("steps.txt") + " file.png\n");
  EXPECT_NE(report.find("dialog steps given: 4 of 4"), std::string::npos) << report;
  EXPECT_EQ(Read().colour, static_cast<DWORD>(RGB(0, 0xFF, 0xFF)));

  // The list is checked as a whole before the dialog command is sent: the last entry starts with a
  // good step, yet the report must not mention command 187. No module is loaded here, so a list
  // that got through would show up as a failed command.
  for (const char* bad :
       {"click", "click nothing", "key", "key 0", "key 300", "render now", "wait", "click ok;; jump"}) {
    SCOPED_TRACE(bad);
    ScriptOutcome outcome;
    const std::string text = Run(std::string("prefs \"") + bad + "\" bad.png\nreport after\n", &outcome);
    EXPECT_FALSE(outcome.parsed);
    EXPECT_EQ(text.find("# after"), std::string::npos) << text;
    EXPECT_EQ(text.find("command 187"), std::string::npos) << text;
  }
  ScriptOutcome outcome;
  Run("prefs @" + Path("missing.txt") + " bad.png\n", &outcome);
  EXPECT_FALSE(outcome.parsed);
}

// No value is stored first, so the cyan read back at the end can only have been put there by the
// demonstration script itself.
TEST_F(PrefsAction, TheDemonstrationPicturesTheDialogWithItsPopup) {
  const std::string report = Run(DemoScript());
  EXPECT_NE(report.find("preferences dialog: command 187 -> S_OK"), std::string::npos) << report;
  Decoded picture;
  ASSERT_TRUE(DecodePng(Path("preferences.png"), &picture));
  EXPECT_GT(picture.Count(RGB(0, 0xFF, 0xFF)), 20u);
  EXPECT_EQ(Read().colour, static_cast<DWORD>(RGB(0, 0xFF, 0xFF)));
}

}  // namespace
