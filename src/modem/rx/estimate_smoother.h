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

// The line through e[j] (|j - i| <= reach, and j != i when leaveOut) at e[i]'s centre. With
// `trend` (the channel's slope power and each estimate's error power, both relative to the
// channel's power) the line's slope is shrunk by how far it can be told from the estimates'
// error: on a channel that holds still, a line through the estimates on one side only (a
// frame's last groups) carries their error along its slope, and their mean is the better guess.
struct Trend {
  float slope = -1.0f;  // per symbol squared; < 0: the slope is taken as it comes
  float error = 0.0f;
};
ChannelTaps smoothedAt(const TimedTaps* e, int count, int i, int reach, bool leaveOut = false, Trend trend = {});

// The channel at symbol time t from estimates in time order: interpolated between the two
// around it, the nearest one beyond either end.
ChannelTaps interpolateTaps(const TimedTaps* e, int count, float t);
// Symbols from t to the nearest estimate.
float distanceToNearest(const TimedTaps* e, int count, float t);
// Error power of an estimate used `symbols` away from where it was measured, with the channel
// drifting by `drift` (relative error power per symbol squared): noise to the DFE's design.
inline float driftError(const ChannelTaps& h, float drift, float symbols) {
  return tapPower(h) * drift * symbols * symbols;
}

class SmoothingReach {
 public:
  static constexpr int kMaxReach = 6;
  // Adds the spread of one run of estimates (in time order, evenly spaced) about their
  // neighbours' lines.
  void measure(const TimedTaps* e, int count);
  int reach() const { return reach_; }
  Trend trend() const { return {slope_, error_}; }
  void reset() { *this = SmoothingReach{}; }

 private:
  void choose();
  float spread1_ = -1.0f, spread2_ = -1.0f;  // relative, smoothed over runs; < 0 before the first
  float slope_ = -1.0f;  // relative slope power per symbol squared, smoothed; < 0 before the first
  float error_ = 0.0f;   // relative error power of one estimate
  int reach_ = 1;
};

}  // namespace rqvel
