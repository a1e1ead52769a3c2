// The picture of an RDK codeplug: the layout's own areas boxed over exactly their bytes.
#include "layout_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codeplug/codeplug.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

TEST(LayoutPictureTest, TheLayoutsOwnAreasAreBoxedOverExactlyTheirBytes) {
  // The same image bytes feed both sides: the picture is drawn from the loaded codeplug, while the
  // expected places come from the regions noted as the image was built.
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  CCodeplug codeplug;
  ASSERT_TRUE(LoadRdk(codeplug, image.bytes));
  const LayoutPicture picture = RdkPicture(codeplug, "sample");
  struct Area {
    const char* box;
    const char* region;  // as the image's builder names it
  };
  // Each pair ties a box id to a region name, and both must match exactly to be found. Boxes
  // outside this table are not checked.
  const Area areas[] = {
      {"header", "header bytes 0 to 20"},       {"section-2-header", "section 2 length"},
      {"section-3-header", "section 3 header"}, {"directory", "directory"},
      {"read-only", "read-only area"},
  };
  for (const Area& area : areas) {
    const auto box = std::find_if(picture.boxes.begin(), picture.boxes.end(),
                                  [&](const PictureItem& item) { return item.id == area.box; });
    const auto region =
        std::find_if(image.regions.begin(), image.regions.end(),
                     [&](const rdk::Region& noted) { return noted.name == area.region; });
    // These two stop the test before an end iterator is dereferenced below, so areas later in the
    // table then go unchecked.
    ASSERT_NE(box, picture.boxes.end()) << area.box;
    ASSERT_NE(region, image.regions.end()) << area.region;
    EXPECT_EQ(box->address, region->address) << area.box;
    EXPECT_EQ(box->length, region->length) << area.box;
  }
}

}  // namespace
