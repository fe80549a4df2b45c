// What a crash handler can do to unkey a radio without calling into any library: write fixed
// bytes to an open descriptor and drop its serial lines.
#pragma once

#include <string>

namespace rqvel {

struct PttRelease {
  int fd = -1;            // -1: nothing can be done
  std::string bytes;      // written first (a PTT-off command), may be empty
  bool dropLines = false; // then DTR and RTS of the descriptor lowered (a serial port)
};

}  // namespace rqvel
