// The shared simulated ether as a sound device: what the station plays goes out on the ether,
// and it hears what the other stations on it play, summed, through its own HF channel. Paced
// like a sound card in real time, or in step with the other members faster than real time.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/hf_channel.h"
#include "ether_medium.h"
#include "hf_loopback_channel.h"
#include "paced_device.h"

namespace rqvel {

struct EtherSpec {
  std::string name = "default";
  double speed = ether::kRealTime;  // see ether_medium.h
  // What this station hears the ether through; none: the others' sum as it is.
  std::optional<channel::HfChannelConfig> channel;
};

// The mean square of a transmission at the default transmit level (75 %: -13.5 dBFS RMS): the
// signal an ether listener's snr= is set against, so its noise is there from the first sample
// whether anyone transmits or not.
constexpr double kEtherReferencePower = 4.8e7;

class EtherDevice : public PacedDevice {
 public:
  explicit EtherDevice(EtherSpec spec);
  ~EtherDevice() override;

  // With duplex on the station also hears itself, as the loopback does.
  void setDuplex(bool on) override { hearSelf_ = on; }
  const EtherSpec& spec() const { return spec_; }

 protected:
  std::string deviceName() const override { return "Ether " + spec_.name; }
  OpenResult prepareInput() override;
  void finishInput() override { medium_.leave(); }
  bool awaitTick() override;
  void played(const int16_t*, int) override {}
  void record(const int16_t* played, int16_t* recorded, int count) override;

 private:
  bool awaitTickInStep();

  EtherSpec spec_;
  ether::EtherMedium medium_;
  std::unique_ptr<HfLoopbackChannel> channel_;
  std::atomic<bool> hearSelf_{false};
  int64_t tick_ = 0;
  TimePoint capDue_{};
  std::vector<int32_t> sum_;
  std::vector<int16_t> summed_;
};

}  // namespace rqvel
