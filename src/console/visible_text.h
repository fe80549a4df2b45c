// Received bytes made safe for a terminal: anyone on the frequency can send bytes that a
// terminal takes as commands (escape sequences that move the cursor, retitle the window,
// rewrite what was shown). Control bytes are shown as `cat -v` shows them.
#pragma once

#include <string>
#include <string_view>

namespace rqvel {

// LF, CR and TAB pass; every other control byte is shown as ^X (^[ for ESC, ^? for DEL). Bytes
// from 0x80 up pass as UTF-8 characters when `utf8` and they form one that is not a C1
// control; otherwise they are shown as M-x.
std::string visibleText(std::string_view text, bool utf8);

// The same for text that arrives in pieces (a byte at a time from the receiver): the start of
// a UTF-8 character is held back until the rest of it has come.
class VisibleTextStream {
 public:
  explicit VisibleTextStream(bool utf8) : utf8_(utf8) {}
  std::string feed(std::string_view text);

 private:
  bool utf8_;
  std::string held_;
};

// Whether the locale's environment (LC_ALL, LC_CTYPE, LANG) names a UTF-8 character set.
bool environmentIsUtf8();

}  // namespace rqvel
