/*
 * Resamples a stream one input sample at a time: push() stores the sample and emits the outputs
 * whose kernel span it completes, while interpolate() mixes two neighbouring table rows into the
 * kernel for each. The read position is kept as a whole part and a fraction, so the fraction stays
 * precise however long the stream runs.
 */
#include "channel/clock_resampler.h"

#include <cmath>

#include "channel/dot_product.h"
#include "channel/fir_design.h"

namespace rqvel::channel {

ClockResampler::ClockResampler(double ratio) : ratio_(ratio), history_(kTaps) {
  table_.reserve(static_cast<size_t>(kPhases + 1) * kTaps);
  for (int p = 0; p <= kPhases; ++p) {
    const std::vector<float> kernel = windowOrder(designFractionalDelay(kTaps, static_cast<double>(p) / kPhases, 8.0));
    table_.insert(table_.end(), kernel.begin(), kernel.end());
  }
}

// Kernel delay (kTaps/2 - 1 + fraction) applied with the newest sample at whole + kTaps/2 lands
// on whole + 1 - delayFraction; delayFraction = 1 - fraction reads the position whole + fraction.
float ClockResampler::interpolate(double fraction) const {
  const double at = (1.0 - fraction) * kPhases;
  // Fraction 0 gives at = 256; holding the row at 255 with mix 1 selects the extra last row
  // without reading past the table.
  const int row = std::min(static_cast<int>(at), kPhases - 1);
  const float mix = static_cast<float>(at - row);
  const float* a = &table_[static_cast<size_t>(row) * kTaps];
  const float* b = a + kTaps;
  float kernel[kTaps];
  for (int k = 0; k < kTaps; ++k) kernel[k] = a[k] + mix * (b[k] - a[k]);
  return dotProduct(history_.window(), kernel, kTaps);
}

int ClockResampler::push(float x, float* out) {
  history_.push(x);
  const int64_t newest = received_++;
  int count = 0;
  // With ratio 0.99, positions 100 and 100.99 share the whole part 100, so input sample 116 yields
  // both.
  while (nextWhole_ + kTaps / 2 == newest) {
    out[count++] = interpolate(nextFraction_);
    nextFraction_ += ratio_;
    const double whole = std::floor(nextFraction_);
    nextWhole_ += static_cast<int64_t>(whole);
    nextFraction_ -= whole;
  }
  return count;
}

}  // namespace rqvel::channel
