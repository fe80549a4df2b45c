// HfChannel: a Watterson HF channel for real audio at 9600 or 48000 samples/s.
//
// Each sample goes through: an optional sample-clock offset (input side), the analytic signal,
// one path that does not fade or two independently fading, equal-power Rayleigh paths a
// differential delay apart (average power over the paths is 1), a carrier frequency offset that
// may drift at a steady rate, the real part, white Gaussian noise, and optionally the 300..3300 Hz filter of a radio receiver,
// which shapes signal and noise alike.
//
// SNR is the average signal power (over the fading) divided by the noise power in 3 kHz. Since
// the tap gains average to unit power, the average signal power at the output equals the input's,
// so the reference is the input power. It is best stated by the caller (`signalPower`, the mean
// square of the input while the transmission is on): the noise then stays constant whatever
// silence surrounds a message, from the first sample on, which is how a receiver hears a band.
// A caller that cannot know it leaves `signalPower` at 0 and the channel uses the running mean
// square of the non-zero input samples seen so far (no noise before the first of them).
//
// Streaming: process() keeps every state across calls, so any split of the input into blocks
// gives the same output, and a fixed seed repeats a run exactly.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "channel/analytic_signal.h"
#include "channel/clock_resampler.h"
#include "channel/rayleigh_fader.h"
#include "channel/sliding_window.h"

namespace rqvel::channel {

struct HfChannelConfig {
  int sampleRate = 9600;         // 9600 or 48000
  int paths = 1;                 // 1: one path; 2: two paths delayMs apart
  double delayMs = 0.0;          // differential delay of the second path, 0..10 ms
  double spreadHz = 0.0;         // Doppler spread (2 sigma) of each path; 0: fixed gains 1/sqrt(paths)
  std::optional<double> snrDb;   // no value: no noise
  double signalPower = 0.0;      // input mean square while the signal is on; 0: measured
  bool bandLimit = false;        // 300..3300 Hz filter on signal and noise
  double carrierOffsetHz = 0.0;  // added to every frequency of the signal
  double carrierDriftHzPerS = 0.0;  // the offset's change per second from the first sample on
  double clockOffsetPpm = 0.0;   // sending clock fast by this much (see ClockResampler)
  uint64_t seed = 1;
};

// Empty when the configuration is usable, otherwise what is wrong with it.
std::string configError(const HfChannelConfig& config);

// The configuration of a named preset (see channel_presets.h) at a sample rate, no noise.
std::optional<HfChannelConfig> presetConfig(std::string_view name, int sampleRate);

class HfChannel {
 public:
  static constexpr int kPathTaps = 32;

  // Throws std::invalid_argument when configError(config) is not empty.
  explicit HfChannel(const HfChannelConfig& config);
  ~HfChannel();

  // Passes n input samples through; writes the output to out and returns how many samples it
  // wrote: n without a clock offset, otherwise about n / (1 + ppm/1e6). out must have room for
  // outputCapacity(n) samples.
  int process(const float* in, float* out, int n);
  int outputCapacity(int n) const;

  // Output lags input by this many samples (an echo-free signal without offsets comes out as the
  // input delayed by exactly this much).
  int latencySamples() const { return latency_; }
  // Input samples held back before the first output with a clock offset (the interpolator's
  // look-ahead); 0 without one. Flushing latency + withheld zeros brings out the whole input.
  int withheldInput() const { return resampler_ ? ClockResampler::delay() : 0; }
  // The noise standard deviation per sample now (0 without noise).
  double noiseSigma() const;
  const HfChannelConfig& config() const { return config_; }

 private:
  struct Path {
    RayleighFader fader;
    std::vector<float> weights;  // fractional part of the delay, in window order
    int wholeDelay;           // integer part of the delay, samples
  };

  float channelSample(float x);
  void trackSignalPower(float x);

  HfChannelConfig config_;
  std::unique_ptr<ClockResampler> resampler_;
  AnalyticSignal analytic_;
  std::vector<Path> paths_;
  SlidingWindow<std::complex<float>> delayLine_;
  double phase_ = 0.0;
  double phaseStep_ = 0.0;
  double phaseStepChange_ = 0.0;  // per sample, from the drift
  std::mt19937_64 noiseRng_;
  std::normal_distribution<float> normal_{0.0f, 1.0f};
  double noiseScale_ = 0.0;  // sigma^2 per unit of signal power
  double fixedSigma_ = 0.0;  // sigma when the caller stated the signal power
  double measuredPower_ = 0.0;
  int64_t measuredCount_ = 0;
  std::vector<float> bandPassWeights_;
  std::unique_ptr<SlidingWindow<float>> bandPassHistory_;
  int latency_ = 0;
};

}  // namespace rqvel::channel
