// A sample-clock offset: reads the input at positions 0, r, 2r, ... (r = 1 + ppm / 1e6, input
// samples per output sample) through a windowed-sinc interpolator. A positive offset models a
// sending sound card whose clock runs fast: tones come out higher by the factor r and the output
// is shorter than the input by the same factor.
//
// The interpolation kernel is tabulated at 256 fractional positions and interpolated linearly
// between them, which keeps errors near -80 dB across the radio band at 9600 samples/s.
#pragma once

#include <cstdint>
#include <vector>

#include "channel/sliding_window.h"

namespace rqvel::channel {

class ClockResampler {
 public:
  static constexpr int kTaps = 32;
  static constexpr int kPhases = 256;

  explicit ClockResampler(double ratio);

  // Takes one input sample and writes the output samples that became computable (0, 1 or, when
  // the ratio is below 1, occasionally 2) to out; returns their number.
  int push(float x, float* out);
  // Input samples needed beyond an output's position before it can be computed; the first
  // output (position 0) comes with input sample delay().
  static constexpr int delay() { return kTaps / 2; }

 private:
  float interpolate(double fraction) const;

  double ratio_;
  std::vector<float> table_;  // (kPhases + 1) kernels of kTaps in window order, fraction p / kPhases
  SlidingWindow<float> history_;
  int64_t received_ = 0;   // input samples taken so far
  int64_t nextWhole_ = 0;  // integer part of the next output's input position
  double nextFraction_ = 0.0;
};

}  // namespace rqvel::channel
