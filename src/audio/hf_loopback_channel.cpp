/*
 * Runs played samples through the simulated channel and returns exactly as many as were played.
 * Surplus channel output waits in heard_ for later calls.
 */
#include "hf_loopback_channel.h"

#include <algorithm>
#include <cmath>

#include "sample_convert.h"

namespace rqvel {

namespace {
// The configuration is taken by value, so the caller's copy keeps its own rate.
channel::HfChannelConfig atCardRate(channel::HfChannelConfig c) {
  c.sampleRate = kSoundCardRate;
  return c;
}
}  // namespace

HfLoopbackChannel::HfLoopbackChannel(channel::HfChannelConfig config)
    : channel_(std::make_unique<channel::HfChannel>(atCardRate(config))) {}

HfLoopbackChannel::~HfLoopbackChannel() = default;

void HfLoopbackChannel::process(const int16_t* played, int16_t* heard, int count) {
  in_.assign(played, played + count);
  out_.resize(static_cast<size_t>(channel_->outputCapacity(count)));
  const int n = channel_->process(in_.data(), out_.data(), count);
  heard_.insert(heard_.end(), out_.begin(), out_.begin() + n);
  const int ready = static_cast<int>(std::min<size_t>(heard_.size(), static_cast<size_t>(count)));
  // Short of samples (a fast sending clock): the missing ones are heard as silence first.
  const int lead = count - ready;
  // With count 100 and 98 samples ready, two zeros come first, then the 98.
  for (int i = 0; i < lead; ++i) heard[i] = 0;
  for (int i = lead; i < count; ++i) {
    // Clamped before the cast, since converting an out-of-range float to int16_t is undefined.
    heard[i] = static_cast<int16_t>(std::clamp(std::nearbyint(heard_.front()), -32768.0f, 32767.0f));
    heard_.pop_front();
  }
}

}  // namespace rqvel
