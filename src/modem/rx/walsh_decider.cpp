#include "walsh_decider.h"

#include <algorithm>
#include <cmath>

namespace rqvel {
namespace {

// How fast the noise level follows the blocks, and where a soft value saturates (in noise
// levels; a clear block at 10 dB is already well beyond it).
constexpr float kNoiseSmoothing = 0.2f;
constexpr float kSoftLimit = 30.0f;
// The losing scores of a clean input (a loopback without noise) are 0: the level is held at
// this fraction of the winning score so that such blocks count as clear, not as unknown.
constexpr float kMinNoiseFraction = 1e-3f;
// The carrier follower's memory (blocks of 13.3 ms: about 0.3 s), and how steady the blocks'
// turns must be for it to be believed: below, noise or a deep fade leaves the turn's angle
// meaningless, and the follower holds what it had.
constexpr float kTurnForgetting = 0.8f;
constexpr float kMinTurnCoherence = 0.3f;
// Noise alone leaves the turns' sum about one in sqrt(n) of their magnitudes' (n turns of
// equal weight): the sum must stand this many times above that before its angle counts, or a
// run of doubtful blocks walks the follower away (at -9 dB it wandered to 90 Hz and lost whole
// interleaver blocks).
constexpr float kTurnSignificance = 2.5f;
// Where the winning score stands above the second by this many noise levels, the block's
// turn counts fully; a closer decision counts less, and a tie not at all.
constexpr float kClearMargin = 4.0f;
// Share of the turn left over after the follower's own that it takes each block: it follows a
// drift of 1 Hz/s about 0.13 Hz behind.
constexpr float kFollowGain = 0.1f;
constexpr int kBlockSamples = 2 * WalshDecider::kBlockSymbols;
constexpr int kWindowSamples = WalshDecider::kOffsets + kBlockSamples - 2;

}  // namespace

WalshDecision WalshDecider::decide(const Complex* x, int scramblerStart, bool exceptional,
                                   std::array<float, kOffsets>& weights) {
  const auto& patterns = exceptional ? tables_.walshExceptional : tables_.walshNormal;
  std::array<Complex, kWindowSamples> turned;
  if (frequency_ != 0.0f || phase_ != 0.0) {
    const std::complex<double> step = std::polar(1.0, -static_cast<double>(frequency_));
    std::complex<double> phasor = std::polar(1.0, -phase_);
    for (int k = 0; k < kWindowSamples; ++k) {
      turned[k] = x[k] * Complex(static_cast<float>(phasor.real()), static_cast<float>(phasor.imag()));
      phasor *= step;
    }
    x = turned.data();
  }
  WalshDecision d;
  d.turn = static_cast<float>(phase_ + static_cast<double>(frequency_) * (kWalshLead + kBlockSymbols - 1));
  phase_ = std::remainder(phase_ + static_cast<double>(frequency_) * kBlockSamples, 2.0 * M_PI);
  std::array<std::array<float, kOffsets>, 4> corr;
  std::array<std::array<Complex, kOffsets>, 4> acc;
  for (int n = 0; n < 4; ++n) {
    std::array<Complex, kBlockSymbols> q;
    for (int i = 0; i < kBlockSymbols; ++i)
      q[i] = std::conj(patterns[n][i] * tables_.scrambler[(scramblerStart + i) % kDataScramblerLength]);
    float score = 0.0f, middle = 0.0f;
    for (int o = 0; o < kOffsets; ++o) {
      Complex a(0.0f, 0.0f);
      for (int i = 0; i < kBlockSymbols; ++i) a += x[o + 2 * i] * q[i];
      acc[n][o] = a;
      d.correlations[n][o] = a / static_cast<float>(kBlockSymbols);
      corr[n][o] = std::norm(a);
      score += corr[n][o] * weights[o];
      if (o >= kWalshLead && o < kWalshLead + kMultipathTaps) middle += corr[n][o] * weights[o];
    }
    d.scores[n] = score;
    d.middleScores[n] = middle;
  }

  // Scores per unit of profile weight: the weights follow the signal's power, and the soft
  // values must not change with their scale.
  float weightSum = 0.0f;
  for (float w : weights) weightSum += w;

  float best = 0.0f;
  for (int n = 0; n < 4; ++n)
    if (d.scores[n] > best) {
      best = d.scores[n];
      d.pattern = n;
    }
  float second = 0.0f;
  for (int n = 0; n < 4; ++n)
    if (n != d.pattern) second = std::max(second, d.scores[n]);
  const float clarity = noiseLevel_ > 0.0f && weightSum > 0.0f
                            ? std::clamp((best - second) / (weightSum * noiseLevel_ * kClearMargin), 0.0f, 1.0f)
                            : 1.0f;
  followCarrier(acc[d.pattern], weights, clarity);
  for (int o = 0; o < kOffsets; ++o) {
    const float w = 0.5f * weights[o] + 0.01f * corr[d.pattern][o];
    if (std::isfinite(w)) weights[o] = w;
  }

  softValues(d, weightSum);
  return d;
}

void WalshDecider::followCarrier(const std::array<Complex, kOffsets>& winner, const std::array<float, kOffsets>& weights,
                                 float clarity) {
  if (haveLast_) {
    Complex z(0.0f, 0.0f);
    for (int o = 0; o < kOffsets; ++o) z += weights[o] * winner[o] * std::conj(last_[o]);
    z *= clarity * lastClarity_;
    if (std::isfinite(z.real()) && std::isfinite(z.imag())) {
      turn_ = kTurnForgetting * turn_ + z;
      turnMagnitude_ = kTurnForgetting * turnMagnitude_ + std::abs(z);
      turnSquares_ = kTurnForgetting * kTurnForgetting * turnSquares_ + std::norm(z);
    }
    const float noiseShare = kTurnSignificance * std::sqrt(turnSquares_) / std::max(turnMagnitude_, 1e-30f);
    if (std::abs(turn_) >= std::max(kMinTurnCoherence, noiseShare) * turnMagnitude_ && std::norm(turn_) > 0.0f)
      frequency_ += kFollowGain * std::arg(turn_) / static_cast<float>(kBlockSamples);
  }
  last_ = winner;
  lastClarity_ = clarity;
  haveLast_ = true;
}

// Patterns 0..3 carry the coded bit pairs (0,0), (0,1), (1,1), (1,0); a positive soft value
// stands for a 0 bit.
void WalshDecider::softValues(WalshDecision& d, float weightSum) {
  if (!(weightSum > 0.0f) || !std::isfinite(weightSum)) {
    d.soft[0] = d.soft[1] = 0.0f;
    return;
  }
  std::array<float, 4> s;
  for (int n = 0; n < 4; ++n) s[n] = d.scores[n] / weightSum;
  const float losers =
      std::max((s[0] + s[1] + s[2] + s[3] - s[d.pattern]) / 3.0f, kMinNoiseFraction * s[d.pattern]);
  if (std::isfinite(losers) && losers > 0.0f)
    noiseLevel_ = noiseLevel_ > 0.0f ? noiseLevel_ + kNoiseSmoothing * (losers - noiseLevel_) : losers;
  // Silence, or a flat-zero profile, carries no information: soft values 0.
  const float scale = noiseLevel_ > 0.0f ? 1.0f / noiseLevel_ : 0.0f;
  const float bit0 = (std::max(s[0], s[1]) - std::max(s[2], s[3])) * scale;
  const float bit1 = (std::max(s[0], s[3]) - std::max(s[1], s[2])) * scale;
  d.soft[0] = std::isfinite(bit0) ? std::clamp(bit0, -kSoftLimit, kSoftLimit) / kSoftLimit : 0.0f;
  d.soft[1] = std::isfinite(bit1) ? std::clamp(bit1, -kSoftLimit, kSoftLimit) / kSoftLimit : 0.0f;
}

}  // namespace rqvel
