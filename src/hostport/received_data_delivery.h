// Received data delivery: the receiver's decoded bytes, through the byte router, to the host on
// the data port (when a data port is configured) or to the operator's receive pane, with the
// end-of-message handling of each path: the receiver reset, the received-traffic log, the last
// message store, the "Display on EOM" replacement and the alarm. Runs on the receive thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "bytestream/received_byte_router.h"
#include "eom_watch.h"
#include "common/station_console.h"
#include "common/station_events.h"
#include "common/station_settings.h"
#include "common/log_entries.h"
#include "common/traffic_log.h"

namespace rqvel {

class ModemCore;
class StationPorts;

class ReceivedDataDelivery {
 public:
  // The pane calls need a console with the pane operations; the alarm is played by the caller's
  // choice of sound output and must not hold up the receive thread.
  ReceivedDataDelivery(StationSettings& settings, StationConsole& console, ModemCore& modem, StationPorts& ports,
                       std::filesystem::path stationDir, WallClock clock = {});

  // The modem's byte sink.
  void OnDecodedByte(int byte);
  // EV_TEXT 5555.0: the demodulator entered its data state, a new reception.
  void onDataStateMarker();
  // EV_RX_IDLE: the receiver went idle. Outside an end of message the signal was lost: what
  // arrived is delivered, and a message on the receive pane is completed as far as it came.
  void onReceiverIdle();
  // The full receive reset (BER threshold, RESET MDM): counters and message text cleared, then
  // the receiver itself.
  void fullReceiveReset();

  // The current framing (MODE selector, remote MODE command), distinct from the stored one.
  void setFramingMode(FramingMode mode);
  FramingMode framingMode() const { return router_.framingMode(); }

  void setAlarmPlayer(std::function<void()> play) { alarm_ = std::move(play); }
  // Where each message's start and end are published (none: not reported), whichever path its
  // bytes take.
  void setStationEvents(StationEvents* events) { events_ = events; }

  // Longest message text kept for end-of-message handling; a longer message is delivered whole
  // but only its last part is searched and logged.
  static constexpr std::size_t kMessageTextLimit = 1 << 20;

 private:
  void applyPendingReset();
  void deliverReceivedByte(uint8_t byte);
  void dataPortPath(uint8_t byte);
  void onDataEnded();
  void displayPath(uint8_t byte);
  void hexEcho(uint8_t byte);
  void showHeldText(std::size_t upTo);
  void onPatternEndOfMessage();
  void displayEnd(const EomWatch::Finding& finding);
  void endOfMessage();
  ReceivedLogFields receiveFields() const;
  void completeMessage(const ReceivedLogFields& fields);
  void logMessage(const ReceivedLogFields& fields);
  void clearMessage();
  void appendMessageText(uint8_t byte);
  void reportByte(uint8_t byte);
  void reportEnd(ReceivedEnd end, std::size_t patternBytes = 0);

  StationSettings& settings_;
  StationConsole& console_;
  ModemCore& modem_;
  StationPorts& ports_;
  std::filesystem::path stationDir_;
  WallClock clock_;
  TrafficLog receivedLog_;
  ReceivedByteRouter router_;
  std::function<void()> alarm_;

  // Only the receive thread touches these, except the atomic.
  std::string messageText_;
  // Characters of the message text already on the receive pane; the last few wait until it is
  // clear they are no end-of-message pattern.
  std::size_t shown_ = 0;
  bool textOverflowReported_ = false;
  bool hostLossReported_ = false;
  bool endingMessage_ = false;
  uint8_t previousByte_ = 0;
  std::atomic<bool> resetPending_{false};
  std::size_t fifoInsert_ = 0;
  EomWatch eomWatch_;

  StationEvents* events_ = nullptr;
  // The message as reported: every delivered byte since the data state began, without the
  // end-of-message pattern; open until its end has been reported.
  std::string report_;
  bool reportOpen_ = false;
};

}  // namespace rqvel
