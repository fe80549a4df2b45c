// The constellation widget paints the console's picture: lines under single pixels, black
// elsewhere.
#include "console/qt/constellation_widget.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

using ConsoleQtConstellationTest = WindowTest;

ConstellationPicture knownPicture() {
  ConstellationPicture picture;
  picture.width = 120;
  picture.height = 115;
  picture.lineRgb = 0xC8C800;
  picture.lines = {{60 + 28, 57, 60 - 28, 57}};  // the horizontal reference line, r = h/4
  picture.pixels = {{10, 10, 0x32CD32}, {60, 57, 0xFF0000}, {100, 90, 0xFF4500}, {500, 5, 0xFFFFFF}};
  return picture;
}

TEST_F(ConsoleQtConstellationTest, DisplayShowsThePicturesLinesAndPoints) {
  window().setDisplaySize(120, 115);
  window().showConstellation(knownPicture());
  const QImage shown = window().display()->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(120, 115));
  auto rgb = [&](int x, int y) { return shown.pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(10, 10), 0x32CD32u);
  EXPECT_EQ(rgb(100, 90), 0xFF4500u);
  EXPECT_EQ(rgb(60, 57), 0xFF0000u);  // a point drawn over the line
  EXPECT_EQ(rgb(40, 57), 0xC8C800u);
  EXPECT_EQ(rgb(88, 57), 0xC8C800u);
  EXPECT_EQ(rgb(89, 57), 0u);
  int lit = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) lit += rgb(x, y) != 0;
  EXPECT_EQ(lit, 57 + 2);  // the 57-pixel line and two points off it; nothing else
}

TEST_F(ConsoleQtConstellationTest, AnEmptyPictureAndANewSizeAreBlack) {
  window().showConstellation(knownPicture());
  ConstellationPicture empty;
  empty.width = 120;
  empty.height = 115;
  window().showConstellation(empty);
  EXPECT_TRUE(window().display()->image().allGray());
  EXPECT_EQ(window().display()->image().pixel(10, 10) & 0xFFFFFF, 0u);
  window().showConstellation(knownPicture());
  window().setDisplaySize(202, 202);
  EXPECT_EQ(window().display()->image().size(), QSize(202, 202));
  EXPECT_EQ(window().display()->image().pixel(10, 10) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace rqvel
