// Menu merging: fragments merge into the host's bars and come back out exactly, and the
// module's own resources, loaded through its resource handle, end up where a user looks.
#include <gtest/gtest.h>

#include "host/hostfixture.h"
#include "host/menumerge.h"

using namespace vhost;

namespace {

const MenuItemResource kItems[] = {
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {"&Capture", 501, MF_STRING, nullptr, 0},
};
const MenuItemResource kTools[] = {{"&Tool", 502, MF_GRAYED, nullptr, 0}};
const MenuItemResource kTop[] = {
    {"&Actions", 0, MF_POPUP, kItems, 2},
    {"&Extras", 0, MF_POPUP, kTools, 1},
};
const MenuResource kFragment = {77, kTop, 2};

TEST(HostMenuMerge, FragmentsJoinMatchingPopupsAndComeBackOutExactly) {
  MenuBar bar = HostView3DMenuBar();
  const std::string before = DescribeMenuBar(bar);
  ASSERT_TRUE(MergeMenu(bar, kFragment, 5));
  EXPECT_FALSE(MergeMenu(bar, kFragment, 5));  // merged once only
  // A second module's copy of the same fragment joins the same popups.
  ASSERT_TRUE(MergeMenu(bar, kFragment, 6));

  // "&Actions" got the items; "&Extras" sits before the host's "&Window" and "&Help".
  std::vector<std::string> tops;
  for (const MenuNode& n : bar.popups) tops.push_back(n.text);
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&View", "&Actions", "&Extras", "&Window", "&Help"}));
  EXPECT_EQ(bar.popups[2].items.size(), 1u + 2u + 2u);
  EXPECT_EQ(bar.popups[3].items.size(), 2u);
  EXPECT_EQ(ModuleCommands(bar), (std::vector<UINT>{501, 502}));

  // The first module's removal leaves the popup it made for the items the second put in it.
  ASSERT_TRUE(UnmergeMenu(bar, 5, 77));
  EXPECT_FALSE(UnmergeMenu(bar, 5, 77));
  EXPECT_TRUE(HasCommand(bar, 501));
  EXPECT_TRUE(HasCommand(bar, 502));
  EXPECT_EQ(bar.popups[3].items.size(), 1u);
  ASSERT_TRUE(UnmergeMenu(bar, 6, 77));
  EXPECT_EQ(DescribeMenuBar(bar), before);
}

class HostWithModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = host.Start();
    if (hr == CLASS_E_CLASSNOTAVAILABLE) GTEST_SKIP() << "the module does not serve its module manager yet";
    ASSERT_EQ(hr, S_OK);
  }
  HostFixture host;
};

TEST_F(HostWithModule, BindMergesTheModulesMenusAndToolbarIntoBothClasses) {
  HostContext& c = host.Context();
  const MenuBar* bar3d = host.Host().ClassMenuBar(c.view3DManager);
  const MenuBar* bar2d = host.Host().ClassMenuBar(c.document2DManager);
  ASSERT_TRUE(bar3d && bar2d);
  for (UINT id : {196u, 197u, 187u, 207u, 208u}) EXPECT_TRUE(HasCommand(*bar3d, id)) << id;
  for (UINT id : {171u, 190u, 191u, 207u, 208u}) EXPECT_TRUE(HasCommand(*bar2d, id)) << id;
  EXPECT_FALSE(HasCommand(*bar3d, 171));
  EXPECT_FALSE(HasCommand(*bar2d, 197));

  // The capture commands sit in "Capture 3D &Annotation" under the host's own "&Actions".
  auto actions =
      std::find_if(bar3d->popups.begin(), bar3d->popups.end(), [](const MenuNode& n) { return n.text == "&Actions"; });
  ASSERT_NE(actions, bar3d->popups.end());
  EXPECT_EQ(actions->items.front().text, "&Rotate");  // the host's item stays first
  auto capture = std::find_if(actions->items.begin(), actions->items.end(),
                              [](const MenuNode& n) { return n.text == "Capture 3D &Annotation"; });
  ASSERT_NE(capture, actions->items.end());
  ASSERT_EQ(capture->items.size(), 4u);
  EXPECT_EQ(capture->items[3].id, 187u);
  EXPECT_TRUE(capture->items[3].flags & MF_GRAYED);
  // "P&ublish" is a popup of its own before the host's "&Window".
  auto publish =
      std::find_if(bar2d->popups.begin(), bar2d->popups.end(), [](const MenuNode& n) { return n.text == "P&ublish"; });
  ASSERT_NE(publish, bar2d->popups.end());
  EXPECT_EQ((publish + 1)->text, "&Window");

  ASSERT_EQ(c.toolbars.size(), 1u);
  const ToolbarRecord& toolbar = c.toolbars[0];
  EXPECT_EQ(toolbar.name, "Lorimark");
  EXPECT_EQ(toolbar.items, (std::vector<UINT>{197, 171, 190, 191, 196}));
  EXPECT_EQ(toolbar.bitmapWidth, 80);
  EXPECT_EQ(toolbar.bitmapHeight, 15);
  EXPECT_EQ(toolbar.bitCount, 4);

  // The copies outlive the module's code: unload it and the bars still read.
  EXPECT_EQ(host.Stop(), S_OK);
  EXPECT_FALSE(host.Host().ModuleLoaded());
  EXPECT_FALSE(DescribeMenuBar(*bar2d).empty());
}

TEST_F(HostWithModule, UnbindTakesBackEveryMergedItem) {
  HostContext& c = host.Context();
  const std::string host3d = DescribeMenuBar(HostView3DMenuBar());
  const std::string host2d = DescribeMenuBar(HostDocument2DMenuBar());
  ASSERT_NE(DescribeMenuBar(c.classMenus[c.view3DManager]), host3d);
  ASSERT_EQ(host.Host().UnbindModule(), S_OK);
  EXPECT_EQ(DescribeMenuBar(c.classMenus[c.view3DManager]), host3d);
  EXPECT_EQ(DescribeMenuBar(c.classMenus[c.document2DManager]), host2d);
  EXPECT_EQ(host.Finish(), "");
}

TEST_F(HostWithModule, DefaultToolbarsAndCommandStatesFollowTheActiveObject) {
  std::vector<DefaultToolbar> toolbars = host.Host().ReadDefaultToolbars();
  ASSERT_EQ(toolbars.size(), 2u);
  EXPECT_EQ(toolbars[0].toolbarCount, 2u);
  EXPECT_EQ(toolbars[0].items, (std::vector<UINT>{171, 190, 191}));
  EXPECT_EQ(toolbars[0].pageOwner, host.Context().document2DManager + XRUI_PAGE_OWNER_OFFSET);
  EXPECT_EQ(toolbars[1].items, (std::vector<UINT>{196, 197}));
  EXPECT_EQ(toolbars[1].pageOwner, host.Context().view3DManager + XRUI_PAGE_OWNER_OFFSET);

  ULONG view = 0, document = 0;
  ASSERT_EQ(host.Open3DView({"Bracket.prt"}, &view), S_OK);
  EXPECT_TRUE(host.Command(197).enabled);
  EXPECT_TRUE(host.Command(194).enabled);
  EXPECT_FALSE(host.Command(171).enabled);
  ASSERT_EQ(host.Open2DDocument({"Base", "Markup"}, &document), S_OK);
  EXPECT_FALSE(host.Command(197).enabled);
  EXPECT_EQ(host.Finish(), "");
}

}  // namespace
