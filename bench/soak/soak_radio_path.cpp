#include "soak_radio_path.h"

#include <algorithm>
#include <stdexcept>

#include "audio/hf_loopback_channel.h"
#include "channel/hf_channel.h"

namespace rqvel::soak {

void SoakRadioPath::process(const int16_t* played, int16_t* heard, int count) {
  {
    std::unique_lock gateLock(gateMutex_);
    gate_.wait(gateLock, [this] { return !held_; });
  }
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) {
    if (played[i] == 0) continue;
    playedEnergy_ += static_cast<double>(played[i]) * played[i];
    ++playedCount_;
  }
  if (channel_) channel_->process(played, heard, count);
  else if (clean_) std::copy(played, played + count, heard);
  else std::fill(heard, heard + count, int16_t{0});
  samples_ += static_cast<uint64_t>(count);
}

void SoakRadioPath::hold() {
  std::lock_guard lock(gateMutex_);
  held_ = true;
}

void SoakRadioPath::release() {
  {
    std::lock_guard lock(gateMutex_);
    held_ = false;
  }
  gate_.notify_all();
}

void SoakRadioPath::setSilence() {
  std::lock_guard lock(mutex_);
  channel_.reset();
  clean_ = false;
}

void SoakRadioPath::setClean() {
  std::lock_guard lock(mutex_);
  channel_.reset();
  clean_ = true;
}

double SoakRadioPath::transmitPower() const {
  std::lock_guard lock(mutex_);
  return playedCount_ ? playedEnergy_ / static_cast<double>(playedCount_) : 0.0;
}

void SoakRadioPath::setChannel(const std::string& preset, double snrDb, uint64_t seed) {
  auto config = channel::presetConfig(preset, 48000);
  if (!config) throw std::invalid_argument("unknown channel preset " + preset);
  config->snrDb = snrDb;
  config->seed = seed;
  // The noise is set against the transmit level, so it is there before and after a message too.
  config->signalPower = std::max(1.0, transmitPower());
  auto made = std::make_unique<HfLoopbackChannel>(*config);
  std::lock_guard lock(mutex_);
  channel_ = std::move(made);
  clean_ = false;
}

}  // namespace rqvel::soak
