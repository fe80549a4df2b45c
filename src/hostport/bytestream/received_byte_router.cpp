#include "received_byte_router.h"

#include "bit_reverse.h"

namespace rqvel {

// The end-of-message matchers look at the bytes as they are decoded and the group collects what
// they pass on: grouped first, a pattern would wait for up to 20 more bytes (over a second at
// 150 bit/s), and a transmission that follows at once would have begun before the receiver
// was free to hunt for it.
ReceivedByteRouter::ReceivedByteRouter(ReceivedByteCallbacks callbacks)
    : callbacks_(std::move(callbacks)),
      group_([this](uint8_t b) { fromGroup(b); }),
      deframer_([this](uint8_t b) { deliver(b); }, [this] { group_.flush(); }, [this] { dataEnded(); }),
      syncMatcher_(EomVariant::SyncEom, [this](uint8_t b) { group_.put(b); }, [this] { endOfMessage(); }),
      transparentMatcher_(EomVariant::Transparent, [this](uint8_t b) { toTransparentGroup(b); },
                          [this] { endOfMessage(); }) {}

void ReceivedByteRouter::onDecodedByte(int byte) {
  const uint8_t b = static_cast<uint8_t>(byte);
  if (transparent_) {
    transparentMatcher_.step(b);
    return;
  }
  switch (framing_.load()) {
    case SYNC_NOE: group_.put(b); break;
    case SYNC_EOM: syncMatcher_.step(b); break;
    case ASYNC_EOM: deframer_.feedByte(b); return;
    case FS1052_BRD: return;
  }
  zeroBytes_ = b == 0 ? zeroBytes_ + 1 : 0;
  // The flush must not wait in the group for bytes that only the next reception would bring.
  if (zeroBytes_ == kFlushZeroBytes) {
    syncMatcher_.release();
    group_.flush();
    dataEnded();
  }
}

void ReceivedByteRouter::toTransparentGroup(uint8_t byte) {
  if (ron_ && reverseBits(byte) == 0) {
    group_.flush();
    endOfMessage();
    return;
  }
  group_.put(byte);
}

void ReceivedByteRouter::onDataStateMarker() { dropPending(); }

void ReceivedByteRouter::onReceiverIdle() {
  if (deliveryDepth_ == 0) {
    if (transparent_) transparentMatcher_.release();
    else if (framing_.load() == SYNC_EOM) syncMatcher_.release();
    group_.flush();
  }
  dropPending();
}

void ReceivedByteRouter::dropPending() {
  group_.discard();
  syncMatcher_.clear();
  transparentMatcher_.clear();
  deframer_.reset();
  zeroBytes_ = 0;
}

void ReceivedByteRouter::endOfMessage() {
  // What the group holds is the message's tail; whatever follows the pattern is the flush.
  group_.flush();
  dropPending();
  if (callbacks_.endOfMessage) delivering([this] { callbacks_.endOfMessage(); });
}

void ReceivedByteRouter::fromGroup(uint8_t byte) {
  if (transparent_) {
    if (callbacks_.transparentByte) delivering([&] { callbacks_.transparentByte(reverseBits(byte)); });
    return;
  }
  if (framing_.load() != FS1052_BRD) deliver(byte);
}

void ReceivedByteRouter::deliver(uint8_t byte) {
  const uint8_t out = framing_.load() == ASYNC_EOM ? byte : reverseBits(byte);
  if (callbacks_.userByte) delivering([&] { callbacks_.userByte(out); });
}

}  // namespace rqvel
