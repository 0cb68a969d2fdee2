// Resource lookups by handle, and the module's resources as the resource library hands them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/resource.h"
#include "resources/resourceids.h"

namespace {

const StringResource kTestStrings[] = {
    {1, "plain"},
    {2, "gr\xC3\xBC\xC3\x9F"},  // "grüß": two two-byte sequences at the end
    {3, ""},
};
const ResourceTable kTestTable = {kResourceTableMagic,
                                  kResourceTableVersion,
                                  kTestStrings,
                                  3,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr,
                                  0};
constexpr HINSTANCE kTestInstance = 0x7B000001;

TEST(ResourceLookup, RegistrationChecksTheTableAndCanBeRevoked) {
  ResourceTable wrongMagic = kTestTable;
  // Flipping one bit, and adding one to the version below, gives a wrong value whatever the
  // constants are.
  wrongMagic.magic ^= 1;
  ResourceTable wrongVersion = kTestTable;
  wrongVersion.version += 1;
  EXPECT_FALSE(RegisterResourceTable(kTestInstance, &wrongMagic));
  EXPECT_FALSE(RegisterResourceTable(kTestInstance, &wrongVersion));
  EXPECT_FALSE(RegisterResourceTable(kTestInstance, nullptr));
  EXPECT_FALSE(RegisterResourceTable(0, &kTestTable));
  // None of the four refused calls may leave an entry behind.
  EXPECT_EQ(FindResourceTable(kTestInstance), nullptr);

  ASSERT_TRUE(RegisterResourceTable(kTestInstance, &kTestTable));
  // The lookup returns the very address that was registered, so a table has to outlive its
  // registration.
  EXPECT_EQ(FindResourceTable(kTestInstance), &kTestTable);
  EXPECT_TRUE(RevokeResourceTable(kTestInstance));
  EXPECT_FALSE(RevokeResourceTable(kTestInstance));
  // Filled beforehand to show that a lookup without a table still empties the buffer and does not
  // leave the old text standing.
  char buffer[16] = "x";
  EXPECT_EQ(LoadStringA(kTestInstance, 1, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(ResourceLookup, LoadStringCopiesBoundedAndNeverSplitsACharacter) {
  ASSERT_TRUE(RegisterResourceTable(kTestInstance, &kTestTable));
  struct Case {
    UINT id;
    int bufferMax;
    int copied;
    const char* text;
  };
  const Case kCases[] = {
      {1, 64, 5, "plain"},     {1, 6, 5, "plain"},  // exactly fits with its NUL
      {1, 5, 4, "plai"},                            // cut, still NUL-terminated
      {1, 1, 0, ""},           {2, 64, 6, "gr\xC3\xBC\xC3\x9F"},
      {2, 6, 4, "gr\xC3\xBC"},  // room for 5 bytes: the cut backs off to the character start
      {2, 4, 2, "gr"},         {3, 8, 0, ""},
      {99, 8, 0, ""},  // missing
  };
  for (const Case& c : kCases) {
    std::vector<char> buffer(static_cast<size_t>(c.bufferMax) + 4, '#');
    EXPECT_EQ(LoadStringA(kTestInstance, c.id, buffer.data(), c.bufferMax), c.copied) << c.id << "/" << c.bufferMax;
    EXPECT_STREQ(buffer.data(), c.text) << c.id << "/" << c.bufferMax;
    EXPECT_EQ(buffer[static_cast<size_t>(c.bufferMax)], '#') << "wrote past the buffer";
  }
  char one = '#';
  EXPECT_EQ(LoadStringA(kTestInstance, 1, &one, 0), 0);
  EXPECT_EQ(one, '#');
  EXPECT_EQ(LoadStringA(kTestInstance, 1, nullptr, 10), 0);
  EXPECT_STREQ(FindResourceString(kTestInstance, 1), "plain");
  EXPECT_EQ(FindResourceString(kTestInstance, 99), nullptr);
  RevokeResourceTable(kTestInstance);
}

// The resource library built from the module's own tables.
class ResourceLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA(QEL_RESOURCE_LIBRARY);
    ASSERT_NE(library_, 0u) << QEL_RESOURCE_LIBRARY;
    // The table is fetched through a function that the library exports, and is then registered
    // under the library's own handle, which the tests use for their lookups.
    auto get = GetProcAddressAs<ResourceTableFunction>(library_, kResourceTableSymbol);
    ASSERT_NE(get, nullptr);
    ASSERT_TRUE(RegisterResourceTable(library_, get()));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no library. The
    // table is revoked before the library is freed, so no lookup can reach it once the library is
    // gone.
    if (library_ != 0) {
      RevokeResourceTable(library_);
      FreeLibrary(library_);
    }
  }
  // A text longer than 511 bytes would come back cut and fail its comparison.
  std::string Text(UINT id) {
    char buffer[512];
    LoadString(library_, id, buffer, sizeof(buffer));
    return buffer;
  }
  HINSTANCE library_ = 0;
};

TEST_F(ResourceLibrary, StringsAreExactlyTheQuotedTexts) {
  // The spacing is part of the expected text: two spaces after "annotation" here, and a space
  // before the line break in the texts below. Tidying it up breaks the comparison.
  EXPECT_EQ(Text(ID_PASTE_3D_ANNOTATION), "Paste the 3D annotation  into a 2D document\nPaste 3D Annotation");
  EXPECT_EQ(Text(ID_CAPTURE_CURRENT_VIEW), "Captures the current view as a 3D annotation \nCapture 3D Annotation");
  EXPECT_EQ(Text(ID_CAPTURE_VIEW_WITH_OUTLINE),
            "Captures the current view with its outline as a 3D annotation \n"
            "Capture 3D Annotation (with Outline)");
  EXPECT_EQ(Text(ID_UPDATE_SOURCE_ANNOTATION),
            "Update the 3D annotation from which this view was launched with the current view");
  EXPECT_EQ(Text(IDS_ADD_LAYER_QUESTION),
            "You cannot mark up the base layer, a layer which is not visible, a read only layer.\n"
            "If you do not add a layer, you must activate another layer to markup.\n"
            "Do you want to add another layer?");
  // Loading does not fill in inserts, so %1!s! and its like must arrive exactly as they are
  // written.
  EXPECT_EQ(Text(IDS_SESSION_FILE_FILTER), "Session File (%1!s!)|%2!s!||");
  EXPECT_EQ(Text(IDS_SAVE_ENTRY_TITLE), "Save palette entry %1!d! of %2!d!");
  EXPECT_EQ(Text(215), "Failed to capture view.");
  EXPECT_EQ(Text(216), "Failed to capture annotation.");
  EXPECT_EQ(Text(225), "Failed to paste from annotation object.");
  EXPECT_EQ(Text(226), "Failed to paste 3D annotation.");
  EXPECT_EQ(Text(227), "2D 3D-Annotation Control");
  EXPECT_EQ(Text(228), "3D Annotation Capture");
  // Every text from 211 to 228 is there.
  for (UINT id = 211; id <= 228; ++id) EXPECT_NE(FindResourceString(library_, id), nullptr) << id;
}

// A menu flattened to one line: popups as "Text>[...]", separators as "-", commands as "Text=id".
std::string Describe(const MenuItemResource* items, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const MenuItemResource& m = items[i];
    if (i) out += "; ";
    if (m.flags & MF_SEPARATOR) {
      out += "-";
    } else if (m.flags & MF_POPUP) {
      // Submenus go through the same function, so the nesting of the brackets mirrors the nesting
      // of the popups.
      out += std::string(m.text) + ">[" + Describe(m.items, m.itemCount) + "]";
    } else {
      // The outer parentheses are needed because + binds more tightly than ?: does. An entry comes
      // out as "&Current View=197", or as "&Preferences...=187 grayed".
      out += std::string(m.text) + "=" + std::to_string(m.id) + ((m.flags & MF_GRAYED) ? " grayed" : "");
    }
  }
  return out;
}

TEST_F(ResourceLibrary, MenusHoldTheirCommandsInOrder) {
  struct Case {
    UINT id;
    const char* shape;
  };
  const Case kMenus[] = {
      {110,
       "&Actions>[-; Capture 3D &Annotation>[Current View With &Outline=196; &Current View=197; -; "
       "&Preferences...=187 grayed]]"},
      {114, "&Actions>[-; &Paste 3D Annotation=171; &Outline 3D Annotations=190; &Restore 3D Annotations=191]"},
      {153, "&Actions>[Update Source 3D Annotation=194]"},
      {163, "P&ublish>[&Save Palette View>[&Selected View...=207; &All Views...=208]]"},
  };
  for (const Case& c : kMenus) {
    const MenuResource* menu = FindMenuResource(library_, c.id);
    ASSERT_NE(menu, nullptr) << c.id;
    EXPECT_EQ(Describe(menu->items, menu->itemCount), c.shape);
  }
  EXPECT_EQ(FindMenuResource(library_, 111), nullptr);
}

TEST_F(ResourceLibrary, ToolbarHasFiveButtonsOverAnEightyByFifteenBitmap) {
  const ToolbarResource* toolbar = FindToolbarResource(library_, IDR_TOOLBAR);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->buttonWidth, 16);
  EXPECT_EQ(toolbar->buttonHeight, 15);
  ASSERT_EQ(toolbar->itemCount, 5u);
  // The ids are compared in order, since a button's place in the list decides which part of the
  // bitmap belongs to it.
  EXPECT_EQ(std::vector<UINT>(toolbar->items, toolbar->items + 5), (std::vector<UINT>{197, 171, 190, 191, 196}));

