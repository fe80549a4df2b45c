// Received bytes shown on a terminal: what passes, and how the rest is shown.
#include "console/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rqvel {
namespace {

TEST(VisibleText, ControlBytesAreShownAsCatDashVShowsThem) {
  struct Case {
    std::string in;
    bool utf8;
    std::string shown;
  };
  const Case cases[] = {
      {"PLAIN TEXT 123 ~!\n", true, "PLAIN TEXT 123 ~!\n"},
      {"A\tB\n", false, "A\tB\n"},
      // A title change, a screen clear and a cursor move: each ESC shown, nothing obeyed.
      {"\x1b]0;owned\x07\x1b[2J\x1b[H", true, "^[]0;owned^G^[[2J^[[H"},
      {std::string("\0\x01\x1f\x7f", 4), true, "^@^A^_^?"},
      {"LINE\r\n", true, "LINE\r\n"},
      // 8-bit CSI and other C1 controls, raw or as UTF-8.
      {"\x9b" "2J", true, "M-^[2J"},
      {"\xc2\x9b" "2J", true, "M-BM-^[2J"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb"},
      {"caf\xc3\xa9", false, "cafM-CM-)"},
      // Not UTF-8: an overlong form, a lone continuation byte, a cut-off character.
      {"\xc0\xaf \x80 \xe2\x82", true, "M-@M-/ M-^@ M-bM-^B"},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleText(c.in, c.utf8), c.shown) << c.in;
}

TEST(VisibleText, ACharacterArrivingAByteAtATimeIsShownWholeOnceComplete) {
  VisibleTextStream stream(true);
  std::string shown;
  for (char c : std::string("\xe2\x82\xac\x1b[1m\xc3\xa9\n")) shown += stream.feed(std::string(1, c));
  EXPECT_EQ(shown, "\xe2\x82\xac^[[1m\xc3\xa9\n");
  // A character whose rest never comes is shown for what it is at the next byte.
  EXPECT_EQ(stream.feed("\xc3"), "");
  EXPECT_EQ(stream.feed("\n"), "M-C\n");
}

}  // namespace
}  // namespace rqvel
