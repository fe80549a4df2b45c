// What is played comes straight back as input, optionally through a channel: the station runs
// with no radio and no sound card.
#pragma once

#include <memory>

#include "paced_device.h"

namespace rqvel {

// What lies between the loudspeaker and the microphone of the loopback. The HF channel
// simulator plugs in here.
class LoopbackChannel {
 public:
  virtual ~LoopbackChannel() = default;
  virtual void process(const int16_t* played, int16_t* heard, int count) = 0;
};

class LoopbackDevice : public PacedDevice {
 public:
  explicit LoopbackDevice(Pacing pacing = Pacing::RealTime, std::unique_ptr<LoopbackChannel> channel = nullptr)
      : PacedDevice(pacing), channel_(std::move(channel)) {}
  ~LoopbackDevice() override { stopInput(); }

 protected:
  std::string deviceName() const override { return "Loopback"; }
  void played(const int16_t*, int) override {}
  void record(const int16_t* played, int16_t* recorded, int count) override;

 private:
  std::unique_ptr<LoopbackChannel> channel_;
};

}  // namespace rqvel
