#include "channel/hf_channel.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "channel/channel_presets.h"
#include "channel/dot_product.h"
#include "channel/fir_design.h"

namespace rqvel::channel {
namespace {

constexpr double kNoiseBandwidthHz = 3000.0;
constexpr double kMaxDelayMs = 10.0;
constexpr double kMaxSpreadHz = 50.0;
constexpr double kMaxClockPpm = 10000.0;
constexpr double kMaxDriftHzPerS = 100.0;
constexpr double kRadioLowEdgeHz = 300.0;
constexpr double kRadioHighEdgeHz = 3300.0;

// Independent generator seeds for the paths and the noise from one user seed (splitmix64).
uint64_t streamSeed(uint64_t seed, uint64_t stream) {
  // The multipliers are odd and the mixing steps reversible, so different streams of one seed get
  // different results. Stream 0 seeds the noise, 1 and 2 the paths.
  uint64_t z = seed + (stream + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The length is odd so that the filter's delay is a whole number of samples: 9600 gives 161 taps
// and a delay of 80.
int bandPassLength(int sampleRate) { return 2 * (sampleRate / 120) + 1; }

int pathWindowLength(const HfChannelConfig& c) {
  // The window must hold the kernel behind the longest delay: 0.5 ms at 9600 is 4.8 samples, so 6
  // places are added to kPathTaps.
  return HfChannel::kPathTaps + static_cast<int>(std::ceil(c.delayMs * 1e-3 * c.sampleRate)) + 1;
}

HfChannelConfig validated(const HfChannelConfig& config) {
  if (std::string error = configError(config); !error.empty()) throw std::invalid_argument(error);
  return config;
}

}  // namespace

std::string configError(const HfChannelConfig& c) {
  if (c.sampleRate != 9600 && c.sampleRate != 48000) return "sample rate must be 9600 or 48000";
  if (c.paths != 1 && c.paths != 2) return "a channel has 1 or 2 paths";
  if (!(c.delayMs >= 0.0 && c.delayMs <= kMaxDelayMs)) return "delay must be 0..10 ms";
  if (!(c.spreadHz >= 0.0 && c.spreadHz <= kMaxSpreadHz)) return "Doppler spread must be 0..50 Hz";
  if (c.snrDb && !std::isfinite(*c.snrDb)) return "SNR must be a finite number of dB";
  if (!(c.signalPower >= 0.0 && std::isfinite(c.signalPower))) return "signal power must be 0 or more";
  if (!(std::abs(c.carrierOffsetHz) <= c.sampleRate / 4.0)) return "frequency offset is beyond a quarter of the sample rate";
  if (!(std::abs(c.clockOffsetPpm) <= kMaxClockPpm)) return "clock offset must be within +-10000 ppm";
  if (!(std::abs(c.carrierDriftHzPerS) <= kMaxDriftHzPerS)) return "frequency drift must be within +-100 Hz/s";
  return {};
}

std::optional<HfChannelConfig> presetConfig(std::string_view name, int sampleRate) {
  const std::optional<ChannelPreset> preset = findChannelPreset(name);
  if (!preset) return std::nullopt;
  HfChannelConfig c;
  c.sampleRate = sampleRate;
  c.paths = preset->paths;
  c.delayMs = preset->delayMs;
  c.spreadHz = preset->spreadHz;
  return c;
}

HfChannel::HfChannel(const HfChannelConfig& config)
    : config_(validated(config)),
      analytic_(config.sampleRate),
      delayLine_(pathWindowLength(config)),
      noiseRng_(streamSeed(config.seed, 0)) {
  if (config.clockOffsetPpm != 0.0) {
    resampler_ = std::make_unique<ClockResampler>(1.0 + config.clockOffsetPpm * 1e-6);
  }
  latency_ = analytic_.delay() + kPathTaps / 2 - 1;

  const double pathPower = 1.0 / config.paths;
  for (int i = 0; i < config.paths; ++i) {
    const double delay = i == 0 ? 0.0 : config.delayMs * 1e-3 * config.sampleRate;
    const double whole = std::floor(delay);
    paths_.push_back(Path{RayleighFader(config.sampleRate, config.spreadHz, pathPower, streamSeed(config.seed, i + 1)),
                          windowOrder(designFractionalDelay(kPathTaps, delay - whole, 8.0)), static_cast<int>(whole)});
  }

  phaseStep_ = 2.0 * std::numbers::pi * config.carrierOffsetHz / config.sampleRate;
  phaseStepChange_ = 2.0 * std::numbers::pi * config.carrierDriftHzPerS / (static_cast<double>(config.sampleRate) * config.sampleRate);
  if (config.snrDb) {
    // White noise of variance v spreads over fs/2 Hz; v * 3000 / (fs/2) of it falls in 3 kHz.
    noiseScale_ = std::pow(10.0, -*config.snrDb / 10.0) * config.sampleRate / (2.0 * kNoiseBandwidthHz);
    fixedSigma_ = std::sqrt(noiseScale_ * config.signalPower);
  }
  if (config.bandLimit) {
    const double fs = config.sampleRate;
    bandPassWeights_ = windowOrder(designBandPass(bandPassLength(config.sampleRate), kRadioLowEdgeHz / fs, kRadioHighEdgeHz / fs,
                                                 (kRadioLowEdgeHz + kRadioHighEdgeHz) / 2.0 / fs));
    bandPassHistory_ = std::make_unique<SlidingWindow<float>>(static_cast<int>(bandPassWeights_.size()));
    latency_ += (static_cast<int>(bandPassWeights_.size()) - 1) / 2;
  }
}

HfChannel::~HfChannel() = default;

int HfChannel::outputCapacity(int n) const {
  if (!resampler_) return n;
  // The margin covers resampling that yields more than it takes: 100 samples at -10000 ppm give
  // ceil(101.01) + 2 = 104.
  return static_cast<int>(std::ceil(n / (1.0 + config_.clockOffsetPpm * 1e-6))) + 2;
}

double HfChannel::noiseSigma() const {
  if (config_.signalPower > 0.0) return fixedSigma_;
  if (measuredCount_ == 0) return 0.0;
  return std::sqrt(noiseScale_ * measuredPower_ / static_cast<double>(measuredCount_));
}

void HfChannel::trackSignalPower(float x) {
  // Exact zeros are left out, so digital silence does not lower the measured power and with it the
  // noise.
  if (config_.signalPower > 0.0 || x == 0.0f) return;
  measuredPower_ += static_cast<double>(x) * x;
  ++measuredCount_;
}

int HfChannel::process(const float* in, float* out, int n) {
  int written = 0;
  for (int i = 0; i < n; ++i) {
    trackSignalPower(in[i]);
    if (!resampler_) {
      out[written++] = channelSample(in[i]);
      continue;
    }
    // The ppm limit keeps the ratio at 0.99 or more, so one push yields at most 2 samples.
    float resampled[4];
    const int count = resampler_->push(in[i], resampled);
    for (int k = 0; k < count; ++k) out[written++] = channelSample(resampled[k]);
  }
  return written;
}

float HfChannel::channelSample(float x) {
  delayLine_.push(analytic_.step(x));
  const std::complex<float>* w = delayLine_.window();
  const int newest = delayLine_.length() - 1;
  std::complex<float> y;
  for (Path& path : paths_) {
    const std::complex<float> delayed = dotProduct(w + newest - path.wholeDelay - (kPathTaps - 1), path.weights.data(), kPathTaps);
    y += path.fader.next() * delayed;
  }
  if (phaseStep_ != 0.0 || phaseStepChange_ != 0.0) {
    y *= std::complex<float>(static_cast<float>(std::cos(phase_)), static_cast<float>(std::sin(phase_)));
    phase_ += phaseStep_;
    phaseStep_ += phaseStepChange_;
    if (phase_ > std::numbers::pi) phase_ -= 2.0 * std::numbers::pi;
    if (phase_ < -std::numbers::pi) phase_ += 2.0 * std::numbers::pi;
  }
  float s = y.real();
  if (noiseScale_ > 0.0) s += static_cast<float>(noiseSigma()) * normal_(noiseRng_);
  if (bandPassHistory_) {
    bandPassHistory_->push(s);
    s = dotProduct(bandPassHistory_->window(), bandPassWeights_.data(), static_cast<int>(bandPassWeights_.size()));
  }
  return s;
}

}  // namespace rqvel::channel