  const BitmapResource* bitmap = FindBitmapResource(library_, IDR_TOOLBAR);
  ASSERT_NE(bitmap, nullptr);
  // Five buttons of 16 pixels side by side make 80.
  EXPECT_EQ(bitmap->width, 80);
  EXPECT_EQ(bitmap->height, 15);
  EXPECT_EQ(bitmap->bitCount, 4);
  EXPECT_EQ(bitmap->paletteCount, 16u);
  // At 4 bits per pixel a row of 80 pixels takes 40 bytes. That is already a multiple of four, so
  // rows need no padding, and 15 rows make 600 bytes.
  ASSERT_EQ(bitmap->bitsSize, 40u * 15u);
  // Every button draws something besides the face colour (index 7).
  for (int b = 0; b < 5; ++b) {
    int drawn = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = b * 16; x < b * 16 + 16; ++x) {
        // Two pixels share a byte, the left one in the high half. For x = 17 and y = 2 this is
        // byte 2 * 40 + 8 = 88, and as 17 is odd, its low half.
        BYTE pair = bitmap->bits[static_cast<size_t>(y) * 40 + static_cast<size_t>(x) / 2];
        BYTE index = (x % 2 == 0) ? pair >> 4 : pair & 0x0F;
        drawn += index != 7;
      }
    // More than 20 of a button's 240 pixels must differ from the face colour, so a blank or nearly
    // blank picture fails.
    EXPECT_GT(drawn, 20) << "button " << b;
  }
}

TEST_F(ResourceLibrary, RegistryScriptsOfTheFourClasses) {
  for (UINT id : {102u, 105u, 107u, 109u}) {
    const ScriptResource* s = FindScriptResource(library_, id, "REGISTRY");
    ASSERT_NE(s, nullptr) << id;
    EXPECT_NE(std::string(s->text).find("%MODULE%"), std::string::npos) << id;
    EXPECT_NE(std::string(s->text).find("NoRemove '%PRODUCT%'"), std::string::npos) << id;
  }
  // No null check is needed here: the loop has already asserted that script 109 exists, and a
  // failed ASSERT leaves the test. The search respects letter case, so "11D2" would not do.
  EXPECT_NE(std::string(FindScriptResource(library_, 109, "REGISTRY")->text).find("11d2"), std::string::npos);
}

}  // namespace
