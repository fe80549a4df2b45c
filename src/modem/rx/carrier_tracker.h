// Carrier phase and frequency follower for the data state, steered by the known probe symbols.
//
// The equaliser alone cannot hold the carrier phase through a fade: near a fade's null the
// phase of a Rayleigh channel swings by tens of degrees within a few probe groups, the
// decision-directed updates (two thirds of all steps) follow their own rotated decisions, and
// an 8-PSK equaliser settles one constellation point (45 degrees) off, where the probes pull it
// only part of the way back. A fade during the preamble also leaves the preamble's frequency
// estimate off by a hertz or more. The probes cannot be fooled that way: after every probe
// group the phase of their summed de-scrambled outputs is the carrier's error, and a
// second-order loop turns the equaliser's input by it.
//
// Interface (data path, receive thread):
//   reset()              at data-state entry (phase and frequency 0)
//   derotate(x)          the 32-sample equaliser window at x turned back by the tracked phase;
//                        one call per equaliser step (the phase advances by the frequency)
//   correct(sum, count, groupSymbols)
//                        after a probe group: sum of (de-scrambled output) * conj(probe symbol)
//                        over its `count` known symbols; groupSymbols = data + probe symbols
//                        per group. Groups too faded to tell are ignored.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "../modem_types.h"
#include "demapper.h"

namespace rqvel {

class CarrierTracker {
 public:
  static constexpr int kWindow = 32;
  // Fraction of a probe group's phase error taken at once, and of it as a frequency step spread
  // over the group. Chosen on the `poor` two-path channel at 2400 bit/s.
  static constexpr float kPhaseGain = 0.5f;
  static constexpr float kFrequencyGain = 0.1f;
  // A group whose outputs average below this share of the known-symbol amplitude is lost in a
  // fade or in noise: its angle says nothing.
  static constexpr float kMinimumAmplitude = 0.2f;
  // The largest offset followed: a drifting radio's carrier moves on through a long message.
  static constexpr float kMaxFrequency = kTwoPi * 150.0f / kSymbolRate;

  void reset() {
    phase_ = 0.0f;
    frequency_ = 0.0f;
  }

  const Complex* derotate(const Complex* x) {
    const Complex back(std::cos(phase_), -std::sin(phase_));
    for (int i = 0; i < kWindow; ++i) window_[i] = x[i] * back;
    advance(frequency_);
    return window_.data();
  }

  void correct(Complex sum, int count, int groupSymbols) {
    if (count <= 0 || groupSymbols <= 0) return;
    if (!(std::abs(sum) >= kMinimumAmplitude * kKnownScale * static_cast<float>(count))) return;
    const float error = std::arg(sum);
    if (!std::isfinite(error)) return;
    const float step = kFrequencyGain * error / static_cast<float>(groupSymbols);
    frequency_ = std::clamp(frequency_ + step, -kMaxFrequency, kMaxFrequency);
    advance(kPhaseGain * error);
  }

  float phase() const { return phase_; }
  // Radians per symbol.
  float frequency() const { return frequency_; }

 private:
  void advance(float radians) {
    phase_ = std::remainder(phase_ + radians, kTwoPi);
  }

  std::array<Complex, kWindow> window_{};
  float phase_ = 0.0f;
  float frequency_ = 0.0f;
};

}  // namespace rqvel
