// Decoded receiver bytes to user bytes, by framing mode: synchronous bytes have their
// end-of-message pattern recognised as they are decoded, are grouped and bit-reversed;
// ASYNC_EOM bytes are deframed from their start/stop bits; FS1052_BRD bytes are dropped;
// transparent mode matches and groups the raw bytes and hands them out reversed. The delivery
// itself (data port, screen, logs, end-of-message text rule of findEomCut) belongs to the
// caller.
//
// Nothing of one reception reaches the next: an end of message hands on the group's tail and
// drops what follows, and the caller reports the receiver going idle (and the start of the
// next data state), after which a new reception starts clean.
//
//   ReceivedByteRouter r(callbacks);
//   r.setFramingMode(SYNC_EOM);
//   modem.setByteSink([&](int b) { r.onDecodedByte(b); });
//   on the 5555.0 marker: r.onDataStateMarker();
//   on EV_RX_IDLE:        r.onReceiverIdle();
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
  // Only zeros have followed the last user byte, as long as the transmitter's flush or longer
  // than start/stop data can hold: the data of this transmission has ended. SYNC_NOE: the
  // message is complete (the receiver should postEomReset); the EOM framings: a partial
  // pattern closing the text is a damaged end of message (findEomCut).
  std::function<void()> dataEnded = nullptr;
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

  // Zero bytes of the transmitter's flush behind the data (176 bits).
  static constexpr int kFlushZeroBytes = 22;

  void onDecodedByte(int byte);
  // The demodulator has entered its data state: a new reception, nothing before it counts.
  void onDataStateMarker();
  // The receiver went idle. Called from inside a delivery (the caller ended the message and
  // reset the receiver) the rest of what is grouped or being deframed is dropped; otherwise
  // (signal lost, manual reset) what is still grouped or held back arrived and is delivered.
  void onReceiverIdle();

  const AsyncDeframer& deframer() const { return deframer_; }
  const SyncGroupBuffer& groupBuffer() const { return group_; }

 private:
  void fromGroup(uint8_t byte);
  void deliver(uint8_t byte);
  void toTransparentGroup(uint8_t byte);
  void endOfMessage();
  void dataEnded() {
    if (callbacks_.dataEnded) delivering([this] { callbacks_.dataEnded(); });
  }
  void dropPending();
  // Every callback into the caller runs inside this, so that a reset from inside is seen.
  template <class F>
  void delivering(F&& f) {
    ++deliveryDepth_;
    f();
    --deliveryDepth_;
  }

  ReceivedByteCallbacks callbacks_;
  std::atomic<FramingMode> framing_{ASYNC_EOM};
  std::atomic<bool> transparent_{false};
  std::atomic<bool> ron_{false};
  SyncGroupBuffer group_;
  AsyncDeframer deframer_;
  EomByteMatcher syncMatcher_;
  EomByteMatcher transparentMatcher_;
  int zeroBytes_ = 0;  // synchronous raw zero bytes in a row
  int deliveryDepth_ = 0;
};

}  // namespace rqvel
