// The interface declarations: each type maps to the identifier of the table (so a query by type
// asks for the right object), the module's interfaces keep the slot order their callers were
// built against, and a component written on the platform's base implements them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>

#include "platform/com.h"
#include "resources/typelib/all.h"

namespace {

// --- identifiers ------------------------------------------------------------------------------
struct IidRow {
  const char* name;
  const char* text;  // the identifier table's registry text
  // text and mapped come from different places, the literal in the table and the type's own
  // mapping, and the tests compare the two.
  IID mapped;        // what IidOf gives for the type
  bool abstract;
};

#define ROW(I, text) \
  { #I, text, qel::IidOf < I>(), std::is_abstract_v < I> }

const IidRow kInterfaces[] = {
    ROW(ILorimarkModuleManager, "{A360E8D2-D524-11D1-AD93-0060B0A4ACFE}"),
    ROW(IAnnObj, "{949CC4B3-78DA-11D2-A225-00105A1B06C1}"),
    ROW(IAnnObjOutline, "{FC54A870-876F-11D5-A748-0050DA0BDE72}"),
    ROW(ILaunchObj, "{EF47C930-ABF3-11D3-A27C-00105A1B06C1}"),
    ROW(IKGTAnnObj, "{E3AB7480-F7F5-11D2-A246-00105A1B06C1}"),
    ROW(IInsetImageAct, "{D01089F3-864C-11D2-A229-00105A1B06C1}"),
    ROW(IInsetImageMetaData, "{942EB0C1-EDBD-11D2-B72F-00104B329645}"),
    ROW(IXRObjectBrokerSite, "{F2EE4C43-0FFB-11D1-8866-006097D423FB}"),
    ROW(IXRObjectBroker, "{99A9845F-0E73-11D1-8866-006097D423FB}"),
    ROW(IXRUIExchange, "{9AC750CA-2481-11D1-928A-006097D41E30}"),
    ROW(ILoader, "{E6035AAE-A9A3-11D1-818B-0000C0BF89DE}"),
    ROW(IMetaDataReconcile, "{1DF99F70-D66F-11D2-A240-00105A1B06C1}"),
    ROW(INQAnnotation2DChangedSink, "{95D61D42-DCA8-11D2-B723-00104B329645}"),
    ROW(ILayerPipeSink, "{6448C1A2-62A5-11D2-B6DE-00104B329645}"),
    ROW(IGeneralMessage, "{9402886B-BB92-11D2-A676-0060B0B4EBA5}"),
    ROW(IReconcileMetaData, "{22799D54-E60E-11D2-A38B-00105A1B062D}"),
    ROW(INQReconcileModuleMgr, "{041BC59F-E5E7-11D2-A38B-00105A1B062D}"),
    ROW(IPaletteObj, "{F6740223-7806-11D2-AB11-00105A1B03E2}"),
    ROW(IHostApplication, "{6AA82BBF-1E19-11D1-9288-006097D41E30}"),
    ROW(IHostViewControl, "{284B63FA-CA85-11D2-A3FC-0E60B0A43C14}"),
    ROW(IHostViewWindow, "{284B63FB-CA85-11D2-A3FC-0E60B0A43C14}"),
    ROW(IHostMenus, "{BD9FD38A-61E6-11D2-980E-0060B0C10195}"),
    ROW(IHostToolbars, "{BD9FD38B-61E6-11D2-980E-0060B0C10195}"),
    ROW(IView3DManager, "{4C5B1E76-279D-11D1-AD40-0060B01AEE42}"),
    ROW(IView3DMenuOwners, "{4C5B1E79-279D-11D1-AD40-0060B01AEE42}"),
    ROW(IModelList, "{4C5B1E7B-279D-11D1-AD40-0060B01AEE42}"),
    ROW(IView3DControl, "{50A98A04-2637-11D1-B6B9-0080C7D91998}"),
    ROW(IView3DImageSource, "{AB35E5B0-2DE2-11D1-AD42-0060B01AEE42}"),
    ROW(IView3DDocument, "{BAF95073-0E5F-11D1-9280-006097D41E30}"),
    ROW(IView3DSettings, "{CD5A36AC-BC2A-11D5-8073-00108379627B}"),
    ROW(IRelaunchViewService, "{790511B2-C036-11D2-B802-006097BDC6E1}"),
    ROW(IRelaunchViewMode, "{C7CC5A23-DD70-11D2-B76B-00104BCB3343}"),
    ROW(IRelaunchViewReset, "{324BA511-D0DF-11D2-B76A-00104BCB3343}"),
    ROW(IDocument2DManager, "{0CAF0AA8-5D48-11D2-A2A4-00A024E509A8}"),
    ROW(IDocument2DWindow, "{F7B2B7EA-5D4A-11D2-A2A4-00A024E509A8}"),
    ROW(IPageLayerManager, "{CBE3BA51-4BF3-11D2-A66C-0060B0B4EBA5}"),
    ROW(ILayerPipe, "{CBE3BA55-4BF3-11D2-A66C-0060B0B4EBA5}"),
    ROW(IGRepEntity, "{31DDB850-CE53-11D2-A23F-00105A1B06C1}"),
    ROW(IGRepAttribute, "{FD537200-EB6D-11D2-A244-00105A1B06C1}"),
    ROW(IAttributeQuery, "{350719A0-D7C2-11D2-A240-00105A1B06C1}"),
    ROW(IImageImportTool, "{39C00902-5F83-11D2-A2A6-00A024E509A8}"),
    ROW(IMarkupEditor, "{DDD1E03E-3EA4-11D2-A0DE-006097BAA523}"),
    ROW(IMarkupToolManager, "{66F3F0C1-5718-11D3-B755-00104B329645}"),
    ROW(IMarkupToolSite, "{61BC9A21-48D8-11D2-B6D7-00104B329645}"),
    ROW(IDocumentToolHost, "{61BC9A23-48D8-11D2-B6D7-00104B329645}"),
    ROW(IMarkupTool, "{C44FCA20-4C1E-11D2-B284-006097BAA642}"),
    ROW(IToolSelector, "{C44FCA21-4C1E-11D2-B284-006097BAA642}"),
    ROW(IAnnotation2DChangeSource, "{95D61D41-DCA8-11D2-B723-00104B329645}"),
    ROW(IMarkupService, "{E09BC231-E5E8-11D2-A242-00105A1B06C1}"),
    ROW(IReconcileDocument, "{970F4730-F01D-11D2-A245-00105A1B06C1}"),
    ROW(IAnnotationPalette, "{BCE4AF34-75B8-11D2-AB10-00105A1B03E2}"),
    ROW(IReconcileModuleMgrEx, "{355BCBE8-3E07-4AEA-B2EB-F325F2C46AD4}"),
    ROW(IPersistMetaDataMemory, "{781164A0-BED4-11D3-A282-00105A1B06C1}"),
    ROW(IGuidGenerator, "{450ABF71-D896-11D2-A85E-00105AA868FA}"),
    ROW(ICGMWriter, "{C5180658-C81F-11D1-81A3-0000C0BF89DE}"),
    ROW(IDrawingSink, "{630BD893-B382-11D1-8194-0000C0BF89DE}"),
    ROW(IOutlineGenerator, "{2828CED0-591B-11D5-A72D-0050DA0BDE72}"),
    ROW(IImageViewLoaders, "{F7B2B7E8-5D4A-11D2-A2A4-00A024E509A8}"),
};

// The standard interfaces keep their published identifiers.
const IidRow kStandard[] = {
    ROW(IUnknown, "{00000000-0000-0000-C000-000000000046}"),
    ROW(IClassFactory, "{00000001-0000-0000-C000-000000000046}"),
    ROW(IStream, "{0000000C-0000-0000-C000-000000000046}"),
    ROW(IPersist, "{0000010C-0000-0000-C000-000000000046}"),
    ROW(IPersistStreamInit, "{7FD52380-4E07-101B-AE2D-08002B2EC713}"),
    ROW(IPersistMemory, "{BD1AE5E0-A6AE-11CE-BD37-504200C10000}"),
    ROW(IEnumFORMATETC, "{00000103-0000-0000-C000-000000000046}"),
    ROW(IDataObject, "{0000010E-0000-0000-C000-000000000046}"),
    ROW(IDropTarget, "{00000122-0000-0000-C000-000000000046}"),
};
#undef ROW

// Compares the mapping of a type with its text, parsed by MakeGuid. A wrong mapping would make a
// query by type ask for one interface and treat the answer as another.
TEST(InterfaceIds, EveryInterfaceMapsToItsTableIdentifier) {
  for (const IidRow& row : kInterfaces) {
    EXPECT_TRUE(row.mapped == MakeGuid(row.text)) << row.name;
    // An interface with no pure method left could be instantiated, and an implementation that
    // forgot a method would still compile. The flag is checked for this table and not for the
    // standard interfaces below.
    EXPECT_TRUE(row.abstract) << row.name << " must stay an abstract interface";
  }
  for (const IidRow& row : kStandard) EXPECT_TRUE(row.mapped == MakeGuid(row.text)) << row.name;
}

TEST(InterfaceIds, NoTwoInterfacesShareAnIdentifier) {
  // One set serves both loops, so an interface of the first table that reused a standard
  // identifier is caught as well. The value shared by ImageImportTool and IImageImportTool causes
  // no repeat here, since the tables hold interfaces and no classes.
  std::set<GUID> seen;
  for (const IidRow& row : kInterfaces) EXPECT_TRUE(seen.insert(row.mapped).second) << row.name;
  for (const IidRow& row : kStandard) EXPECT_TRUE(seen.insert(row.mapped).second) << row.name;
}

// --- slot order -------------------------------------------------------------------------------
// The vtable slot of a virtual member function, read from its pointer-to-member as the Itanium
// C++ ABI lays it out (x86-64: 1 + byte offset in the pointer word; ARM: the offset, with the
// virtual flag in the adjustment's low bit). -1 for a member that is not virtual.
template <class C, class F>
long SlotOf(F C::*member) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  // Stops the build on an ABI whose member pointers have another size, where the decoding below
  // would read nonsense.
  static_assert(sizeof(member) == sizeof(Rep));
  Rep rep;
  std::memcpy(&rep, &member, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
  // On 32-bit ARM the low bit of a code address marks Thumb code, so the virtual flag sits in adj
  // and ptr is the plain byte offset. With 8-byte pointers, offset 24 gives slot 3.
  if (!(rep.adj & 1)) return -1;
  return static_cast<long>(rep.ptr / sizeof(void*));
#else
  // The low bit marks a virtual member. With 8-byte pointers, slot 3 is stored as 1 + 24 = 25, and
  // (25 - 1) / 8 = 3. Slot 0 is stored as 1, so it stays distinct from a null member pointer.
  if (!(rep.ptr & 1)) return -1;
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
#endif
}

struct Slot {
  const char* name;
  long slot;
};
#define S(I, m) \
  Slot { #I "::" #m, SlotOf(&I::m) }

// Each list is one interface's methods in the order of the type library; the first follows the
// three IUnknown slots (four for those deriving from IPersist).
void ExpectSlotsFrom(long first, std::initializer_list<Slot> slots) {
  long expected = first;
  // expected advances on a mismatch too, so one swapped pair reports just its own entries and the
  // rest are still judged against their right places. Starting at 3, the third entry must be in
  // slot 5. A non-virtual method gives -1 and fails, as the lists start at 0 or 3.
  for (const Slot& s : slots) EXPECT_EQ(s.slot, expected++) << s.name;
}

TEST(InterfaceSlots, UnknownComesFirst) {
  ExpectSlotsFrom(0, {S(IAnnObj, QueryInterface), S(IAnnObj, AddRef), S(IAnnObj, Release)});
}

TEST(InterfaceSlots, AnnotationFacesKeepTheirOrder) {
  ExpectSlotsFrom(3, {S(IAnnObj, GetSessionData),     S(IAnnObj, SetSessionData),     S(IAnnObj, GetSessionDataLen),
                      S(IAnnObj, GetModelCount),      S(IAnnObj, GetModelData),       S(IAnnObj, AddModelData),
                      S(IAnnObj, GetBitmap),          S(IAnnObj, SetBitmap),          S(IAnnObj, GetBitmapLen),
                      S(IAnnObj, GetOutlineDataInit), S(IAnnObj, GetOutlineData),     S(IAnnObj, SetOutlineData),
                      S(IAnnObj, GetOutlinePrefs),    S(IAnnObj, SetOutlinePrefs),    S(IAnnObj, GetSWVersion),
                      S(IAnnObj, SetAnnID),           S(IAnnObj, GetAnnID),           S(IAnnObj, GetBaseModelName),
                      S(IAnnObj, GetOutlineAnnoData), S(IAnnObj, SetOutlineAnnoData), S(IAnnObj, SetBGColor),
                      S(IAnnObj, GetBGColor)});
  ExpectSlotsFrom(3, {S(IAnnObjOutline, SetOutlineCGMFile), S(IAnnObjOutline, GetOutlineCGMData)});
  ExpectSlotsFrom(3, {S(ILaunchObj, GetLaunchClass), S(ILaunchObj, SetLaunchClass)});
  ExpectSlotsFrom(3, {S(IKGTAnnObj, GetModelCount), S(IKGTAnnObj, GetModelData), S(IKGTAnnObj, InitFromAnnObj)});
  ExpectSlotsFrom(3, {S(IInsetImageMetaData, Activate)});
}

TEST(InterfaceSlots, ModuleManagerFacesKeepTheirOrder) {
  ExpectSlotsFrom(
      3, {S(IXRObjectBrokerSite, Notify), S(IXRObjectBrokerSite, BindObjectBroker), S(IXRObjectBrokerSite, SiteQueryA),
          S(IXRObjectBrokerSite, SiteQueryB), S(IXRObjectBrokerSite, GetSiteCode)});
  ExpectSlotsFrom(3,
                  {S(IXRUIExchange, GetInProcResourceHandle), S(IXRUIExchange, GetMenuID), S(IXRUIExchange, GetIconID),
                   S(IXRUIExchange, UpdateUIHandler), S(IXRUIExchange, GetDefaultToolBarData),
                   S(IXRUIExchange, GetExecutablePath), S(IXRUIExchange, GetContextMenuKey)});
  ExpectSlotsFrom(3, {S(ILorimarkModuleManager, KGT2DLoadComplete), S(ILorimarkModuleManager, SetForceFocus),
                      S(ILorimarkModuleManager, PrepareForLaunch), S(ILorimarkModuleManager, TerminateActiveLaunch)});
  ExpectSlotsFrom(3, {S(IGeneralMessage, MessageNotify), S(IGeneralMessage, Register), S(IGeneralMessage, UnRegister),
                      S(IGeneralMessage, PostAllInterested)});
  ExpectSlotsFrom(3, {S(IMetaDataReconcile, UpdateInset)});
  ExpectSlotsFrom(3, {S(INQAnnotation2DChangedSink, AnnotationChanged)});
  ExpectSlotsFrom(3, {S(ILayerPipeSink, LayerChanged)});
  ExpectSlotsFrom(
      3, {S(ILoader, get_Capabilities), S(ILoader, get_Filename), S(ILoader, put_Filename), S(ILoader, LoadPage),
          S(ILoader, get_PageNumber), S(ILoader, put_PageNumber), S(ILoader, get_Progress), S(ILoader, get_TotalPages),
          S(ILoader, get_Version), S(ILoader, getExtents), S(ILoader, get_Units), S(ILoader, getDensity),
          S(ILoader, IsLoadable), S(ILoader, get_SupportedExtension)});
}

// Compares the two declarations with each other instead of with fixed numbers. They have different
// identifiers yet must share one layout, so that a call compiled for one form lands on the same
// method in the other.
TEST(InterfaceSlots, MetadataMemoryFormHasTheSlotsOfPersistMemory) {
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::GetClassID), SlotOf(&IPersistMemory::GetClassID));
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::IsDirty), SlotOf(&IPersistMemory::IsDirty));
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::Load), SlotOf(&IPersistMemory::Load));
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::Save), SlotOf(&IPersistMemory::Save));
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::GetSizeMax), SlotOf(&IPersistMemory::GetSizeMax));
  EXPECT_EQ(SlotOf(&IPersistMetaDataMemory::InitNew), SlotOf(&IPersistMemory::InitNew));
}

