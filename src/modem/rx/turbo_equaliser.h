// One turbo iteration's walk of a data frame: the frame equalised again with what the decoder
// now says of every data symbol.
//
// The decoder's extrinsic values on a symbol's bits give its expected value and doubt (error
// power). Each symbol is then decided by an MMSE filter that takes out the expected values of
// the later symbols in its window beforehand (soft interference cancellation) and, through the
// feedback line, the earlier symbols as this walk decided them (their expected values with the
// decoder's word and the filter's output combined); the filter is designed for the doubt both
// leave. The channel is fitted again around each probe group on the symbols' a-posteriori
// expected values, which are far surer than the first walk's decisions, and smoothed across
// the groups. Each symbol's own reliability comes from the interference its filter leaves
// (every neighbour's doubt, the noise), scaled by how the frame's probes came out against it.
//
// The output is the equaliser's extrinsic value for each data bit: the symbol's own prior is
// left out (the other bits of the same symbol count), so that the decoder does not hear its
// own words back.
//
// Values are log-likelihood ratios, positive for a 0 bit, bitsPerSymbol per data symbol in
// frame order.
#pragma once

#include <array>

#include "estimate_frame.h"

namespace rqvel {

class TurboEqualiser {
 public:
  static constexpr int S = kChannelSpan;
  static constexpr int N = EstimateFrame::kSymbols;

  // The expected value of a data symbol (its scrambler phasor applied) and its doubt
  // E|s - mean|^2 from its bits' values.
  static void expectSymbol(DemapperKind kind, Complex scrambler, const float* llr, Complex& mean, float& doubt);

  // prior / posterior: the decoder's extrinsic and a-posteriori values of the frame's data bits.
  // before / after: the S symbols before and after the frame (expected values and doubts).
  // llr: the frame's new values; tail: its last S symbols as this walk left them.
  void walk(const EstimateFrame& f, const float* prior, const float* posterior, const Complex* beforeMean,
            const float* beforeDoubt, const Complex* afterMean, const float* afterDoubt, float* llr, Complex* tailMean,
            float* tailDoubt);

 private:
  // The frame's estimates fitted again on the a-posteriori expected values, smoothed.
  int refit(const EstimateFrame& f, std::array<TimedTaps, EstimateFrame::kMaxGroups + 1>& e) const;
  void equalise(const EstimateFrame& f, const TimedTaps* e, int count, const float* prior);
  // How much worse (or better) than designed each data group's outputs are, from the probes.
  void calibrate(const EstimateFrame& f, std::array<float, EstimateFrame::kMaxGroups>& factor) const;

  // Symbol k of the frame at [S + k]: the S before it, the frame, the S after it.
  std::array<Complex, S + N + S> mean_{};   // expected values (known symbols as they are)
  std::array<float, S + N + S> doubt_{};    // their error power
  std::array<Complex, S + N + S> sure_{};   // a-posteriori expected values, for the fits
  std::array<Complex, N> z_{};              // unbiased outputs
  std::array<float, N> variance_{};         // their error power
};

}  // namespace rqvel
