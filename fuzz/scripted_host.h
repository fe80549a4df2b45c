// A host on a simulated clock: its writes arrive on the data port at scripted times, and the
// station's waits only move the clock on, so a fuzz input costs no real time. The data port
// is a SerialPort that hands out what has arrived by the clock and keeps what the station
// wrote back (the replies and the received bytes).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostport/serial_port.h"

namespace rqvel::fuzz {

struct SimulatedClock {
  using Clock = std::chrono::steady_clock;
  Clock::time_point now{};
  void sleep(std::chrono::milliseconds d) { now += d; }
};

class ScriptedHostPort : public SerialPort {
 public:
  explicit ScriptedHostPort(const SimulatedClock& clock) : clock_(clock) {}

  // The host writes `bytes` at `at` on the simulated clock (in order of time).
  void hostWrites(SimulatedClock::Clock::time_point at, std::string bytes) {
    script_.push_back({at, std::move(bytes)});
  }
  bool scriptDone() const { return script_.empty(); }
  // When the next scripted write arrives; only meaningful while !scriptDone().
  SimulatedClock::Clock::time_point nextArrival() const { return script_.front().at; }
  const std::string& written() const { return written_; }

  bool open(const std::string&, std::string*) override { return open_ = true; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool setSettings(const std::string&) override { return true; }
  void setHandshaking(Handshake) override {}
  void setDtr(bool) override {}
  void setRts(bool) override {}
  int bytesWaiting() override {
    arrive();
    return static_cast<int>(arrived_.size());
  }
  std::vector<uint8_t> readAll() override {
    arrive();
    std::vector<uint8_t> bytes(arrived_.begin(), arrived_.end());
    arrived_.clear();
    return bytes;
  }
  bool write(std::string_view bytes) override {
    if (!open_) return false;
    // Only the start is kept; a long run must not grow without bound.
    if (written_.size() < kWrittenLimit) written_.append(bytes.substr(0, kWrittenLimit - written_.size()));
    return true;
  }
  void discardInput() override { arrived_.clear(); }
  void discardOutput() override {}
  void setInBufferSize(std::size_t) override {}

 private:
  static constexpr std::size_t kWrittenLimit = 1 << 16;

  struct Write {
    SimulatedClock::Clock::time_point at;
    std::string bytes;
  };
  void arrive() {
    while (!script_.empty() && script_.front().at <= clock_.now) {
      arrived_ += script_.front().bytes;
      script_.pop_front();
    }
  }

  const SimulatedClock& clock_;
  std::deque<Write> script_;
  std::string arrived_;
  std::string written_;
  bool open_ = false;
};

}  // namespace rqvel::fuzz
