#include "received_byte_router.h"

#include "bit_reverse.h"

namespace rqvel {

ReceivedByteRouter::ReceivedByteRouter(ReceivedByteCallbacks callbacks)
    : callbacks_(std::move(callbacks)),
      group_([this](uint8_t b) { fromGroup(b); }),
      deframer_([this](uint8_t b) { deliver(b); }, [this] { group_.flush(); }),
      syncMatcher_(EomVariant::SyncEom, [this](uint8_t b) { deliver(b); }, [this] { endOfMessage(); }),
      transparentMatcher_(EomVariant::Transparent, [this](uint8_t b) { transparentOut(b); },
                          [this] { endOfMessage(); }) {}

void ReceivedByteRouter::onDecodedByte(int byte) {
  const uint8_t b = static_cast<uint8_t>(byte);
  if (transparent_) {
    group_.put(b);
    return;
  }
  switch (framing_.load()) {
    case SYNC_NOE:
    case SYNC_EOM: group_.put(b); break;
    case ASYNC_EOM: deframer_.feedByte(b); break;
    case FS1052_BRD: break;
  }
}

void ReceivedByteRouter::onDataStateMarker() {
  if (framing_.load() == ASYNC_EOM) deframer_.feedByte(0xFF);
}

void ReceivedByteRouter::fromGroup(uint8_t byte) {
  if (transparent_) {
    transparentMatcher_.step(byte);
    return;
  }
  switch (framing_.load()) {
    case SYNC_NOE:
    case ASYNC_EOM: deliver(byte); break;
    case SYNC_EOM: syncMatcher_.step(byte); break;
    case FS1052_BRD: break;
  }
}

void ReceivedByteRouter::deliver(uint8_t byte) {
  const uint8_t out = framing_.load() == ASYNC_EOM ? byte : reverseBits(byte);
  if (callbacks_.userByte) callbacks_.userByte(out);
}

void ReceivedByteRouter::transparentOut(uint8_t byte) {
  const uint8_t out = reverseBits(byte);
  if (ron_ && out == 0) {
    endOfMessage();
    return;
  }
  if (callbacks_.transparentByte) callbacks_.transparentByte(out);
}

}  // namespace rqvel
