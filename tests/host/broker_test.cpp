// The object broker: running objects, handles and object types, interest registration and
// the synchronous Notify delivery to broker sites.
#include "host/broker.h"

#include <gtest/gtest.h>

#include "host/viewerhost.h"
#include "platform/bstr.h"
#include "platform/handles.h"
#include "tests/host/testsite.h"

using namespace vhost;
using hosttest::AddTestSite;

namespace {

TEST(HostBroker, RunningObjectsAreFoundByClassWithTheCallersRoom) {
  ViewerHost host;
  IXRObjectBroker* broker = host.Broker();
  ULONG handles[4] = {};
  ULONG count = 1;
  ASSERT_EQ(broker->EnumRunningObjectsByClass(CLSID_AnnotationPalette, &count, handles), S_OK);
  ASSERT_EQ(count, 1u);
  qel::ComPtr<IAnnotationPalette> palette;
  ASSERT_EQ(broker->GetInterface(handles[0], IID_IAnnotationPalette, palette.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(static_cast<IAnnotationPalette*>(host.Palette()), palette.Get());

  // A class with no running object: success with no handle, which callers read as "missing".
  count = 4;
  handles[0] = 77;
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_InsetImageAct, &count, handles), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handles[0], 77u);

  // Room 0 asks how many run; room without a buffer is refused.
  count = 0;
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_HostApplication, &count, nullptr), S_OK);
  EXPECT_EQ(count, 1u);
  count = 1;
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_HostApplication, &count, nullptr), E_POINTER);
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_HostApplication, nullptr, handles), E_POINTER);

  // Two running objects of a class and room for one: one handle, and S_FALSE says there is more.
  ULONG extra =
      host.Context().AddObject(palette.Get(), CLSID_AnnotationPalette, {CLSID_AnnotationPalette}, "second", true);
  ASSERT_NE(extra, 0u);
  count = 1;
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_AnnotationPalette, &count, handles), S_FALSE);
  EXPECT_EQ(count, 1u);
  count = 4;
  EXPECT_EQ(broker->EnumRunningObjectsByClass(CLSID_AnnotationPalette, &count, handles), S_OK);
  EXPECT_EQ(count, 2u);
}

TEST(HostBroker, ObjectTypesTellViewsFromDocuments) {
  ViewerHost host;
  ULONG view = 0, document = 0;
  ASSERT_EQ(host.Open3DView({"Bracket.prt"}, &view), S_OK);
  Document2D::Options options;
  options.name = "Sheet";
  ASSERT_EQ(host.Open2DDocument(options, &document), S_OK);
  ASSERT_NE(view, document);

  struct Case {
    ULONG handle;
    GUID type;
  } cases[] = {{view, GUID_View3DObjectType},
               {document, GUID_Document2DObjectType},
               {host.Context().palette, CLSID_AnnotationPalette}};
  for (const Case& c : cases) {
    GUID type = GUID_NULL;
    ULONG count = 1;
    ASSERT_EQ(host.Broker()->EnumGUIDInfo(c.handle, &count, &type), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(type, c.type) << GuidText(type);
  }

  // A view's faces are reached by its handle; its model list has a handle of its own.
  qel::ComPtr<IView3DDocument> document3d;
  ASSERT_EQ(host.Broker()->GetInterface(view, IID_IView3DDocument, document3d.ReleaseAndGetVoidAddress()), S_OK);
  ULONG list = 0;
  ASSERT_EQ(document3d->GetModelList(&list), S_OK);
  qel::ComPtr<IModelList> models;
  ASSERT_EQ(host.Broker()->GetInterface(list, IID_IModelList, models.ReleaseAndGetVoidAddress()), S_OK);
  qel::OwnedBstr name;
  ASSERT_EQ(models->GetName(&name), S_OK);
  EXPECT_EQ(name.ToUtf8(), "Bracket.prt");
  // A document has no 3D faces.
  qel::ComPtr<IView3DDocument> none;
  EXPECT_EQ(host.Broker()->GetInterface(document, IID_IView3DDocument, none.ReleaseAndGetVoidAddress()), E_NOINTERFACE);
}

TEST(HostBroker, ClosedHandlesStayDead) {
  ViewerHost host;
  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"A"}, &view), S_OK);
  ASSERT_EQ(host.Close(view), S_OK);
  qel::ComPtr<IUnknown> object;
  EXPECT_EQ(host.Broker()->GetInterface(view, IID_IUnknown, object.ReleaseAndGetVoidAddress()), E_HANDLE);
  GUID type;
  ULONG count = 1;
  EXPECT_EQ(host.Broker()->EnumGUIDInfo(view, &count, &type), E_HANDLE);
  EXPECT_EQ(count, 0u);
  // A new object never gets the old handle back.
  ULONG next = 0;
  ASSERT_EQ(host.Open3DView({"B"}, &next), S_OK);
  EXPECT_NE(next, view);
  EXPECT_EQ(host.Broker()->GetInterface(0, IID_IUnknown, object.ReleaseAndGetVoidAddress()), E_HANDLE);
}

