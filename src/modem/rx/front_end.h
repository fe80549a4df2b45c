// Receive front end: 16-bit audio at 9600/s in, complex baseband at 4800/s out.
//
//   FrontEnd fe;
//   int used = fe.addSamples(samples, count);   // fills the 1920-sample block
//   if (fe.blockFull()) fe.processBlock(carrierHz, agcMode, baseband);  // baseband: 2880 samples
//
// processBlock mixes the block down with the carrier, optionally levels it (a gain that moves
// once per block, in a ramp across it), low-pass filters and decimates it by 2 and shifts it into the newest third of the history. The history lags
// the audio by one block (the filter needs the start of the following block).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "../modem_types.h"

namespace rqvel {

constexpr int kDecimatorTaps = 19;
extern const std::array<float, kDecimatorTaps> kDecimatorFilter;

// 16-bit sample to float: s/32768 for s >= 0, (s+1)/32768 below (so -1 and 0 both give 0).
float sampleToFloat(int16_t s);

// AGC target amplitude for mode 1 and 2; 0 for mode 0 (off) and anything else.
float agcTarget(int agcMode);

class FrontEnd {
 public:
  // Appends up to the end of the current block; returns how many samples it took.
  int addSamples(const int16_t* samples, int count);
  bool blockFull() const { return fill_ == kSamplesPerStep; }
  // Runs the block step on the full block and starts a new block.
  void processBlock(int carrierHz, int agcMode, Complex* baseband);

  int fill() const { return fill_; }
  float mixerPhase() const { return mixerPhase_; }
  float agcPower() const { return agcPower_; }
  // Mean square of the last block's input samples, before any gain.
  double inputPower() const { return inputPower_; }
  // The gain applied at the end of the last block (it ramps to the next block's value).
  float agcGain() const { return agcGain_; }
  const Complex* mixCurrent() const { return window_.data() + kSamplesPerStep; }

 private:
  void mix(float carrierStep, int agcMode);
  void updateAgc(float target, double power);
  static constexpr double kAgcDecay = 0.5;
  static constexpr double kAgcPowerFloor = 1.0 / (32768.0 * 32768.0);
  void filterAndDecimate(Complex* baseband) const;

  std::array<float, kSamplesPerStep> input_{};
  int fill_ = 0;
  float mixerPhase_ = 0.0f;
  float agcPower_ = 1.0f;
  double inputPower_ = 0.0;
  float agcGain_ = 0.045f;
  bool agcStarted_ = false;
  // Previous block's mixer output followed by the current block's: one 3840-sample window.
  std::array<Complex, 2 * kSamplesPerStep> window_{};
};

// The frequency-correction rotator: multiplies sample n by e^(+j*n*step) times the phase it
// has reached, running on continuously across calls.
class FrequencyCorrector {
 public:
  void apply(Complex* samples, float step, int count);
  float phase() const { return phase_; }

 private:
  float phase_ = 0.0f;
};

// Multiplies sample n by e^(+j*n*step), angle starting at 0, with the rotator's wrap rules.
// Each phasor (cos, -sin) of the angle goes to onPhasor when it is given.
template <typename PhasorFn>
void derotate(const Complex* in, Complex* out, int count, float step, PhasorFn&& onPhasor) {
  float theta = 0.0f;
  for (int n = 0; n < count; ++n) {
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    onPhasor(Complex(c, -s));
    const float re = in[n].real(), im = in[n].imag();
    out[n] = Complex(re * c + im * s, -re * s + im * c);
    theta -= step;
    if (theta >= kTwoPi) theta -= kTwoPi;
    if (theta <= -kTwoPi) theta += kTwoPi;
  }
}
inline void derotate(const Complex* in, Complex* out, int count, float step) {
  derotate(in, out, count, step, [](Complex) {});
}

}  // namespace rqvel

