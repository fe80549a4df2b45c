#include "loopback_device.h"

#include <algorithm>
#include <cmath>

namespace rqvel {

namespace {
// White noise spreads over 0..24 kHz; the modem's 3 kHz band sees one eighth of it.
constexpr double kBandShare = 3000.0 / 24000.0;
}

WhiteNoiseChannel::WhiteNoiseChannel(double snrDb, unsigned seed, double nominalRms)
    : snrDb_(snrDb), signalPower_(nominalRms * nominalRms), rng_(seed) {}

double WhiteNoiseChannel::noiseRms() const {
  return std::sqrt(signalPower_ / std::pow(10.0, snrDb_ / 10.0) / kBandShare);
}

void WhiteNoiseChannel::process(const int16_t* played, int16_t* heard, int count) {
  double power = 0.0;
  for (int i = 0; i < count; ++i) power += static_cast<double>(played[i]) * played[i];
  power /= count;
  if (power > 1.0) signalPower_ = power;  // silence keeps the last signal's level
  const float sigma = static_cast<float>(noiseRms());
  for (int i = 0; i < count; ++i) {
    const float v = static_cast<float>(played[i]) + sigma * gauss_(rng_);
    heard[i] = static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
  }
}

void LoopbackDevice::record(const int16_t* played, int16_t* recorded, int count) {
  if (channel_) channel_->process(played, recorded, count);
  else std::copy(played, played + count, recorded);
}

}  // namespace rqvel
