// Session data that restores a view's camera and models, and the host's session file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/viewerhost.h"
#include "host/viewingsession.h"
#include "platform/tempfolder.h"

using namespace vhost;

namespace {

// Checks that a view's state survives being turned into bytes and back, first through the
// application interface, then through the serializer alone, then through a session file on disk.
// The tests start from this one state, whose fields are set to distinctive values so that a lost
// field shows up as a mismatch. The camera numbers are exact binary fractions, so the restored
// doubles can be compared with ==. Each call builds a fresh copy, which lets a test alter its own
// or compare against an untouched one.
View3DState Turned() {
  View3DState s;
  s.models = {"Bracket.prt", "cone"};
  s.camera.yaw = -47.5;
  s.camera.pitch = 12.25;
  s.camera.zoom = 1.75;
  s.camera.panX = 0.5;
  s.camera.panY = -0.25;
  s.background = RGB(1, 2, 3);
  s.width = 90;
  s.height = 70;
  s.toggle = FALSE;
  return s;
}

TEST(ViewSession, SessionDataRestoresCameraAndModelsInANewView) {
  ViewerHost host;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView(Turned(), &view), S_OK);
  qel::ComPtr<IHostApplication> app;
  ASSERT_EQ(host.Context().GetInterface(host.Context().hostApplication, &app), S_OK);
  ULONG size = 0;
  // The null buffer asks only for the byte count; the second call fills a buffer of that size.
  ASSERT_EQ(app->GetSessionData(nullptr, &size), S_OK);
  std::vector<BYTE> data(size);
  ASSERT_EQ(app->GetSessionData(data.data(), &size), S_OK);

  ULONG reopened = 0;
  ASSERT_EQ(app->OpenView3DFromSession(0, size, data.data(), &reopened), S_OK);
  View3D* again = host.View(reopened);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->State().camera, Turned().camera);
  EXPECT_EQ(again->State().models, Turned().models);
  // The restored view shows the same picture.
  Frame a, b;
  ASSERT_TRUE(host.View(view)->Render(90, 70, &a));
  ASSERT_TRUE(again->Render(90, 70, &b));
  EXPECT_EQ(a.pixels, b.pixels);
  // And a view with the default camera does not.
  View3DState other = Turned();
  // Same models, size and background, so only the camera can make the pixels differ. Without this
  // check, the equality above would also hold if rendering ignored the camera.
  other.camera = Camera{};
  ULONG plain = 0;
  ASSERT_EQ(host.Open3DView(other, &plain), S_OK);
  Frame c;
  ASSERT_TRUE(host.View(plain)->Render(90, 70, &c));
  EXPECT_NE(a.pixels, c.pixels);
}

