#include "front_end.h"

#include <algorithm>

#include "../tables.h"

namespace rqvel {

const std::array<float, kDecimatorTaps> kDecimatorFilter = {
    0.001572f, 0.004287f, 0.00474f,  -0.006294f, -0.028729f, -0.03488f, 0.015939f,
    0.131216f, 0.257323f, 0.3125f,   0.257323f,  0.131216f,  0.015939f, -0.03488f,
    -0.028729f, -0.006294f, 0.00474f, 0.004287f, 0.001572f,
};

float sampleToFloat(int16_t s) {
  if (s >= 0) return static_cast<float>(s) / 32768.0f;
  return static_cast<float>(s + 1) / 32768.0f;
}

float agcTarget(int agcMode) {
  if (agcMode == 1) return 0.1f;
  if (agcMode == 2) return 0.045f;
  return 0.0f;
}

int FrontEnd::addSamples(const int16_t* samples, int count) {
  const int n = std::min(count, kSamplesPerStep - fill_);
  for (int i = 0; i < n; ++i) input_[fill_ + i] = sampleToFloat(samples[i]);
  fill_ += std::max(n, 0);
  return std::max(n, 0);
}

void FrontEnd::processBlock(int carrierHz, int agcMode, Complex* baseband) {
  mix(carrierPhaseStep(carrierHz), agcMode);
  std::copy(baseband + kSamplesPerStep / 2, baseband + 3 * kSamplesPerStep / 2, baseband);
  filterAndDecimate(baseband + kSamplesPerStep);
  fill_ = 0;
}

void FrontEnd::mix(float carrierStep, int agcMode) {
  std::copy(window_.begin() + kSamplesPerStep, window_.end(), window_.begin());
  Complex* current = window_.data() + kSamplesPerStep;
  const float target = agcTarget(agcMode);
  const float gainFrom = agcGain_;
  double sum = 0.0;
  for (float x : input_) sum += static_cast<double>(x) * x;
  inputPower_ = sum / kSamplesPerStep;
  if (target > 0.0f) updateAgc(target, inputPower_);
  const float gainStep = (agcGain_ - gainFrom) / static_cast<float>(kSamplesPerStep);
  for (int n = 0; n < kSamplesPerStep; ++n) {
    const float x = input_[n];
    const double phi = mixerPhase_;
    Complex z(x * static_cast<float>(std::cos(phi)), -x * static_cast<float>(std::sin(phi)));
    if (target > 0.0f) z *= gainFrom + gainStep * static_cast<float>(n + 1);
    current[n] = z;
    mixerPhase_ += carrierStep;
    if (mixerPhase_ >= kTwoPi) mixerPhase_ -= kTwoPi;
  }
}

// The level is measured over the whole block before it is mixed, and the gain moves from the
// last block's value to this one's in a straight line across the block: within the span of a
// channel estimate (a few probe groups) the receiver sees a linear channel. A gain that follows
// the power sample by sample (time constant about 1.3 ms) also follows the signal's own
// envelope and every fade, which the equaliser cannot tell from the channel: 2400 BPS LONG on
// `poor` at 18 dB had 2.2e-5 with such an AGC and none without (48000/s path, -20 dBFS, the
// same 7 messages). The first levelled block and every louder one take their power at once; a
// quieter one lets the estimate fall by half, so the gain comes back up by 3 dB a block after
// a loud signal ends.
void FrontEnd::updateAgc(float target, double power) {
  double p = agcPower_;
  p = power > p || !agcStarted_ ? power : p + kAgcDecay * (power - p);
  agcStarted_ = true;
  // Digital silence: hold the gain at what one least significant bit of noise would give.
  agcPower_ = static_cast<float>(std::max(p, kAgcPowerFloor));
  agcGain_ = static_cast<float>(target / std::sqrt(static_cast<double>(agcPower_)));
}

void FrontEnd::filterAndDecimate(Complex* out) const {
  for (int q = 0; q < kSamplesPerStep / 2; ++q) {
    const Complex* w = window_.data() + 2 * q;
    float re = 0.0f, im = 0.0f;
    for (int i = 0; i < kDecimatorTaps; ++i) {
      re += kDecimatorFilter[i] * w[i].real();
      im += kDecimatorFilter[i] * w[i].imag();
    }
    out[q] = Complex(re, im);
  }
}

void FrequencyCorrector::apply(Complex* samples, float step, int count) {
  for (int n = 0; n < count; ++n) {
    const float c = static_cast<float>(std::cos(static_cast<double>(phase_)));
    const float s = static_cast<float>(std::sin(static_cast<double>(phase_)));
    const float re = samples[n].real(), im = samples[n].imag();
    samples[n] = Complex(re * c + im * s, -re * s + im * c);
    phase_ -= step;
    if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    if (phase_ <= -kTwoPi) phase_ += kTwoPi;
  }
}

}  // namespace rqvel
