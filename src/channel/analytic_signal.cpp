#include "channel/analytic_signal.h"

#include "channel/dot_product.h"
#include "channel/fir_design.h"

namespace rqvel::channel {
namespace {

// Length 4k+3 keeps the centre at an odd index, so the non-zero taps fall on even indices.
int hilbertLength(int sampleRate) { return 4 * (sampleRate / 300) + 3; }

}  // namespace

AnalyticSignal::AnalyticSignal(int sampleRate)
    : delay_((hilbertLength(sampleRate) - 1) / 2),
      parity_{SlidingWindow<float>((hilbertLength(sampleRate) + 1) / 2),
              SlidingWindow<float>((hilbertLength(sampleRate) + 1) / 2)} {
  // Non-zero taps sit at even indices 0, 2, .., length-1 (offsets 0, 2, .. from the newest).
  const std::vector<float> taps = designHilbert(hilbertLength(sampleRate), 6.0);
  for (int n = static_cast<int>(taps.size()) - 1; n >= 0; n -= 2) weights_.push_back(taps[n]);
}

std::complex<float> AnalyticSignal::step(float x) {
  newest_ ^= 1;
  SlidingWindow<float>& same = parity_[newest_];
  same.push(x);
  const float im = dotProduct(same.window(), weights_.data(), static_cast<int>(weights_.size()));
  // The centre (delay_, odd) has the other parity: (delay_ - 1) / 2 steps behind its newest.
  const SlidingWindow<float>& other = parity_[newest_ ^ 1];
  return {other.window()[other.length() - 1 - (delay_ - 1) / 2], im};
}

}  // namespace rqvel::channel
