#include "walsh_decider.h"

#include <cmath>

namespace rqvel {

WalshDecision WalshDecider::decide(const Complex* x, int scramblerStart, bool exceptional,
                                   std::array<float, kMultipathTaps>& weights) const {
  const auto& patterns = exceptional ? tables_.walshExceptional : tables_.walshNormal;
  std::array<std::array<float, kOffsets>, 4> corr;
  WalshDecision d;
  for (int n = 0; n < 4; ++n) {
    std::array<Complex, kBlockSymbols> q;
    for (int i = 0; i < kBlockSymbols; ++i)
      q[i] = std::conj(patterns[n][i] * tables_.scrambler[(scramblerStart + i) % kDataScramblerLength]);
    float score = 0.0f;
    for (int o = 0; o < kOffsets; ++o) {
      Complex acc(0.0f, 0.0f);
      for (int i = 0; i < kBlockSymbols; ++i) acc += x[o + 2 * i] * q[i];
      corr[n][o] = std::norm(acc);
      score += corr[n][o] * weights[o];
    }
    d.scores[n] = score;
  }

  float best = 0.0f;
  for (int n = 0; n < 4; ++n)
    if (d.scores[n] > best) {
      best = d.scores[n];
      d.pattern = n;
    }
  for (int o = 0; o < kOffsets; ++o) {
    const float w = 0.5f * weights[o] + 0.01f * corr[d.pattern][o];
    if (std::isfinite(w)) weights[o] = w;
  }

  // All four scores 0 (silence, or a flat-zero profile) carry no information: soft value 0.
  const float total = d.scores[0] + d.scores[1] + d.scores[2] + d.scores[3];
  float v = 0.0f;
  if (total > 0.0f && std::isfinite(total))
    v = static_cast<float>(std::sqrt(static_cast<double>(d.scores[d.pattern]) / total));
  if (!std::isfinite(v)) v = 0.0f;
  static constexpr int kSigns[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  d.soft[0] = kSigns[d.pattern][0] * v;
  d.soft[1] = kSigns[d.pattern][1] * v;
  return d;
}

}  // namespace rqvel
