#include "ether_device.h"

#include <algorithm>

namespace rqvel {

namespace {
using std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{2};
}  // namespace

EtherDevice::EtherDevice(EtherSpec spec)
    : PacedDevice(spec.speed == ether::kRealTime ? Pacing::RealTime : Pacing::AsFastAsPossible),
      spec_(std::move(spec)),
      sum_(ether::kTickSamples),
      summed_(ether::kTickSamples) {}

EtherDevice::~EtherDevice() {
  stopInput();
  medium_.leave();
}

OpenResult EtherDevice::prepareInput() {
  std::string error;
  if (!medium_.join(spec_.name, spec_.speed, error)) return {DeviceError::Other, error};
  // A new channel for every opening: its noise starts again with the station's audio.
  channel_.reset();
  if (spec_.channel) {
    channel::HfChannelConfig config = *spec_.channel;
    if (config.snrDb && config.signalPower == 0.0) config.signalPower = kEtherReferencePower;
    channel_ = std::make_unique<HfLoopbackChannel>(config);
  }
  return {};
}

bool EtherDevice::awaitTick() {
  if (medium_.inStep()) return awaitTickInStep();
  tick_ = medium_.nextTick();
  return waitFor(TimePoint(std::chrono::nanoseconds(medium_.tickDueNs(tick_))), nullptr);
}

// Our audio thread has answered, every other member has played what we are to hear, and the
// speed limit allows: then the tick may run.
bool EtherDevice::awaitTickInStep() {
  const auto step = spec_.speed > 0 ? std::chrono::duration_cast<steady_clock::duration>(kBlockPeriod / spec_.speed)
                                    : steady_clock::duration::zero();
  for (;;) {
    const TimePoint now = steady_clock::now();
    if (!audioThreadReady()) {
      if (!waitFor(now + kPoll, [this] { return audioThreadReady(); })) return false;
      continue;
    }
    tick_ = medium_.nextTick();
    if (!medium_.othersAllow(tick_)) {
      medium_.waitForOthers(std::chrono::nanoseconds(kPoll).count());
      if (stopping()) return false;
      continue;
    }
    if (now < capDue_) {
      if (!waitFor(capDue_, nullptr)) return false;
      continue;
    }
    capDue_ = std::max(capDue_, now - step) + step;
    return true;
  }
}

void EtherDevice::record(const int16_t* played, int16_t* recorded, int count) {
  medium_.exchange(tick_, played, hearSelf_, sum_.data());
  for (int i = 0; i < count; ++i) summed_[i] = static_cast<int16_t>(std::clamp(sum_[i], -32768, 32767));
  if (channel_) channel_->process(summed_.data(), recorded, count);
  else std::copy(summed_.begin(), summed_.begin() + count, recorded);
}

}  // namespace rqvel
