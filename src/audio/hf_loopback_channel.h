// The loopback through the HF channel simulator at the sound card rate: fading paths, frequency
// and clock offsets, white noise at an SNR in 3 kHz, as configured.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "channel/hf_channel.h"
#include "loopback_device.h"

namespace rqvel {

class HfLoopbackChannel : public LoopbackChannel {
 public:
  // The sample rate is set to 48000 whatever the configuration says; an unusable configuration
  // throws std::invalid_argument (see channel::configError).
  explicit HfLoopbackChannel(channel::HfChannelConfig config);
  ~HfLoopbackChannel() override;
  void process(const int16_t* played, int16_t* heard, int count) override;
  const channel::HfChannel& channel() const { return *channel_; }

 private:
  std::unique_ptr<channel::HfChannel> channel_;
  std::vector<float> in_, out_;
  // With a clock offset the channel gives slightly more or fewer samples than it takes; what it
  // gives waits here and the input always hears whole blocks (silence while none is ready).
  std::deque<float> heard_;
};

}  // namespace rqvel
