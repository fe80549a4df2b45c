// The soak's host program at the far end of a station's data port (a pseudo-terminal): it
// writes settings, messages and queries, and collects what the station delivers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "modem/modem_types.h"

namespace rqvel::soak {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The host program at the far end of the data port.
class Host {
 public:
  explicit Host(test::PtyPair& pty) : pty_(pty), reader_([this] { readLoop(); }) {}
  ~Host() {
    stop_ = true;
    reader_.join();
  }
  // One write, then the pause that ends it (the station's end gap is 150 ms).
  void send(const std::string& bytes) {
    pty_.sendToStation(bytes);
    std::this_thread::sleep_for(250ms);
  }
  bool holds(const std::string& text) {
    std::lock_guard lock(mutex_);
    return received_.find(text) != std::string::npos;
  }
  std::string take() {
    std::lock_guard lock(mutex_);
    std::string out;
    out.swap(received_);
    return out;
  }
  // Waits until `expected` has arrived and the line is quiet, or nothing more has arrived for
  // `quiet`. On a loaded machine this thread may be held up for longer than a short pause, which
  // must not make a late message look lost.
  void waitFor(const std::string& expected, std::chrono::milliseconds quiet) {
    std::size_t seen = SIZE_MAX;
    auto lastGrowth = Clock::now();
    // Within the five seconds without sound that the station takes for a failed sound card.
    const auto end = lastGrowth + 4s;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard lock(mutex_);
      if (received_.size() != seen) {
        seen = received_.size(), lastGrowth = Clock::now();
        continue;
      }
      // What the station delivers behind the message (its line end) is the message's too.
      const auto idle = Clock::now() - lastGrowth;
      if (idle >= quiet || (idle >= 200ms && received_.find(expected) != std::string::npos)) return;
    }
  }
  // Sends a query and waits for its reply line; the reply, or empty after three seconds. Other
  // bytes that arrive meanwhile stay for the caller to count.
  std::string ask(const std::string& query) {
    pty_.sendToStation(query);
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      std::lock_guard lock(mutex_);
      const std::size_t at = received_.find(query);
      const std::size_t eol = at == std::string::npos ? at : received_.find("\r\n", at);
      if (eol != std::string::npos) {
        std::string reply = received_.substr(at, eol - at);
        received_.erase(at, eol + 2 - at);
        return reply;
      }
    }
    return {};
  }

 private:
  void readLoop() {
    while (!stop_) {
      const std::string got = pty_.drain(20, 2);
      if (got.empty()) continue;
      std::lock_guard lock(mutex_);
      received_ += got;
    }
  }

  test::PtyPair& pty_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A station folder whose data port is the host's pseudo-terminal, at 115200 baud, no CAT port.
inline void prepareStationFolder(const test::TempStationDir& dir, const test::PtyPair& pty) {
  dir.writeFile("PORTS.DAT", "6 " + pty.slavePath() + "\n");
  StationSettings settings{};
  applySettingsDefaults(settings);
  settings.dataPort = 6;
  settings.dataBaud = 115200;
  settings.catPort = 0;
  settings.framingMode = SYNC_EOM;
  saveSettings(dir.path(), settings);
}

}  // namespace rqvel::soak
