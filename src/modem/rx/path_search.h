// A path of the channel outside the estimate equaliser's window.
//
// The window (10 ms) holds a 5 ms echo only when it lies between the two paths; a window placed
// while one path was faded is centred on the other, and the faded path, when it comes back,
// arrives just outside it: the fits never see it, half the signal's energy is lost and its
// echo is interference for the rest of the message. Its samples still correlate with the
// frame's symbols (the known ones, and the decided ones' expected values) at the path's lag,
// group by group (a fading path holds still over a group), summed in power over the groups.
//
// findOutsidePath(x, s, n, group): x points at symbol 0's window start and is readable one
// window before it and one after the last symbol's; s holds the n symbols.
#pragma once

#include "../modem_types.h"
#include "channel_estimator.h"

namespace rqvel {

struct OutsidePath {
  bool strong = false;  // a path, as sure as one frame tells
  bool likely = false;  // a path, if the next frames find it at the same lag
  bool emptyInside = false;  // no lag inside the window stands out of the noise as likely
  int lag = 0;          // samples from a symbol's window start (< 0: before it, >= kChannelTaps: after)
  float share = 0.0f;   // its power over the strongest lag inside the window (each less the floor)
};

OutsidePath findOutsidePath(const Complex* x, const Complex* s, int n, int group);

}  // namespace rqvel
