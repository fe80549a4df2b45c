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
#include "data_port_eom_watch.h"
#include "console/station_console.h"
#include "console/station_settings.h"
#include "console/traffic_log.h"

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
  // EV_TEXT 5555.0: the demodulator entered its data state.
  void onDataStateMarker();
  // EV_TEXT 9999.0: sent by the modem's end-of-message reset.
  void onResetMarker();
  // The full receive reset (BER threshold, RESET MDM): counters and message text cleared, then
  // the receiver itself.
  void fullReceiveReset();

  // The current framing (MODE selector, remote MODE command), distinct from the stored one.
  void setFramingMode(FramingMode mode);
  FramingMode framingMode() const { return router_.framingMode(); }

  void setAlarmPlayer(std::function<void()> play) { alarm_ = std::move(play); }

  // Longest message text kept for end-of-message handling; a longer message is delivered whole
  // but only its last part is searched and logged.
  static constexpr std::size_t kMessageTextLimit = 1 << 20;

 private:
  void applyPendingReset();
  void deliverReceivedByte(uint8_t byte);
  void dataPortPath(uint8_t byte);
  void onDataEnded();
  void displayPath(uint8_t byte);
  void showReceivedByte(uint8_t byte);
  void hexEcho(uint8_t byte);
  void onPatternEndOfMessage();
  void endOfMessage(bool removePatterns);
  void appendMessageText(uint8_t byte);

  StationSettings& settings_;
  StationConsole& console_;
  ModemCore& modem_;
  StationPorts& ports_;
  TrafficLog receivedLog_;
  ReceivedByteRouter router_;
  std::function<void()> alarm_;

  // Only the receive thread touches these, except the two atomics.
  std::string messageText_;
  bool textOverflowReported_ = false;
  uint8_t previousByte_ = 0;
  std::atomic<int> nulCounter_{0};
  std::atomic<bool> resetPending_{false};
  std::size_t fifoInsert_ = 0;
  DataPortEomWatch eomWatch_;
  // Raw zero bytes in a row: the transmitter's flush is 176 zero bits.
  static constexpr int kDataEndedZeroBytes = 22;
  int rawZeroBytes_ = 0;
};

}  // namespace rqvel
