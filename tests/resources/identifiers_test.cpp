// Every identifier the module and the host agree on, checked against its registry text and
// against the memory layout that is compared and persisted.
#include "resources/typelib/identifiers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "resources/typelib/ireconcilemetadata.h"

namespace {

// Holds GUID constants against an independent spelling of the same values, so that a mistyped
// digit in either place shows up. One table pairs a name and a registry text with the constant;
// the first two tests walk it, turning constants into text with Text and text into constants with
// MakeGuid. The other two tests leave the table aside and look at bytes in memory and at use in
// constant expressions. A new identifier needs one new row to be covered, and its value must not
// occur in the table already.
struct IdentifierRow {
  // Labels failures, and also decides which row may repeat a value, so renaming the
  // IImageImportTool row breaks the distinctness test.
  const char* name;
  // Compared as a string with the output of Text, so braces, hyphens, leading zeros and upper-case
  // letters all count.
  const char* text;
  // A reference, so a row refers to the constant itself and the table keeps no second copy of the
  // value.
  const GUID& value;
};

// name, registry text, constant
const IdentifierRow kIdentifiers[] = {
    {"LORIMARKLib", "{E0C7D8AC-D524-11D1-AD93-0060B0A4ACFE}", LIBID_LORIMARKLib},
    {"LorimarkModuleManager", "{402568EC-D524-11D1-AD93-0060B0A4ACFE}", CLSID_LorimarkModuleManager},
    {"ILorimarkModuleManager", "{A360E8D2-D524-11D1-AD93-0060B0A4ACFE}", IID_ILorimarkModuleManager},
    {"AnnObj", "{949CC4B4-78DA-11D2-A225-00105A1B06C1}", CLSID_AnnObj},
    {"IAnnObj", "{949CC4B3-78DA-11D2-A225-00105A1B06C1}", IID_IAnnObj},
    {"IAnnObjOutline", "{FC54A870-876F-11D5-A748-0050DA0BDE72}", IID_IAnnObjOutline},
    {"ILaunchObj", "{EF47C930-ABF3-11D3-A27C-00105A1B06C1}", IID_ILaunchObj},
    {"KGTAnnObj", "{679F3CE0-F7F7-11D2-A246-00105A1B06C1}", CLSID_KGTAnnObj},
    {"IKGTAnnObj", "{E3AB7480-F7F5-11D2-A246-00105A1B06C1}", IID_IKGTAnnObj},
    {"InsetImageAct", "{D01089F4-864C-11D2-A229-00105A1B06C1}", CLSID_InsetImageAct},
    {"IInsetImageAct", "{D01089F3-864C-11D2-A229-00105A1B06C1}", IID_IInsetImageAct},
    {"IInsetImageMetaData", "{942EB0C1-EDBD-11D2-B72F-00104B329645}", IID_IInsetImageMetaData},
    {"IXRObjectBrokerSite", "{F2EE4C43-0FFB-11D1-8866-006097D423FB}", IID_IXRObjectBrokerSite},
    {"IXRObjectBroker", "{99A9845F-0E73-11D1-8866-006097D423FB}", IID_IXRObjectBroker},
    {"IXRUIExchange", "{9AC750CA-2481-11D1-928A-006097D41E30}", IID_IXRUIExchange},
    {"ILoader", "{E6035AAE-A9A3-11D1-818B-0000C0BF89DE}", IID_ILoader},
    {"IMetaDataReconcile", "{1DF99F70-D66F-11D2-A240-00105A1B06C1}", IID_IMetaDataReconcile},
    {"INQAnnotation2DChangedSink", "{95D61D42-DCA8-11D2-B723-00104B329645}", IID_INQAnnotation2DChangedSink},
    {"ILayerPipeSink", "{6448C1A2-62A5-11D2-B6DE-00104B329645}", IID_ILayerPipeSink},
    {"IGeneralMessage", "{9402886B-BB92-11D2-A676-0060B0B4EBA5}", IID_IGeneralMessage},
    {"IReconcileMetaData", "{22799D54-E60E-11D2-A38B-00105A1B062D}", IID_IReconcileMetaData},
    {"INQReconcileModuleMgr", "{041BC59F-E5E7-11D2-A38B-00105A1B062D}", IID_INQReconcileModuleMgr},
    {"IPaletteObj", "{F6740223-7806-11D2-AB11-00105A1B03E2}", IID_IPaletteObj},
    {"HostApplication", "{696DF870-0169-11D2-803D-006008AAB03E}", CLSID_HostApplication},
    {"IHostApplication", "{6AA82BBF-1E19-11D1-9288-006097D41E30}", IID_IHostApplication},
    {"IHostViewControl", "{284B63FA-CA85-11D2-A3FC-0E60B0A43C14}", IID_IHostViewControl},
    {"IHostViewWindow", "{284B63FB-CA85-11D2-A3FC-0E60B0A43C14}", IID_IHostViewWindow},
    {"IHostMenus", "{BD9FD38A-61E6-11D2-980E-0060B0C10195}", IID_IHostMenus},
    {"IHostToolbars", "{BD9FD38B-61E6-11D2-980E-0060B0C10195}", IID_IHostToolbars},
    {"ViewingSession", "{034C4A20-587B-11D2-8B6B-0060B0C11126}", CLSID_ViewingSession},
    {"View3DManager", "{4C5B1E77-279D-11D1-AD40-0060B01AEE42}", CLSID_View3DManager},
    {"IView3DManager", "{4C5B1E76-279D-11D1-AD40-0060B01AEE42}", IID_IView3DManager},
    {"IView3DMenuOwners", "{4C5B1E79-279D-11D1-AD40-0060B01AEE42}", IID_IView3DMenuOwners},
    {"View3DObjectType", "{4C5B1E7A-279D-11D1-AD40-0060B01AEE42}", GUID_View3DObjectType},
    {"IModelList", "{4C5B1E7B-279D-11D1-AD40-0060B01AEE42}", IID_IModelList},
    {"IView3DControl", "{50A98A04-2637-11D1-B6B9-0080C7D91998}", IID_IView3DControl},
    {"IView3DImageSource", "{AB35E5B0-2DE2-11D1-AD42-0060B01AEE42}", IID_IView3DImageSource},
    {"IView3DDocument", "{BAF95073-0E5F-11D1-9280-006097D41E30}", IID_IView3DDocument},
    {"IView3DSettings", "{CD5A36AC-BC2A-11D5-8073-00108379627B}", IID_IView3DSettings},
    {"View3DLauncher", "{7B7DBB44-CEA8-11D3-A285-00105A1B06C1}", CLSID_View3DLauncher},
    {"RelaunchViewService", "{790511B3-C036-11D2-B802-006097BDC6E1}", CLSID_RelaunchViewService},
    {"IRelaunchViewService", "{790511B2-C036-11D2-B802-006097BDC6E1}", IID_IRelaunchViewService},
    {"IRelaunchViewMode", "{C7CC5A23-DD70-11D2-B76B-00104BCB3343}", IID_IRelaunchViewMode},
    {"IRelaunchViewReset", "{324BA511-D0DF-11D2-B76A-00104BCB3343}", IID_IRelaunchViewReset},
    {"Document2DManager", "{0CAF0AA9-5D48-11D2-A2A4-00A024E509A8}", CLSID_Document2DManager},
    {"IDocument2DManager", "{0CAF0AA8-5D48-11D2-A2A4-00A024E509A8}", IID_IDocument2DManager},
    {"Document2DObjectType", "{0CAF0AA7-5D48-11D2-A2A4-00A024E509A8}", GUID_Document2DObjectType},
    {"IDocument2DWindow", "{F7B2B7EA-5D4A-11D2-A2A4-00A024E509A8}", IID_IDocument2DWindow},
    {"IPageLayerManager", "{CBE3BA51-4BF3-11D2-A66C-0060B0B4EBA5}", IID_IPageLayerManager},
    {"ILayerPipe", "{CBE3BA55-4BF3-11D2-A66C-0060B0B4EBA5}", IID_ILayerPipe},
    {"IGRepEntity", "{31DDB850-CE53-11D2-A23F-00105A1B06C1}", IID_IGRepEntity},
    {"IGRepAttribute", "{FD537200-EB6D-11D2-A244-00105A1B06C1}", IID_IGRepAttribute},
    {"IAttributeQuery", "{350719A0-D7C2-11D2-A240-00105A1B06C1}", IID_IAttributeQuery},
    {"ImageImportTool", "{39C00902-5F83-11D2-A2A6-00A024E509A8}", CLSID_ImageImportTool},
    {"IImageImportTool", "{39C00902-5F83-11D2-A2A6-00A024E509A8}", IID_IImageImportTool},
    {"MarkupEditor", "{DDD1E03F-3EA4-11D2-A0DE-006097BAA523}", CLSID_MarkupEditor},
    {"IMarkupEditor", "{DDD1E03E-3EA4-11D2-A0DE-006097BAA523}", IID_IMarkupEditor},
    {"IMarkupToolManager", "{66F3F0C1-5718-11D3-B755-00104B329645}", IID_IMarkupToolManager},
    {"IMarkupToolSite", "{61BC9A21-48D8-11D2-B6D7-00104B329645}", IID_IMarkupToolSite},
    {"IDocumentToolHost", "{61BC9A23-48D8-11D2-B6D7-00104B329645}", IID_IDocumentToolHost},
    {"IMarkupTool", "{C44FCA20-4C1E-11D2-B284-006097BAA642}", IID_IMarkupTool},
    {"IToolSelector", "{C44FCA21-4C1E-11D2-B284-006097BAA642}", IID_IToolSelector},
    {"DefaultMarkupTool", "{4B5DAC00-5E26-11D2-B6DD-00104B329645}", CLSID_DefaultMarkupTool},
    {"IAnnotation2DChangeSource", "{95D61D41-DCA8-11D2-B723-00104B329645}", IID_IAnnotation2DChangeSource},
    {"MarkupService", "{E09BC232-E5E8-11D2-A242-00105A1B06C1}", CLSID_MarkupService},
    {"IMarkupService", "{E09BC231-E5E8-11D2-A242-00105A1B06C1}", IID_IMarkupService},
    {"IReconcileDocument", "{970F4730-F01D-11D2-A245-00105A1B06C1}", IID_IReconcileDocument},
    {"AnnotationPalette", "{BCE4AF32-75B8-11D2-AB10-00105A1B03E2}", CLSID_AnnotationPalette},
    {"IAnnotationPalette", "{BCE4AF34-75B8-11D2-AB10-00105A1B03E2}", IID_IAnnotationPalette},
    {"PaletteObj", "{F6740224-7806-11D2-AB11-00105A1B03E2}", CLSID_PaletteObj},
    {"ReconcileModuleMgr", "{ED1739A0-6225-11D3-A39C-00105A1B062D}", CLSID_ReconcileModuleMgr},
    {"IReconcileModuleMgrEx", "{355BCBE8-3E07-4AEA-B2EB-F325F2C46AD4}", IID_IReconcileModuleMgrEx},
    {"ReconcileMetaData", "{ED1739A4-6225-11D3-A39C-00105A1B062D}", CLSID_ReconcileMetaData},
    {"IPersistMetaDataMemory", "{781164A0-BED4-11D3-A282-00105A1B06C1}", IID_IPersistMetaDataMemory},
    {"GuidGenerator", "{450ABF72-D896-11D2-A85E-00105AA868FA}", CLSID_GuidGenerator},
    {"IGuidGenerator", "{450ABF71-D896-11D2-A85E-00105AA868FA}", IID_IGuidGenerator},
    {"CGMWriter", "{C5180659-C81F-11D1-81A3-0000C0BF89DE}", CLSID_CGMWriter},
    {"ICGMWriter", "{C5180658-C81F-11D1-81A3-0000C0BF89DE}", IID_ICGMWriter},
    {"IDrawingSink", "{630BD893-B382-11D1-8194-0000C0BF89DE}", IID_IDrawingSink},
    {"OutlineGenerator", "{2828CED1-591B-11D5-A72D-0050DA0BDE72}", CLSID_OutlineGenerator},
    {"IOutlineGenerator", "{2828CED0-591B-11D5-A72D-0050DA0BDE72}", IID_IOutlineGenerator},
    {"IImageViewLoaders", "{F7B2B7E8-5D4A-11D2-A2A4-00A024E509A8}", IID_IImageViewLoaders},
    {"XRInterestCategory1", "{D32D6796-0E6E-11D1-8866-006097D423FB}", GUID_XRInterestCategory1},
    {"XRInterestCategory2", "{D32D679D-0E6E-11D1-8866-006097D423FB}", GUID_XRInterestCategory2},
};

// Registry text of a GUID as the table writes it: braced, upper-case hex.
std::string Text(const GUID& g) {
  // The text takes 38 characters: 32 hex digits, four hyphens and two braces. With the terminating
  // zero that is 39, so 40 is enough.
  char buf[40];
  // The first three groups are numbers and print their highest digit first; the last two are the
  // eight bytes of Data4 in stored order, split after the second. The zero padding keeps the
  // length fixed: a Data1 of 0x41BC59F prints as 041BC59F, and a byte of 0 as 00. CLSID_AnnObj
  // gives {949CC4B4-78DA-11D2-A225-00105A1B06C1}.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // Converted to a std::string here, so the caller gets its own copy and not a pointer into the
  // local buffer.
  return buf;
}

// Checks both directions for each row. A wrong constant or a wrong table text fails both
// comparisons; if just one fails, the formatting in Text or the parsing in MakeGuid is the place
// to look.
TEST(Identifiers, EveryConstantMatchesItsText) {
  for (const auto& row : kIdentifiers) {
    // The expectations sit in a loop and share their line numbers, so without the trace a failure
    // would not name its row.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Text(row.value), row.text);
    EXPECT_EQ(row.value, MakeGuid(row.text));
  }
}

TEST(Identifiers, ValuesAreDistinctExceptTheSharedImportTool) {
  // Keyed by text, which has an ordering of its own, so the set needs no comparison for GUID.
  std::set<std::string> seen;
  int shared = 0;
  for (const auto& row : kIdentifiers) {
    // insert reports false in second when the value is already present, so the later row of an
    // equal pair is the one examined. ImageImportTool stands before IImageImportTool in the table;
    // with the two rows swapped, the name check below would fail.
    if (!seen.insert(Text(row.value)).second) {
      ++shared;
      EXPECT_EQ(std::string(row.name), "IImageImportTool");
    }
  }
  // Exactly one repeat: 0 would mean that the pair has drifted apart or lost a row, 2 that another
  // value was entered twice.
  EXPECT_EQ(shared, 1);
  // Compares the constants directly, so this holds whatever the table contains.
  EXPECT_EQ(IID_IImageImportTool, CLSID_ImageImportTool);
}

TEST(Identifiers, MemoryLayoutIsLittleEndianFieldByField) {
  // The text is {D01089F4-864C-11D2-A229-00105A1B06C1}. Data1, Data2 and Data3 lie with their
  // lowest byte first, so D01089F4 becomes F4 89 10 D0 and 864C becomes 4C 86. Data4 is a byte
  // array and keeps the written order, A2 29 00 and so on.
  const unsigned char expected[16] = {0xF4, 0x89, 0x10, 0xD0, 0x4C, 0x86, 0xD2, 0x11,
                                      0xA2, 0x29, 0x00, 0x10, 0x5A, 0x1B, 0x06, 0xC1};
  unsigned char bytes[16];
  // Copies the stored bytes as they are. The fields take 4 + 2 + 2 + 8 = 16 bytes, which leaves no
  // room for padding. On a big-endian machine the first eight bytes would come out differently and
  // the test would fail.
  std::memcpy(bytes, &CLSID_InsetImageAct, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;

  // The broker categories differ in one byte of the first field only.
  EXPECT_EQ(GUID_XRInterestCategory1.Data1 + 7, GUID_XRInterestCategory2.Data1);
  // The 12 bytes from Data2 on are the rest of the structure: 2 + 2 + 8. In Data1 the lowest byte
  // goes from 96 to 9D, which is the 7 added above, without a carry into the next byte.
  EXPECT_EQ(std::memcmp(&GUID_XRInterestCategory1.Data2, &GUID_XRInterestCategory2.Data2, 12), 0);
}

TEST(Identifiers, ConstantsAreUsableAtCompileTime) {
  // These conditions are settled by the compiler, so a constant that stops being a constant
  // expression breaks the build and not a test run.
  static_assert(CLSID_AnnObj.Data1 == 0x949CC4B4u);
  // The interface ends its first field in B3 and the class in B4; the order of the two matters
  // here.
  static_assert(IID_IAnnObj.Data1 + 1 == CLSID_AnnObj.Data1);
  // Index 7 is the last byte of Data4, the final two digits of the text.
  static_assert(GUID_View3DObjectType.Data4[7] == 0x42);
  // The interface may hold nothing beyond its one virtual table pointer; a data member added to it
  // would make the object larger and stop the build.
  static_assert(sizeof(IReconcileMetaData) == sizeof(void*));
  // Nothing is left to check at run time; reaching this line is the result.
  SUCCEED();
}

}  // namespace