TEST(ViewSession, FormWithoutCameraStillReadsAndBadCamerasAreRefused) {
  const std::vector<BYTE> data = SerializeViewSession(Turned());
  // The first form: version 1 and no camera (40 bytes after the settings).
  const size_t cameraAt = 4 + 5 * 4 + 19 * 4;
  // cameraAt is 4 + 20 + 76 = 100, so bytes 100 to 139 (five doubles) are left out and the rest
  // moves up behind the settings. Byte 4 holds the version and must change too, or the reader
  // would take what follows for a camera.
  std::vector<BYTE> first(data.begin(), data.begin() + cameraAt);
  first.insert(first.end(), data.begin() + cameraAt + 40, data.end());
  first[4] = 1;
  View3DState back;
  ASSERT_TRUE(ParseViewSession(first.data(), first.size(), &back));
  EXPECT_EQ(back.camera, Camera{});
  EXPECT_EQ(back.models, Turned().models);

  // Overwrites one double in a copy of the good data, low byte first whatever the machine's own
  // order. Field 2, for example, lands at bytes 116 to 123. Everything else stays valid, so a
  // refusal can come only from that value.
  auto withCamera = [&](int field, double value) {
    std::vector<BYTE> d = data;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) d[cameraAt + 8 * field + i] = static_cast<BYTE>(bits >> (8 * i));
    View3DState s;
    return ParseViewSession(d.data(), d.size(), &s);
  };
  // Two full turns are accepted: an angle need not lie within one turn.
  EXPECT_TRUE(withCamera(0, 720.0));
  EXPECT_FALSE(withCamera(0, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(withCamera(1, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(withCamera(2, 0.0));  // zoom
  EXPECT_FALSE(withCamera(2, -1.0));
  EXPECT_FALSE(withCamera(3, 1e300));
  std::vector<BYTE> later = data;
  later[4] = 3;
  EXPECT_FALSE(ParseViewSession(later.data(), later.size(), &back));
}

class SessionFile : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test works with an empty path.
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    folder = scratch_.Dir();
    path = scratch_.File("s.qhs");
  }
  qel::TempFolder scratch_{"qel-session"};
  std::string folder, path;
};

TEST_F(SessionFile, SavedViewsAndStoreComeBackInANewHost) {
  const SessionKey key{CLSID_LorimarkModuleManager, 0, 0};
  {
    // The inner scope destroys the saving host first, so the second one can get the state only
    // from the file.
    ViewerHost host;
    ULONG view = 0;
    ASSERT_EQ(host.Open3DView(Turned(), &view), S_OK);
    host.Context().sessionStreams[key] = {1, 2, 3, 4, 5};
    // An empty stream is still an entry and must be counted after loading.
    host.Context().sessionStreams[SessionKey{CLSID_AnnObj, 7, 9}] = {};
    ASSERT_EQ(host.SaveSessionFile(path), S_OK);
  }
  ViewerHost host;
  host.Context().sessionStreams[SessionKey{CLSID_KGTAnnObj, 0, 0}] = {9};  // replaced by the file's
  std::vector<ULONG> views;
  ASSERT_EQ(host.LoadSessionFile(path, &views), S_OK);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(host.View(views[0])->State().camera, Turned().camera);
  EXPECT_EQ(host.View(views[0])->State().models, Turned().models);
  EXPECT_EQ(host.Context().active3DView, views[0]);
  // Two, not three: loading replaces the store instead of merging into it, so the {9} entry is
  // gone.
  EXPECT_EQ(host.Context().sessionStreams.size(), 2u);
  EXPECT_EQ(host.Context().sessionStreams[key], (std::vector<BYTE>{1, 2, 3, 4, 5}));
  EXPECT_EQ(host.Diagnostics().CallCount("Host::LoadSessionFile"), 1u);
}

TEST_F(SessionFile, DamagedFilesChangeNothing) {
  HostSession session;
  session.views = {Turned(), View3DState{}};
  session.streams[SessionKey{CLSID_LorimarkModuleManager, 0, 0}] = {1, 2, 3};
  const std::vector<BYTE> bytes = SerializeHostSession(session);
  HostSession back;
  ASSERT_TRUE(ParseHostSession(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.views.size(), 2u);
  // Tries each shorter length, from no bytes to one byte missing; the full length was accepted
  // above.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_FALSE(ParseHostSession(bytes.data(), cut, &back)) << "cut at " << cut;
  std::vector<BYTE> lying = bytes;
  // The count now claims far more views than the two whose bytes follow.
  lying[8] = 0xFF;  // view count
  EXPECT_FALSE(ParseHostSession(lying.data(), lying.size(), &back));
  // Bytes after the last record: a file no host wrote, as for a single view's state.
  for (const std::vector<BYTE>& tail : {std::vector<BYTE>{0}, std::vector<BYTE>{0, 0, 0, 0}}) {
    std::vector<BYTE> longer = bytes;
    longer.insert(longer.end(), tail.begin(), tail.end());
    EXPECT_FALSE(ParseHostSession(longer.data(), longer.size(), &back)) << tail.size() << " bytes appended";
  }

  // Through the host: a truncated file opens no view and keeps the store.
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 3));
  }
  ViewerHost host;
  host.Context().sessionStreams[SessionKey{CLSID_AnnObj, 0, 0}] = {7};
  // An opened view would add handles, so an unchanged count shows that none was left behind.
  const size_t handles = host.Context().Handles().size();
  EXPECT_EQ(host.LoadSessionFile(path), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(host.Context().Handles().size(), handles);
  EXPECT_EQ(host.Context().sessionStreams.size(), 1u);
  EXPECT_EQ(host.LoadSessionFile(folder + "/missing.qhs"), STG_E_DOCFILECORRUPT);
}

TEST_F(SessionFile, AFailedSaveLeavesTheOldFile) {
  {
    std::ofstream out(path, std::ios::binary);
    out << "old";
  }
  ViewerHost host;
  EXPECT_EQ(host.SaveSessionFile(folder + "/no/such/folder/s.qhs"), STG_E_CANTSAVE);
  // Planned for one call only, this makes a save to the existing file's own path fail; the save
  // before it aimed elsewhere and could not have touched that file.
  host.Diagnostics().FailOn("Host::SaveSessionFile", E_ACCESSDENIED, 1);
  EXPECT_EQ(host.SaveSessionFile(path), E_ACCESSDENIED);
  std::ifstream in(path);
  std::string text;
  in >> text;
  // Had the failed save emptied the file, the read would leave text empty.
  EXPECT_EQ(text, "old");
}

}  // namespace
