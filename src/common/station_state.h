// StationState: the station's state as its event stream has shown it, kept in one place for
// whoever asks later (the web API, a test): the status fields, transmit and PTT state, the
// messages received and sent with rising ids, the recent event lines and the last hour of SNR.
// It is a listener: the station subscribes it first, so it is up to date before the others hear.
// Bounded, so that a station left running for months keeps the same memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station_events.h"

namespace rqvel {

struct StoredMessage {
  enum class Direction { Received, Sent };
  enum class State { Complete, Damaged, CutShort, Queued, Sending, Sent, Killed };
  uint64_t id = 0;
  std::time_t utc = 0;
  Direction direction = Direction::Received;
  std::string mode;  // "2400 BPS SHORT"
  FramingMode framing = SYNC_EOM;
  State state = State::Complete;
  std::string snr;  // the peak SNR field of a received message
  std::string bytes;
  uint64_t transmission = 0;  // a sent message's transmission number
};

struct SnrSample {
  std::time_t utc;
  float db;
};

struct StationStateSnapshot {
  std::map<StatusFieldId, std::string> fields;
  bool transmitting = false;
  bool pttKeyed = false;
  // While transmitting: when the transmission started (steady clock).
  std::optional<std::chrono::steady_clock::time_point> transmitStarted;
  bool receiving = false;  // a message has started and not yet ended
};

class StationState : public StationListener {
 public:
  using WallClock = std::function<std::time_t()>;
  explicit StationState(WallClock clock = {});

  void onStationEvent(const StationEvent& event) override;

  StationStateSnapshot snapshot() const;
  // Messages with an id above `since`, oldest first.
  std::vector<StoredMessage> messagesSince(uint64_t since) const;
  uint64_t lastMessageId() const;
  std::optional<StoredMessage> message(uint64_t id) const;
  // The sent message of a transmission number.
  std::optional<StoredMessage> transmission(uint64_t number) const;
  // An id for a message about to be queued (MessageQueued carries it).
  uint64_t reserveMessageId();
  std::vector<std::string> recentEventLines() const;
  std::vector<SnrSample> snrHistory() const;

  static constexpr std::size_t kMessagesKept = 500;
  static constexpr std::size_t kMessageBytesKept = 8 << 20;
  static constexpr std::size_t kEventLinesKept = 200;
  static constexpr std::time_t kSnrSeconds = 3600;

 private:
  std::time_t now() const;
  void store(StoredMessage message);
  void onPane(const PaneChanged& change);
  void onSnr(const std::string& text);
  void onSending(const MessageSending& message);
  void onSent(const MessageSent& sent);
  void onQueued(const MessageQueued& queued);

  WallClock clock_;
  mutable std::mutex mutex_;
  StationStateSnapshot state_;
  std::deque<StoredMessage> messages_;
  std::size_t messageBytes_ = 0;
  uint64_t nextId_ = 1;
  std::deque<std::string> eventLines_;
  std::string partialLine_;
  std::deque<SnrSample> snr_;
};

}  // namespace rqvel
