// Sample-rate change by a ratio of whole numbers (44100 -> 9600 is 32/147): a Kaiser-windowed
// sinc low-pass evaluated only at the output instants (polyphase). Flat to 84 % of the lower
// rate's Nyquist frequency and at least 80 dB down from the Nyquist frequency on, so nothing
// folds back into the pass band. The filter's delay is taken out: output n lines up with input
// time n * inRate / outRate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rqvel {

class RationalResampler {
 public:
  // Filter taps a conversion may need at most (rates with no large common factor need many).
  static constexpr long long kMaxTaps = 1LL << 23;

  RationalResampler(int inRate, int outRate);
  // Taps the conversion between two rates needs; above kMaxTaps it is not offered.
  static long long tapsFor(int inRate, int outRate);

  // Appends the outputs that the input so far makes computable.
  void process(const float* in, size_t count, std::vector<float>& out);
  // After the last input: appends the remaining outputs, ceil(inputs * outRate / inRate) in all.
  void finish(std::vector<float>& out);

  int upFactor() const { return up_; }
  int downFactor() const { return down_; }

 private:
  // Input index of the newest sample output n needs, and the filter phase it uses.
  int64_t newestInput(int64_t n) const { return (n * down_ + delay_) / up_; }
  // Computes outputs until the input runs out or outputs_ reaches limit.
  void produce(std::vector<float>& out, int64_t limit);

  int up_ = 1, down_ = 1;
  int tapsPerPhase_ = 1;
  int64_t delay_ = 0;            // of the filter, in samples of the up-sampled rate
  std::vector<float> phases_;    // up_ filters of tapsPerPhase_ weights, oldest sample first
  std::vector<float> history_;   // input samples from index historyStart_ on
  int64_t historyStart_ = 0;
  int64_t inputs_ = 0;
  int64_t outputs_ = 0;
};

}  // namespace rqvel
