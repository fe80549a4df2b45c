// Real audio to its analytic signal (positive frequencies only) through a Hilbert FIR. The real
// part is the input delayed to line up with the filter, so the output lags the input by delay().
#pragma once

#include <complex>
#include <vector>

#include "channel/sliding_window.h"

namespace rqvel::channel {

class AnalyticSignal {
 public:
  // The filter is long enough to keep negative frequencies 40 dB down from 250 Hz upwards at
  // either sample rate, so the whole 300..3300 Hz radio band converts cleanly.
  explicit AnalyticSignal(int sampleRate);

  std::complex<float> step(float x);
  int delay() const { return delay_; }

 private:
  // The Hilbert taps are zero at even offsets from the centre, so each output needs only the
  // samples of the newest one's parity: the input is kept as two interleaved half-rate windows.
  std::vector<float> weights_;  // the non-zero taps, oldest first
  int delay_;
  SlidingWindow<float> parity_[2];
  int newest_ = 0;  // which window took the last sample
};

}  // namespace rqvel::channel
