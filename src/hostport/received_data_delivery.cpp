#include "received_data_delivery.h"

#include <cstdio>

#include "bytestream/eom_patterns.h"
#include "console/log_entries.h"
#include "modem/modem_core.h"
#include "station_ports.h"

namespace rqvel {
namespace {

constexpr std::string_view kIndicator1 = "DECODING-> -> ";
constexpr std::string_view kIndicator2 = "DECODING -> ->";
// The display path's reset after this many NUL bytes in one message.
constexpr int kDisplayNulLimit = 11;

}  // namespace

ReceivedDataDelivery::ReceivedDataDelivery(StationSettings& settings, StationConsole& console, ModemCore& modem,
                                           StationPorts& ports, std::filesystem::path stationDir, WallClock clock)
    : settings_(settings),
      console_(console),
      modem_(modem),
      ports_(ports),
      receivedLog_(TrafficLogKind::Received, std::move(stationDir), settings, console, std::move(clock)),
      router_(ReceivedByteCallbacks{[this](uint8_t b) { deliverReceivedByte(b); },
                                    [this](uint8_t b) { ports_.writeData(std::string_view(reinterpret_cast<char*>(&b), 1)); },
                                    [this] { onPatternEndOfMessage(); }}) {}

void ReceivedDataDelivery::setFramingMode(FramingMode mode) { router_.setFramingMode(mode); }

void ReceivedDataDelivery::OnDecodedByte(int byte) {
  applyPendingReset();
  router_.setTransparent(settings_.transMode == 1);
  router_.setRonMode(settings_.ronMode == 1);
  router_.onDecodedByte(byte);
  rawZeroBytes_ = byte == 0 ? rawZeroBytes_ + 1 : 0;
  if (rawZeroBytes_ == kDataEndedZeroBytes) onDataEnded();
}

void ReceivedDataDelivery::onDataStateMarker() {
  if (settings_.framingMode == ASYNC_EOM) router_.onDataStateMarker();
}

void ReceivedDataDelivery::onResetMarker() { nulCounter_ = 0; }

void ReceivedDataDelivery::fullReceiveReset() {
  resetPending_ = true;
  modem_.resetReceiver();
}

// The receive thread owns the message text; a reset asked for on another thread takes effect
// before the next byte.
void ReceivedDataDelivery::applyPendingReset() {
  if (!resetPending_.exchange(false)) return;
  nulCounter_ = 0;
  fifoInsert_ = 0;
  messageText_.clear();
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
  ports_.writeData(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (settings_.hexView == 1) hexEcho(byte);
  switch (eomWatch_.onByte(byte, router_.framingMode())) {
    case DataPortEomWatch::Finding::None:
    case DataPortEomWatch::Finding::Damaged: return;
    case DataPortEomWatch::Finding::Hardware: console_.appendEventLine("Hardware Modem Detected\r\n"); break;
    case DataPortEomWatch::Finding::Full: break;
  }
  if (settings_.hexView == 1) console_.appendToPane(PaneId::Event, "\r\n");
  modem_.eomReset();
  eomWatch_.clear();
  nulCounter_ = 0;
}

// Only zeros have followed the last data: a fragment of the pattern closing the message was a
// damaged end of message.
void ReceivedDataDelivery::onDataEnded() {
  if (!ports_.hostPortConfigured() || settings_.transMode == 1) return;
  if (eomWatch_.onDataEnded(router_.framingMode()) != DataPortEomWatch::Finding::Damaged) return;
  console_.appendEventLine("Post EOM Reset Flag Count: 2 \r\n");
  modem_.postEomReset();
  eomWatch_.clear();
  nulCounter_ = 0;
}

void ReceivedDataDelivery::displayPath(uint8_t byte) {
  if (nulCounter_ >= kDisplayNulLimit) {
    modem_.postEomReset();
    nulCounter_ = 0;
  } else {
    showReceivedByte(byte);
  }
  if (settings_.ronMode == 1) {
    if (byte == 0) endOfMessage(false);
    return;
  }
  switch (scanDisplayEom(messageText_)) {
    case EomMatch::None: return;
    case EomMatch::Hardware: console_.appendEventLine("Hardware Modem Detected\r\n"); break;
    case EomMatch::Full:
    case EomMatch::D25A: break;
    case EomMatch::Partial: console_.appendEventLine("Partial EOM Detected\r\n"); break;
  }
  if (settings_.hexView == 1) console_.appendToPane(PaneId::Event, "\r\n");
  endOfMessage(true);
}

// Counts the message's NUL bytes, echoes the byte and shows it (or the activity indicator).
void ReceivedDataDelivery::showReceivedByte(uint8_t byte) {
  if (byte == 0 && ++nulCounter_ >= kDisplayNulLimit) {
    modem_.postEomReset();
    nulCounter_ = 0;
  }
  if (settings_.hexView == 1 && settings_.ronMode == 0) hexEcho(byte);
  appendMessageText(byte);
  if (settings_.displayOnEom == 1) {
    const bool first = console_.paneText(PaneId::Receive) != kIndicator1;
    console_.setPaneText(PaneId::Receive, first ? kIndicator1 : kIndicator2);
    return;
  }
  if (byte == 0) return;
  const std::string_view character(reinterpret_cast<const char*>(&byte), 1);
  if (settings_.fifoView == 1) console_.insertIntoPane(PaneId::Receive, fifoInsert_++, character);
  else console_.appendToPane(PaneId::Receive, character);
}

// The byte matcher found the end-of-message pattern, which it never delivers: the message ends
// as if the pattern had been seen in the text.
void ReceivedDataDelivery::onPatternEndOfMessage() {
  if (settings_.transMode == 1 || ports_.hostPortConfigured()) {
    modem_.eomReset();
    messageText_.clear();
    eomWatch_.clear();
    nulCounter_ = 0;
    return;
  }
  endOfMessage(false);
}

void ReceivedDataDelivery::endOfMessage(bool removePatterns) {
  ReceivedLogFields fields{console_.statusField(StatusFieldId::RxMode), console_.statusField(StatusFieldId::PeakSnr),
                           console_.statusField(StatusFieldId::FreqError)};
  modem_.eomReset();
  nulCounter_ = 0;
  fifoInsert_ = 0;
  const bool carrierSeen = fields.rxRate != "NO DCD";
  if (settings_.saveOnEom != 1 && !messageText_.empty() && carrierSeen)
    console_.setPaneText(PaneId::LastMessage, messageText_);
  if (settings_.saveOnEom == 1 && !messageText_.empty()) {
    logReceivedMessage(receivedLog_, settings_.framingMode, fields, messageText_);
    console_.setPaneText(PaneId::LastMessage, messageText_);
  }
  textOverflowReported_ = false;
  if (settings_.displayOnEom != 1) {
    messageText_.clear();
    return;
  }
  const std::string shown = console_.paneText(PaneId::Receive);
  if (shown == kIndicator1 || shown == kIndicator2) console_.setPaneText(PaneId::Receive, "");
  if (messageText_.empty()) return;
  if (settings_.eomAlarm == 1 && alarm_) alarm_();
  if (removePatterns) removeEomPatterns(messageText_);
  console_.setPaneText(PaneId::Receive, messageText_);
  console_.setPaneText(PaneId::LastMessage, messageText_);
  messageText_.clear();
}

}  // namespace rqvel
