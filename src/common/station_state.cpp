#include "station_state.h"

#include <cstdlib>
#include <ctime>
#include <type_traits>

#include "modem/mode_table.h"

namespace rqvel {
namespace {

StoredMessage::State stateOf(ReceivedEnd end) {
  switch (end) {
    case ReceivedEnd::Complete: return StoredMessage::State::Complete;
    case ReceivedEnd::Damaged: return StoredMessage::State::Damaged;
    case ReceivedEnd::CutShort: return StoredMessage::State::CutShort;
  }
  return StoredMessage::State::Complete;
}

}  // namespace

StationState::StationState(WallClock clock) : clock_(std::move(clock)) {}

std::time_t StationState::now() const { return clock_ ? clock_() : std::time(nullptr); }

void StationState::onStationEvent(const StationEvent& event) {
  std::lock_guard lock(mutex_);
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, StatusFieldChanged>) {
          state_.fields[e.field] = e.text;
          if (e.field == StatusFieldId::Snr) onSnr(e.text);
        } else if constexpr (std::is_same_v<T, TransmitStateChanged>) {
          state_.transmitting = e.on;
          // The view sets the STATUS field itself when it shows the transmit state.
          state_.fields[StatusFieldId::Status] = std::string(e.on ? kStatusTransmit : kStatusIdle);
          if (e.on) state_.transmitStarted = std::chrono::steady_clock::now();
          else state_.transmitStarted.reset();
        } else if constexpr (std::is_same_v<T, PttChanged>) {
          state_.pttKeyed = e.keyed;
        } else if constexpr (std::is_same_v<T, PaneChanged>) {
          onPane(e);
        } else if constexpr (std::is_same_v<T, NoticeShown>) {
          std::string line = e.caption.empty() ? e.text : e.caption + ": " + e.text;
          eventLines_.push_back(formatEventLine(line + "\r\n"));
          if (eventLines_.size() > kEventLinesKept) eventLines_.pop_front();
        } else if constexpr (std::is_same_v<T, MessageStarted>) {
          state_.receiving = true;
        } else if constexpr (std::is_same_v<T, ReceivedMessage>) {
          state_.receiving = false;
          store({.utc = now(), .direction = StoredMessage::Direction::Received, .mode = e.rxMode,
                 .framing = e.framing, .state = stateOf(e.end), .snr = e.peakSnr, .bytes = e.bytes, .transmission = 0});
        } else if constexpr (std::is_same_v<T, MessageQueued>) {
          onQueued(e);
        } else if constexpr (std::is_same_v<T, MessageSending>) {
          onSending(e);
        } else if constexpr (std::is_same_v<T, MessageSent>) {
          onSent(e);
        }
      },
      event);
}

// The event pane's text arrives in pieces (a hex echo a byte at a time): kept by whole lines.
void StationState::onPane(const PaneChanged& change) {
  if (change.pane != PaneId::Event) return;
  if (change.how == PaneChanged::How::Replace) partialLine_.clear();
  partialLine_ += change.text;
  for (std::size_t end; (end = partialLine_.find('\n')) != std::string::npos;) {
    eventLines_.push_back(partialLine_.substr(0, end + 1));
    partialLine_.erase(0, end + 1);
    if (eventLines_.size() > kEventLinesKept) eventLines_.pop_front();
  }
  if (partialLine_.size() > 4096) partialLine_.clear();
}

// At most one sample a second (the last of that second), for the last hour. Only while the
// receiver is in sync: a hunting receiver's figure is of noise (-132 dB on digital silence).
void StationState::onSnr(const std::string& text) {
  const auto rxMode = state_.fields.find(StatusFieldId::RxMode);
  if (rxMode == state_.fields.end() || rxMode->second.empty() || rxMode->second == "NO DCD") return;
  char* end = nullptr;
  const float db = std::strtof(text.c_str(), &end);
  if (end == text.c_str()) return;
  const std::time_t t = now();
  if (!snr_.empty() && snr_.back().utc == t) snr_.back().db = db;
  else snr_.push_back({t, db});
  while (!snr_.empty() && snr_.front().utc < t - kSnrSeconds) snr_.pop_front();
}

static const char* modeName(int mode) {
  return isValidMode(mode) ? modeParams(static_cast<DataRateMode>(mode)).name : "";
}

void StationState::onQueued(const MessageQueued& queued) {
  StoredMessage message{.utc = now(), .direction = StoredMessage::Direction::Sent, .mode = modeName(queued.dataRateMode),
                        .framing = queued.framing, .state = StoredMessage::State::Queued, .snr = {},
                        .bytes = queued.bytes, .transmission = 0};
  message.id = queued.id;
  store(std::move(message));
}

// A queued message's turn has come, or a message from the operator or the host is on its way.
void StationState::onSending(const MessageSending& message) {
  for (StoredMessage& m : messages_) {
    if (m.state != StoredMessage::State::Queued || m.bytes != message.bytes) continue;
    m.state = StoredMessage::State::Sending;
    m.transmission = message.number;
    m.mode = modeName(message.dataRateMode);
    return;
  }
  store({.utc = now(), .direction = StoredMessage::Direction::Sent, .mode = modeName(message.dataRateMode),
         .framing = message.framing, .state = StoredMessage::State::Sending, .snr = {}, .bytes = message.bytes,
         .transmission = message.number});
}

// A kill also empties the queue behind the transmission.
void StationState::onSent(const MessageSent& sent) {
  if (sent.killed)
    for (StoredMessage& m : messages_)
      if (m.state == StoredMessage::State::Queued) m.state = StoredMessage::State::Killed;
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (it->direction != StoredMessage::Direction::Sent || it->transmission != sent.number) continue;
    it->state = sent.killed ? StoredMessage::State::Killed : StoredMessage::State::Sent;
    return;
  }
}

uint64_t StationState::reserveMessageId() {
  std::lock_guard lock(mutex_);
  return nextId_++;
}

std::optional<StoredMessage> StationState::message(uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (const StoredMessage& m : messages_)
    if (m.id == id) return m;
  return std::nullopt;
}

std::optional<StoredMessage> StationState::transmission(uint64_t number) const {
  std::lock_guard lock(mutex_);
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
    if (it->direction == StoredMessage::Direction::Sent && it->transmission == number) return *it;
  return std::nullopt;
}

void StationState::store(StoredMessage message) {
  if (message.id == 0) message.id = nextId_++;
  messageBytes_ += message.bytes.size();
  messages_.push_back(std::move(message));
  while (messages_.size() > 1 && (messages_.size() > kMessagesKept || messageBytes_ > kMessageBytesKept)) {
    messageBytes_ -= messages_.front().bytes.size();
    messages_.pop_front();
  }
}

StationStateSnapshot StationState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<StoredMessage> StationState::messagesSince(uint64_t since) const {
  std::lock_guard lock(mutex_);
  std::vector<StoredMessage> found;
  for (const StoredMessage& m : messages_)
    if (m.id > since) found.push_back(m);
  return found;
}

uint64_t StationState::lastMessageId() const {
  std::lock_guard lock(mutex_);
  return nextId_ - 1;
}

std::vector<std::string> StationState::recentEventLines() const {
  std::lock_guard lock(mutex_);
  return {eventLines_.begin(), eventLines_.end()};
}

std::vector<SnrSample> StationState::snrHistory() const {
  std::lock_guard lock(mutex_);
  return {snr_.begin(), snr_.end()};
}

}  // namespace rqvel
