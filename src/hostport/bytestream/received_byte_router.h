// Decoded receiver bytes to user bytes, by framing mode: synchronous bytes are grouped, their
// end-of-message pattern recognised and bit-reversed; ASYNC_EOM bytes are deframed from their
// start/stop bits; FS1052_BRD bytes are dropped; transparent mode groups and matches the raw
// bytes and hands them out reversed. The delivery itself (data port, screen, logs, end-of-
// message text search) belongs to the caller.
//
//   ReceivedByteRouter r(callbacks);
//   r.setFramingMode(SYNC_EOM);
//   modem.setByteSink([&](int b) { r.onDecodedByte(b); });
//   on the 5555.0 marker: r.onDataStateMarker();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "async_deframer.h"
#include "eom_byte_matcher.h"
#include "modem/modem_types.h"
#include "sync_group_buffer.h"

namespace rqvel {

struct ReceivedByteCallbacks {
  std::function<void(uint8_t)> userByte;         // a user byte, ready to deliver
  std::function<void(uint8_t)> transparentByte;  // transparent mode: a reversed byte to send
  std::function<void()> endOfMessage;            // pattern found: the receiver should eomReset
};

class ReceivedByteRouter {
 public:
  explicit ReceivedByteRouter(ReceivedByteCallbacks callbacks);
  ReceivedByteRouter(const ReceivedByteRouter&) = delete;
  ReceivedByteRouter& operator=(const ReceivedByteRouter&) = delete;

  void setFramingMode(FramingMode mode) { framing_ = mode; }
  FramingMode framingMode() const { return framing_.load(); }
  void setTransparent(bool on) { transparent_ = on; }
  // Transparent mode: a byte that is 0 after reversal ends the message (and is not sent).
  void setRonMode(bool on) { ron_ = on; }

  void onDecodedByte(int byte);
  // The demodulator has entered its data state: in ASYNC_EOM eight 1 bits return an idle
  // deframer to waiting for a start bit.
  void onDataStateMarker();

  const AsyncDeframer& deframer() const { return deframer_; }
  const SyncGroupBuffer& groupBuffer() const { return group_; }

 private:
  void fromGroup(uint8_t byte);
  void deliver(uint8_t byte);
  void transparentOut(uint8_t byte);
  void endOfMessage() {
    if (callbacks_.endOfMessage) callbacks_.endOfMessage();
  }

  ReceivedByteCallbacks callbacks_;
  std::atomic<FramingMode> framing_{ASYNC_EOM};
  std::atomic<bool> transparent_{false};
  std::atomic<bool> ron_{false};
  SyncGroupBuffer group_;
  AsyncDeframer deframer_;
  EomByteMatcher syncMatcher_;
  EomByteMatcher transparentMatcher_;
};

}  // namespace rqvel
