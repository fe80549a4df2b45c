// ServiceNotifier: what a headless station run by systemd as a Type=notify service tells it.
// READY once the audio runs (its first processed block), then watchdog pings from the audio
// processing, so that a station whose audio stalls or whose sound card is gone is restarted,
// and the receiver's state as the unit's status line. Outside systemd (no NOTIFY_SOCKET)
// every call does nothing.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "audio/audio_tap.h"
#include "common/station_console.h"

namespace rqvel {

class ServiceNotifier : public AudioTap {
 public:
  using Clock = std::chrono::steady_clock;
  using StatusText = std::function<std::string()>;

  // `status` is read on the audio thread once a tick; `now` stands in for the clock in tests.
  explicit ServiceNotifier(StatusText status, std::function<Clock::time_point()> now = Clock::now);

  // From the audio processing thread after each block: READY=1 with the first; then once a
  // tick WATCHDOG=1 (while systemd watches) and STATUS= whenever the state has changed.
  void audioBlock(const int16_t* heard, const int16_t* played, int count) override;
  // The station is ending: STOPPING=1; the pings go on until the audio stops.
  void stopping();

  // Time between two messages: a quarter of the watchdog's limit, at most a second.
  Clock::duration tick() const { return tick_; }

 private:
  StatusText status_;
  std::function<Clock::time_point()> now_;
  bool enabled_ = false;
  bool watchdog_ = false;
  Clock::duration tick_ = std::chrono::seconds(1);
  std::mutex mutex_;
  bool ready_ = false;
  bool stopping_ = false;
  Clock::time_point nextTick_{};
  std::string lastStatus_;
};

// The receiver's state as the console's status fields show it, on one line: "RX NO DCD |
// TX IDLE" while it searches, "RX 600 BPS LONG DATA, SNR 18 db, -1.2 Hz | TX IDLE" on a signal.
std::string stationStatusLine(const StationConsole& console);

}  // namespace rqvel
