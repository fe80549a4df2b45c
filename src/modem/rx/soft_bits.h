// Scale of the soft bits, from the known symbols on both sides of each data group.
//
// The Viterbi decoder must trust a bit less where the channel was worse. Only the probes tell
// how bad it was: a decided symbol's error is the distance to the nearest point, which stays
// small exactly when a fade makes the decisions wrong. So the soft bits of a data group are
// held until the probe group after it has been seen, and each symbol's bits are then scaled by
// 1 / (noise + floor), the noise (probe error power over the reference power) interpolated
// between the probe group before the data and the one after it by the symbol's place: in a
// 1 Hz fade the channel changes noticeably within one group.
//
// Interface (receive thread):
//   restart()           data-state entry: no noise known yet, nothing held
//   addKnownError(e)    the a-priori error of a known-symbol step
//   hold(metrics, n)    one data symbol's n per-bit metrics (n <= 3)
//   release(write)      end of a probe group: calls write(soft) for every held bit in order,
//                       then the group's noise becomes the "before" of the next group
//   noise()             mean relative error power of the last probe group, -1 before any
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "../modem_types.h"
#include "demapper.h"

namespace rqvel {

class SoftBitScaler {
 public:
  // The longest data group (2400 and 4800 bit/s).
  static constexpr int kMaxSymbols = 32;
  // Relative noise below which the channel counts as clean: keeps the weight of a clean group
  // finite and within about 25 dB of a faded one.
  static constexpr float kNoiseFloor = 0.003f;
  // Any constant: the decoder's decisions do not depend on the overall scale.
  static constexpr float kScale = 0.01f;

  void restart() {
    before_ = -1.0f;
    knownSum_ = 0.0f;
    knownCount_ = 0;
    held_ = 0;
  }

  void addKnownError(Complex e) {
    const float v = std::norm(e) / (kDecidedScale * kDecidedScale);
    if (!std::isfinite(v)) return;
    knownSum_ += v;
    ++knownCount_;
  }

  void hold(const float* metrics, int bits) {
    if (held_ >= kMaxSymbols) return;
    bits_ = std::clamp(bits, 0, 3);
    for (int i = 0; i < bits_; ++i) metrics_[held_][i] = metrics[i];
    ++held_;
  }

  template <typename Write>
  void release(Write&& write) {
    float after = knownCount_ > 0 ? knownSum_ / static_cast<float>(knownCount_) : before_;
    if (!std::isfinite(after)) after = before_;
    const float before = before_ >= 0.0f ? before_ : after;
    for (int k = 0; k < held_; ++k) {
      const float w = (static_cast<float>(k) + 0.5f) / static_cast<float>(held_);
      float noise = (1.0f - w) * before + w * after;
      if (!(noise >= 0.0f)) noise = 1.0f;
      const float weight = kScale / (noise + kNoiseFloor);
      for (int i = 0; i < bits_; ++i) write(weight * metrics_[k][i]);
    }
    held_ = 0;
    if (after >= 0.0f) before_ = after;
    knownSum_ = 0.0f;
    knownCount_ = 0;
  }

  float noise() const { return before_; }

 private:
  std::array<std::array<float, 3>, kMaxSymbols> metrics_{};
  int held_ = 0;
  int bits_ = 3;
  float knownSum_ = 0.0f;
  int knownCount_ = 0;
  float before_ = -1.0f;
};

}  // namespace rqvel
