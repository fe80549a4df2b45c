// The complex gain of one Rayleigh-fading path: complex Gaussian noise shaped to a Gaussian
// Doppler spectrum whose spread (2 sigma) is spreadHz, average power `power`.
//
// The Doppler spectrum is a few hertz wide at most, so the shaping filter runs at a low rate
// (32 times the spread, about 16 samples per sigma of the spectrum's width) and its output is
// interpolated linearly up to the audio rate; the interpolation's own smoothing is below 0.2 %
// of the spread. The filter history is filled at construction, so the gain is stationary from
// the first sample on.
#pragma once

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace rqvel::channel {

class RayleighFader {
 public:
  // spreadHz 0 gives a constant gain sqrt(power) (a path that does not fade).
  RayleighFader(double sampleRate, double spreadHz, double power, uint64_t seed);

  // The gain for the next audio sample.
  std::complex<float> next();

 private:
  std::complex<double> filteredSample();

  std::mt19937_64 rng_;
  std::normal_distribution<double> normal_{0.0, std::sqrt(0.5)};  // E|w|^2 = 1
  std::vector<double> taps_;                  // Gaussian, sum of squares = power
  std::vector<std::complex<double>> history_; // ring of white noise at the low rate
  size_t pos_ = 0;
  double step_ = 0.0;   // low-rate samples per audio sample
  double phase_ = 0.0;  // position between previous_ and next_, 0..1
  std::complex<double> previous_, next_;
  std::complex<float> constant_;
  bool fading_;
};

}  // namespace rqvel::channel
