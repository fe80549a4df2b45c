#include "received_data_delivery.h"

#include <cstdio>

#include "common/log_entries.h"
#include "modem/modem_core.h"
#include "station_ports.h"

namespace rqvel {
namespace {

constexpr std::string_view kIndicator1 = "DECODING-> -> ";
constexpr std::string_view kIndicator2 = "DECODING -> ->";

bool carriesPattern(FramingMode framing) { return framing == SYNC_EOM || framing == ASYNC_EOM; }

ReceivedEnd endOf(const EomWatch::Finding& found) {
  return found.kind == EomWatch::Kind::Damaged ? ReceivedEnd::Damaged : ReceivedEnd::Complete;
}

// The pattern's bytes (counted without NULs) come off the end, and so do the zeros that follow
// a message's last byte.
void dropPatternAndZeros(std::string& bytes, std::size_t patternBytes) {
  while (!bytes.empty() && (bytes.back() == '\0' || patternBytes > 0)) {
    if (bytes.back() != '\0') --patternBytes;
    bytes.pop_back();
  }
}

}  // namespace

ReceivedDataDelivery::ReceivedDataDelivery(StationSettings& settings, StationConsole& console, ModemCore& modem,
                                           StationPorts& ports, std::filesystem::path stationDir, WallClock clock)
    : settings_(settings),
      console_(console),
      modem_(modem),
      ports_(ports),
      stationDir_(std::move(stationDir)),
      clock_(std::move(clock)),
      receivedLog_(TrafficLogKind::Received, stationDir_, settings, console, clock_),
      router_(ReceivedByteCallbacks{
          [this](uint8_t b) { deliverReceivedByte(b); },
          [this](uint8_t b) { ports_.writeData(std::string_view(reinterpret_cast<char*>(&b), 1)); },
          [this] { onPatternEndOfMessage(); }, [this] { onDataEnded(); }}) {}

void ReceivedDataDelivery::setFramingMode(FramingMode mode) { router_.setFramingMode(mode); }

void ReceivedDataDelivery::OnDecodedByte(int byte) {
  applyPendingReset();
  router_.setTransparent(settings_.transMode == 1);
  router_.setRonMode(settings_.ronMode == 1);
  router_.onDecodedByte(byte);
}

void ReceivedDataDelivery::onDataStateMarker() {
  applyPendingReset();
  router_.onDataStateMarker();
  clearMessage();
  hostLossReported_ = false;
  if (!events_) return;
  report_.clear();
  reportOpen_ = true;
  events_->publish(MessageStarted{});
}

void ReceivedDataDelivery::reportByte(uint8_t byte) {
  if (reportOpen_ && report_.size() < kMessageTextLimit) report_ += static_cast<char>(byte);
}

// Read before the receiver's reset, which shows "NO DCD".
void ReceivedDataDelivery::reportEnd(ReceivedEnd end, std::size_t patternBytes) {
  if (!reportOpen_ || !events_) return;
  reportOpen_ = false;
  dropPatternAndZeros(report_, patternBytes);
  if (report_.empty()) return;
  const ReceivedLogFields fields = receiveFields();
  events_->publish(ReceivedMessage{std::move(report_), fields.rxRate, router_.framingMode(), end, fields.peakSnr});
  report_.clear();
}

void ReceivedDataDelivery::onReceiverIdle() {
  if (endingMessage_) return;  // our own end-of-message reset
  router_.onReceiverIdle();
  // After the router has handed out what it held: that may still have ended the message.
  reportEnd(ReceivedEnd::CutShort);
  if (ports_.hostPortConfigured() || settings_.transMode == 1) {
    clearMessage();
    return;
  }
  if (messageText_.empty()) return;
  console_.appendEventLine("Signal lost before the end of the message\r\n");
  completeMessage(receiveFields());
}

void ReceivedDataDelivery::fullReceiveReset() {
  resetPending_ = true;
  modem_.resetReceiver();
}

// The receive thread owns the message text; a reset asked for on another thread takes effect
// before the next byte.
void ReceivedDataDelivery::applyPendingReset() {
  if (!resetPending_.exchange(false)) return;
  clearMessage();
}

void ReceivedDataDelivery::clearMessage() {
  fifoInsert_ = 0;
  messageText_.clear();
  shown_ = 0;
  eomWatch_.clear();
  textOverflowReported_ = false;
}

void ReceivedDataDelivery::appendMessageText(uint8_t byte) {
  if (byte == 0) return;  // a NUL never enters the message text
  if (messageText_.size() < kMessageTextLimit) {
    messageText_ += static_cast<char>(byte);
    return;
  }
  if (textOverflowReported_) return;
  textOverflowReported_ = true;
  console_.appendEventLine("Received message longer than 1 MB: the log and the last-message store keep its first 1 MB\r\n");
}

void ReceivedDataDelivery::deliverReceivedByte(uint8_t byte) {
  reportByte(byte);
  if (ports_.hostPortConfigured()) dataPortPath(byte);
  else displayPath(byte);
}

void ReceivedDataDelivery::hexEcho(uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%.2X ", byte);
  console_.appendToPane(PaneId::Event, hex);
  if (byte == '\n' && previousByte_ == '\r') console_.appendToPane(PaneId::Event, "\r\n");
  previousByte_ = byte;
}

// The host gets every byte, the end-of-message bytes included; the message text is neither
// kept nor shown, only the last bytes are watched for the end of the message.
void ReceivedDataDelivery::dataPortPath(uint8_t byte) {
  if (!ports_.writeData(std::string_view(reinterpret_cast<const char*>(&byte), 1)) && !hostLossReported_) {
    // Once per message (until the next data state begins): the host is not there to take it
    // (port closed, device gone).
    hostLossReported_ = true;
    console_.appendEventLine("Received data for the host lost: " + ports_.dataPortAbsence() + "\r\n");
  }
  if (settings_.hexView == 1) hexEcho(byte);
  const EomWatch::Finding found = eomWatch_.onByte(byte, router_.framingMode());
  if (found.kind == EomWatch::Kind::None) return;
  if (found.kind == EomWatch::Kind::Hardware) console_.appendEventLine("Hardware Modem Detected\r\n");
  if (settings_.hexView == 1) console_.appendToPane(PaneId::Event, "\r\n");
  reportEnd(ReceivedEnd::Complete, found.patternBytes);
  endingMessage_ = true;
  modem_.eomReset();
  endingMessage_ = false;
  eomWatch_.clear();
}

// Only zeros have followed the last data: SYNC_NOE's message is complete; in the other
// framings a fragment of the pattern closing the message was a damaged end of message.
void ReceivedDataDelivery::onDataEnded() {
  if (settings_.transMode == 1) return;
  const FramingMode framing = router_.framingMode();
  const bool host = ports_.hostPortConfigured();
  EomWatch::Finding found;
  if (carriesPattern(framing)) {
    found = eomWatch_.onDataEnded(framing);
    if (found.kind == EomWatch::Kind::None) return;
  }
  if (host) {
    reportEnd(endOf(found), found.patternBytes);
    if (carriesPattern(framing)) console_.appendEventLine("Post EOM Reset Flag Count: 2 \r\n");
    endingMessage_ = true;
    modem_.postEomReset();
    endingMessage_ = false;
    eomWatch_.clear();
    return;
  }
  if (found.partial) console_.appendEventLine("Partial EOM Detected\r\n");
  displayEnd(found);
}

void ReceivedDataDelivery::displayPath(uint8_t byte) {
  if (settings_.hexView == 1 && settings_.ronMode == 0) hexEcho(byte);
  appendMessageText(byte);
  // The last bytes wait: they may yet turn out to be the end-of-message pattern.
  const std::size_t hold = carriesPattern(router_.framingMode()) ? EomWatch::kPatternReach : 0;
  if (messageText_.size() > shown_ + hold) showHeldText(messageText_.size() - hold);
  if (settings_.ronMode == 1) {
    if (byte == 0) displayEnd({});
    return;
  }
  const EomWatch::Finding found = eomWatch_.onByte(byte, router_.framingMode());
  if (found.kind == EomWatch::Kind::None) return;
  if (found.kind == EomWatch::Kind::Hardware) console_.appendEventLine("Hardware Modem Detected\r\n");
  if (settings_.hexView == 1) console_.appendToPane(PaneId::Event, "\r\n");
  displayEnd(found);
}

// With "Display on EOM" each character shows only as a turn of the activity indicator.
void ReceivedDataDelivery::showHeldText(std::size_t upTo) {
  upTo = std::min(upTo, messageText_.size());
  if (upTo <= shown_) return;
  if (settings_.displayOnEom == 1) {
    for (; shown_ < upTo; ++shown_) {
      const bool first = console_.paneText(PaneId::Receive) != kIndicator1;
      console_.setPaneText(PaneId::Receive, first ? kIndicator1 : kIndicator2);
    }
    return;
  }
  const std::string_view text = std::string_view(messageText_).substr(shown_, upTo - shown_);
  if (settings_.fifoView == 1) {
    console_.insertIntoPane(PaneId::Receive, fifoInsert_, text);
    fifoInsert_ += text.size();
  } else {
    console_.appendToPane(PaneId::Receive, text);
  }
  shown_ = upTo;
}

// The byte matcher found the byte-aligned pattern, which it never delivers: the message ends
// where the delivered bytes end.
void ReceivedDataDelivery::onPatternEndOfMessage() {
  if (settings_.transMode == 1 || ports_.hostPortConfigured()) {
    reportEnd(ReceivedEnd::Complete);
    endingMessage_ = true;
    modem_.eomReset();
    endingMessage_ = false;
    clearMessage();
    return;
  }
  displayEnd({});
}

// The message on the receive pane ends: the pattern's bytes come off its text.
void ReceivedDataDelivery::displayEnd(const EomWatch::Finding& found) {
  messageText_.resize(messageText_.size() - std::min(found.patternBytes, messageText_.size()));
  reportEnd(endOf(found), found.patternBytes);
  endOfMessage();
}

ReceivedLogFields ReceivedDataDelivery::receiveFields() const {
  return {console_.statusField(StatusFieldId::RxMode), console_.statusField(StatusFieldId::PeakSnr),
          console_.statusField(StatusFieldId::FreqError)};
}

// The fields are read before the reset, which shows "NO DCD".
void ReceivedDataDelivery::endOfMessage() {
  const ReceivedLogFields fields = receiveFields();
  // The message's last characters reach the pane before the reset's own event lines.
  if (settings_.displayOnEom != 1) showHeldText(messageText_.size());
  endingMessage_ = true;
  if (router_.framingMode() == SYNC_NOE) modem_.postEomReset();
  else modem_.eomReset();
  endingMessage_ = false;
  completeMessage(fields);
}

// The log, the last-message store and the pane get the whole message.
void ReceivedDataDelivery::completeMessage(const ReceivedLogFields& fields) {
  if (settings_.displayOnEom != 1) showHeldText(messageText_.size());
  const bool carrierSeen = fields.rxRate != "NO DCD";
  if (settings_.saveOnEom != 1 && !messageText_.empty() && carrierSeen)
    console_.setPaneText(PaneId::LastMessage, messageText_);
  if (settings_.saveOnEom == 1 && !messageText_.empty()) {
    logMessage(fields);
    console_.setPaneText(PaneId::LastMessage, messageText_);
  }
  if (settings_.displayOnEom == 1) {
    const std::string shown = console_.paneText(PaneId::Receive);
    if (shown == kIndicator1 || shown == kIndicator2) console_.setPaneText(PaneId::Receive, "");
    if (!messageText_.empty()) {
      if (settings_.eomAlarm == 1 && alarm_) alarm_();
      console_.setPaneText(PaneId::Receive, messageText_);
      console_.setPaneText(PaneId::LastMessage, messageText_);
    }
  }
  clearMessage();
}

// A message the day's log could not take is written to a fallback log, and the event pane says
// where it went: a received message is never lost without a word.
void ReceivedDataDelivery::logMessage(const ReceivedLogFields& fields) {
  logReceivedMessage(receivedLog_, settings_.framingMode, fields, messageText_);
  if (receivedLog_.entryError().empty()) return;
  const std::string failed =
      "Received message not saved to " + receivedLog_.entryPath().string() + " (" + receivedLog_.entryError() + ")";
  for (const std::filesystem::path& folder : fallbackLogFolders()) {
    std::error_code ec;
    std::filesystem::create_directories(folder / "dalog", ec);
    TrafficLog fallback(TrafficLogKind::Received, folder, settings_, console_, clock_);
    fallback.setQuiet(true);
    logReceivedMessage(fallback, settings_.framingMode, fields, messageText_);
    if (fallback.entryError().empty()) {
      console_.appendEventLine(failed + ": saved to " + fallback.entryPath().string() + " instead\r\n");
      return;
    }
  }
  console_.appendEventLine(failed + " nor to a fallback log: it is kept only in the last-message store\r\n");
}

}  // namespace rqvel
