// Start/stop deframing of a raw bit stream (ASYNC_EOM): a 0 start bit, eight data bits least
// significant first, a 1 stop bit. The byte is handed out as soon as its eighth data bit
// arrives; a missing stop bit only delays the next start. Eight 0 bits in a row also ask the
// caller to flush whatever it has grouped (the end of a message is followed by zeros).
//
//   AsyncDeframer d(onByte, onZeroRun);
//   d.feedByte(decoded);   // eight bits, most significant (earliest) first
//   d.putBit(bit);
#pragma once

#include <cstdint>
#include <functional>

namespace rqvel {

class AsyncDeframer {
 public:
  using ByteFn = std::function<void(uint8_t)>;
  using ZeroRunFn = std::function<void()>;

  static constexpr int kIdle = 0;
  static constexpr int kStopBit = 9;
  static constexpr int kZeroRunFlush = 8;

  AsyncDeframer(ByteFn onByte, ZeroRunFn onZeroRun)
      : onByte_(std::move(onByte)), onZeroRun_(std::move(onZeroRun)) {}

  void putBit(int bit);
  void feedByte(uint8_t byte) {
    for (int i = 7; i >= 0; --i) putBit((byte >> i) & 1);
  }

  int state() const { return state_; }
  uint8_t shift() const { return shift_; }
  int zeroRun() const { return zeroRun_; }

 private:
  ByteFn onByte_;
  ZeroRunFn onZeroRun_;
  int state_ = kIdle;
  uint8_t shift_ = 0;
  int zeroRun_ = 0;
};

}  // namespace rqvel