TEST(InterfaceSlots, CgmWriterBeginsWithTheDrawingSlots) {
  // The outline drawing takes either interface, so the writer's drawing calls must sit where a
  // loadee's drawing sink has them, and its file calls after them.
  static_assert(std::is_base_of_v<IDrawingSink, ICGMWriter>);
  ExpectSlotsFrom(
      3, {S(IDrawingSink, BeginGroup), S(IDrawingSink, EndGroup), S(IDrawingSink, DrawPolyline),
          S(IDrawingSink, DrawRectangle), S(IDrawingSink, DrawCircle), S(IDrawingSink, DrawText),
          S(IDrawingSink, SetLineAttributes), S(IDrawingSink, SetFillAttributes), S(IDrawingSink, SetTextAttributes),
          S(IDrawingSink, SetPictureAttributes), S(IDrawingSink, SetLineWidth), S(ICGMWriter, Open),
          S(ICGMWriter, SetExtents), S(ICGMWriter, BeginPicture), S(ICGMWriter, Close)});
}
#undef S

// --- implementations on the component base ------------------------------------------------------
// A broker site and menu exchange written as the module manager writes its faces: every method
// overridden, so a method left non-pure or misspelt in a declaration fails to compile here.
class TrivialSite : public qel::ComObjectRoot, public IXRObjectBrokerSite, public IXRUIExchange {
 public:
  QEL_BEGIN_COM_MAP(TrivialSite)
    QEL_COM_INTERFACE_ENTRY(IXRObjectBrokerSite)
    QEL_COM_INTERFACE_ENTRY(IXRUIExchange)
  QEL_END_COM_MAP()

