// Channel estimates smoothed across probe groups.
//
// Each probe group's fit sees only a few dozen symbols: at low SNR its error is as large as the
// channel's change over several groups on a slowly fading channel (1 Hz: a quarter turn in
// 250 ms, ten groups). A straight line fitted through the estimates within `reach` groups on
// either side (the frame is buffered, so later groups are known) keeps a steady drift and
// averages the error out; how far to reach depends on the fading rate against the noise, so it
// is chosen from the estimates themselves: each one is predicted from its neighbours alone,
// and the spread of those predictions at reach 1 and 2 splits into estimation error and the
// channel's curvature. The reach with the least expected error is used.
#pragma once

#include <array>

#include "channel_estimator.h"

namespace rqvel {

struct TimedTaps {
  ChannelTaps h{};
  float centre = 0.0f;  // symbol time the estimate stands for
};

// The line through e[j] (|j - i| <= reach, and j != i when leaveOut) at e[i]'s centre.
ChannelTaps smoothedAt(const TimedTaps* e, int count, int i, int reach, bool leaveOut = false);

class SmoothingReach {
 public:
  static constexpr int kMaxReach = 3;
  // Adds the spread of one run of estimates (in time order, evenly spaced) about their
  // neighbours' lines.
  void measure(const TimedTaps* e, int count);
  int reach() const { return reach_; }
  void reset() { *this = SmoothingReach{}; }

 private:
  void choose();
  float spread1_ = -1.0f, spread2_ = -1.0f;  // relative, smoothed over runs; < 0 before the first
  int reach_ = 1;
};

}  // namespace rqvel
