// The soak's radio path: what the station plays comes back through the condition the soak has
// set (silence, a clean path, or the HF channel simulator with its fading and noise), and the
// samples that pass are the soak's clock: 48000 of them are one simulated second, however fast
// the station runs them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/loopback_device.h"

namespace rqvel::soak {

class SoakRadioPath : public LoopbackChannel {
 public:
  void process(const int16_t* played, int16_t* heard, int count) override;

  // Nothing is heard (a dead band, a squelched receiver).
  void setSilence();
  // What is played is heard unchanged.
  void setClean();
  // The HF channel simulator: a preset ("awgn", "moderate", ...) with white noise at `snrDb`
  // below the station's transmit level, heard also while the station is silent.
  void setChannel(const std::string& preset, double snrDb, uint64_t seed);
  // While held, the audio thread waits here and the simulated clock stands still: the host's
  // pauses on the data port are wall time and would otherwise pass as minutes of empty band.
  void hold();
  void release();
  // Seconds of audio that have passed.
  double seconds() const { return static_cast<double>(samples_.load()) / 48000.0; }
  // Mean square of the samples the station played while transmitting (16-bit units).
  double transmitPower() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<LoopbackChannel> channel_;  // null: silence or clean
  bool clean_ = false;
  double playedEnergy_ = 0.0;
  uint64_t playedCount_ = 0;
  std::atomic<uint64_t> samples_{0};
  std::mutex gateMutex_;
  std::condition_variable gate_;
  bool held_ = false;
};

}  // namespace rqvel::soak