  HRESULT Notify(UI2 Command, UI4 MessageLength, UI1* Message) override {
    lastCommand = Command;
    lastWord =
        MessageLength >= 4
            ? static_cast<UI4>(Message[0] | Message[1] << 8 | Message[2] << 16 | static_cast<UI4>(Message[3]) << 24)
            : 0;
    return S_OK;
  }
  HRESULT BindObjectBroker(IXRObjectBroker* broker) override {
    bound = broker;
    return S_OK;
  }
  HRESULT SiteQueryA(ULONG) override { return 1; }
  HRESULT SiteQueryB(ULONG, ULONG) override { return 1; }
  HRESULT GetSiteCode(UI2* code) override {
    *code = 2;
    return S_OK;
  }
  HRESULT GetInProcResourceHandle(UI4* hInst) override {
    *hInst = 0x1234;
    return S_OK;
  }
  HRESULT GetMenuID(INT* id) override {
    *id = 0;
    return S_OK;
  }
  HRESULT GetIconID(INT* id) override {
    *id = 0;
    return S_OK;
  }
  HRESULT UpdateUIHandler(INT menuid, INT* flags) override {
    if (menuid == 194) *flags |= XRUI_ENABLED;
    return S_OK;
  }
  HRESULT GetDefaultToolBarData(LPSTR, UINT*, UINT*, UINT*, UI4*) override { return E_NOTIMPL; }
  HRESULT GetExecutablePath(LPSTR, UI4) override { return S_OK; }
  HRESULT GetContextMenuKey(INT* key, INT* pos) override {
    *key = 0;
    *pos = -1;
    return S_OK;
  }

