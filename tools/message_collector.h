// MessageCollector: the user's bytes of the message being received, by framing, handed to the
// writer as each message completes (end-of-message pattern, SYNC_NOE flush, or signal lost).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "hostport/bytestream/eom_patterns.h"
#include "hostport/bytestream/received_byte_router.h"
#include "modem/modem_core.h"

namespace rqvel {

// How a message handed to the writer ended.
// RecordingEnded is the reader's own finding: the message ended in audio the recording did not
// hold (see recorded_block.h).
enum class MessageEnd { EndOfMessage, Flush, SignalLost, RecordingEnded };

// Receives one completed message; returns false when it could not be stored.
using MessageWriter = std::function<bool(std::string_view bytes, MessageEnd how)>;

// Collects the user's bytes of the message being received and hands each completed message
// to the writer. The owner forwards the modem's decoded bytes, its 5555.0 marker and every
// EV_RX_IDLE.
class MessageCollector {
 public:
  MessageCollector(ModemCore& modem, FramingMode framing, MessageWriter writer)
      : modem_(modem), framing_(framing), writer_(std::move(writer)),
        router_(ReceivedByteCallbacks{[this](uint8_t b) { onUserByte(b); }, nullptr,
                                      [this] { endMessage(message_.size(), MessageEnd::EndOfMessage); },
                                      [this] { onDataEnded(); }}) {
    router_.setFramingMode(framing);
  }

  void onDecodedByte(int b) { router_.onDecodedByte(b); }
  void onDataStateMarker() { router_.onDataStateMarker(); }
  // The receiver went idle. Unless this collector ended the message itself, the transmission
  // was cut short: what arrived of it is handed on, marked.
  void onReceiverIdle() {
    router_.onReceiverIdle();
    if (ending_) return;
    if (!message_.empty()) complete(message_, MessageEnd::SignalLost);
    message_.clear();
  }

  int messages() const { return messages_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  void onUserByte(uint8_t b) {
    message_.push_back(static_cast<char>(b));
    if (framing_ != ASYNC_EOM) return;
    // Start/stop data: the pattern arrives as raw bits behind the frames, deframed into one of
    // the full byte forms; only the newest byte can have completed one.
    const size_t from = message_.size() >= 3 ? message_.size() - 3 : 0;
    const EomCut cut = findEomCut(message_, framing_, false, from);
    if (cut.found()) endMessage(cut.messageLength, MessageEnd::EndOfMessage);
  }
  // Only zeros have followed the last byte for as long as the transmitter's flush.
  void onDataEnded() {
    if (framing_ == SYNC_NOE) {
      // The flush is the only sign of the end: the message's own trailing zeros cannot be told
      // from it (rqvel-modem tx warns about them).
      endMessage(message_.find_last_not_of('\0') + 1, MessageEnd::Flush);
      return;
    }
    const EomCut cut = findEomCut(message_, framing_, true);
    if (cut.found()) endMessage(cut.messageLength, MessageEnd::EndOfMessage);
  }
  // Hands the first `length` bytes on and returns the receiver to hunting for the next preamble.
  void endMessage(size_t length, MessageEnd how) {
    ending_ = true;
    if (length > 0) complete(std::string_view(message_).substr(0, length), how);
    message_.clear();
    if (how == MessageEnd::EndOfMessage) modem_.eomReset();
    else modem_.postEomReset();
    ending_ = false;
  }
  void complete(std::string_view bytes, MessageEnd how) {
    if (!writer_(bytes, how)) writeFailed_ = true;
    ++messages_;
  }

  ModemCore& modem_;
  FramingMode framing_;
  MessageWriter writer_;
  ReceivedByteRouter router_;
  std::string message_;
  int messages_ = 0;
  bool ending_ = false;
  bool writeFailed_ = false;
};

}  // namespace rqvel
