// Scale of the soft bits: the running sum of the last 192 equaliser error magnitudes. A
// noisier equaliser output gives smaller soft values, so the Viterbi decoder trusts it less.
#pragma once

#include <array>
#include <cmath>

#include "../modem_types.h"

namespace rqvel {

class ErrorStatistic {
 public:
  static constexpr int kLength = 192;

  void add(Complex e) {
    const float m = static_cast<float>(std::sqrt(static_cast<double>(std::norm(e))));
    // A non-finite error (from a non-finite input) would poison the sum for good.
    const float v = std::isfinite(m) ? m : 0.0f;
    sum_ = sum_ - ring_[index_] + v;
    ring_[index_] = v;
    index_ = (index_ + 1) % kLength;
    weight_ = static_cast<float>(1.0 / (static_cast<double>(sum_) + 1e-6));
  }
  float sum() const { return sum_; }
  // Soft-bit weight 1 / (sum + 1e-6); before the first error it is that of an empty ring.
  float weight() const { return weight_; }

 private:
  std::array<float, kLength> ring_{};
  float sum_ = 0.0f;
  int index_ = 0;
  float weight_ = static_cast<float>(1.0 / 1e-6);
};

}  // namespace rqvel
