#include "channel/analytic_signal.h"

#include "channel/fir_design.h"

namespace rqvel::channel {
namespace {

// Length 4k+3 keeps the centre at an odd index, so the non-zero taps fall on even indices.
int hilbertLength(int sampleRate) { return 4 * (sampleRate / 300) + 3; }

}  // namespace

AnalyticSignal::AnalyticSignal(int sampleRate)
    : delay_((hilbertLength(sampleRate) - 1) / 2), history_(hilbertLength(sampleRate)) {
  const std::vector<float> taps = designHilbert(hilbertLength(sampleRate), 6.0);
  for (size_t n = 0; n < taps.size(); n += 2) oddTaps_.push_back(taps[n]);
}

std::complex<float> AnalyticSignal::step(float x) {
  history_.push(x);
  const float* w = history_.window();
  const int last = history_.length() - 1;
  float im = 0.0f;
  const int n = static_cast<int>(oddTaps_.size());
  for (int i = 0; i < n; ++i) im += oddTaps_[i] * w[last - 2 * i];
  return {w[last - delay_], im};
}

}  // namespace rqvel::channel