  UI2 lastCommand = 0;
  UI4 lastWord = 0;
  IXRObjectBroker* bound = nullptr;

 protected:
  ~TrivialSite() = default;
};

TEST(InterfaceImplementations, FacesOfOneObjectAreReachedByType) {
  // A pure method left unimplemented in either interface would make this type abstract and fail
  // the build here.
  static_assert(!std::is_abstract_v<qel::ComObject<TrivialSite>>);
  qel::ComPtr<IUnknown> unknown;
  ASSERT_EQ(qel::CreateInstance<TrivialSite>(nullptr, IID_IUnknown, unknown.ReleaseAndGetVoidAddress()), S_OK);

  qel::ComPtr<IXRObjectBrokerSite> site;
  ASSERT_EQ(qel::QueryFace(unknown.Get(), &site), S_OK);
  qel::ComPtr<IXRUIExchange> exchange;
  // The two interfaces are unrelated by inheritance apart from IUnknown, so the way from one to
  // the other is a query on the object, not a plain pointer conversion.
  ASSERT_EQ(qel::QueryFace(site.Get(), &exchange), S_OK);
  qel::ComPtr<IAnnObj> notServed;
  EXPECT_EQ(qel::QueryFace(site.Get(), &notServed), E_NOINTERFACE);
  EXPECT_FALSE(notServed);

  // Calls land in the methods of the declared slots.
  UI1 message[4] = {197, 0, 0, 0};
  EXPECT_EQ(site->Notify(XRNOTIFY_COMMAND, sizeof message, message), S_OK);
  UI2 code = 0;
  EXPECT_EQ(site->GetSiteCode(&code), S_OK);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(site->SiteQueryA(0), 1);
  INT flags = 0x10;
  EXPECT_EQ(exchange->UpdateUIHandler(194, &flags), S_OK);
  EXPECT_EQ(flags, 0x10 | XRUI_ENABLED);
  // Both start at 7, which is neither expected result, so an output left unwritten would fail the
  // checks.
  INT key = 7, pos = 7;
  EXPECT_EQ(exchange->GetContextMenuKey(&key, &pos), S_OK);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(pos, -1);

  // The downcast holds because the object was created as a TrivialSite. The raw pointer borrows
  // the reference held by site and is valid while the object is still referenced.
  auto* object = static_cast<TrivialSite*>(site.Get());
  EXPECT_EQ(object->lastCommand, XRNOTIFY_COMMAND);
  EXPECT_EQ(object->lastWord, 197u);
}

