// Three pastes from the palette looked at on the rendered page: ImageMagick composites the same
// picture at the cascade's places onto the page rendered before the pastes, and the two pictures
// agree in every pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/pagerender.h"
#include "tests/insets/pastehost.h"

namespace {

using insettest::Shell;

TEST(PasteOnPage, ImageMagickCompositeOfThreePastesMatchesTheRenderedPage) {
  insettest::PasteHost host;
  ASSERT_EQ(host.Start(), S_OK);
  ULONG doc = host.Open({"Base", "Markup"});
  const std::string folder = host.Fixture().Folder();
  const std::string before = folder + "/before.png", after = folder + "/after.png", expected = folder + "/expected.png",
                    picture = folder + "/capture.png";
  ASSERT_EQ(vhost::RenderPageToPng(*host.Document(doc), before, nullptr), S_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(host.Paste(), S_OK);
  std::vector<std::string> notes;
  ASSERT_EQ(vhost::RenderPageToPng(*host.Document(doc), after, &notes), S_OK);
  EXPECT_TRUE(notes.empty());

  std::string composite = "convert " + before;
  for (int at : {50, 70, 90})
    composite += " " + picture + " -geometry +" + std::to_string(at) + "+" + std::to_string(at) + " -composite";
  Shell(composite + " " + expected);
  EXPECT_EQ(Shell("compare -metric AE " + expected + " " + after + " null:"), "0");
  EXPECT_EQ(host.Finish(), "");
}

}  // namespace
