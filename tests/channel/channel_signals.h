// Test signals and measurements for the channel simulator tests.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "channel/hf_channel.h"

namespace rqvel::channel::testing {

inline std::vector<float> tone(double frequency, double amplitude, int sampleRate, double seconds) {
  std::vector<float> x(static_cast<size_t>(seconds * sampleRate));
  for (size_t n = 0; n < x.size(); ++n)
    x[n] = static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi * frequency * n / sampleRate));
  return x;
}

// The whole signal through the channel in blocks of 1920 samples, as the audio path feeds it.
inline std::vector<float> passThrough(HfChannel& channel, const std::vector<float>& in, int block = 1920) {
  std::vector<float> out(channel.outputCapacity(static_cast<int>(in.size())) + 8);
  size_t written = 0;
  for (size_t at = 0; at < in.size(); at += block) {
    const int n = static_cast<int>(std::min<size_t>(block, in.size() - at));
    written += channel.process(in.data() + at, out.data() + written, n);
  }
  out.resize(written);
  return out;
}

// Complex envelope of a real signal around `frequency`: mixed down and averaged over blocks of
// `block` samples (chosen to hold whole periods of twice the frequency, which removes the mirror).
inline std::vector<std::complex<double>> envelope(const std::vector<float>& x, double frequency, int sampleRate,
                                                  int block, size_t skip = 0) {
  std::vector<std::complex<double>> z;
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  for (size_t start = skip; start + block <= x.size(); start += block) {
    std::complex<double> sum;
    for (int k = 0; k < block; ++k) {
      const size_t n = start + k;
      sum += static_cast<double>(x[n]) * std::polar(2.0, -w * static_cast<double>(n));
    }
    z.push_back(sum / static_cast<double>(block));
  }
  return z;
}

inline double meanPower(const std::vector<std::complex<double>>& z) {
  double sum = 0.0;
  for (const auto& v : z) sum += std::norm(v);
  return sum / static_cast<double>(z.size());
}

// Normalised autocorrelation of a complex sequence at a lag (real part).
inline double correlation(const std::vector<std::complex<double>>& z, size_t lag) {
  std::complex<double> sum;
  double power = 0.0;
  for (size_t m = 0; m + lag < z.size(); ++m) {
    sum += z[m + lag] * std::conj(z[m]);
    power += 0.5 * (std::norm(z[m]) + std::norm(z[m + lag]));
  }
  return sum.real() / power;
}

// Doppler spread (2 sigma) of a Gaussian spectrum from the correlation at a lag in seconds:
// rho = exp(-2 pi^2 sigma^2 lag^2).
inline double gaussianSpread(double rho, double lagSeconds) {
  return 2.0 * std::sqrt(-std::log(rho) / (2.0 * std::numbers::pi * std::numbers::pi * lagSeconds * lagSeconds));
}

// The lag where a Gaussian spectrum of this spread correlates 0.5: sensitive and well above 0.
inline double halfCorrelationLag(double spreadHz) {
  const double sigma = spreadHz / 2.0;
  return std::sqrt(std::log(2.0) / 2.0) / (std::numbers::pi * sigma);
}

// Independent fades in a run: the run over the correlation time of the power of a Gaussian-
// spectrum fade, integral of rho^2 = 1 / (2 sqrt(pi) sigma). Deep-fade indicators decorrelate
// faster, so this count is on the safe side for the tolerances derived from it.
inline double independentFades(double seconds, double spreadHz) {
  const double sigma = spreadHz / 2.0;
  return seconds * 2.0 * std::sqrt(std::numbers::pi) * sigma;
}

// Frequency of a tone near `frequency` from the phase slope of its envelope.
inline double measuredFrequency(const std::vector<float>& x, double frequency, int sampleRate, int block) {
  const std::vector<std::complex<double>> z = envelope(x, frequency, sampleRate, block, 4 * static_cast<size_t>(block));
  // Least-squares slope of the unwrapped phase.
  std::vector<double> phase(z.size());
  double previous = 0.0, offset = 0.0;
  for (size_t m = 0; m < z.size(); ++m) {
    double p = std::arg(z[m]);
    if (m > 0) {
      while (p + offset - previous > std::numbers::pi) offset -= 2.0 * std::numbers::pi;
      while (p + offset - previous < -std::numbers::pi) offset += 2.0 * std::numbers::pi;
    }
    phase[m] = p + offset;
    previous = phase[m];
  }
  const double n = static_cast<double>(z.size());
  double st = 0.0, sp = 0.0, stt = 0.0, stp = 0.0;
  for (size_t m = 0; m < z.size(); ++m) {
    const double t = static_cast<double>(m) * block / sampleRate;
    st += t;
    sp += phase[m];
    stt += t * t;
    stp += t * phase[m];
  }
  const double slope = (n * stp - st * sp) / (n * stt - st * st);
  return frequency + slope / (2.0 * std::numbers::pi);
}

// Amplitude of the component at exactly `frequency` (a single-bin DFT over the whole signal).
inline double amplitudeAt(const std::vector<float>& x, double frequency, int sampleRate, size_t skip) {
  std::complex<double> sum;
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
  for (size_t n = skip; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, -w * static_cast<double>(n));
  return 2.0 * std::abs(sum) / static_cast<double>(x.size() - skip);
}

}  // namespace rqvel::channel::testing
