// The host application's services: the session store kept per class identifier, object
// names, session data of the active view and views reopened from it.
#include <gtest/gtest.h>

#include "host/view3d.h"
#include "host/viewerhost.h"
#include "tests/host/testsite.h"

using namespace vhost;

namespace {

// Exercises the host application interface the way a module would call it, each test on a
// ViewerHost of its own. App turns the context's hostApplication handle into the interface that
// the tests then call. Session streams are written, sized and read back through it, while
// SerializeViewSession and ParseViewSession are also tested directly on a View3DState. The
// reopening test joins both halves: GetSessionData yields bytes for the active view, and
// OpenView3DFromSession must build a second view from them.
qel::ComPtr<IHostApplication> App(ViewerHost& host) {
  qel::ComPtr<IHostApplication> app;
  host.Context().GetInterface(host.Context().hostApplication, &app);
  return app;
}

TEST(HostSessionStore, StreamsAreKeptPerClassAndKeys) {
  ViewerHost host;
  auto app = App(host);
  ASSERT_TRUE(app);
  const BYTE a[] = {1, 2, 3, 4, 5};
  const BYTE b[] = {9, 8};
  ASSERT_EQ(app->WriteSessionStream(CLSID_LorimarkModuleManager, 0, 0, sizeof a, a), S_OK);
  ASSERT_EQ(app->WriteSessionStream(CLSID_AnnObj, 0, 0, sizeof b, b), S_OK);
  // Same class as the first write but key1 is 1, so the five bytes under key 0 must survive; a
  // store that ignored the key would return {9, 8} for both.
  ASSERT_EQ(app->WriteSessionStream(CLSID_LorimarkModuleManager, 1, 0, sizeof b, b), S_OK);

  struct Case {
    CLSID classId;
    ULONG key1;
    std::vector<BYTE> stored;
  } cases[] = {{CLSID_LorimarkModuleManager, 0, {1, 2, 3, 4, 5}},
               {CLSID_AnnObj, 0, {9, 8}},
               {CLSID_LorimarkModuleManager, 1, {9, 8}},
               {CLSID_KGTAnnObj, 0, {}}};
  for (const Case& c : cases) {
    // 99 is a marker: the last case was never written, and its expected 0 shows that the call sets
    // the size even when nothing is stored.
    ULONG size = 99;
    ASSERT_EQ(app->GetSessionStreamSize(c.classId, c.key1, 0, &size), S_OK);
    EXPECT_EQ(size, c.stored.size()) << GuidText(c.classId);
    std::vector<BYTE> read(size);
    // For the class without a block this is a read of zero bytes, which must succeed although an
    // empty vector may hand over a null pointer.
    ASSERT_EQ(app->ReadSessionStream(c.classId, c.key1, 0, size, read.data()), S_OK);
    EXPECT_EQ(read, c.stored);
  }

  // Asking for more than is stored fails and leaves the buffer alone.
  BYTE buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(FAILED(app->ReadSessionStream(CLSID_AnnObj, 0, 0, 3, buffer)));
  EXPECT_EQ(buffer[0], 0xEE);
  // A shorter read takes the first bytes.
  ASSERT_EQ(app->ReadSessionStream(CLSID_LorimarkModuleManager, 0, 0, 2, buffer), S_OK);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(buffer[2], 0xEE);

  // A write replaces the block; an empty write forgets it.
  ASSERT_EQ(app->WriteSessionStream(CLSID_AnnObj, 0, 0, 1, a), S_OK);
  ULONG size = 0;
  app->GetSessionStreamSize(CLSID_AnnObj, 0, 0, &size);
  EXPECT_EQ(size, 1u);
  ASSERT_EQ(app->WriteSessionStream(CLSID_AnnObj, 0, 0, 0, nullptr), S_OK);
  app->GetSessionStreamSize(CLSID_AnnObj, 0, 0, &size);
  EXPECT_EQ(size, 0u);
  // A null buffer is accepted just above because the size is 0; with four bytes promised it is an
  // error.
  EXPECT_EQ(app->WriteSessionStream(CLSID_AnnObj, 0, 0, 4, nullptr), E_POINTER);
}

TEST(HostSessionStore, ViewSessionDataRoundTripsAndRejectsDamage) {
  View3DState state;
  state.models = {"Bracket.prt", "Bolt \xC3\xA9.prt"};
  state.background = RGB(10, 20, 30);
  state.toggle = FALSE;
  // Four different bytes with the top bit set, so a dropped, swapped or sign-extended byte would
  // show up after the round trip.
  state.settings.words[3] = 0xDEADBEEF;
  std::vector<BYTE> data = SerializeViewSession(state);

  View3DState back;
  ASSERT_TRUE(ParseViewSession(data.data(), data.size(), &back));
  EXPECT_EQ(back.models, state.models);
  EXPECT_EQ(back.background, state.background);
  EXPECT_EQ(back.toggle, FALSE);
  EXPECT_EQ(back.settings.words[3], 0xDEADBEEFu);

  // Every truncation, a trailing byte, a model count that lies and a wrong magic are refused.
  for (size_t cut = 0; cut < data.size(); ++cut)
    EXPECT_FALSE(ParseViewSession(data.data(), cut, &back)) << "cut at " << cut;
  // One extra byte must be refused, so the parser has to end exactly at the end of the data.
  std::vector<BYTE> longer = data;
  longer.push_back(0);
  EXPECT_FALSE(ParseViewSession(longer.data(), longer.size(), &back));
  std::vector<BYTE> lying = data;
  // This comes to 4 + 20 + 76 + 40 = 140. A field added to or removed from the session layout
  // ahead of the model count moves it, and the test would then damage some other field.
  const size_t countAt = 4 + 5 * 4 + 19 * 4 + 5 * 8;  // magic, five words, settings, camera
  lying[countAt] = 0xFF;
  lying[countAt + 1] = 0xFF;
  EXPECT_FALSE(ParseViewSession(lying.data(), lying.size(), &back));
  std::vector<BYTE> magic = data;
  magic[0] = 'X';
  EXPECT_FALSE(ParseViewSession(magic.data(), magic.size(), &back));
}

TEST(HostApplication, SessionDataOfTheActiveViewReopensTheView) {
  ViewerHost host;
  auto app = App(host);
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"Bracket.prt", "Bolt.prt"}, &view, RGB(1, 2, 3)), S_OK);

  ULONG size = 0;
  ASSERT_EQ(app->GetSessionData(nullptr, &size), S_OK);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  // One byte too few: the call must fail and also raise small back to the full size, so a caller
  // can allocate and retry.
  ULONG small = size - 1;
  EXPECT_TRUE(FAILED(app->GetSessionData(data.data(), &small)));
  EXPECT_EQ(small, size);
  ASSERT_EQ(app->GetSessionData(data.data(), &size), S_OK);

  ULONG reopened = 0;
  ASSERT_EQ(app->OpenView3DFromSession(0, size, data.data(), &reopened), S_OK);
  ASSERT_NE(reopened, 0u);
  // The saved data must open a new view beside the first, not hand back the one that is still
  // open.
  ASSERT_NE(reopened, view);
  ASSERT_TRUE(host.View(reopened));
  EXPECT_EQ(host.View(reopened)->State().models, (std::vector<std::string>{"Bracket.prt", "Bolt.prt"}));
  EXPECT_EQ(host.View(reopened)->State().background, RGB(1, 2, 3));
  EXPECT_EQ(host.Context().active3DView, reopened);

  // Damaged session data opens nothing.
  const size_t objects = host.Context().Handles().size();
  // Starts nonzero so that the check for 0 below proves the failing call clears its output handle.
  ULONG none = 5;
  EXPECT_EQ(app->OpenView3DFromSession(0, size / 2, data.data(), &none), STG_E_DOCFILECORRUPT);
  EXPECT_EQ(none, 0u);
  // An unchanged handle count shows that the failed open left no half-built view or model list
  // registered.
  EXPECT_EQ(host.Context().Handles().size(), objects);

  // Without an active 3D view there is no session data.
  host.Close(view);
  // Both views have to go, otherwise one of them could still be the active 3D view.
  host.Close(reopened);
  EXPECT_EQ(app->GetSessionData(nullptr, &size), E_FAIL);
}

TEST(HostApplication, ObjectNamesFitTheCallersBuffer) {
  ViewerHost host;
  auto app = App(host);
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"Long model name.prt"}, &view), S_OK);
  ULONG list = host.View(view)->ModelListHandle();
  char name[HOSTAPP_OBJECT_NAME_MAX];
  ASSERT_EQ(app->GetObjectName(list, name, sizeof name), S_OK);
  EXPECT_STREQ(name, "Long model name.prt");
  // Room for "Long" and its terminator: the name is cut to four characters and still ends in a
  // null, while the result reports the short buffer.
  char small[5];
  EXPECT_EQ(app->GetObjectName(list, small, sizeof small), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_STREQ(small, "Long");
  EXPECT_EQ(app->GetObjectName(123456789, name, sizeof name), E_HANDLE);
  EXPECT_EQ(app->GetObjectName(list, nullptr, 10), E_POINTER);
}

}  // namespace
