// TransmitWatchdog: no transmission may hold the radio keyed longer than it can take on the
// air. Armed at the start of each transmission with its planned length; when the deadline
// passes before the transmission ended, the expiry action runs (the station releases the
// radio and abandons the transmission), on the watchdog's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rqvel {

class TransmitWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TransmitWatchdog(std::function<void(std::chrono::milliseconds allowed)> onExpiry);
  ~TransmitWatchdog();
  TransmitWatchdog(const TransmitWatchdog&) = delete;
  TransmitWatchdog& operator=(const TransmitWatchdog&) = delete;

  // The time a transmission of `plannedSeconds` on the air may hold the radio: a quarter more,
  // and five seconds for the sound card's and the radio's own delays.
  static std::chrono::milliseconds allowance(double plannedSeconds);

  void arm(std::chrono::milliseconds allowed);
  void disarm();

 private:
  void run();

  std::function<void(std::chrono::milliseconds)> onExpiry_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool stopping_ = false;
  Clock::time_point deadline_{};
  std::chrono::milliseconds allowed_{0};
  std::thread thread_;
};

}  // namespace rqvel
