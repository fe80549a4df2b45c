// The panes' font: a face that is not installed falls back to the system's fixed-pitch font,
// bold, at the same size; the stored font record survives the font dialog's round trip.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <cstring>

#include "console/qt/pane_fonts.h"

namespace rqvel {
namespace {

TEST(ConsoleQtFontsTest, MissingFaceBecomesTheFixedPitchFontInBoldAtTheSameSize) {
  ASSERT_FALSE(QFontDatabase::hasFamily("Letter Gothic MT Bold"));  // not on a Linux desktop
  for (int points : {8, 12}) {
    const QFont font = paneQFont({"Letter Gothic MT Bold", points, true});
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), points);
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
  }
}

TEST(ConsoleQtFontsTest, StoredFontRoundTrip) {
  StoredLogFont stored{};
  stored.height = -16;  // 12 points
  stored.weight = 700;
  stored.italic = 1;
  const QByteArray family = paneQFont({"Letter Gothic MT Bold", 12, true}).family().toLatin1();
  std::memcpy(stored.faceName, family.constData(), std::min<size_t>(family.size(), 31));
  const QFont font = fontFromStored(stored);
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  const StoredLogFont back = storedFromFont(font);
  EXPECT_EQ(back.height, -16);
  EXPECT_EQ(back.weight, 700);
  EXPECT_EQ(back.italic, 1);
  EXPECT_STREQ(back.faceName, stored.faceName);

  // A user font from another machine whose face is missing still shows, fixed-pitch.
  std::strcpy(stored.faceName, "No Such Face");
  EXPECT_TRUE(QFontInfo(fontFromStored(stored)).fixedPitch());
}

}  // namespace
}  // namespace rqvel
