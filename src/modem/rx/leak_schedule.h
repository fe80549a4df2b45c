// The equaliser's memory, chosen after every probe group from how clean the channel has been.
//
// A short memory (larger leak) follows a fading channel but adds estimation noise; a long one
// averages the noise down but lags behind fades. Which is better depends on the SNR: on a
// clean fading channel the lag is the larger error, on a noisy one the noise is. The best
// recent probe group (the least relative error power over about a second) measures what the
// channel allows without being fooled by a fade in progress; between a noisy floor (-12 dB and
// worse: long memory) and a clean one (-16 dB and better: short memory) the leak moves evenly.
// Chosen on 2400 bit/s: white noise at 8 dB lost messages with the short memory, `poor` at
// 18..25 dB had 2 to 3 times the bit errors with the long one.
//
// Until a few groups have been seen the memory is the short one, as it is for the preamble
// training before them: the equaliser is still converging, and with the long memory it took
// half a second of a fading channel to settle (the probe error fell from -10 dB to -15 dB over
// 25 groups on `poor` at 25 dB), so the first interleaver block of a 2400 BPS SHORT message had
// seven times the bit errors of the later ones; with the short memory about four times. On a
// noisy channel the schedule goes over to the long memory within those few groups.
//
// Interface (receive thread):
//   restart()            data-state entry
//   afterGroup(noise)    relative error power of the probe group just ended (< 0: unknown);
//                        returns the leak for the steps that follow
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "equaliser.h"

namespace rqvel {

class LeakSchedule {
 public:
  static constexpr int kGroups = 50;
  static constexpr int kMinGroups = 5;
  static constexpr float kNoisyDb = -12.0f;
  static constexpr float kCleanDb = -16.0f;
  static constexpr float kLongMemoryLeak = Equaliser::kLeak;
  static constexpr float kShortMemoryLeak = 0.013f;
  // Below this leak the channel is noisy rather than fast, and the equaliser keeps its RLS
  // factorisation from block to block (see DataDemodulator::walkFrame).
  static constexpr float kCarryOverBelow = 0.010f;

  void restart() { count_ = 0; }

  float afterGroup(float noise) {
    if (std::isfinite(noise) && noise > 0.0f) {
      ring_[count_ % kGroups] = noise;
      ++count_;
    }
    const int n = std::min(count_, kGroups);
    if (n < kMinGroups) return kShortMemoryLeak;
    float best = ring_[0];
    for (int i = 1; i < n; ++i) best = std::min(best, ring_[i]);
    const float db = 10.0f * std::log10(best);
    const float t = std::clamp((kNoisyDb - db) / (kNoisyDb - kCleanDb), 0.0f, 1.0f);
    return kLongMemoryLeak + t * (kShortMemoryLeak - kLongMemoryLeak);
  }

 private:
  std::array<float, kGroups> ring_{};
  int count_ = 0;
};

}  // namespace rqvel
