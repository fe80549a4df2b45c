// One data frame as the estimate equaliser walked it: what a turbo iteration needs to walk it
// again once the decoder has had its say on the frame's interleaver block.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "../modem_types.h"
#include "channel_estimator.h"
#include "demapper.h"
#include "estimate_smoother.h"

namespace rqvel {

// The symbols a probe group's channel fit takes (data group g's probes in the middle, where
// their energy arrives, `centroid` symbols into their windows), and the time it stands for.
struct FitWindow {
  int first, end;
  float centre;
};
inline FitWindow probeGroupFit(int g, int data, int probe, float centroid, int limit) {
  const int group = data + probe;
  const int middle = g * group + data + probe / 2 + static_cast<int>(std::lround(centroid));
  const int first = middle - group / 2, end = std::min(limit, middle + group / 2);
  return {first, end, 0.5f * static_cast<float>(first + end - 1) - centroid};
}

struct EstimateFrame {
  static constexpr int kSymbols = 480;
  static constexpr int kMaxGroups = 12;

  // The frame's samples from its channel window on, turned back by the carrier offset followed:
  // symbol k's window starts at 2k.
  std::array<Complex, 2 * kSymbols + kChannelTaps> samples{};
  std::array<bool, kSymbols> known{};
  std::array<Complex, kSymbols> value{};  // a known symbol, or a data symbol's scrambler phasor
  // The symbols before the frame that reach into its first windows, as the walk took them out
  // (known ones, or decided ones' expected values), oldest first.
  std::array<Complex, kChannelSpan> before{};
  // The frame's last fits before this frame's (oldest first, centres relative to this frame's
  // symbol 0) and the estimate it started from.
  std::array<TimedTaps, SmoothingReach::kMaxReach> history{};
  int historyCount = 0;
  TimedTaps previous;
  // The frame's final estimates, one per probe group (smoothed).
  std::array<TimedTaps, kMaxGroups> estimates{};
  TapPowers precision{};  // the fits' prior
  int reach = 1;          // the smoothing across groups
  Trend trend;
  float noise = 1.0f;  // what the design took as noise
  float drift = 0.0f;  // relative error power per symbol squared of a held estimate
  float probeRatioBefore = 1.0f;  // how much worse than designed the probes before the frame came out
  int groups = 0, data = 0, probe = 0;
  DemapperKind kind = DemapperKind::Psk8;
  int lead = 0;           // symbols before a symbol's energy begins in its window
  float centroid = 0.0f;  // symbols to the centre of its energy

  int symbols() const { return groups * (data + probe); }
  int dataBits() const { return groups * data * bitsPerSymbol(kind); }
};

}  // namespace rqvel
