// MessageCollector: the user's bytes of the message being received, by framing, handed to the
// writer as each message completes (end-of-message pattern, SYNC_NOE flush, or signal lost).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "hostport/bytestream/eom_patterns.h"
#include "hostport/bytestream/received_byte_router.h"
#include "modem/modem_core.h"

namespace rqvel {

// Zero bytes of the transmitter's flush that end a SYNC_NOE message.
constexpr int kFlushBytes = 22;

// How a message handed to the writer ended.
enum class MessageEnd { EndOfMessage, Flush, SignalLost };

// Receives one completed message; returns false when it could not be stored.
using MessageWriter = std::function<bool(std::string_view bytes, MessageEnd how)>;

// Collects the user's bytes of the message being received and hands each completed message
// to the writer.
class MessageCollector {
 public:
  MessageCollector(ModemCore& modem, FramingMode framing, MessageWriter writer)
      : modem_(modem), framing_(framing), writer_(std::move(writer)),
        router_(ReceivedByteCallbacks{[this](uint8_t b) { onUserByte(b); }, nullptr, [this] { onEom(); }}) {
    router_.setFramingMode(framing);
  }

  void onDecodedByte(int b) { router_.onDecodedByte(b); }
  void onDataStateMarker() { router_.onDataStateMarker(); }
  // The receiver went idle: a SYNC_NOE message is complete; any other one was cut off.
  void onReceiverIdle() {
    flushSeen_ = false;
    if (inEom_) return;
    if (framing_ == SYNC_NOE) {
      while (!message_.empty() && message_.back() == 0) message_.pop_back();
      if (!message_.empty()) complete(MessageEnd::SignalLost);
    } else if (!message_.empty()) {
      std::fprintf(stderr, "rqvel-modem rx: signal lost after %zu bytes without an end of message; not written\n",
                   message_.size());
    }
    message_.clear();
  }

  int messages() const { return messages_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  void onUserByte(uint8_t b) {
    if (framing_ == SYNC_NOE) {
      onNoEomByte(b);
      return;
    }
    if (framing_ != ASYNC_EOM) {
      message_.push_back(static_cast<char>(b));
      return;
    }
    // Start/stop framing carries text: a NUL (the transmitter frames the text's terminator
    // too) is no character of the message.
    if (b == 0) return;
    message_.push_back(static_cast<char>(b));
    // Start/stop data: the pattern arrives as raw bits behind the frames, deframed into one
    // of the full byte forms.
    if (scanDataPortEom(message_).full) {
      removeEomPatterns(message_);
      onEom();
    }
  }
  // Without an end-of-message pattern the transmitter's flush (at least 22 zero bytes) is the
  // only sign of the end; what the receiver decodes after it until it loses the signal is
  // not part of the message.
  void onNoEomByte(uint8_t b) {
    if (flushSeen_) return;
    message_.push_back(static_cast<char>(b));
    zeroRun_ = b == 0 ? zeroRun_ + 1 : 0;
    if (zeroRun_ < kFlushBytes) return;
    while (!message_.empty() && message_.back() == 0) message_.pop_back();
    if (!message_.empty()) complete(MessageEnd::Flush);
    message_.clear();
    zeroRun_ = 0;
    flushSeen_ = true;
  }
  void onEom() {
    inEom_ = true;
    complete(MessageEnd::EndOfMessage);
    message_.clear();
    modem_.eomReset();
    inEom_ = false;
  }
  void complete(MessageEnd how) {
    if (!writer_(message_, how)) writeFailed_ = true;
    ++messages_;
  }

  ModemCore& modem_;
  FramingMode framing_;
  MessageWriter writer_;
  ReceivedByteRouter router_;
  std::string message_;
  int messages_ = 0;
  int zeroRun_ = 0;
  bool flushSeen_ = false;
  bool inEom_ = false;
  bool writeFailed_ = false;
};

}  // namespace rqvel
