/*
 * Makes the fading gain in two stages, a slow filter and a fast interpolation. The constructor
 * designs the Gaussian taps, fills the history with noise and computes the first two filtered
 * values, between which next() then moves. Noise is drawn in a fixed order, so reordering the
 * draws changes the gains that a seed gives.
 */
#include "channel/rayleigh_fader.h"

#include <cmath>
#include <numbers>

namespace rqvel::channel {
namespace {

constexpr double kLowRatePerHzOfSpread = 32.0;
constexpr double kTapSpanSigmas = 5.0;

}  // namespace

RayleighFader::RayleighFader(double sampleRate, double spreadHz, double power, uint64_t seed)
    : rng_(seed), constant_(static_cast<float>(std::sqrt(power)), 0.0f), fading_(spreadHz > 0.0) {
  if (!fading_) return;
  const double lowRate = kLowRatePerHzOfSpread * spreadHz;
  step_ = lowRate / sampleRate;
  // Power spectrum exp(-f^2 / (2 s^2)) with s = spread / 2 needs the amplitude response
  // exp(-f^2 / (4 s^2)), whose impulse response is a Gaussian of sigma 1 / (2 sqrt(2) pi s).
  const double sigmaF = spreadHz / 2.0;
  // The spread cancels out: sigmaT is 32 / (sqrt(2) pi), about 7.2 low-rate samples, so half is 37
  // and there are 75 taps at any non-zero spread.
  const double sigmaT = 1.0 / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigmaF) * lowRate;
  const int half = static_cast<int>(std::ceil(kTapSpanSigmas * sigmaT));
  double energy = 0.0;
  for (int k = -half; k <= half; ++k) {
    const double t = k / sigmaT;
    taps_.push_back(std::exp(-0.5 * t * t));
    energy += taps_.back() * taps_.back();
  }
  const double scale = std::sqrt(power / energy);
  for (double& t : taps_) t *= scale;
  history_.resize(taps_.size());
  for (auto& w : history_) w = {normal_(rng_), normal_(rng_)};
  previous_ = filteredSample();
  next_ = filteredSample();
}

std::complex<double> RayleighFader::filteredSample() {
  history_[pos_] = {normal_(rng_), normal_(rng_)};
  // From here pos_ is the oldest entry, where the sum below starts.
  if (++pos_ == history_.size()) pos_ = 0;
  std::complex<double> sum;
  const size_t n = taps_.size();
  for (size_t k = 0; k < n; ++k) {
    size_t i = pos_ + k;
    if (i >= n) i -= n;
    sum += taps_[k] * history_[i];
  }
  return sum;
}

std::complex<float> RayleighFader::next() {
  if (!fading_) return constant_;
  // With a 1 Hz spread at 9600 samples/s, step_ is 1/300, so one filtered value serves 300 gains.
  const std::complex<double> g = previous_ + phase_ * (next_ - previous_);
  phase_ += step_;
  while (phase_ >= 1.0) {
    phase_ -= 1.0;
    previous_ = next_;
    next_ = filteredSample();
  }
  return {static_cast<float>(g.real()), static_cast<float>(g.imag())};
}

}  // namespace rqvel::channel
