/*
 * Resamples by up_/down_ with one low-pass filter split into up_ phases. The constructor designs
 * the filter; process appends input to history_, and produce computes each output as a dot product
 * of a history window with one phase. finish pads the end with zeros and must follow the last
 * process call. Input and output positions are absolute counts, so block sizes do not affect the
 * result.
 */
#include "rational_resampler.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <cmath>
#include <numbers>
#include <numeric>

#include "channel/dot_product.h"
#include "channel/fir_design.h"

namespace rqvel {
namespace {

// Pass band to 84 % of the lower Nyquist frequency, stop band from it: a transition 8 % of the
// lower rate wide, 80 dB of stop band (Kaiser's beta and length formulas).
constexpr double kPassFraction = 0.84;
constexpr double kStopDb = 80.0;
constexpr double kBeta = 0.1102 * (kStopDb - 8.7);

struct Design {
  int up, down, tapsPerPhase;
};

// For 44100 to 9600 the common factor is 300, giving up 32 and down 147. The transition is 768 Hz
// at an up-sampled rate of 1411200 Hz, so about 9222.4 taps are needed, rounded up to 289 per
// phase.
Design design(int inRate, int outRate) {
  const int g = std::gcd(inRate, outRate);
  const int up = outRate / g, down = inRate / g;
  const double lower = std::min(inRate, outRate);
  const double transition = (1.0 - kPassFraction) * lower / 2.0;  // Hz
  const double upRate = static_cast<double>(up) * inRate;
  const double length = (kStopDb - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition / upRate) + 1.0;
  return {up, down, static_cast<int>(std::ceil(length / up))};
}

}  // namespace

// Compare this with kMaxTaps before constructing, as the constructor does not check the rates.
// Rates of zero or below give 0.
long long RationalResampler::tapsFor(int inRate, int outRate) {
  if (inRate <= 0 || outRate <= 0) return 0;
  const Design d = design(inRate, outRate);
  return static_cast<long long>(d.up) * d.tapsPerPhase;
}

RationalResampler::RationalResampler(int inRate, int outRate) {
  const Design d = design(inRate, outRate);
  up_ = d.up;
  down_ = d.down;
  tapsPerPhase_ = d.tapsPerPhase;
  const int length = up_ * tapsPerPhase_;
  // A whole number even when length is even: the sinc is centred on this very tap, so the delay
  // can be removed exactly.
  delay_ = (length - 1) / 2;
  // Cut-off midway through the transition, in cycles per sample of the up-sampled rate.
  const double cutoff = (1.0 + kPassFraction) / 4.0 * std::min(inRate, outRate) / (static_cast<double>(up_) * inRate);
  std::vector<double> h(length);
  double sum = 0.0;
  for (int j = 0; j < length; ++j) {
    const double x = static_cast<double>(j - delay_);
    const double arg = 2.0 * cutoff * x;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    h[j] = 2.0 * cutoff * sinc * channel::kaiserWindow(x, static_cast<double>(delay_) + 1.0, kBeta);
    sum += h[j];
  }
  // Each input sample becomes up_ samples of which one is non-zero: a gain of up_ keeps the level.
  phases_.resize(static_cast<size_t>(length));
  // Phase p takes every up_-th tap starting at p, stored backwards so that the weights run from
  // oldest to newest like history_.
  for (int p = 0; p < up_; ++p)
    for (int m = 0; m < tapsPerPhase_; ++m)
      phases_[static_cast<size_t>(p) * tapsPerPhase_ + m] =
          static_cast<float>(h[p + (tapsPerPhase_ - 1 - m) * up_] * up_ / sum);
  // Zeros stand in for the samples before index 0, so the first outputs have a full window too.
  history_.assign(static_cast<size_t>(tapsPerPhase_ - 1), 0.0f);
  historyStart_ = -(tapsPerPhase_ - 1);
}

void RationalResampler::produce(std::vector<float>& out, int64_t limit) {
  const int64_t available = historyStart_ + static_cast<int64_t>(history_.size());
  while (outputs_ < limit) {
    const int64_t newest = newestInput(outputs_);
    // With 32/147 and 289 taps per phase, output 0 needs input 144 and uses phase 15. Until that
    // input arrives nothing is produced, and the next call resumes at the same output.
    if (newest >= available) break;
    const int64_t phase = outputs_ * down_ + delay_ - newest * up_;
    const float* window = history_.data() + (newest - tapsPerPhase_ + 1 - historyStart_);
    out.push_back(channel::dotProduct(window, phases_.data() + phase * tapsPerPhase_, tapsPerPhase_));
    ++outputs_;
  }
  // Drops input that no later output needs; the cap at available leaves at least tapsPerPhase_ - 1
  // samples.
  const int64_t keepFrom = std::min(newestInput(outputs_), available) - tapsPerPhase_ + 1;
  if (keepFrom > historyStart_) {
    history_.erase(history_.begin(), history_.begin() + (keepFrom - historyStart_));
    historyStart_ = keepFrom;
  }
}

void RationalResampler::process(const float* in, size_t count, std::vector<float>& out) {
  history_.insert(history_.end(), in, in + count);
  inputs_ += static_cast<int64_t>(count);
  produce(out, std::numeric_limits<int64_t>::max());
}

void RationalResampler::finish(std::vector<float>& out) {
  // Rounds up: 100 inputs at 32/147 give 22 outputs. The last one needs input 240, so 141 zeros
  // are appended below. inputs_ does not count them, so a second call adds nothing.
  const int64_t total = (inputs_ * up_ + down_ - 1) / down_;
  if (outputs_ >= total) return;
  const int64_t needed = newestInput(total - 1) + 1 - (historyStart_ + static_cast<int64_t>(history_.size()));
  if (needed > 0) history_.resize(history_.size() + static_cast<size_t>(needed), 0.0f);
  produce(out, total);
}

}  // namespace rqvel