TEST(InterfaceImplementations, QueryFaceRefusesMissingArguments) {
  // A non-null marker, not a usable address. It shows that QueryFace clears the output even when
  // the source is null.
  IAnnObj* out = reinterpret_cast<IAnnObj*>(0x1);
  EXPECT_EQ(qel::QueryFace(nullptr, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(qel::QueryFace<IAnnObj>(nullptr, static_cast<IAnnObj**>(nullptr)), E_POINTER);
}

// A CGM writer that records its calls, driven through its drawing-sink face as the outline
// drawing drives a loadee.
class RecordingWriter : public qel::ComObjectRoot, public ICGMWriter {
 public:
  // ICGMWriter derives from IDrawingSink, so the class has the drawing face without naming it as a
  // base. The map still carries a separate entry for that identifier, which the query for
  // IDrawingSink in the test depends on.
  QEL_BEGIN_COM_MAP(RecordingWriter)
    QEL_COM_INTERFACE_ENTRY(ICGMWriter)
    QEL_COM_INTERFACE_ENTRY_IID(IID_IDrawingSink, IDrawingSink)
  QEL_END_COM_MAP()

  HRESULT BeginGroup(ULONG* group) override {
    *group = ++groups;
    return S_OK;
  }
  HRESULT EndGroup() override { return S_OK; }
  HRESULT DrawPolyline(ULONG*, ULONG count, const double*, const double*) override {
    points += count;
    return S_OK;
  }
  HRESULT DrawRectangle(ULONG*, double, double, double, double) override { return S_OK; }
  HRESULT DrawCircle(ULONG*, double, double, double) override { return S_OK; }
  HRESULT DrawText(ULONG*, double, double, double, double, double, LPCWSTR, LONG) override { return S_OK; }
  HRESULT SetLineAttributes(ULONG cb, const CGMPenRecord* pen) override {
    penSize = cb;
    penWidth = pen->lineWidth;
    return S_OK;
  }
  HRESULT SetFillAttributes(ULONG, const CGMFillRecord*) override { return S_OK; }
  HRESULT SetTextAttributes(ULONG cb, const CGMTextRecord* text) override {
    // fontSize holds the byte count passed with the record, not a point size.
    fontSize = cb;
    // Keeps the pointer and not the characters, so the string must outlive the writer's use of it;
    // the test passes a literal.
    font = text->fontName;
    return S_OK;
  }
  HRESULT SetPictureAttributes(ULONG, const CGMPictureRecord*) override { return S_OK; }
  HRESULT SetLineWidth(FLOAT) override { return S_OK; }
  HRESULT Open(LPCSTR) override {
    opened = true;
    return S_OK;
  }
  HRESULT SetExtents(double, double, double, double) override { return S_OK; }
  HRESULT BeginPicture(ULONG* picture) override {
    *picture = 1;
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }

  // fontSize starts at 99 because the test expects a size of 0, and a zero start would look the
  // same as a call that did not arrive.
  ULONG groups = 0, points = 0, penSize = 0, fontSize = 99;
  float penWidth = 0;
  const char* font = nullptr;
  bool opened = false;

 protected:
  ~RecordingWriter() = default;
};

TEST(InterfaceImplementations, WriterIsDrivenThroughItsDrawingSinkFace) {
  qel::ComPtr<ICGMWriter> writer;
  ASSERT_EQ(qel::CreateInstance<RecordingWriter>(nullptr, IID_ICGMWriter, writer.ReleaseAndGetVoidAddress()), S_OK);
  qel::ComPtr<IDrawingSink> sink;
  ASSERT_EQ(qel::QueryFace(writer.Get(), &sink), S_OK);

  ULONG group = 0;
  ASSERT_EQ(sink->BeginGroup(&group), S_OK);
  EXPECT_EQ(group, 1u);
  CGMPenRecord pen{};
  pen.v0 = -1;
  pen.v24 = 1;
  pen.lineWidth = 2.0f;
  ASSERT_EQ(sink->SetLineAttributes(CGM_PEN_RECORD_SIZE, &pen), S_OK);
  const double x[3] = {0, 1, 2}, y[3] = {0, 1, 0};
  ASSERT_EQ(sink->DrawPolyline(&group, 3, x, y), S_OK);
  CGMTextRecord fontOnly{};
  fontOnly.fontName = "Arial";
  ASSERT_EQ(sink->SetTextAttributes(CGM_FONT_RECORD_SIZE, &fontOnly), S_OK);
  ASSERT_EQ(sink->EndGroup(), S_OK);

  auto* w = static_cast<RecordingWriter*>(writer.Get());
  EXPECT_EQ(w->points, 3u);
  EXPECT_EQ(w->penSize, 84u);
  EXPECT_EQ(w->penWidth, 2.0f);
  EXPECT_EQ(w->fontSize, 0u);
  EXPECT_STREQ(w->font, "Arial");
  EXPECT_FALSE(w->opened);  // a drawing call never reached a file slot
}

}  // namespace