TEST(HostBroker, InterestDecidesWhichSitesHearWhichEvents) {
  ViewerHost host;
  ULONG objectsHandle = 0, sessionsHandle = 0;
  auto objects = AddTestSite(host.Context(), &objectsHandle);
  auto sessions = AddTestSite(host.Context(), &sessionsHandle);
  IXRObjectBroker* broker = host.Broker();
  ASSERT_EQ(broker->RegisterInterest(objectsHandle, 1, &GUID_XRInterestCategory1), S_OK);
  ASSERT_EQ(broker->RegisterInterest(sessionsHandle, 1, &GUID_XRInterestCategory2), S_OK);
  // Registering again changes nothing.
  EXPECT_EQ(broker->RegisterInterest(objectsHandle, 1, &GUID_XRInterestCategory1), S_FALSE);
  // Only broker sites can register.
  EXPECT_EQ(broker->RegisterInterest(host.Context().palette, 1, &GUID_XRInterestCategory1), E_NOINTERFACE);
  EXPECT_EQ(broker->RegisterInterest(9999999, 1, &GUID_XRInterestCategory1), E_HANDLE);

  ULONG view = 0;
  ASSERT_EQ(host.Open3DView({"A"}, &view), S_OK);
  ASSERT_EQ(host.SaveSession(view, 0), S_OK);
  ASSERT_EQ(host.Close(view), S_OK);

  EXPECT_EQ(objects->Codes(),
            (std::vector<UI2>{XRNOTIFY_OBJECT_OPENED, XRNOTIFY_OBJECT_ACTIVATED, XRNOTIFY_OBJECT_CLOSED}));
  EXPECT_EQ(sessions->Codes(), (std::vector<UI2>{XRNOTIFY_SESSION_SAVE}));
  ASSERT_EQ(sessions->heard[0].words, (std::vector<UI4>{view, 0}));
  // Delivery is synchronous: the activation is already in force when the site hears of it, and
  // a closed object is still there while the site is told.
  EXPECT_EQ(objects->heard[1].active3DView, view);
  EXPECT_EQ(objects->heard[2].words, (std::vector<UI4>{view}));

  ASSERT_EQ(broker->UnregisterInterest(objectsHandle, 1, &GUID_XRInterestCategory1), S_OK);
  EXPECT_EQ(broker->UnregisterInterest(objectsHandle, 1, &GUID_XRInterestCategory1), S_FALSE);
  ASSERT_EQ(host.Open3DView({"B"}, &view), S_OK);
  EXPECT_EQ(objects->heard.size(), 3u);
}

TEST(HostBroker, SiteFailuresComeBackAndOtherSitesStillHear) {
  ViewerHost host;
  ULONG first = 0, second = 0;
  auto failing = AddTestSite(host.Context(), &first);
  auto other = AddTestSite(host.Context(), &second);
  failing->answer = E_ACCESSDENIED;
  host.Broker()->RegisterInterest(first, 2, XR_INTEREST_CATEGORIES);
  host.Broker()->RegisterInterest(second, 2, XR_INTEREST_CATEGORIES);
  ULONG view = 0;
  EXPECT_EQ(host.Open3DView({"A"}, &view), E_ACCESSDENIED);
  EXPECT_NE(view, 0u);  // the view opened all the same
  EXPECT_EQ(other->Codes().size(), 2u);

  // A site that unregisters itself while it is told does not upset the delivery.
  failing->answer = S_OK;
  failing->onNotify = [&](const hosttest::Heard&) {
    return host.Broker()->UnregisterInterest(first, 2, XR_INTEREST_CATEGORIES);
  };
  EXPECT_EQ(host.Activate(view), S_OK);
  EXPECT_EQ(other->Codes().size(), 3u);
  EXPECT_EQ(host.Activate(view), S_OK);
  EXPECT_EQ(failing->Codes().size(), 3u);
  EXPECT_EQ(other->Codes().size(), 4u);
}

TEST(HostBroker, NotifyMessagesAreLittleEndianWords) {
  EXPECT_EQ(NotifyMessage({0x04030201u, 0xA0B0C0D0u}),
            (std::vector<UI1>{0x01, 0x02, 0x03, 0x04, 0xD0, 0xC0, 0xB0, 0xA0}));
  EXPECT_EQ(CategoryOfNotify(XRNOTIFY_SESSION_LOADED), GUID_XRInterestCategory2);
  EXPECT_EQ(CategoryOfNotify(XRNOTIFY_OBJECT_CLOSED), GUID_XRInterestCategory1);
}

}  // namespace
